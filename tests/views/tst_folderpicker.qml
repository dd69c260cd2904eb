import QtQuick
import QtTest
import Quillmore.Shell
import Quillmore.Views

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

        // The tests run without a session bus, so there is no portal: the folder dialog takes over.
        function test_fallsBackToTheFolderDialog() {
            const picker = createTemporaryObject(pickerComponent, root, { startFolder: "/tmp" })
            const chosen = createTemporaryObject(signalSpyComponent, root, { target: picker, signalName: "chosen" })
            picker.open()
            const dialog = findChild(picker, "folderDialog")
            tryCompare(dialog, "visible", true)
            verify(picker.busy)
            compare(dialog.currentFolder.toString(), "file:///tmp")
            dialog.reject()
            tryCompare(picker, "busy", false)
            compare(chosen.count, 0)
        }
    }

    Component {
        id: signalSpyComponent
        SignalSpy {}
    }
}
