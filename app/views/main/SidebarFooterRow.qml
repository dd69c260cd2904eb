import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmore.Views

// A button row at the foot of the sidebar: a symbol, a title and an optional subtitle, and a
// trailing view (made from the component `trailing`, none by default) at its own size. The whole
// rounded rectangle is the hit area; clicked() is the row's action.
AbstractButton {
    id: row

    property string title
    property string subtitle
    property string symbol
    property bool isSelected: false
    // The keyboard focus ring shows: the row's own keyboard focus, or whatever the owner says.
    property bool showsFocusMark: visualFocus
    // A component rather than children: the content item would need an id for the children's slot,
    // and an id inside it undoes its deferred creation.
    property Component trailing: null

    readonly property color foreground: isSelected ? "#ffffff" : Theme.text

    leftPadding: 10
    rightPadding: 10
    topPadding: 6
    bottomPadding: 6
    hoverEnabled: true
    // Tab reaches the row and Space runs its action, as for every button (Return stays the
    // window's default action).
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.name: title

    contentItem: RowLayout {
        spacing: 8

        Icon {
            Layout.preferredWidth: 18
            Layout.alignment: Qt.AlignVCenter
            name: row.symbol
            color: row.isSelected ? "#ffffff" : Theme.accentText
            size: 16
        }
        ColumnLayout {
            spacing: 1
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: row.title
                color: row.foreground
                maximumLineCount: 1
                elide: Text.ElideRight
            }
            Label {
                Layout.fillWidth: true
                visible: row.subtitle.length > 0
                text: row.subtitle
                font: Theme.caption
                color: row.isSelected ? Qt.rgba(1, 1, 1, 0.8) : Theme.secondaryText
                maximumLineCount: 1
                elide: Text.ElideRight
            }
        }
        Item {
            Layout.minimumWidth: 4
            Layout.fillWidth: true
        }
        Loader {
            sourceComponent: row.trailing
            Layout.preferredWidth: implicitWidth
            Layout.preferredHeight: implicitHeight
        }
    }

    background: Rectangle {
        radius: Theme.rowRadius
        color: row.isSelected ? Theme.accent : (row.hovered ? Theme.primaryAt(0.05) : "transparent")
        FocusRing {
            objectName: "focusRing"
            visible: row.showsFocusMark
        }
    }
}
