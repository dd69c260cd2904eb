import QtQuick
import QtTest
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model
import QuillmoreTest

Item {
    id: root
    width: 200
    height: 200

    readonly property ScanViewModel model: TestSupport.viewModel

    AppCommands {
        id: commands
        viewModel: root.model
    }

    Component {
        id: windowComponent
        MainWindow {
            viewModel: TestSupport.viewModel
            width: 1000
            height: 640
        }
    }

    SignalSpy {
        id: selectionSpy
        target: root.model
        signalName: "sidebarSelectionChanged"
    }
    SignalSpy {
        id: aboutSpy
        target: commands
        signalName: "aboutRequested"
    }
    SignalSpy {
        id: noteSpy
        target: Updater
        signalName: "noteRequested"
    }

    TestCase {
        name: "AppCommands"
        when: windowShown

        function init() {
            root.model.sidebarSelection = SidebarItem.Rules
            selectionSpy.clear()
            aboutSpy.clear()
            noteSpy.clear()
        }

        function test_helpShortcut_data() {
            return [
                { tag: "F1", key: Qt.Key_F1, modifiers: Qt.NoModifier },
                { tag: "Ctrl+?", key: Qt.Key_Question, modifiers: Qt.ControlModifier },
                { tag: "Ctrl+Shift+? (how ? is typed)", key: Qt.Key_Question,
                  modifiers: Qt.ControlModifier | Qt.ShiftModifier }
            ]
        }

        function test_helpShortcut(row) {
            keyClick(row.key, row.modifiers)
            compare(root.model.sidebarSelection, SidebarItem.Help)
            compare(selectionSpy.count, 1)
            // Again: nothing changes.
            keyClick(row.key, row.modifiers)
            compare(root.model.sidebarSelection, SidebarItem.Help)
            compare(selectionSpy.count, 1)
        }

        function test_showHelpOnlySelects() {
            root.model.sidebarSelection = -1
            commands.showHelp()
            compare(root.model.sidebarSelection, SidebarItem.Help)
            compare(aboutSpy.count, 0)
        }

        function test_aboutAndUpdates() {
            commands.openAbout()
            compare(aboutSpy.count, 1)
            commands.checkForUpdates()
            compare(noteSpy.count, 1)
            verify(noteSpy.signalArguments[0][0].indexOf("package manager") >= 0)
            compare(root.model.sidebarSelection, SidebarItem.Rules)
        }

        // The menus show the shortcuts that run their commands: F1 beside "Quillmore Help" (the
        // key of the shortcut test above), Ctrl+Q beside "Quit Quillmore".
        function test_menusShowTheirShortcuts() {
            TestSupport.reset()
            const window = createTemporaryObject(windowComponent, root)
            const quit = window.menuBar.menuAt(0).itemAt(3)
            const help = window.menuBar.menuAt(1).itemAt(0)
            compare(quit.objectName, "quitItem")
            compare(help.objectName, "helpItem")
            compare(findChild(help, "commandText").text, "Quillmore Help")
            compare(findChild(help, "shortcutText").text, "F1")
            compare(findChild(quit, "commandText").text, "Quit Quillmore")
            compare(findChild(quit, "shortcutText").text, "Ctrl+Q")
        }
    }
}
