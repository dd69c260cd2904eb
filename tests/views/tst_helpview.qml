import QtQuick
import QtTest
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model
import QuillmoreTest

Item {
    id: root
    width: 900
    height: 1600

    readonly property ScanViewModel model: TestSupport.viewModel

    Component {
        id: pageComponent
        HelpView {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "HelpView"
        when: windowShown

        property var page

        function init() {
            TestSupport.reset()
            TestSupport.clearClipboard()
        }
        function make() {
            page = createTemporaryObject(pageComponent, root, { viewModel: root.model })
            verify(page)
            waitForItemPolished(page)
            return page
        }
        // The query items of a mailto URL, decoded here independently of the code that encoded them.
        function mailParts(url) {
            const text = String(url)
            const question = text.indexOf("?")
            const parts = { address: decodeURIComponent(text.substring("mailto:".length, question)) }
            for (const item of text.substring(question + 1).split("&")) {
                const equals = item.indexOf("=")
                parts[decodeURIComponent(item.substring(0, equals))] = decodeURIComponent(item.substring(equals + 1))
            }
            return parts
        }

        function test_gettingStarted() {
            make()
            const titles = []
            const details = []
            for (let n = 1; n <= 3; ++n) {
                const step = findChild(page, "step-" + n)
                titles.push(findChild(step, "stepTitle").text)
                details.push(findChild(step, "stepDetail").text)
            }
            compare(titles, ["1. Scan", "2. Review", "3. Clean"])
            compare(details[0], "Looks through the locations you chose.")
            compare(details[2], "Move to Trash keeps everything recoverable until you empty the Trash. Undo puts it straight back.")
        }

        function test_badges() {
            // The same four rows in the same order whatever the scan state.
            MainViewSupport.setFindings([{ path: "/x", ruleID: "ai.chats", category: "aiTool", size: 5 }])
            make()
            const section = findChild(page, "badgesSection")
            const titles = ["Safe", "Rebuilds", "Quit app first", "Not recoverable"]
            const rows = titles.map(t => findChild(section, "badgeRow-" + t))
            for (const row of rows)
                verify(row)
            for (let i = 1; i < rows.length; ++i)
                verify(rows[i - 1].y < rows[i].y)
            const notRecoverable = findChild(rows[3], "badge")
            compare(notRecoverable.color, Theme.red)
            compare(findChild(rows[3], "badgeDetail").text, "Cannot be recreated once the Trash is emptied.")
            compare(findChild(rows[0], "badge").color, Theme.green)
            compare(findChild(rows[0], "badgeDetail").text, "Recreated automatically when needed.")
            // Each badge case has its own title, in the order of the cases.
            const badges = [SafetyBadge.Safe, SafetyBadge.Rebuilds, SafetyBadge.QuitFirst, SafetyBadge.NotRecoverable]
            for (let i = 0; i < badges.length; ++i) {
                compare(findChild(rows[i], "badge").badge, badges[i])
                compare(findChild(rows[i], "badge").title, titles[i])
            }
            // The sentences start at the same place: the badge column is 120 wide.
            compare(findChild(rows[0], "badgeDetail").x, findChild(rows[3], "badgeDetail").x)
        }

        function test_questionsStartClosed() {
            make()
            for (let n = 1; n <= 6; ++n) {
                const question = findChild(page, "question-" + n)
                verify(!question.open)
                verify(!findChild(question, "answer").visible)
            }
            const fourth = findChild(page, "question-4")
            mouseClick(findChild(fourth, "questionToggle"))
            verify(findChild(fourth, "answer").visible)
            compare(findChild(fourth, "answer").text,
                    "Some caches live in protected parts of ~/Library. Without Full Disk Access they are skipped, so results may be smaller. You can grant it in System Settings \u203a Privacy & Security.")
            // The others stay closed.
            verify(!findChild(findChild(page, "question-5"), "answer").visible)
        }

        function test_answers_data() {
            return [
                { tag: "1", answer: "Yes, as long as you used Move to Trash: press Undo, or drag them out of the Trash. Delete Permanently skips the Trash and cannot be undone — it is only offered for items that can be recreated." },
                { tag: "2", answer: "Items marked Safe are caches the tool recreates on its own. Rebuilds items come back too but take time to download or build again. Quit the app first when the badge says so." },
                { tag: "3", answer: "Linux doesn't ask: Quillmore reads only what your user account can read, and only folder names and sizes; it never uploads anything." },
                { tag: "4", answer: "Some caches live in protected parts of ~/Library. Without Full Disk Access they are skipped, so results may be smaller. You can grant it in System Settings › Privacy & Security." },
                { tag: "5", answer: "Turn its rule off in Rules, or remove the folder from Settings › Scan Locations. Nothing is ever cleaned without your selection." },
                { tag: "6", answer: "Chat histories can't be recreated, so they are listed only when inactive for longer than the limit in Settings › Age Limits." }
            ]
        }

        function test_answers(row) {
            make()
            const question = findChild(page, "question-" + row.tag)
            mouseClick(findChild(question, "questionToggle"))
            verify(findChild(question, "answer").visible)
            compare(findChild(question, "answer").text, row.answer)
        }

        function test_legalRows() {
            make()
            verify(findChild(findChild(page, "legal-Privacy Policy"), "legalDetail").visible)
            compare(findChild(findChild(page, "legal-Privacy Policy"), "legalDetail").text,
                    "What Quillmore sends and stores \u2014 your files never leave your computer.")
            verify(!findChild(findChild(page, "legal-Terms of Use"), "legalDetail").visible)
        }

        function test_links_data() {
            return [
                { tag: "website", path: ["supportSection", "websiteLink"], url: AppInfo.websiteURL },
                { tag: "privacy", path: ["legal-Privacy Policy", "openLink"], url: AppInfo.privacyURL },
                { tag: "terms", path: ["legal-Terms of Use", "openLink"], url: AppInfo.termsURL }
            ]
        }

        function test_links(row) {
            make()
            const link = findChild(findChild(page, row.path[0]), row.path[1])
            if (row.tag === "website")
                compare(link.text, AppInfo.websiteLinkTitle)
            mouseClick(link)
            compare(TestSupport.openedUrls, [String(row.url)])
        }

        function test_copyReport() {
            make()
            const button = findChild(page, "copyReport")
            compare(button.text, "Copy Report")
            mouseClick(button)
            compare(button.text, "Copied")
            const first = TestSupport.clipboardText()
            compare(first, SupportReport.diagnosticReport(root.model))
            compare(first.split("\n")[6], "  AI Tools: 0 items, 0 bytes")
            // A second press copies a report built anew.
            MainViewSupport.setFindings([{ path: "/a", ruleID: "ai.chats", category: "aiTool", size: 2000 }])
            mouseClick(button)
            compare(button.text, "Copied")
            compare(TestSupport.clipboardText().split("\n")[6], "  AI Tools: 1 items, 2 KB")
        }

        function test_reportLines_data() {
            return [
                { tag: "before any scan", home: true, folders: [], findings: [], scanned: false,
                  lines: ["Full Disk Access: no/unknown",
                          "Scan locations: 1 active (home on, 0 disk(s) connected)",
                          "Last completed scan: never",
                          "Current results:",
                          "  AI Tools: 0 items, 0 bytes",
                          "  Dev Leftovers: 0 items, 0 bytes",
                          "  Models & Packages: 0 items, 0 bytes",
                          "  App Remnants: 0 items, 0 bytes"] },
                { tag: "no location on, disks counted anyway", home: false, folders: [], findings: [], scanned: false,
                  volumes: 2,
                  lines: ["Full Disk Access: no/unknown",
                          "Scan locations: 0 active (home off, 2 disk(s) connected)"] },
                { tag: "folder inside home counted once", home: true, folders: ["HOME/src"], findings: [], scanned: false,
                  lines: ["Full Disk Access: no/unknown",
                          "Scan locations: 1 active (home on, 0 disk(s) connected)"] },
                { tag: "results follow the findings", home: true, folders: [], scanned: true, mail: true,
                  findings: [{ path: "/m/one", ruleID: "model.ollama", category: "modelCache", size: 1500000 },
                             { path: "/d/a", ruleID: "dev.modules", category: "devLeftover", size: 999 },
                             { path: "/d/b", ruleID: "dev.modules", category: "devLeftover" }],
                  lines: ["Full Disk Access: yes",
                          "Scan locations: 1 active (home on, 0 disk(s) connected)",
                          "*",
                          "Current results:",
                          "  AI Tools: 0 items, 0 bytes",
                          "  Dev Leftovers: 2 items, 999 bytes",
                          "  Models & Packages: 1 items, 1.5 MB",
                          "  App Remnants: 0 items, 0 bytes"] }
            ]
        }

        function test_reportLines(row) {
            root.model.homeEnabled = row.home
            for (const folder of row.folders)
                root.model.addExtraRoot(folder.replace("HOME", root.model.homePath))
            if (row.volumes) {
                const volumes = []
                for (let i = 0; i < row.volumes; ++i)
                    volumes.push({ id: "v" + i, path: "/media/v" + i, name: "V" + i })
                TestSupport.applyVolumes(volumes, null)
            }
            if (row.mail)
                verify(TestSupport.makeFolder(root.model.homePath + "/Library/Mail"))
            MainViewSupport.setFindings(row.findings)
            if (row.scanned)
                TestSupport.completeScan({})
            make()
            mouseClick(findChild(page, "copyReport"))
            const lines = TestSupport.clipboardText().split("\n")
            compare(lines.length, 10)
            compare(lines[0], "Quillmore " + AppInfo.versionString)
            compare(lines[1], AppInfo.osLine)
            for (let i = 0; i < row.lines.length; ++i) {
                if (row.lines[i] === "*")
                    compare(lines[2 + i], "Last completed scan: " + Format.numericDateTime(root.model.lastScanDate))
                else
                    compare(lines[2 + i], row.lines[i])
            }
        }

        function test_emailSupport() {
            MainViewSupport.setFindings([{ path: "/m/one", ruleID: "model.ollama", category: "modelCache", size: 3 }])
            make()
            const contact = findChild(page, "supportAddress")
            compare(contact.text, AppInfo.supportAddress)
            mouseClick(findChild(page, "emailSupport"))
            compare(TestSupport.openedUrls.length, 1)
            const url = TestSupport.openedUrls[0]
            // Qt 6.4's qmllint knows no String methods on an element of a string list.
            verify(url.startsWith("mailto:")) // qmllint disable type
            const parts = mailParts(url)
            compare(parts.address, AppInfo.supportAddress)
            compare(parts.subject, "Quillmore " + AppInfo.versionString + " support")
            const report = SupportReport.diagnosticReport(root.model)
            compare(parts.body, "Describe what happened:\n\n\n\u2014\n" + report)
            verify(parts.body.indexOf("  Models & Packages: 1 items, 3 bytes") > 0)
            // Opening the mail does not mark the report as copied.
            compare(findChild(page, "copyReport").text, "Copy Report")
        }
    }
}
