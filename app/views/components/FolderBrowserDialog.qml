pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.folderlistmodel
import Quillmore.Shell
import Quillmore.Views

// The folder dialog for desktops without a portal that chooses folders: the subfolders of one
// folder, one of them highlighted. The accept button hands over the highlighted folder, or the
// shown folder itself when it has no subfolder; what is added is always what is highlighted.
// Keyboard: the arrows move the highlight, Right (or a double click) opens the highlighted folder,
// Left or Backspace goes up, Return accepts and Escape cancels.
Dialog {
    id: dialog

    property string acceptLabel: "Add"
    // The folder whose subfolders are listed.
    property url currentFolder
    // The listing of the shown folder: a model of its own for each folder shown, so that its rows
    // are never those of the folder before (a folder model keeps them, and reads as ready, for a
    // while after its folder changes).
    property FolderListModel folderModel: null
    // The folder just left by going up, highlighted once its parent is listed.
    property url cameFrom
    // The folder the accept button stands for, as a path text; empty while the folder is listed.
    readonly property string chosenPath: {
        if (!folderModel || folderModel.status !== FolderListModel.Ready)
            return ""
        const url = list.currentIndex >= 0 && list.currentIndex < list.count
            ? folderModel.get(list.currentIndex, "fileUrl")
            : folderModel.folder
        return Desktop.pathTextFromUrl(url)
    }

    signal chosen(string pathText)

    function showFolder(url) {
        const old = dialog.folderModel
        dialog.folderModel = String(url).length > 0
            ? folderModelComponent.createObject(dialog, { folder: url })
            : null
        if (old)
            old.destroy()
    }
    function openHighlighted() {
        if (dialog.chosenPath.length > 0 && list.currentIndex >= 0 && list.currentIndex < list.count) {
            dialog.cameFrom = ""
            dialog.currentFolder = dialog.folderModel.get(list.currentIndex, "fileUrl")
        }
    }
    function goUp() {
        if (!dialog.folderModel)
            return
        const parentFolder = dialog.folderModel.parentFolder
        if (String(parentFolder).length > 0 && String(parentFolder) !== String(dialog.currentFolder)) {
            dialog.cameFrom = dialog.currentFolder
            dialog.currentFolder = parentFolder
        }
    }
    function acceptChosen() {
        if (dialog.chosenPath.length > 0)
            dialog.accept()
    }

    objectName: "folderDialog"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(560, parent ? parent.width - 40 : 560)
    height: Math.min(440, parent ? parent.height - 40 : 440)
    modal: true
    focus: true
    // Escape rejects the dialog, as Cancel does; a click beside it does nothing.
    closePolicy: Popup.CloseOnEscape
    padding: 12

    onCurrentFolderChanged: {
        if (dialog.visible)
            dialog.showFolder(dialog.currentFolder)
    }
    // The folder is listed while the dialog is shown, and read afresh each time it opens.
    onAboutToShow: dialog.showFolder(dialog.currentFolder)
    onClosed: dialog.showFolder("")
    onOpened: list.forceActiveFocus()
    onAccepted: dialog.chosen(dialog.chosenPath)

    header: ColumnLayout {
        spacing: 8
        Label {
            Layout.fillWidth: true
            Layout.topMargin: 12
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            text: dialog.title
            font: Theme.headline
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 12
            Layout.rightMargin: 12
            spacing: 8
            Button {
                objectName: "folderUpButton"
                Layout.preferredWidth: implicitHeight
                display: AbstractButton.IconOnly
                icon.source: Icons.source("chevron.up")
                icon.color: palette.buttonText
                enabled: dialog.folderModel !== null && String(dialog.folderModel.parentFolder).length > 0
                Accessible.name: "Enclosing Folder"
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "Enclosing Folder"
                onClicked: dialog.goUp()
            }
            Label {
                objectName: "folderLocation"
                Layout.fillWidth: true
                text: Desktop.pathTextFromUrl(dialog.currentFolder)
                elide: Text.ElideMiddle
                textFormat: Text.PlainText
            }
        }
    }

    Component {
        id: folderModelComponent
        FolderListModel {
            id: listing
            showFiles: false
            showHidden: false
            showDotAndDotDot: false
            sortCaseSensitive: false
            // Once listed, the first folder is highlighted; coming back up, the folder left.
            onStatusChanged: {
                if (listing.status !== FolderListModel.Ready || listing !== dialog.folderModel)
                    return
                const left = String(dialog.cameFrom).length > 0 ? listing.indexOf(dialog.cameFrom) : -1
                list.currentIndex = left >= 0 ? left : (listing.count > 0 ? 0 : -1)
                list.positionViewAtIndex(Math.max(list.currentIndex, 0), ListView.Contain)
            }
        }
    }

    // The listing: a child of the dialog, placed in its content item, since an id inside the
    // content item itself would undo the content item's deferred creation.
    Rectangle {
        anchors.fill: parent
        color: Theme.cardBackground
        border.width: Theme.hairline
        border.color: Theme.primaryAt(0.12)
        radius: 4

        ListView {
            id: list
            objectName: "folderList"
            // The keyboard focus is in the list whenever the dialog opens.
            focus: true
            anchors.fill: parent
            anchors.margins: 1
            clip: true
            activeFocusOnTab: true
            boundsBehavior: Flickable.StopAtBounds
            highlightMoveDuration: 0
            ScrollBar.vertical: ScrollBar {}

            model: dialog.folderModel

            delegate: ItemDelegate {
                required property int index
                required property string fileName

                objectName: "folderRow-" + fileName
                width: ListView.view.width
                text: Theme.controlText(fileName)
                icon.source: Icons.source("folder")
                icon.color: highlighted ? palette.highlightedText : Theme.accent
                highlighted: ListView.isCurrentItem
                focusPolicy: Qt.NoFocus
                onClicked: list.currentIndex = index
                onDoubleClicked: {
                    list.currentIndex = index
                    dialog.openHighlighted()
                }
            }

            Keys.onReturnPressed: dialog.acceptChosen()
            Keys.onEnterPressed: dialog.acceptChosen()
            Keys.onRightPressed: dialog.openHighlighted()
            Keys.onLeftPressed: dialog.goUp()
            Keys.onPressed: event => {
                if (event.key === Qt.Key_Backspace) {
                    dialog.goUp()
                    event.accepted = true
                }
            }
        }
    }

    // The dialog accepts and rejects through its button box by itself.
    footer: DialogButtonBox {
        alignment: Qt.AlignRight
        Button {
            objectName: "folderCancelButton"
            text: "Cancel"
            DialogButtonBox.buttonRole: Dialog.RejectRole
        }
        Button {
            objectName: "folderAcceptButton"
            text: Theme.controlText(dialog.acceptLabel)
            enabled: dialog.chosenPath.length > 0
            highlighted: true
            DialogButtonBox.buttonRole: Dialog.AcceptRole
        }
    }
}
