import QtQuick
// ToolTip, attached in the test functions: Qt 6.4's qmllint does not see it used there.
import QtQuick.Controls // qmllint disable unused-imports
import QtTest
import Quillmore.Views
import Quillmore.Model
import QuillmoreTest

Item {
    id: root
    width: 1000
    height: 900

    readonly property ScanViewModel model: TestSupport.viewModel

    Component {
        id: pageComponent
        RulesView {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "RulesView"
        when: windowShown

        property var page

        function init() {
            TestSupport.reset()
        }
        function make() {
            page = createTemporaryObject(pageComponent, root, { viewModel: root.model })
            verify(page)
            loaded()
            return page
        }
        // The rule files are read off the GUI thread: waits for the list.
        function loaded() {
            tryCompare(page.browser, "isLoading", false, 10000)
            settle()
        }
        function settle() {
            wait(0)
            waitForItemPolished(findChild(page, "rulesList"))
        }
        function open(category) {
            page.browser.setExpanded(category, true)
            settle()
        }
        function ruleRow(id) { return findChild(page, "ruleRow-" + id) }
        function categoryRow(category) { return findChild(page, "categoryRow-" + category) }
        function presence(id) { return findChild(ruleRow(id), "presenceLabel") }
        function shownGroups() {
            const list = findChild(page, "rulesList")
            const groups = []
            for (const category of ["aiTool", "devLeftover", "modelCache", "appRemnant"]) {
                if (categoryRow(category))
                    groups.push(category)
            }
            return groups
        }
        function search(text) {
            const field = findChild(page, "searchField")
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_Backspace)
            for (const character of text)
                keyClick(character)
            settle()
        }

        function test_header() {
            make()
            const onlyPresent = findChild(page, "onlyPresentSwitch")
            compare(onlyPresent.text, "Only show what's on this computer")
            compare(onlyPresent.ToolTip.text, "Path rules are checked instantly; name-based rules use the last completed scan.")
            compare(findChild(page, "resetButton").text, "Reset to Built-in")
            compare(findChild(page, "searchField").placeholderText, "Search rules or paths")
            verify(!findChild(page, "rulesError").visible)
            // Every group starts closed.
            compare(shownGroups(), ["aiTool", "devLeftover", "modelCache", "appRemnant"])
            verify(!ruleRow("ai.chats"))
        }

        function test_groupHeader() {
            make()
            const header = categoryRow("aiTool")
            compare(findChild(header, "categoryToggle").text, "AI Tools")
            compare(findChild(header, "categoryCount").text, "3/4 on")
            verify(!findChild(header, "categoryToggle").checked)
            verify(findChild(categoryRow("modelCache"), "categoryToggle").checked)
            compare(findChild(categoryRow("modelCache"), "categoryToggle").text, "Models & Packages")
            mouseClick(findChild(header, "disclosure"))
            settle()
            verify(ruleRow("ai.chats"))
            mouseClick(findChild(categoryRow("aiTool"), "disclosure"))
            settle()
            verify(!ruleRow("ai.chats"))
        }

        function test_presenceLabels_data() {
            return [
                { tag: "before any scan", scan: null, makePath: false,
                  labels: { "ai.chats": "Not scanned yet", "ai.cache": "Not scanned yet", "ai.folder": "Not present",
                            "ai.logs": "Not scanned yet" } },
                { tag: "path there before any scan", scan: null, makePath: true,
                  labels: { "ai.folder": "On this computer", "ai.chats": "Not scanned yet" } },
                { tag: "after a scan", scan: { "ai.chats": 3, "ai.cache": 0, "ai.logs": 2 }, makePath: false,
                  labels: { "ai.chats": "3 in last scan", "ai.cache": "None in last scan", "ai.folder": "Not present",
                            "ai.logs": "Not scanned yet" } }
            ]
        }

        function test_presenceLabels(row) {
            if (row.makePath)
                verify(TestSupport.makeFolder(root.model.homePath + "/.aitool/cache"))
            if (row.scan)
                TestSupport.completeScan(row.scan)
            make()
            open("aiTool")
            for (const id in row.labels) {
                compare(presence(id).text, row.labels[id], id)
                const prominent = row.labels[id] === "On this computer" || /^[0-9]+ in last scan$/.test(row.labels[id])
                compare(String(presence(id).color), String(prominent ? Theme.text : Theme.tertiaryText), id)
            }
        }

        function test_labelsFollowAScanWhileShown() {
            make()
            open("aiTool")
            compare(presence("ai.chats").text, "Not scanned yet")
            TestSupport.completeScan({ "ai.chats": 12 })
            settle()
            compare(presence("ai.chats").text, "12 in last scan")
        }

        function test_onlyPresent() {
            verify(TestSupport.makeFolder(root.model.homePath + "/.devtool"))
            make()
            mouseClick(findChild(page, "onlyPresentSwitch"))
            settle()
            // Before any scan only path rules whose path exists are listed, switched on or not.
            compare(shownGroups(), ["devLeftover"])
            open("devLeftover")
            verify(ruleRow("dev.tool"))
            verify(!ruleRow("dev.modules"))
            TestSupport.completeScan({ "ai.chats": 1, "ai.logs": 4 })
            settle()
            // The disabled rule's count does not make it present.
            compare(shownGroups(), ["aiTool", "devLeftover"])
            open("aiTool")
            verify(ruleRow("ai.chats"))
            verify(!ruleRow("ai.logs"))
        }

        function test_search_data() {
            return [
                { tag: "description, any case", text: "CHAT", groups: ["aiTool"], rules: ["ai.chats", "ai.cache"] },
                { tag: "kind prefix of the summary", text: "glob", groups: ["aiTool"], rules: ["ai.chats"] },
                { tag: "path in the summary", text: ".devtool", groups: ["devLeftover"], rules: ["dev.tool"] },
                { tag: "structure sentence", text: "Ollama", groups: ["modelCache"], rules: ["model.ollama"] },
                { tag: "ids are not searched", text: "app.gone", groups: [], rules: [] },
                { tag: "nothing matches", text: "qqqq", groups: [], rules: [] }
            ]
        }

        function test_search(row) {
            make()
            search(row.text)
            compare(shownGroups(), row.groups)
            // While searching every listed group is open.
            for (const id of row.rules)
                verify(ruleRow(id), id)
            compare(page.browser.count === 0, row.groups.length === 0)
        }

        function test_closingWhileSearching() {
            make()
            search("chat")
            mouseClick(findChild(categoryRow("aiTool"), "disclosure"))
            settle()
            verify(ruleRow("ai.chats"))
            search("")
            verify(!ruleRow("ai.chats"))
        }

        function test_categoryToggleActsOnShownRules() {
            make()
            search("chat")
            const header = categoryRow("aiTool")
            const toggle = findChild(header, "categoryToggle")
            verify(toggle.checked)
            compare(findChild(header, "categoryCount").text, "2/2 on")
            mouseClick(toggle)
            settle()
            compare(findChild(categoryRow("aiTool"), "categoryCount").text, "0/2 on")
            verify(!findChild(categoryRow("aiTool"), "categoryToggle").checked)
            verify(!findChild(ruleRow("ai.chats"), "ruleToggle").checked)
            // Hidden rules keep their state.
            search("")
            compare(findChild(categoryRow("aiTool"), "categoryCount").text, "1/4 on")
            const saved = JSON.parse(TestSupport.readFile(TestSupport.userRuleFile))
            compare(saved.length, 8)
            compare(saved.filter(r => r.category === "aiTool" && r.enabled).map(r => r.id), ["ai.folder"])
            // Some on, some off: the toggle reads off, and turning it on enables every shown rule.
            mouseClick(findChild(categoryRow("aiTool"), "categoryToggle"))
            settle()
            compare(findChild(categoryRow("aiTool"), "categoryCount").text, "4/4 on")
        }

        function test_ruleRow() {
            make()
            open("aiTool")
            const row = ruleRow("ai.cache")
            compare(findChild(row, "riskDot").color, Theme.green)
            compare(findChild(row, "riskDot").helpText, "Risk: safe")
            compare(findChild(ruleRow("ai.chats"), "riskDot").helpText, "Risk: risky")
            compare(findChild(ruleRow("ai.chats"), "riskDot").color, Theme.red)
            compare(findChild(ruleRow("ai.folder"), "riskDot").color, Theme.orange)
            const toggle = findChild(row, "ruleToggle")
            compare(toggle.text, "Chat cache")
            verify(toggle.checked)
            mouseClick(toggle)
            settle()
            verify(!findChild(ruleRow("ai.cache"), "ruleToggle").checked)
            const saved = JSON.parse(TestSupport.readFile(TestSupport.userRuleFile))
            compare(saved.find(r => r.id === "ai.cache").enabled, false)
            compare(findChild(categoryRow("aiTool"), "categoryCount").text, "2/4 on")
        }

        function test_resetToBuiltIn() {
            make()
            open("aiTool")
            mouseClick(findChild(ruleRow("ai.chats"), "ruleToggle"))
            verify(TestSupport.readFile(TestSupport.userRuleFile).length > 0)
            mouseClick(findChild(page, "resetButton"))
            loaded()
            compare(TestSupport.readFile(TestSupport.userRuleFile), "")
            verify(findChild(ruleRow("ai.chats"), "ruleToggle").checked)
        }

        // The delegates the list shows in its viewport, top to bottom: every one of them must be a
        // row of the model, at its row's place, with its row's rule.
        function shownRows() {
            const list = findChild(page, "rulesList")
            const rows = []
            for (let i = 0; i < list.contentItem.children.length; ++i) {
                const item = list.contentItem.children[i]
                if (!item.visible || item.objectName.length === 0)
                    continue
                if (item.y + item.height <= list.contentY || item.y >= list.contentY + list.height)
                    continue
                rows.push(item)
            }
            rows.sort((a, b) => a.y - b.y)
            for (let i = 1; i < rows.length; ++i)
                verify(rows[i].y >= rows[i - 1].y + rows[i - 1].height,
                       rows[i - 1].objectName + " overlaps " + rows[i].objectName)
            for (const item of rows)
                verify(list.itemAtIndex(item.index) === item, item.objectName + " is no row of the list")
            return rows.map(item => item.objectName)
        }

        // The road of a user on a scanned home: AI Tools open, the switch on (the group goes, as
        // nothing of it is here), two more groups opened, the switch off, a search typed and
        // changed, Reset. Every row on screen is one the model presents, and a click on a row
        // switches the rule it shows.
        function test_rowsFollowTheModel() {
            TestSupport.installRules("")
            TestSupport.completeScan({ "cache.vscode.caches": 3, "cache.ollama.models": 2 })
            make()
            const list = findChild(page, "rulesList")
            mouseClick(findChild(categoryRow("aiTool"), "disclosure"))
            settle()
            mouseClick(findChild(page, "onlyPresentSwitch"))
            settle()
            compare(shownRows(), ["categoryRow-devLeftover", "categoryRow-modelCache"])
            for (const category of ["devLeftover", "modelCache"]) {
                mouseClick(findChild(categoryRow(category), "disclosure"))
                settle()
            }
            compare(shownRows(), ["categoryRow-devLeftover", "ruleRow-cache.vscode.caches",
                                  "categoryRow-modelCache", "ruleRow-cache.ollama.models"])
            mouseClick(findChild(page, "onlyPresentSwitch"))
            settle()
            shownRows()
            search("CLAUDE")
            const claude = ["categoryRow-aiTool", "ruleRow-ai.claude.transcripts", "ruleRow-ai.claude.filehistory",
                            "ruleRow-ai.claude.shellsnapshots", "ruleRow-ai.claude.debuglogs"]
            compare(shownRows(), claude)
            search("zzzqqq")
            compare(shownRows(), [])
            mouseClick(findChild(page, "resetButton"))
            settle()
            compare(shownRows(), [])
            search("CLAUDE")
            compare(shownRows(), claude)

            const toggle = findChild(ruleRow("ai.claude.filehistory"), "ruleToggle")
            verify(toggle.checked)
            mouseClick(toggle)
            settle()
            verify(!findChild(ruleRow("ai.claude.filehistory"), "ruleToggle").checked)
            // Only the clicked rule changed.
            const builtIn = JSON.parse(TestSupport.readFile(TestSupport.root + "/bundle/rules.json"))
            const saved = JSON.parse(TestSupport.readFile(TestSupport.userRuleFile))
            compare(saved.filter(r => !r.enabled).map(r => r.id).sort(),
                    builtIn.filter(r => !r.enabled).map(r => r.id).concat(["ai.claude.filehistory"]).sort())
        }

        function test_errorsInRed() {
            TestSupport.installRules("broken-rules.json")
            make()
            const error = findChild(page, "rulesError")
            verify(error.visible)
            verify(error.text.length > 0)
            compare(error.color, Theme.red)
            compare(page.browser.count, 0)
        }

        function test_saveErrorStays() {
            make()
            open("aiTool")
            // The rule file's folder cannot be made: a file is in its place.
            verify(TestSupport.writeFile(TestSupport.root + "/data/Quillmore", "in the way"))
            mouseClick(findChild(ruleRow("ai.chats"), "ruleToggle"))
            settle()
            const error = findChild(page, "rulesError")
            verify(error.visible)
            const message = error.text
            verify(message.indexOf("couldn’t be saved") > 0, message)
            // The switch keeps its new position; a later successful save leaves the line.
            verify(!findChild(ruleRow("ai.chats"), "ruleToggle").checked)
            TestSupport.reset()
            page.browser.save()
            compare(error.text, message)
            verify(error.visible)
        }
    }
}
