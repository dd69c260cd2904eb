import QtQuick
// ToolTip, attached in the test functions: Qt 6.4's qmllint does not see it used there.
import QtQuick.Controls // qmllint disable unused-imports
import QtTest
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model
import QuillmoreTest

// The category page, its rule groups and finding rows against the real view model: header,
// groups in size order while they grow, the empty state, the footer's selection buttons and
// summary, the group checkbox, the rows, and lazily built rows in a group of 5,000 findings.
Item {
    id: root
    width: 900
    height: 700

    readonly property ScanViewModel model: TestSupport.viewModel

    Component {
        id: pageComponent
        CategoryDetailView {
            anchors.fill: parent
        }
    }
    SignalSpy {
        id: backSpy
        signalName: "back"
    }

    TestCase {
        name: "CategoryDetailView"
        when: windowShown

        // Lets the scene lay itself out (and draw) after a change.
        // Lets pending bindings, layouts and list polishes run; a loaded machine needs more than
        // one turn of the event loop, so the lists are waited for explicitly.
        function settle() {
            wait(30)
            for (const name of ["groupList", "findingRows"]) {
                const list = page ? findChild(page, name) : null
                if (list)
                    waitForItemPolished(list, 5000)
            }
        }

        property var page

        function init() {
            TestSupport.reset()
            MainViewSupport.reset()
        }

        function make(category) {
            page = createTemporaryObject(pageComponent, root, { viewModel: root.model, category: category })
            verify(page)
            backSpy.target = page
            backSpy.clear()
            settle()
            return page
        }
        function child(name) { return findChild(page, name) }
        function shows(name) {
            const item = child(name)
            return item !== null && item.visible
        }
        function group(ruleID) { return findChild(page, "group-" + ruleID) }
        // The rule ids of the group cards, top to bottom.
        function groupOrder() {
            const cards = []
            const column = child("groupRepeater").parent
            for (let i = 0; i < column.children.length; ++i) {
                const item = column.children[i]
                if (item.objectName.startsWith("group-") && item.visible)
                    cards.push(item)
            }
            cards.sort((a, b) => a.y - b.y)
            return cards.map(card => card.ruleID)
        }
        function f(path, ruleID, size, more) {
            const item = Object.assign({ path: path, ruleID: ruleID, category: "devLeftover", description: "Rule " + ruleID }, more || {})
            if (size !== undefined)
                item.size = size
            return item
        }

        function test_header() {
            MainViewSupport.setFindings([f("/d/a", "dev.a", 2000000), f("/d/b", "dev.b", 1000000)])
            make(Category.DevLeftover)
            compare(child("categoryTitle").text, "Dev Leftovers")
            compare(child("categorySubtitle").text, "Build output, unused dependencies")
            compare(child("categoryTotal").targetText, Format.bytes(3000000))
            verify(!shows("stillScanning"))
            MainViewSupport.setScanState(true, false)
            verify(shows("stillScanning"))
            mouseClick(child("backButton"))
            compare(backSpy.count, 1)
        }

        function test_groupsLargestFirstWhileTheyGrow() {
            MainViewSupport.setFindings([f("/d/small", "dev.small", 1000), f("/d/big", "dev.big", 5000)])
            MainViewSupport.setScanState(true, false)
            make(Category.DevLeftover)
            settle()
            compare(groupOrder(), ["dev.big", "dev.small"])
            // The small group opens, then grows past the big one: it moves up and stays open.
            group("dev.small").isExpanded = true
            MainViewSupport.appendFindings([f("/d/small2", "dev.small", 9000)])
            settle()
            compare(groupOrder(), ["dev.small", "dev.big"])
            verify(group("dev.small").isExpanded)
            verify(!group("dev.big").isExpanded)
        }

        function test_emptyCategory() {
            MainViewSupport.setFindings([f("/a/chat", "ai.chat", 10, { category: "aiTool" }),
                                         f("/a/chat2", "ai.chat", 10, { category: "aiTool" }),
                                         f("/a/other", "ai.other", 10, { category: "aiTool" })])
            root.model.toggleSelection("/a/chat")
            root.model.toggleSelection("/a/chat2")
            root.model.toggleSelection("/a/other")
            make(Category.DevLeftover)
            verify(shows("categoryAllClear"))
            compare(findChild(child("categoryAllClear"), "unavailableTitle").text, "All clear here")
            compare(findChild(child("categoryAllClear"), "unavailableDescription").text, "Nothing left in this category.")
            verify(!shows("groupList"))
            verify(!shows("selectAllButton"))
            verify(!shows("selectSafeButton"))
            // The summary and the remove buttons act on the other categories' selection.
            compare(child("selectionSummary").text, "3 selected (3 in other categories) \u2014 " + Format.bytes(30))
            verify(child("trashButton").enabled)
        }

        function test_summary_data() {
            return [
                { tag: "nothing selected", select: [], text: "Select items to clean" },
                { tag: "two here", select: ["/d/a", "/d/b"], text: "2 selected \u2014 " + Format.bytes(3000) },
                { tag: "one here, one elsewhere", select: ["/d/a", "/m/x"], text: "2 selected (1 in other categories) \u2014 " + Format.bytes(1000) },
                { tag: "unmeasured counts 0", select: ["/d/c"], text: "1 selected \u2014 " + Format.bytes(0) }
            ]
        }
        function test_summary(row) {
            MainViewSupport.setFindings([f("/d/a", "dev.a", 1000), f("/d/b", "dev.a", 2000), f("/d/c", "dev.c"),
                                         f("/m/x", "models.x", undefined, { category: "modelCache" })])
            for (const id of row.select)
                root.model.toggleSelection(id)
            make(Category.DevLeftover)
            compare(child("selectionSummary").text, row.text)
        }

        function test_selectAllTogglesThisCategoryOnly() {
            MainViewSupport.setFindings([f("/d/a", "dev.a", 1), f("/d/b", "dev.b", 1),
                                         f("/m/x", "models.x", 1, { category: "modelCache" })])
            root.model.toggleSelection("/m/x")
            make(Category.DevLeftover)
            const button = child("selectAllButton")
            compare(button.label, "Select All")
            compare(button.symbol, "checkmark.circle")
            mouseClick(button)
            compare(root.model.selectedCount, 3)
            compare(button.label, "Deselect All")
            compare(button.symbol, "minus.circle")
            mouseClick(button)
            compare(root.model.selectedCount, 1)
            compare(root.model.selectedIDs[0], "/m/x")
            compare(button.label, "Select All")
        }

        function test_selectSafeWithRunningApplication() {
            // The Ollama models are safe but Ollama runs: the page reads the process table when
            // it opens, so only the other safe group counts.
            MainViewSupport.setFindings([f("/m/ollama", "cache.ollama.models", 100, { category: "modelCache" }),
                                         f("/m/pip", "cache.pip", 50, { category: "modelCache" }),
                                         f("/m/hf", "models.hf", 70, { category: "modelCache", risk: "caution" })])
            MainViewSupport.setRunningPrograms(["ollama"])
            make(Category.ModelCache)
            const safe = child("selectSafeButton")
            verify(safe.visible)
            compare(safe.toolTipText, "Select only items that are recreated automatically.")
            compare(safe.outline, Theme.green)
            compare(findChild(group("cache.ollama.models"), "groupBadge").title, "Quit app first")
            compare(findChild(group("cache.pip"), "groupBadge").title, "Safe")
            compare(findChild(group("models.hf"), "groupBadge").title, "Rebuilds")
            mouseClick(safe)
            compare(root.model.selectedCount, 1)
            compare(root.model.selectedIDs[0], "/m/pip")
        }

        function test_noSafeFindings() {
            MainViewSupport.setFindings([f("/m/ollama", "cache.ollama.models", 100, { category: "modelCache" })])
            MainViewSupport.setRunningPrograms(["ollama"])
            make(Category.ModelCache)
            verify(shows("selectAllButton"))
            verify(!shows("selectSafeButton"))
        }

        function test_removeButtonsCloseThePage() {
            MainViewSupport.setFindings([f("/d/a", "dev.a", 1)])
            root.model.toggleSelection("/d/a")
            make(Category.DevLeftover)
            mouseClick(child("trashButton"))
            compare(backSpy.count, 1)
            tryCompare(root.model, "isRemoving", false, 10000)
        }

        function test_groupHeader_data() {
            return [
                { tag: "one finding", sizes: [1000], count: "1 item", percent: Format.percent(1000 / 4000) },
                { tag: "two findings", sizes: [1000, 2000], count: "2 items", percent: Format.percent(3000 / 6000) }
            ]
        }
        function test_groupHeader(row) {
            // Beside a group of 3,000 bytes of another rule.
            const findings = row.sizes.map((size, i) => f("/d/g" + i, "dev.g", size, { description: "Group G" }))
            findings.push(f("/d/other", "dev.other", 3000))
            MainViewSupport.setFindings(findings)
            make(Category.DevLeftover)
            const card = group("dev.g")
            compare(findChild(card, "groupDescription").text, "Group G")
            compare(findChild(card, "groupCount").text, row.count)
            compare(findChild(card, "groupSize").text, Format.bytes(row.sizes.reduce((sum, size) => sum + size, 0)))
            compare(findChild(card, "groupPercent").text, row.percent)
            const badge = findChild(card, "groupBadge")
            verify(badge.visible)
            compare(badge.title, "Safe")
            compare(badge.ToolTip.text, "Recreated automatically when needed.")
        }

        function test_unmeasuredCategory() {
            MainViewSupport.setFindings([f("/d/a", "dev.a"), f("/d/b", "dev.b")])
            make(Category.DevLeftover)
            const card = group("dev.a")
            compare(findChild(card, "groupPercent").text, Format.percent(0))
            compare(findChild(findChild(card, "groupShareBar"), "shareFill").width, 4)
        }

        function test_groupCheckbox() {
            MainViewSupport.setFindings([f("/d/a", "dev.g", 1), f("/d/b", "dev.g", 1), f("/d/c", "dev.g", 1)])
            root.model.toggleSelection("/d/b")
            make(Category.DevLeftover)
            const check = findChild(group("dev.g"), "groupCheck")
            // Partly selected shows unticked.
            compare(check.checked, false)
            mouseClick(check)
            compare(root.model.selectedCount, 3)
            compare(check.checked, true)
            mouseClick(check)
            compare(root.model.selectedCount, 0)
            compare(check.checked, false)
            // A click on the box does not open the group.
            verify(!group("dev.g").isExpanded)
            // A selection made elsewhere shows at once.
            root.model.toggleSelectAll(Category.DevLeftover)
            compare(check.checked, true)
        }

        function test_expansion() {
            MainViewSupport.setFindings([f("/d/a/node_modules", "dev.g", 10, { displayName: "alpha (model)" }),
                                         f("/d/b/node_modules", "dev.g"),
                                         f("/d/c/node_modules", "dev.g", 30)])
            make(Category.DevLeftover)
            const card = group("dev.g")
            const collapsedHeight = card.height
            compare(findChild(card, "groupChevron").rotation, 0)
            mouseClick(findChild(card, "groupHeader"), 200, 10)
            verify(card.isExpanded)
            tryCompare(card, "expansion", 1)
            compare(findChild(card, "groupChevron").rotation, 90)
            verify(card.height > collapsedHeight)
            settle()

            const rows = findChild(card, "findingRows")
            compare(rows.count, 3)
            const first = findChild(card, "findingRow-/d/a/node_modules")
            const second = findChild(card, "findingRow-/d/b/node_modules")
            const last = findChild(card, "findingRow-/d/c/node_modules")
            // The display name stands for the file name; the parent is the URL's all the same.
            compare(findChild(first, "findingName").text, "alpha (model)")
            compare(findChild(first, "findingParent").text, "/d/a")
            compare(findChild(first, "findingReason").text, "Rule dev.g")
            compare(findChild(second, "findingName").text, "node_modules")
            compare(findChild(second, "findingSize").text, "\u2026")
            compare(findChild(last, "findingSize").text, Format.bytes(30))
            verify(findChild(first, "rowDivider").visible)
            verify(!findChild(last, "rowDivider").visible, "no divider under the last row")

            // The row's checkbox toggles its finding; a click elsewhere on the row changes nothing.
            mouseClick(findChild(second, "findingCheck"))
            compare(root.model.selectedCount, 1)
            compare(root.model.selectedIDs[0], "/d/b/node_modules")
            mouseClick(findChild(second, "findingName"))
            compare(root.model.selectedCount, 1)
            verify(findChild(second, "findingCheck").checked)

            mouseClick(findChild(card, "groupHeader"), 200, 10)
            tryCompare(card, "expansion", 0)
            compare(card.height, collapsedHeight)
        }

        // The row's context menu opens by a right click anywhere on the row, and from the
        // keyboard (the Menu key, Shift+F10) while its checkbox has the focus; from the keyboard
        // its one item is highlighted, so that Return chooses it.
        function test_revealInFileManager_data() {
            return [
                { tag: "right click", key: 0 },
                { tag: "Menu key", key: Qt.Key_Menu, modifiers: Qt.NoModifier },
                { tag: "Shift+F10", key: Qt.Key_F10, modifiers: Qt.ShiftModifier }
            ]
        }
        function test_revealInFileManager(data) {
            MainViewSupport.setFindings([f("/d/a/node_modules", "dev.g", 10)])
            make(Category.DevLeftover)
            const card = group("dev.g")
            card.isExpanded = true
            tryCompare(card, "expansion", 1)
            settle()
            const row = findChild(card, "findingRow-/d/a/node_modules")
            if (data.key === 0) {
                mouseClick(findChild(row, "findingName"), 5, 5, Qt.RightButton)
            } else {
                findChild(row, "findingCheck").forceActiveFocus(Qt.TabFocusReason)
                keyClick(data.key, data.modifiers)
            }
            const menu = findChild(row, "findingMenu")
            verify(menu)
            tryCompare(menu, "opened", true)
            const item = menu.itemAt(0)
            compare(item.text, "Reveal in File Manager")
            if (data.key === 0) {
                item.triggered()
            } else {
                verify(item.highlighted)
                keyClick(Qt.Key_Return)
            }
            // No file manager answers here: the folder holding the item is opened instead.
            tryVerify(() => TestSupport.openedUrls.length === 1)
            compare(TestSupport.openedUrls[0], "file:///d/a")
        }

        // Names that would pose as others show what they hold, and the row still acts on the
        // exact item: selecting it and moving it to the Trash takes that file, bytes and all.
        function test_namesShownSafely_data() {
            return [
                { tag: "line feed", file: "notes\n.txt", shown: "notes\\n.txt" },
                { tag: "tab", file: "a\tb", shown: "a\\tb" },
                { tag: "right-to-left override", file: "invoice\u202egpj.exe", shown: "invoice\\u202Egpj.exe" },
                { tag: "Hebrew", file: "\u05d0\u05d1.log", shown: "\u2068\u05d0\u05d1.log\u2069" }
            ]
        }
        function test_namesShownSafely(data) {
            const path = MainViewSupport.home() + "/" + data.file
            verify(MainViewSupport.makeFile(path, 10))
            MainViewSupport.setFindings([f(path, "dev.g", 10), f(MainViewSupport.home() + "/other", "dev.g", 5)])
            make(Category.DevLeftover)
            const card = group("dev.g")
            card.isExpanded = true
            tryCompare(card, "expansion", 1)
            settle()
            const row = findChild(card, "findingRow-" + path)
            verify(row, "the row's identifier is the exact path")
            compare(findChild(row, "findingName").text, data.shown)
            compare(findChild(row, "findingName").lineCount, 1)
            mouseClick(findChild(row, "findingCheck"))
            compare(root.model.selectedIDs.length, 1)
            compare(root.model.selectedIDs[0], path)
            mouseClick(findChild(page, "trashButton"))
            tryCompare(root.model, "isRemoving", false, 10000)
            compare(root.model.lastTrash.failedCount, 0)
            verify(!MainViewSupport.exists(path), "the file has gone to the Trash")
        }

        function test_fiveThousandRowsAreBuiltLazily() {
            MainViewSupport.setManyFindings("/d/many", "dev.many", "devLeftover", 5000, 1000)
            make(Category.DevLeftover)
            const card = group("dev.many")
            card.isExpanded = true
            tryCompare(card, "expansion", 1)
            settle()
            const rows = findChild(card, "findingRows")
            compare(rows.count, 5000)
            const list = child("groupList")
            // Only what the page shows (and a little around it) exists.
            const built = () => {
                let n = 0
                const items = rows.contentItem.children
                for (let i = 0; i < items.length; ++i) {
                    if (items[i].objectName.startsWith("findingRow-") && items[i].visible)
                        ++n
                }
                return n
            }
            verify(built() > 0)
            verify(built() < 40, "rows built: " + built())
            compare(card.height, findChild(card, "groupHeader").height + 1 + 8 + 5000 * page.rowHeight)

            // Scrolled to the end, the last rows stand where the full list would put them.
            list.contentY = list.contentHeight - list.height
            settle()
            verify(built() < 40, "rows built: " + built())
            const last = findChild(card, "findingRow-/d/many/item-4999")
            verify(last, "the last row is built")
            const lastTop = last.mapToItem(card, 0, 0).y
            fuzzyCompare(lastTop, findChild(card, "groupHeader").height + 1 + 4 + 4999 * page.rowHeight, 0.5)
            verify(!findChild(last, "rowDivider").visible)

            // Halfway down, the row there is the one of that place.
            const index = 2500
            list.contentY = card.y + findChild(card, "groupHeader").height + 5 + index * page.rowHeight
            settle()
            const middle = findChild(card, "findingRow-/d/many/item-" + index)
            verify(middle)
            fuzzyCompare(middle.mapToItem(list, 0, 0).y, 0, 0.5)
        }
        // Every built row of an expanded group stands where the full list would put it.
        function misplacedRows(card) {
            const header = findChild(card, "groupHeader")
            const items = findChild(card, "findingRows").contentItem.children
            let misplaced = 0
            for (let i = 0; i < items.length; ++i) {
                const item = items[i]
                if (!item.visible || !item.objectName.startsWith("findingRow-"))
                    continue
                const expected = header.height + 5 + item.index * page.rowHeight
                if (Math.abs(item.mapToItem(card, 0, 0).y - expected) > 0.5)
                    ++misplaced
            }
            return misplaced
        }

        function test_rowsKeepTheirPlacesWhileTheListChanges() {
            MainViewSupport.setManyFindings("/d/many", "dev.many", "devLeftover", 300, 1000)
            make(Category.DevLeftover)
            const card = group("dev.many")
            card.isExpanded = true
            tryCompare(card, "expansion", 1)
            const list = child("groupList")
            list.contentY = card.y + findChild(card, "groupHeader").height + 5 + 100 * page.rowHeight
            settle()
            tryVerify(() => misplacedRows(card) === 0, 5000, "rows out of place")
            verify(findChild(card, "findingRow-/d/many/item-100"))

            // Ten findings above the visible rows go (a removal), one comes at the end (a scan).
            const rest = []
            for (let i = 10; i < 300; ++i)
                rest.push(f("/d/many/item-" + i, "dev.many", 1000))
            MainViewSupport.setFindings(rest)
            settle()
            tryVerify(() => misplacedRows(card) === 0, 5000, "rows out of place")
            MainViewSupport.appendFindings([f("/d/many/last", "dev.many", 1000)])
            settle()
            tryVerify(() => misplacedRows(card) === 0, 5000, "rows out of place")
            compare(findChild(card, "findingRows").count, 291)
        }
    }
}
