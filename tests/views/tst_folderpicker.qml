import QtQuick
import QtTest
import Quillmore.Views
import QuillmoreTest

Item {
    id: root
    width: 800
    height: 600

    Component {
        id: pickerComponent
        FolderPicker {}
    }

    TestCase {
        name: "FolderPicker"
        when: windowShown

        property var picker
        property var chosen
        property var cancelled
        property string base

        property int made: 0

        function init() {
            TestSupport.reset()
            // A folder of its own for each test.
            base = TestSupport.root + "/pick" + (++made)
        }
        // A picker that starts in `start`, opened; its dialog once the folder is listed.
        function openPicker(start) {
            picker = createTemporaryObject(pickerComponent, root, { startFolder: start })
            chosen = createTemporaryObject(signalSpyComponent, root, { target: picker, signalName: "chosen" })
            cancelled = createTemporaryObject(signalSpyComponent, root, { target: picker, signalName: "cancelled" })
            picker.open()
            const dialog = findChild(picker, "folderDialog")
            tryCompare(dialog, "opened", true)
            verify(picker.busy)
            tryVerify(() => dialog.chosenPath.length > 0)
            return dialog
        }
        function rowNames(dialog) {
            const list = findChild(dialog.contentItem, "folderList")
            const names = []
            for (let i = 0; i < list.count; ++i)
                names.push(list.itemAtIndex(i).objectName)
            return names
        }
        function highlighted(dialog) {
            const list = findChild(dialog.contentItem, "folderList")
            return list.currentItem ? list.currentItem.objectName : ""
        }

        // The tests run without a session bus, so there is no portal: the folder dialog takes over.
        function test_fallsBackToTheFolderDialog() {
            const dialog = openPicker("/tmp")
            compare(String(dialog.currentFolder), "file:///tmp")
            dialog.reject()
            tryCompare(picker, "busy", false)
            compare(chosen.count, 0)
            compare(cancelled.count, 1)
        }

        function test_addsTheHighlightedFolder_data() {
            return [
                { tag: "first row, by Return", moves: [], accept: "return", added: "alpha" },
                { tag: "first row, by the button", moves: [], accept: "button", added: "alpha" },
                { tag: "second row", moves: [Qt.Key_Down], accept: "return", added: "Beta" },
                { tag: "last row", moves: [Qt.Key_Down, Qt.Key_Down], accept: "button", added: "zeta" },
                { tag: "inside a folder", moves: [Qt.Key_Down, Qt.Key_Right], accept: "return", added: "Beta/inner" },
                { tag: "a folder without subfolders", moves: [Qt.Key_Down, Qt.Key_Right, Qt.Key_Right],
                  accept: "button", added: "Beta/inner" },
                { tag: "back up", moves: [Qt.Key_Down, Qt.Key_Right, Qt.Key_Left], accept: "return", added: "Beta" }
            ]
        }

        // Names that sort differently with and without case (Beta, alpha, zeta): the folder added is
        // the one highlighted, whichever way the dialog got there.
        function test_addsTheHighlightedFolder(row) {
            for (const folder of ["alpha", "Beta/inner", "zeta", ".hidden"])
                verify(TestSupport.makeFolder(base + "/" + folder))
            verify(TestSupport.writeFile(base + "/file.txt", "not a folder"))
            const dialog = openPicker(base)
            compare(rowNames(dialog), ["folderRow-alpha", "folderRow-Beta", "folderRow-zeta"])
            compare(highlighted(dialog), "folderRow-alpha")
            // Each key is pressed at once, as a user does: what the accept button stands for waits
            // for the folder to be listed.
            for (const key of row.moves)
                keyClick(key)
            tryVerify(() => dialog.chosenPath.length > 0)
            if (row.accept === "return")
                keyClick(Qt.Key_Return)
            else
                mouseClick(findChild(dialog.footer, "folderAcceptButton"))
            tryCompare(chosen, "count", 1)
            compare(chosen.signalArguments[0][0], [base + "/" + row.added])
            tryCompare(picker, "busy", false)
        }

        function test_clickHighlightsAndEscapeCancels() {
            for (const folder of ["one", "two"])
                verify(TestSupport.makeFolder(base + "/" + folder))
            const dialog = openPicker(base)
            const list = findChild(dialog.contentItem, "folderList")
            mouseClick(list.itemAtIndex(1))
            compare(highlighted(dialog), "folderRow-two")
            compare(dialog.chosenPath, base + "/two")
            keyClick(Qt.Key_Escape)
            tryCompare(picker, "busy", false)
            compare(chosen.count, 0)
            compare(cancelled.count, 1)
        }
    }

    Component {
        id: signalSpyComponent
        SignalSpy {}
    }
}
