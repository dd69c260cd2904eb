import QtQuick
// ToolTip, attached in the test functions: Qt 6.4's qmllint does not see it used there.
import QtQuick.Controls // qmllint disable unused-imports
import QtTest
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model
import QuillmoreTest

// The trash banner against the real view model: headline, detail line, icon and buttons for the
// outcomes a removal can leave, and what its buttons do.
Item {
    id: root
    width: 800
    height: 200

    readonly property ScanViewModel model: TestSupport.viewModel

    Component {
        id: bannerComponent
        TrashBanner {
            width: 760
        }
    }

    TestCase {
        name: "TrashBanner"
        when: windowShown

        function init() {
            TestSupport.reset()
            MainViewSupport.reset()
        }

        function finding(path, size) {
            const item = { path: path, ruleID: "dev.node", category: "devLeftover" }
            if (size !== undefined)
                item.size = size
            return item
        }
        function make(outcome) {
            MainViewSupport.setLastTrash(outcome)
            const banner = createTemporaryObject(bannerComponent, root, { viewModel: root.model, outcome: root.model.lastTrash })
            verify(banner)
            return banner
        }
        function shown(banner, name) {
            const item = findChild(banner, name)
            return item !== null && item.visible
        }

        function test_outcome_data() {
            const hint = " Hidden files don't show in the Trash. Press Ctrl+H there to see them."
            return [
                { tag: "moved", permanent: false, failed: 0,
                  results: ["/h/p/node_modules"], findings: [finding("/h/p/node_modules", 2000000)],
                  headline: Format.bytes(2000000) + " moved to Trash",
                  detail: "Empty the Trash to free the space.", warning: false, undo: true, openTrash: true },
                { tag: "deleted with two failures", permanent: true, failed: 2,
                  results: ["/h/a"], findings: [finding("/h/a", 5000)],
                  headline: Format.bytes(5000) + " deleted permanently",
                  detail: "2 item(s) couldn't be moved. The space is free now.", warning: true, undo: false, openTrash: false },
                { tag: "every move failed", permanent: false, failed: 3, results: [], findings: [],
                  headline: Format.bytes(0) + " moved to Trash",
                  detail: "3 item(s) couldn't be moved. Empty the Trash to free the space.", warning: true, undo: false, openTrash: true },
                { tag: "a hidden folder", permanent: false, failed: 0,
                  results: ["/h/p/.venv"], findings: [finding("/h/p/.venv", 10)],
                  headline: Format.bytes(10) + " moved to Trash",
                  detail: "Empty the Trash to free the space." + hint, warning: false, undo: true, openTrash: true },
                { tag: "a hidden extra file", permanent: false, failed: 0,
                  results: ["/h/models/manifest", "/h/models/blobs/.partial"], findings: [finding("/h/models/manifest", 10)],
                  headline: Format.bytes(10) + " moved to Trash",
                  detail: "Empty the Trash to free the space." + hint, warning: false, undo: true, openTrash: true },
                { tag: "a hidden item that failed is not counted", permanent: false, failed: 1,
                  results: ["/h/visible"], findings: [finding("/h/visible", 10)],
                  headline: Format.bytes(10) + " moved to Trash",
                  detail: "1 item(s) couldn't be moved. Empty the Trash to free the space.", warning: true, undo: true, openTrash: true },
                { tag: "a permanent deletion never hints", permanent: true, failed: 0,
                  results: ["/h/p/.venv"], findings: [finding("/h/p/.venv", 10)],
                  headline: Format.bytes(10) + " deleted permanently",
                  detail: "The space is free now.", warning: false, undo: false, openTrash: false },
                { tag: "an unmeasured finding counts 0", permanent: false, failed: 0,
                  results: ["/h/a", "/h/b"], findings: [finding("/h/a", 700), finding("/h/b")],
                  headline: Format.bytes(700) + " moved to Trash",
                  detail: "Empty the Trash to free the space.", warning: false, undo: true, openTrash: true }
            ]
        }
        function test_outcome(row) {
            const banner = make({ permanent: row.permanent, failedCount: row.failed,
                                  results: row.results.map(path => ({ path: path })), findings: row.findings })
            compare(findChild(banner, "bannerHeadline").text, row.headline)
            compare(findChild(banner, "bannerDetail").text, row.detail)
            const icon = findChild(banner, "bannerIcon")
            compare(icon.name, row.warning ? "exclamationmark.triangle.fill" : "checkmark.circle.fill")
            compare(icon.color, row.warning ? Theme.orange : Theme.green)
            compare(shown(banner, "undoButton"), row.undo)
            compare(shown(banner, "openTrashButton"), row.openTrash)
            verify(shown(banner, "dismissButton"))
            compare(findChild(banner, "dismissButton").ToolTip.text, "Dismiss")
        }

        function test_dismissKeepsFindingsAndSelection() {
            MainViewSupport.setFindings([finding("/h/left", 5)])
            root.model.toggleSelection("/h/left")
            const banner = make({ permanent: false, failedCount: 0, results: [{ path: "/h/gone" }], findings: [finding("/h/gone", 9)] })
            mouseClick(findChild(banner, "dismissButton"))
            compare(root.model.lastTrash, undefined)
            compare(root.model.findingCount, 1)
            compare(root.model.selectedCount, 1)
        }

        function test_undo() {
            // A real item moved to the temporary home's trash comes back with Undo.
            const path = MainViewSupport.home() + "/project/build"
            verify(MainViewSupport.makeFile(path + "/out.o", 300))
            MainViewSupport.setFindings([finding(path, 300)])
            root.model.toggleSelection(path)
            root.model.removeSelected(false)
            tryCompare(root.model, "isRemoving", false, 10000)
            verify(!MainViewSupport.exists(path))
            const banner = createTemporaryObject(bannerComponent, root, { viewModel: root.model, outcome: root.model.lastTrash })
            compare(findChild(banner, "bannerHeadline").text, Format.bytes(300) + " moved to Trash")
            mouseClick(findChild(banner, "undoButton"))
            tryCompare(root.model, "isRemoving", false, 10000)
            verify(MainViewSupport.exists(path + "/out.o"))
            compare(root.model.lastTrash, undefined)
            compare(root.model.findingCount, 1)
            compare(root.model.selectedCount, 0)
        }

        function test_openTrash() {
            const banner = make({ permanent: false, failedCount: 0, results: [{ path: "/h/x" }], findings: [finding("/h/x", 1)] })
            mouseClick(findChild(banner, "openTrashButton"))
            // No file manager answers here: the home trash's files folder is opened instead.
            tryVerify(() => TestSupport.openedUrls.length === 1)
            // Qt 6.4's qmllint knows no String methods on an element of a string list.
            verify(TestSupport.openedUrls[0].endsWith("/Trash/files"), TestSupport.openedUrls[0]) // qmllint disable type
        }
    }
}
