import QtQuick
// SplitView, attached in the test functions: Qt 6.4's qmllint does not see it used there.
import QtQuick.Controls // qmllint disable unused-imports
import QtTest
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model
import QuillmoreTest

// The main window at its smallest size (900 by 600) and with the sidebar at its widest: every
// control of the overview and the category page stays inside the window, no button is cut short
// and no size is shortened, also with a selection that spans categories.
Item {
    id: root
    width: 200
    height: 200

    readonly property ScanViewModel model: TestSupport.viewModel

    Component {
        id: windowComponent
        MainWindow {}
    }

    TestCase {
        name: "WindowSizes"
        when: windowShown

        property var window

        function init() {
            TestSupport.reset()
            MainViewSupport.reset()
        }

        // Large sizes and long texts: the widest the bars and cards get.
        function findings() {
            return [
                { path: "/data/p/node_modules", ruleID: "dev.node", category: "devLeftover", size: 123450000000, description: "Installed packages of an idle JavaScript project." },
                { path: "/data/q/node_modules", ruleID: "dev.node", category: "devLeftover", size: 987650000000, description: "Installed packages of an idle JavaScript project." },
                { path: "/data/p/target", ruleID: "dev.rust", category: "devLeftover", risk: "caution", size: 555550000000, description: "Build output of an idle Rust project." },
                { path: "/data/models/a.gguf", ruleID: "models.gguf", category: "modelCache", risk: "caution", size: 444440000000, description: "Model file." },
                { path: "/data/.chat", ruleID: "ai.chat", category: "aiTool", risk: "risky", size: 333330000000, description: "Chat history." }
            ]
        }

        function makeWindow(width, height, sidebarWidth) {
            window = createTemporaryObject(windowComponent, root, { viewModel: root.model })
            verify(window)
            window.width = width
            window.height = height
            const sidebar = findChild(window.contentItem, "sidebar")
            sidebar.SplitView.preferredWidth = sidebarWidth
            waitForRendering(window.contentItem)
            return window
        }

        // The rectangle of an item in the window's coordinates.
        function rectOf(item) {
            const p = item.mapToItem(null, 0, 0)
            return Qt.rect(p.x, p.y, item.width, item.height)
        }
        function shown(item) {
            for (let i = item; i; i = i.parent) {
                if (!i.visible)
                    return false
            }
            return true
        }
        function find(name) { return findChild(window.contentItem, name) }

        // Every named control lies fully inside the window, is as wide as its content, and the
        // texts that carry a size are not shortened.
        function checkFits(names) {
            for (const name of names) {
                const item = find(name)
                verify(item, name)
                verify(shown(item), name + " is shown")
                const r = rectOf(item)
                verify(r.x >= 0 && r.x + r.width <= window.width + 0.5,
                       name + " lies inside the window's width: " + r.x + "+" + r.width + " of " + window.width)
                verify(r.y >= 0 && r.y + r.height <= window.height + 0.5,
                       name + " lies inside the window's height: " + r.y + "+" + r.height + " of " + window.height)
                if (item.truncated !== undefined)
                    verify(!item.truncated, name + " is not shortened: " + item.text)
                else
                    verify(item.width >= item.implicitWidth - 0.5, name + " is not cut short: " + item.width + " < " + item.implicitWidth)
            }
        }

        function test_overviewFits_data() {
            return [
                { tag: "900x600", width: 900, height: 600, sidebar: 230, scanning: false },
                { tag: "900x600, widest sidebar", width: 900, height: 600, sidebar: 320, scanning: false },
                { tag: "900x600, widest sidebar, scanning", width: 900, height: 600, sidebar: 320, scanning: true }
            ]
        }
        function test_overviewFits(row) {
            MainViewSupport.setFindings(findings())
            MainViewSupport.setScanState(row.scanning, true)
            MainViewSupport.setCurrentPath("/data/" + "a-long-folder-name/".repeat(12) + "end")
            root.model.toggleSelection("/data/p/target")
            root.model.toggleSelection("/data/.chat")
            makeWindow(row.width, row.height, row.sidebar)
            tryVerify(() => find("selectionText") && find("selectionText").visible)
            waitForRendering(window.contentItem)
            checkFits([row.scanning ? "stopButton" : "rescanButton", "totalLabel", "totalCaption",
                       "selectAllSafeButton", "deselectAllButton", "selectionText", "deleteButton", "trashButton"])
            for (const card of ["categoryCard-aiTool", "categoryCard-devLeftover", "categoryCard-modelCache"]) {
                const item = find(card)
                checkFits([card])
                for (const name of ["cardSize", "cardPercent", "cardTitle"])
                    verify(!findChild(item, name).truncated, card + "/" + name)
            }
        }

        function test_categoryPageFits_data() {
            return [
                { tag: "900x600", width: 900, height: 600, sidebar: 230 },
                { tag: "900x600, widest sidebar", width: 900, height: 600, sidebar: 320 }
            ]
        }
        function test_categoryPageFits(row) {
            MainViewSupport.setFindings(findings())
            MainViewSupport.setScanState(false, true)
            // Selected here and in two other categories: the long form of the summary.
            root.model.toggleSelection("/data/p/target")
            root.model.toggleSelection("/data/.chat")
            root.model.toggleSelection("/data/models/a.gguf")
            makeWindow(row.width, row.height, row.sidebar)
            find("OverviewView").open(Category.DevLeftover)
            tryVerify(() => find("selectionSummary") !== null)
            waitForRendering(window.contentItem)
            compare(find("selectionSummary").text, "3 selected (2 in other categories) \u2014 " + Format.bytes(1333320000000))
            checkFits(["backButton", "categoryTitle", "categoryTotal", "selectAllButton", "selectSafeButton",
                       "selectionSummary", "deleteButton", "trashButton"])
        }
    
        // A screen smaller than the window's minimum (a 1920 by 1080 screen at twice the scale
        // offers 960 by 540): the content keeps its smallest size and scrolls, and every control
        // can be brought into view, by the scroll bar and by the keyboard focus.
        function test_smallScreenScrolls() {
            MainViewSupport.setFindings(findings())
            MainViewSupport.setScanState(false, true)
            root.model.toggleSelection("/data/p/target")
            makeWindow(720, 480, 230)
            const scroll = find("windowScroll")
            const content = find("contentView")
            compare(content.width, 900)
            compare(content.height + window.menuBar.height, 600)
            verify(scroll.overflows)
            verify(find("windowScrollBar").visible)
            const trash = find("trashButton")
            tryVerify(() => trash.enabled)
            function inView(item) {
                const r = rectOf(item)
                return r.x >= 0 && r.x + r.width <= window.width && r.y >= window.menuBar.height
                        && r.y + r.height <= window.height
            }
            verify(!inView(trash), "the action bar lies under the fold")
            // The keyboard focus brings a control into view.
            trash.forceActiveFocus(Qt.TabFocusReason)
            tryVerify(() => inView(trash), 2000, "the focused button is scrolled into view")
            // So do the scroll bars, back at the top left.
            find("windowScrollBar").position = 0
            find("windowScrollBarHorizontal").position = 0
            tryVerify(() => inView(find("totalLabel")))
            verify(!inView(trash))
        }
    }
}
