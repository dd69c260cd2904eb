import QtQuick
import Quillmore.Shell
import Quillmore.Views

// Asks the user for folders: several at once through the desktop portal's file chooser, or, where
// there is no portal that can choose folders, one at a time through our own folder dialog, which
// hands over exactly the folder it highlights. chosen() hands over the folders as path texts (the
// form the view model takes); a cancelled choice emits nothing.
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

    FolderBrowserDialog {
        id: dialog
        title: picker.title
        acceptLabel: picker.acceptLabel
        onChosen: pathText => picker.chosen([pathText])
        onRejected: picker.cancelled()
    }
}
