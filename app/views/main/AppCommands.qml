import QtQuick
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model

// The application's menu commands: "About Quillmore", "Check for Updates…" and "Quillmore Help"
// (Ctrl+? and F1). The menus of the main window and the keyboard shortcut call these.
Item {
    id: commands

    required property ScanViewModel viewModel
    // Opens the About window, or brings it to the front when it is open.
    signal aboutRequested()

    function openAbout() {
        commands.aboutRequested()
    }
    function checkForUpdates() {
        Updater.checkForUpdates()
    }
    // Selects the help page, and nothing else: no window is opened or focused.
    function showHelp() {
        commands.viewModel.sidebarSelection = SidebarItem.Help
    }

    // The help key the menu shows beside "Quillmore Help", in the desktop's words.
    readonly property string helpShortcutText: helpKey.nativeText

    Shortcut {
        id: helpKey
        objectName: "helpShortcut"
        sequence: "F1"
        context: Qt.ApplicationShortcut
        onActivated: commands.showHelp()
    }
    // Ctrl+? as well; the "?" is typed with Shift on most keyboards.
    Shortcut {
        sequences: ["Ctrl+?", "Ctrl+Shift+?"]
        context: Qt.ApplicationShortcut
        onActivated: commands.showHelp()
    }
}
