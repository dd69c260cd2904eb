import QtQuick
// ToolTip, attached in the test functions: Qt 6.4's qmllint does not see it used there.
import QtQuick.Controls // qmllint disable unused-imports
import QtTest
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model
import QuillmoreTest

// The remove buttons against the real view model: enabled states and help texts, the texts of the
// confirmation, and what each action calls.
Item {
    id: root
    width: 900
    height: 600

    readonly property ScanViewModel model: TestSupport.viewModel

    Component {
        id: buttonsComponent
        RemoveButtons {
            x: 400
            y: 500
        }
    }
    SignalSpy {
        id: doneSpy
        signalName: "done"
    }
    SignalSpy {
        id: trashSpy
        target: root.model
        signalName: "lastTrashChanged"
    }

    TestCase {
        name: "RemoveButtons"
        when: windowShown

        property var buttons

        function init() {
            TestSupport.reset()
            MainViewSupport.reset()
            // Two recoverable findings of 2 MB and 1.5 MB (the second not measured in one row),
            // and two chats that are not recoverable. None exists on disk: every removal fails
            // item by item, which is enough to see what was asked for.
            MainViewSupport.setFindings([
                { path: "/x/cache", ruleID: "cache.a", category: "devLeftover", size: 2000000 },
                { path: "/x/build", ruleID: "dev.b", category: "devLeftover", risk: "caution", size: 1500000 },
                { path: "/x/chat1", ruleID: "ai.chats", category: "aiTool", risk: "risky", size: 100 },
                { path: "/x/chat2", ruleID: "ai.chats", category: "aiTool", risk: "risky", size: 100 },
                { path: "/x/new", ruleID: "dev.b", category: "devLeftover", risk: "caution" }
            ])
            trashSpy.clear()
        }

        function make() {
            buttons = createTemporaryObject(buttonsComponent, root, { viewModel: root.model })
            verify(buttons)
            doneSpy.target = buttons
            doneSpy.clear()
            wait(30)
            return buttons
        }
        function select(ids) {
            for (const id of ids)
                root.model.toggleSelection(id)
        }
        function deleteButton() { return findChild(buttons, "deleteButton") }
        function trashButton() { return findChild(buttons, "trashButton") }
        function dialog() { return findChild(buttons, "deleteConfirmation") }
        function dialogChild(name) { return findChild(dialog().contentItem, name) }

        function test_enabledStates_data() {
            const usual = "Delete right away without filling the Trash. Cannot be undone."
            return [
                { tag: "nothing selected", select: [], removing: false, canDelete: false, canTrash: false, tip: usual },
                { tag: "only not recoverable", select: ["/x/chat1"], removing: false, canDelete: false, canTrash: true,
                  tip: "Not-recoverable items can only be moved to the Trash." },
                { tag: "recoverable", select: ["/x/cache"], removing: false, canDelete: true, canTrash: true, tip: usual },
                { tag: "both kinds", select: ["/x/cache", "/x/chat1"], removing: false, canDelete: true, canTrash: true, tip: usual },
                { tag: "while removing", select: ["/x/cache"], removing: true, canDelete: false, canTrash: false, tip: usual }
            ]
        }
        function test_enabledStates(row) {
            select(row.select)
            MainViewSupport.setRemoving(row.removing)
            make()
            compare(deleteButton().enabled, row.canDelete)
            compare(trashButton().enabled, row.canTrash)
            compare(buttons.deleteToolTip, row.tip)
            compare(deleteButton().parent.ToolTip.text, row.tip)
            compare(trashButton().toolTipText, "", "Move to Trash has no help text")
            compare(deleteButton().label, "Delete Permanently\u2026")
            compare(trashButton().label, "Move to Trash")
        }

        function test_disabledDeleteShowsItsHelpText() {
            select(["/x/chat1"])
            make()
            const wrapper = deleteButton().parent
            mouseMove(wrapper, wrapper.width / 2, wrapper.height / 2)
            tryCompare(wrapper.ToolTip.toolTip, "visible", true)
            compare(wrapper.ToolTip.toolTip.text, "Not-recoverable items can only be moved to the Trash.")
            mouseMove(root, 1, 1)
        }

        function test_confirmationTexts_data() {
            const base = "They will not go to the Trash and this cannot be undone."
            return [
                { tag: "one recoverable, one not", select: ["/x/cache", "/x/chat1"],
                  title: "Permanently delete 1 item (" + Format.bytes(2000000) + ")?",
                  message: base + " 1 not-recoverable item (such as chats) will be left alone and stay selected \u2014 those can only be moved to the Trash." },
                { tag: "two recoverable", select: ["/x/cache", "/x/build"],
                  title: "Permanently delete 2 items (" + Format.bytes(3500000) + ")?", message: base },
                { tag: "two not recoverable", select: ["/x/build", "/x/chat1", "/x/chat2"],
                  title: "Permanently delete 1 item (" + Format.bytes(1500000) + ")?",
                  message: base + " 2 not-recoverable items (such as chats) will be left alone and stay selected \u2014 those can only be moved to the Trash." },
                { tag: "an unmeasured one counts 0", select: ["/x/new", "/x/cache"],
                  title: "Permanently delete 2 items (" + Format.bytes(2000000) + ")?", message: base }
            ]
        }
        function test_confirmationTexts(row) {
            select(row.select)
            make()
            mouseClick(deleteButton())
            tryCompare(dialog(), "opened", true)
            verify(buttons.confirmingDelete)
            compare(dialogChild("confirmationTitle").text, row.title)
            compare(dialogChild("confirmationMessage").text, row.message)
            compare(dialogChild("confirmDeleteButton").label, "Delete Permanently")
            compare(dialogChild("confirmTrashButton").label, "Move Everything to Trash Instead")
            compare(dialogChild("confirmCancelButton").label, "Cancel")
            // Nothing is removed before an answer.
            compare(root.model.isRemoving, false)
            compare(doneSpy.count, 0)
            keyClick(Qt.Key_Escape)
            tryCompare(dialog(), "visible", false)
            verify(!buttons.confirmingDelete)
        }

        function test_confirmationActions_data() {
            return [
                { tag: "Delete Permanently", button: "confirmDeleteButton", removes: true, permanent: true, failed: 1 },
                { tag: "Move Everything to Trash Instead", button: "confirmTrashButton", removes: true, permanent: false, failed: 2 },
                { tag: "Cancel", button: "confirmCancelButton", removes: false }
            ]
        }
        function test_confirmationActions(row) {
            select(["/x/cache", "/x/chat1"])
            make()
            mouseClick(deleteButton())
            tryCompare(dialog(), "opened", true)
            mouseClick(dialogChild(row.button))
            tryCompare(dialog(), "visible", false)
            compare(doneSpy.count, row.removes ? 1 : 0)
            if (!row.removes) {
                compare(root.model.isRemoving, false)
                wait(50)
                compare(trashSpy.count, 0)
                return
            }
            tryCompare(root.model, "isRemoving", false, 10000)
            verify(root.model.lastTrash !== undefined)
            compare(root.model.lastTrash.permanent, row.permanent)
            // A permanent deletion takes only the recoverable finding; the trash takes both.
            compare(root.model.lastTrash.failedCount, row.failed)
        }

        function test_moveToTrash_data() {
            return [
                { tag: "click", key: false },
                { tag: "Return", key: true }
            ]
        }
        function test_moveToTrash(row) {
            select(["/x/cache", "/x/chat1"])
            make()
            if (row.key)
                keyClick(Qt.Key_Return)
            else
                mouseClick(trashButton())
            compare(doneSpy.count, 1)
            tryCompare(root.model, "isRemoving", false, 10000)
            compare(root.model.lastTrash.permanent, false)
            compare(root.model.lastTrash.failedCount, 2)
        }

        function test_returnWithoutSelectionDoesNothing() {
            make()
            keyClick(Qt.Key_Return)
            compare(doneSpy.count, 0)
            compare(trashSpy.count, 0)
        }

        function test_doneFollowsADeclinedRemoval() {
            // While a scan runs the view model starts no removal; done() follows all the same.
            select(["/x/cache"])
            MainViewSupport.setScanState(true, true)
            make()
            verify(trashButton().enabled)
            mouseClick(trashButton())
            compare(doneSpy.count, 1)
            compare(root.model.isRemoving, false)
            compare(trashSpy.count, 0)
        }
    }
}
