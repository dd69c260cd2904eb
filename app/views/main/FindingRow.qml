import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmore.Shell
import Quillmore.Views

// One finding: its checkbox, name, parent folder, reason and size. It changes nothing by itself:
// the checkbox runs toggled() (the parent toggles the selection) and the context menu reveals the
// item in the file manager.
Item {
    id: row

    // The finding's identifier (its path as text), for the file manager.
    required property string findingID
    // The display name when the finding has one, else the last path component.
    required property string name
    required property string parentPath
    required property string reason
    // Bytes, or undefined while not measured.
    required property var size
    required property bool isSelected
    signal toggled()

    readonly property string sizeText: size === undefined || size === null ? "\u2026" : Format.bytes(size)

    function openContextMenu(x, y) {
        const menu = contextMenu.createObject(row)
        menu.closed.connect(menu.destroy)
        menu.popup(row, x, y)
        return menu
    }

    implicitHeight: layout.implicitHeight + 4
    implicitWidth: layout.implicitWidth

    // The whole row is the context menu's area; a left click outside the checkbox does nothing.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onPressed: mouse => row.openContextMenu(mouse.x, mouse.y)
    }

    RowLayout {
        id: layout
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        CheckToggle {
            objectName: "findingCheck"
            padding: 0
            checked: row.isSelected
            // The box shows the selection; a click only asks for the toggle.
            nextCheckState: function() { return checkState }
            Accessible.name: row.name
            onClicked: row.toggled()
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "findingName"
                Layout.fillWidth: true
                text: row.name
                textFormat: Text.PlainText
                font: Theme.textStyle(1.0, Font.Medium)
                color: Theme.text
                elide: Text.ElideRight
                maximumLineCount: 1
            }
            Label {
                objectName: "findingParent"
                Layout.fillWidth: true
                text: row.parentPath
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }
            Label {
                objectName: "findingReason"
                Layout.fillWidth: true
                text: row.reason
                textFormat: Text.PlainText
                font: Theme.caption2
                color: Theme.tertiaryText
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }

        Label {
            objectName: "findingSize"
            text: row.sizeText
            textFormat: Text.PlainText
            font: Theme.body
            color: Theme.secondaryText
        }
    }

    Component {
        id: contextMenu
        Menu {
            objectName: "findingMenu"
            MenuItem {
                objectName: "revealItem"
                text: Theme.controlText("Reveal in File Manager")
                onTriggered: Desktop.revealInFileManager(row.findingID)
            }
        }
    }
}
