import QtQuick
import QtQuick.Controls
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model

// The main window. main() creates the one view model and hands it over here, once, as the required
// property viewModel; every page receives the same object from its parent.
ThemedWindow {
    id: window

    required property ScanViewModel viewModel
    property var aboutWindow: null

    title: "Quillmore"
    width: 1100
    height: 720
    minimumWidth: 900
    minimumHeight: 600
    visible: true

    function openAbout() {
        if (!window.aboutWindow)
            window.aboutWindow = aboutComponent.createObject(window, { viewModel: window.viewModel })
        window.aboutWindow.show()
        window.aboutWindow.raise()
        window.aboutWindow.requestActivate()
        return window.aboutWindow
    }

    // Closing the main window ends the application, also while the About window is open.
    onClosing: Qt.quit()

    menuBar: MenuBar {
        Menu {
            title: "Quillmore"
            MenuItem {
                text: "About Quillmore"
                onTriggered: commands.openAbout()
            }
            MenuItem {
                text: "Check for Updates\u2026"
                onTriggered: commands.checkForUpdates()
            }
            MenuSeparator {}
            MenuItem {
                text: "Quit Quillmore"
                onTriggered: window.close()
            }
        }
        Menu {
            title: "Help"
            MenuItem {
                text: "Quillmore Help"
                onTriggered: commands.showHelp()
            }
        }
    }

    AppCommands {
        id: commands
        viewModel: window.viewModel
        onAboutRequested: window.openAbout()
    }

    Shortcut {
        sequences: [StandardKey.Quit]
        context: Qt.ApplicationShortcut
        onActivated: window.close()
    }

    ContentView {
        id: contentView
        objectName: "contentView"
        anchors.fill: parent
        viewModel: window.viewModel
    }

    Component {
        id: aboutComponent
        AboutWindow {}
    }

    Connections {
        target: Updater
        function onNoteRequested(note) {
            updateNote.text = note
            updateNote.open()
        }
    }

    Dialog {
        id: updateNote
        objectName: "updateNote"
        property alias text: noteLabel.text

        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, window.width - 80)
        modal: true
        title: "Check for Updates"
        standardButtons: Dialog.Ok
        Label {
            id: noteLabel
            width: parent.width
            wrapMode: Text.Wrap
        }
    }

    // --- Developer screenshot mode (see tools/screenshot) -----------------------------------------
    // The pages to photograph now: the onboarding sheet while it is up, else every destination.
    function screenshotPages() {
        if (contentView.showsOnboarding)
            return ["onboarding"]
        return ["overview", "rules", "settings", "help", "about"]
    }
    // Shows a page and returns the window to photograph.
    function showScreenshotPage(name) {
        switch (name) {
        case "overview": window.viewModel.sidebarSelection = SidebarItem.Scan; return window
        case "rules":
            window.viewModel.sidebarSelection = SidebarItem.Rules
            // One group open, so the rules themselves are in the picture.
            contentView.currentPage.browser.setExpanded("aiTool", true)
            return window
        case "settings": window.viewModel.sidebarSelection = SidebarItem.Settings; return window
        case "help": window.viewModel.sidebarSelection = SidebarItem.Help; return window
        case "about": return window.openAbout()
        default: return window
        }
    }
}
