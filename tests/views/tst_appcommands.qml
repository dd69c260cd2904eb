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
            model.sidebarSelection = SidebarItem.Rules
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
            compare(model.sidebarSelection, SidebarItem.Help)
            compare(selectionSpy.count, 1)
            // Again: nothing changes.
            keyClick(row.key, row.modifiers)
            compare(model.sidebarSelection, SidebarItem.Help)
            compare(selectionSpy.count, 1)
        }

        function test_showHelpOnlySelects() {
            model.sidebarSelection = -1
            commands.showHelp()
            compare(model.sidebarSelection, SidebarItem.Help)
            compare(aboutSpy.count, 0)
        }

        function test_aboutAndUpdates() {
            commands.openAbout()
            compare(aboutSpy.count, 1)
            commands.checkForUpdates()
            compare(noteSpy.count, 1)
            verify(noteSpy.signalArguments[0][0].indexOf("package manager") >= 0)
            compare(model.sidebarSelection, SidebarItem.Rules)
        }
    }
}
