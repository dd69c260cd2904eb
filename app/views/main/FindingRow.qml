pragma ComponentBehavior: Bound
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

    // Opens the context menu at a point of the row. Opened from the keyboard, its first item is
    // highlighted so that Return chooses it.
    function openContextMenu(x, y, fromKeyboard) {
        const menu = contextMenu.createObject(row) as Menu
        menu.closed.connect(menu.destroy)
        menu.popup(row, x, y)
        if (fromKeyboard)
            menu.currentIndex = 0
        return menu
    }

    implicitHeight: layout.implicitHeight + 4
    implicitWidth: layout.implicitWidth

    // The Menu key and Shift+F10 open the context menu, under the name, while the row's checkbox
    // has the keyboard focus (its key presses come up to the row).
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && event.modifiers & Qt.ShiftModifier)) {
            row.openContextMenu(nameColumn.x, row.height, true)
            event.accepted = true
        }
    }

    // The whole row is the context menu's area; a left click outside the checkbox does nothing.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onPressed: mouse => row.openContextMenu(mouse.x, mouse.y, false)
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
            id: nameColumn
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

        NumberLabel {
            objectName: "findingSize"
            text: row.sizeText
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
