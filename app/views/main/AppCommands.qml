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

    Shortcut {
        objectName: "helpShortcut"
        sequences: ["Ctrl+?", "Ctrl+Shift+?", "F1"]
        context: Qt.ApplicationShortcut
        onActivated: commands.showHelp()
    }
}
