import QtQuick
import QtTest
import Quillmore.Views
import Quillmore.Model
import QuillmoreTest

// Every control that Tab reaches draws a visible focus mark: on each page of the main window, each
// control of the focus chain is drawn once without and once with the keyboard focus, and the two
// pictures of its place must differ. The delete confirmation opens with its Cancel button marked.
Item {
    id: root
    width: 1100
    // Tall enough that no page scrolls: every control is drawn where it can be compared.
    height: 1800

    readonly property ScanViewModel model: TestSupport.viewModel

    Component {
        id: contentComponent
        ContentView {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "FocusMarks"
        when: windowShown

        property var view

        function init() {
            TestSupport.reset()
            MainViewSupport.reset()
        }

        function findings() {
            return [
                { path: "/data/p/node_modules", ruleID: "dev.node", category: "devLeftover", size: 3000000, description: "Dependencies" },
                { path: "/data/p/target", ruleID: "dev.rust", category: "devLeftover", risk: "caution", size: 1000000, description: "Build output" },
                { path: "/data/models/a.gguf", ruleID: "models.gguf", category: "modelCache", risk: "caution", size: 5000, description: "Model" }
            ]
        }

        function make(selection) {
            root.model.sidebarSelection = selection
            view = createTemporaryObject(contentComponent, root, { viewModel: root.model })
            verify(view)
            // Nothing under the pointer: a hovered control looks different anyway.
            mouseMove(root, root.width - 2, root.height - 2)
            waitForRendering(view)
            return view
        }

        // The controls Tab reaches, in the order it reaches them.
        function focusChain() {
            const items = []
            let item = root.nextItemInFocusChain(true)
            // Qt 6.4's qmllint knows no Array methods on an array begun empty.
            while (item && items.indexOf(item) < 0 && items.length < 400) { // qmllint disable type
                if (item !== root)
                    items.push(item)
                item = item.nextItemInFocusChain(true)
            }
            return items
        }
        function describe(item) {
            const names = []
            for (let i = item; i && i !== root; i = i.parent) {
                if (i.objectName.length > 0)
                    names.unshift(i.objectName)
            }
            return names.join("/") + " (" + item + ")"
        }

        // Whether the two pictures differ in the rectangle of `item`, widened by the width of a
        // focus ring.
        function differsAt(before, after, item) {
            const p = item.mapToItem(root, 0, 0)
            const x0 = Math.max(0, Math.floor(p.x) - 4)
            const y0 = Math.max(0, Math.floor(p.y) - 4)
            const x1 = Math.min(root.width - 1, Math.ceil(p.x + item.width) + 4)
            const y1 = Math.min(root.height - 1, Math.ceil(p.y + item.height) + 4)
            for (let y = y0; y <= y1; ++y) {
                for (let x = x0; x <= x1; ++x) {
                    if (!Qt.colorEqual(before.pixel(x, y), after.pixel(x, y)))
                        return true
                }
            }
            return false
        }

        function checkChain() {
            const chain = focusChain()
            verify(chain.length > 0)
            // A grab lays out and draws the scene as it stands.
            for (const item of chain) {
                root.forceActiveFocus()
                const before = grabImage(root)
                item.forceActiveFocus(Qt.TabFocusReason)
                verify(item.activeFocus, describe(item))
                const after = grabImage(root)
                verify(differsAt(before, after, item), "no focus mark on " + describe(item))
            }
        }

        function test_pages_data() {
            return [
                { tag: "start screen", selection: SidebarItem.Scan, scanned: false },
                { tag: "overview", selection: SidebarItem.Scan, scanned: true },
                { tag: "category", selection: SidebarItem.Scan, scanned: true, category: Category.DevLeftover },
                { tag: "rules", selection: SidebarItem.Rules },
                { tag: "settings", selection: SidebarItem.Settings },
                { tag: "help", selection: SidebarItem.Help }
            ]
        }
        function test_pages(row) {
            if (row.scanned) {
                MainViewSupport.setFindings(findings())
                MainViewSupport.setScanState(false, true)
                root.model.toggleSelection("/data/p/target")
                MainViewSupport.setLastTrash({ permanent: false, failedCount: 0, results: [{ path: "/data/x" }],
                                               findings: [{ path: "/data/x", ruleID: "dev.node", category: "devLeftover", size: 5 }] })
            }
            make(row.selection)
            if (row.category !== undefined) {
                const overview = findChild(view, "OverviewView")
                overview.open(row.category)
                tryVerify(() => overview.categoryPage !== null)
                overview.categoryPage.groupCard(0).isExpanded = true
                tryVerify(() => findChild(view, "findingCheck") !== null)
            }
            checkChain()
        }

        // The confirmation opens with the keyboard focus on Cancel, and shows it.
        function test_confirmationCancel() {
            MainViewSupport.setFindings(findings())
            MainViewSupport.setScanState(false, true)
            root.model.toggleSelection("/data/p/target")
            make(SidebarItem.Scan)
            const buttons = findChild(view, "removeButtons")
            buttons.confirmDelete()
            const dialog = findChild(buttons, "deleteConfirmation")
            tryCompare(dialog, "opened", true)
            const cancel = findChild(dialog.contentItem, "confirmCancelButton")
            tryVerify(() => cancel.activeFocus)
            const focused = grabImage(root)
            findChild(dialog.contentItem, "confirmTrashButton").forceActiveFocus(Qt.TabFocusReason)
            const unfocused = grabImage(root)
            verify(differsAt(focused, unfocused, cancel), "Cancel shows no focus mark")
            buttons.cancelConfirmation()
            tryCompare(dialog, "visible", false)
        }
    }
}
