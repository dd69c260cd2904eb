import QtQuick
import QtQuick.Dialogs
import Quillmore.Shell

// Asks the user for folders: several at once through the desktop portal's file chooser, or, where
// there is no portal that can choose folders, one at a time through the folder dialog. chosen()
// hands over the folders as path texts (the form the view model takes); a cancelled choice emits
// nothing.
Item {
    id: picker

    property string title: "Choose Folders"
    property string acceptLabel: "Add"
    // A path text where the choice starts (when the portal or dialog supports it); may be empty.
    property string startFolder
    readonly property bool busy: chooser.busy || dialog.visible

    signal chosen(var pathTexts)
    signal cancelled()

    function open() {
        if (picker.busy)
            return
        chooser.open(picker.Window.window, picker.title, picker.acceptLabel, picker.startFolder)
    }

    FolderChooser {
        id: chooser
        onAccepted: pathTexts => picker.chosen(pathTexts)
        onRejected: picker.cancelled()
        onUnavailable: {
            if (picker.startFolder.length > 0)
                dialog.currentFolder = Desktop.fileUrlFromPathText(picker.startFolder)
            dialog.open()
        }
    }

    FolderDialog {
        id: dialog
        objectName: "folderDialog"
        title: picker.title
        acceptLabel: picker.acceptLabel
        onAccepted: {
            const path = Desktop.pathTextFromUrl(dialog.selectedFolder)
            if (path.length > 0)
                picker.chosen([path])
            else
                picker.cancelled()
        }
        onRejected: picker.cancelled()
    }
}
