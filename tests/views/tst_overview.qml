import QtQuick
import QtQuick.Controls
import QtTest
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model
import QuillmoreTest

// The overview page against the real view model: which content shows in which state, the texts
// that depend on counts and sizes, the storage bar and cards, and what each control calls.
Item {
    id: root
    width: 900
    height: 700

    readonly property ScanViewModel model: TestSupport.viewModel

    Component {
        id: overviewComponent
        OverviewView {
            anchors.fill: parent
        }
    }
    Popup {
        id: sheet
        modal: true
        closePolicy: Popup.NoAutoClose
        width: 100
        height: 100
    }
    // A text in the proportional-digit test font, to see that the font is there.
    Text {
        id: digitProbe
        visible: false
        font.family: "Cantarell"
    }
    SignalSpy {
        id: scanSpy
        target: root.model
        signalName: "isScanningChanged"
    }

    TestCase {
        name: "OverviewView"
        when: windowShown

        // Lets the scene lay itself out (and draw) after a change.
        function settle() { wait(30) }

        property var view

        function init() {
            TestSupport.reset()
            MainViewSupport.reset()
        }

        function make() {
            view = createTemporaryObject(overviewComponent, root, { viewModel: root.model })
            verify(view)
            return view
        }
        function child(name) { return findChild(view, name) }
        // The selected identifiers, sorted.
        function selected() {
            const ids = []
            for (let i = 0; i < root.model.selectedIDs.length; ++i)
                ids.push(root.model.selectedIDs[i])
            return ids.sort()
        }
        function shows(name) {
            const item = child(name)
            return item !== null && item.visible
        }

        // Two findings of dev leftovers (one safe), one model download of unknown size.
        function sampleFindings() {
            return [
                { path: "/data/p/node_modules", ruleID: "dev.node", category: "devLeftover", size: 3000000, description: "Dependencies" },
                { path: "/data/p/target", ruleID: "dev.rust", category: "devLeftover", risk: "caution", size: 1000000, description: "Build output" },
                { path: "/data/models/a.gguf", ruleID: "models.gguf", category: "modelCache", risk: "caution", description: "Model" }
            ]
        }

        function test_contentForState_data() {
            return [
                { tag: "before the first scan", scanning: false, scanned: false, findings: 0, content: "startScreen" },
                { tag: "scanning, nothing found yet", scanning: true, scanned: false, findings: 0, content: "scanningPlaceholder" },
                { tag: "scanning with findings", scanning: true, scanned: false, findings: 3, content: "results" },
                { tag: "scanned, nothing found", scanning: false, scanned: true, findings: 0, content: "results" },
                { tag: "scanned with findings", scanning: false, scanned: true, findings: 3, content: "results" },
                { tag: "rescanning, nothing found yet", scanning: true, scanned: true, findings: 0, content: "scanningPlaceholder" }
            ]
        }
        function test_contentForState(row) {
            MainViewSupport.setFindings(sampleFindings().slice(0, row.findings))
            MainViewSupport.setScanState(row.scanning, row.scanned)
            make()
            compare(child("overviewContent").item.objectName, row.content)
        }

        function test_locationSummary_data() {
            return [
                { tag: "none", home: false, extra: 0, text: "0 locations. Nothing is deleted without your review." },
                { tag: "one", home: true, extra: 0, text: "1 location. Nothing is deleted without your review." },
                { tag: "two", home: true, extra: 1, text: "2 locations. Nothing is deleted without your review." }
            ]
        }
        function test_locationSummary(row) {
            root.model.homeEnabled = row.home
            const extra = TestSupport.viewModel.homePath + "-extra"
            if (row.extra > 0) {
                verify(MainViewSupport.makeFile(extra + "/file", 1))
                compare(root.model.addExtraRoot(extra), "")
            }
            make()
            compare(child("locationSummary").text, row.text)
            if (row.extra > 0)
                root.model.removeExtraRoot(extra)
        }

        function test_scanWithoutLocation() {
            root.model.homeEnabled = false
            make()
            mouseClick(child("scanButton"))
            compare(root.model.isScanning, false)
            compare(child("overviewContent").item.objectName, "startScreen")
            verify(shows("errorLabel"))
            compare(child("errorText").text, "No scan location is enabled. Turn one on in Settings.")
            compare(child("errorText").color, Theme.red)
        }

        function test_returnStartsScan() {
            make()
            scanSpy.clear()
            keyClick(Qt.Key_Return)
            verify(scanSpy.count >= 1, "Return starts a scan")
            tryCompare(root.model, "isScanning", false, 10000)
            compare(root.model.hasScanned, true)
        }

        function test_returnUnderASheetDoesNotScan() {
            // The onboarding sheet takes Return for its own Start button.
            make()
            sheet.open()
            tryCompare(sheet, "opened", true)
            scanSpy.clear()
            keyClick(Qt.Key_Return)
            compare(scanSpy.count, 0)
            sheet.close()
            tryCompare(sheet, "visible", false)
        }

        function test_scanningPlaceholder() {
            MainViewSupport.setScanState(true, false)
            make()
            const path = child("currentPathLabel")
            // A blank keeps the line's height until the first report.
            compare(path.text, " ")
            verify(path.height > 0)
            const folder = "/home/someone/" + "very-long-folder-name-".repeat(12) + "end"
            MainViewSupport.setCurrentPath(folder)
            compare(path.text, folder)
            compare(path.elide, Text.ElideMiddle)
            verify(path.width <= 420)
            verify(path.implicitWidth > path.width, "a long path is shortened")

            // Stop before anything was found: the results with 0 bytes, no bar, the all-clear
            // view and no action bar.
            mouseClick(child("stopButton"))
            compare(root.model.isScanning, false)
            compare(root.model.hasScanned, true)
            compare(child("overviewContent").item.objectName, "results")
            compare(child("totalLabel").targetText, Format.bytes(0))
            verify(!shows("storageBar"))
            verify(shows("allClear"))
            compare(findChild(child("allClear"), "unavailableTitle").text, "All clear")
            compare(findChild(child("allClear"), "unavailableDescription").text, "No leftovers matched your rules.")
            verify(!shows("actionBar"))
        }

        // "All clear" and its description stand in the middle of the page, whatever its width.
        function test_allClearIsCentred_data() {
            return [{ tag: "900 wide", width: 900 }, { tag: "640 wide", width: 640 }]
        }
        function test_allClearIsCentred(row) {
            MainViewSupport.setScanState(false, true)
            make()
            view.anchors.fill = undefined
            view.width = row.width
            view.height = 600
            const allClear = child("allClear")
            verify(allClear.visible)
            for (const name of ["unavailableTitle", "unavailableDescription"]) {
                const text = findChild(allClear, name)
                // Where the middle of the drawn text stands.
                function middle() {
                    const centred = text.effectiveHorizontalAlignment === Text.AlignHCenter
                    return text.mapToItem(view, centred ? text.width / 2 : text.contentWidth / 2, 0).x
                }
                tryVerify(() => Math.abs(middle() - view.width / 2) <= 1, 2000,
                          name + " is centred: " + middle() + " in " + view.width)
            }
        }

        function test_header_data() {
            return [
                { tag: "scanning", scanning: true, caption: "found so far", stop: true },
                { tag: "done", scanning: false, caption: "can be reclaimed", stop: false }
            ]
        }
        function test_header(row) {
            MainViewSupport.setFindings(sampleFindings())
            MainViewSupport.setScanState(row.scanning, true)
            make()
            // The unmeasured finding adds nothing.
            compare(child("totalLabel").targetText, Format.bytes(4000000))
            tryCompare(child("totalLabel"), "text", Format.bytes(4000000))
            compare(child("totalCaption").text, row.caption)
            const header = child("resultsHeader")
            compare(findChild(header, "stopButton").visible, row.stop)
            compare(findChild(header, "rescanButton").visible, !row.stop)
            compare(findChild(header, "currentPathLabel").visible, row.stop)
            if (row.stop)
                verify(findChild(header, "currentPathLabel").width <= 220)
        }

        function test_rescanDisabledWhileRemoving() {
            MainViewSupport.setFindings(sampleFindings())
            MainViewSupport.setScanState(false, true)
            make()
            const rescan = child("rescanButton")
            verify(rescan.enabled)
            MainViewSupport.setRemoving(true)
            verify(!rescan.enabled)
            verify(shows("cleaningRow"))
            verify(!shows("bannerLoader"))
        }

        function test_cleaningRowOrBanner_data() {
            return [
                { tag: "nothing", removing: false, trash: false, cleaning: false, banner: false },
                { tag: "removing", removing: true, trash: false, cleaning: true, banner: false },
                { tag: "removed", removing: false, trash: true, cleaning: false, banner: true }
            ]
        }
        function test_cleaningRowOrBanner(row) {
            MainViewSupport.setFindings(sampleFindings())
            MainViewSupport.setScanState(false, true)
            if (row.trash)
                MainViewSupport.setLastTrash({ permanent: false, failedCount: 0, results: [{ path: "/data/x" }],
                                               findings: [{ path: "/data/x", ruleID: "dev.node", category: "devLeftover", size: 5 }] })
            MainViewSupport.setRemoving(row.removing)
            make()
            compare(shows("cleaningRow"), row.cleaning)
            compare(shows("bannerLoader"), row.banner)
        }

        function test_errorInResults() {
            MainViewSupport.setFindings(sampleFindings())
            MainViewSupport.setScanState(false, true)
            make()
            verify(!shows("errorLabel"))
            MainViewSupport.setLastError("1 item couldn't be put back completely. What's left is still in the Trash.")
            verify(shows("errorLabel"))
            compare(child("errorText").text, "1 item couldn't be put back completely. What's left is still in the Trash.")
        }

        function test_cards() {
            MainViewSupport.setFindings(sampleFindings())
            MainViewSupport.setScanState(false, true)
            make()
            verify(shows("categoryCards"))
            verify(!shows("allClear"))
            // Only the categories with findings, in category order.
            verify(shows("categoryCard-devLeftover"))
            verify(shows("categoryCard-modelCache"))
            verify(!shows("categoryCard-aiTool"))
            verify(!shows("categoryCard-appRemnant"))
            verify(child("categoryCard-devLeftover").y < child("categoryCard-modelCache").y)
            const dev = child("categoryCard-devLeftover")
            compare(findChild(dev, "cardTitle").text, "Dev Leftovers")
            compare(findChild(dev, "cardCount").text, "2 items \u00b7 Build output, unused dependencies")
            compare(findChild(dev, "cardSize").text, Format.bytes(4000000))
            compare(findChild(dev, "cardPercent").text, Format.percent(1))
            // The model download has no size yet: 0 bytes, 0 percent and a 4-point fill.
            const models = child("categoryCard-modelCache")
            compare(findChild(models, "cardTitle").text, "Models & Packages")
            compare(findChild(models, "cardCount").text, "1 items \u00b7 Downloads you can fetch again")
            compare(findChild(models, "cardSize").text, Format.bytes(0))
            compare(findChild(models, "cardPercent").text, Format.percent(0))
            compare(findChild(findChild(models, "cardShareBar"), "shareFill").width, 4)
            const devBar = findChild(dev, "cardShareBar")
            compare(findChild(devBar, "shareFill").width, devBar.width)

            // The card lights its border while the pointer is over it.
            mouseMove(dev, dev.width / 2, dev.height / 2)
            tryCompare(dev, "isHovering", true)
            compare(dev.background.border.color, Theme.withOpacity(Theme.teal, 0.6))
            mouseMove(root, 1, 1)
            tryCompare(dev, "isHovering", false)
            compare(dev.background.border.color, Theme.primaryAt(0.08))
        }

        // The cards' sizes and shares keep their width while their digits change, so that they
        // line up from card to card, also in an interface font whose digits differ in width
        // (Cantarell, GNOME's; tools/setup-deps --test installs it).
        function test_cardNumbersLineUp() {
            digitProbe.text = "1111"
            const ones = digitProbe.implicitWidth
            digitProbe.text = "8888"
            verify(digitProbe.implicitWidth > ones + 2, "Cantarell, whose digits differ in width, is not installed")
            Theme.family = "Cantarell"
            try {
                MainViewSupport.setFindings([
                    { path: "/data/p/node_modules", ruleID: "dev.node", category: "devLeftover", size: 1110000000 },
                    { path: "/data/models/a.gguf", ruleID: "models.gguf", category: "modelCache", size: 8880000000 }
                ])
                MainViewSupport.setScanState(true, true)
                make()
                const dev = child("categoryCard-devLeftover")
                const models = child("categoryCard-modelCache")
                function checkLinedUp() {
                    for (const name of ["cardSize", "cardPercent"]) {
                        const a = findChild(dev, name)
                        const b = findChild(models, name)
                        verify(a.text !== b.text)
                        fuzzyCompare(a.width, b.width, 0.5, name + ": \"" + a.text + "\" and \"" + b.text + "\"")
                        fuzzyCompare(a.mapToItem(view, 0, 0).x, b.mapToItem(view, 0, 0).x, 0.5, name)
                    }
                }
                waitForItemPolished(dev)
                compare(findChild(dev, "cardSize").text, Format.bytes(1110000000))
                compare(findChild(models, "cardPercent").text, Format.percent(0.8888888))
                checkLinedUp()
                // The scan grows one of them: still in line.
                MainViewSupport.appendFindings([{ path: "/data/q/node_modules", ruleID: "dev.node", category: "devLeftover", size: 1110000000 }])
                waitForItemPolished(dev)
                compare(findChild(dev, "cardSize").text, Format.bytes(2220000000))
                checkLinedUp()
            } finally {
                Theme.family = Application.font.family
            }
        }

        function test_cardsStayWhileAScanGrowsThem() {
            MainViewSupport.setFindings(sampleFindings())
            MainViewSupport.setScanState(true, true)
            make()
            const card = child("categoryCard-devLeftover")
            const segment = child("segment-devLeftover")
            MainViewSupport.appendFindings([{ path: "/data/q/node_modules", ruleID: "dev.node", category: "devLeftover", size: 6000000 }])
            compare(child("categoryCard-devLeftover"), card)
            compare(child("segment-devLeftover"), segment)
            compare(findChild(card, "cardSize").text, Format.bytes(10000000))
            compare(segment.toolTipText, "Dev Leftovers: " + Format.bytes(10000000))
            // A category that gets its first finding comes in at its place in category order.
            MainViewSupport.appendFindings([{ path: "/data/.chat", ruleID: "ai.chat", category: "aiTool", size: 1 }])
            settle()
            verify(shows("categoryCard-aiTool"))
            // Positions come with the next layout, which a loaded machine may not have run yet.
            tryVerify(() => child("categoryCard-aiTool").y < card.y)
            tryVerify(() => child("segment-aiTool").x < child("segment-devLeftover").x)
        }

        function test_openCategory_data() {
            return [
                { tag: "card", via: "card" },
                { tag: "storage bar segment", via: "segment" }
            ]
        }
        function test_openCategory(row) {
            MainViewSupport.setFindings(sampleFindings())
            MainViewSupport.setScanState(false, true)
            make()
            if (row.via === "card")
                mouseClick(child("categoryCard-devLeftover"))
            else
                mouseClick(child("segment-devLeftover"))
            compare(view.openCategory, Category.DevLeftover)
            const page = child("overviewContent").item
            compare(page.objectName, "CategoryDetailView")
            compare(page.category, Category.DevLeftover)
            // A scan that starts keeps the category page up.
            MainViewSupport.setScanState(true, true)
            MainViewSupport.setFindings([])
            compare(child("overviewContent").item, page)
            mouseClick(findChild(page, "backButton"))
            compare(view.openCategory, -1)
            compare(child("overviewContent").item.objectName, "scanningPlaceholder")
        }

        function test_storageBarShownFromOneByte() {
            MainViewSupport.setFindings(sampleFindings().slice(2))
            MainViewSupport.setScanState(false, true)
            make()
            verify(!shows("storageBar"))
            MainViewSupport.setFindings([{ path: "/data/one", ruleID: "dev.node", category: "devLeftover", size: 1 }])
            verify(shows("storageBar"))
        }

        function test_actionBar() {
            MainViewSupport.setFindings(sampleFindings())
            MainViewSupport.setScanState(false, true)
            make()
            verify(shows("actionBar"))
            const safe = child("selectAllSafeButton")
            verify(safe.visible)
            compare(safe.label, "Select All Safe (" + Format.bytes(3000000) + ")")
            compare(safe.toolTipText, "Select every item that is recreated automatically when needed.")
            compare(safe.outline, Theme.green)
            verify(!shows("deselectAllButton"))
            verify(!shows("selectionText"))

            // Select All Safe adds the safe findings and keeps the rest of the selection.
            root.model.toggleSelection("/data/models/a.gguf")
            // Deselect All has come in beside it: let the bar lay itself out again.
            settle()
            mouseClick(safe)
            compare(selected(), ["/data/models/a.gguf", "/data/p/node_modules"])
            verify(shows("deselectAllButton"))
            compare(child("selectionText").text, "2 selected \u2014 " + Format.bytes(3000000))

            mouseClick(child("deselectAllButton"))
            compare(root.model.selectedCount, 0)
            verify(!shows("deselectAllButton"))
        }

        function test_noSafeFindings() {
            const findings = sampleFindings().slice(1)
            MainViewSupport.setFindings(findings)
            MainViewSupport.setScanState(false, true)
            make()
            verify(!shows("selectAllSafeButton"))
        }

        function test_safeFindingOfRunningApp() {
            MainViewSupport.setFindings([{ path: "/data/.ollama/models/x", ruleID: "cache.ollama.models",
                                           category: "modelCache", size: 10 }])
            MainViewSupport.setScanState(false, true)
            make()
            verify(shows("selectAllSafeButton"))
            MainViewSupport.setRunningPrograms(["ollama"])
            root.model.refreshRunningApps()
            verify(!shows("selectAllSafeButton"))
        }

        function test_removingEverythingShowsAllClear() {
            MainViewSupport.setFindings(sampleFindings())
            MainViewSupport.setScanState(false, true)
            make()
            MainViewSupport.setLastTrash({ permanent: false, failedCount: 0, results: [{ path: "/data/x" }],
                                           findings: [{ path: "/data/x", ruleID: "dev.node", category: "devLeftover", size: 5 }] })
            MainViewSupport.setFindings([])
            verify(!shows("actionBar"))
            verify(shows("allClear"))
            verify(shows("bannerLoader"))
            settle()
            tryVerify(() => child("bannerLoader").y < child("allClear").y, 5000,
                      "the all-clear view stands under the banner")
        }

        function test_removeButtonsKeepTheOverview() {
            MainViewSupport.setFindings(sampleFindings())
            MainViewSupport.setScanState(false, true)
            make()
            root.model.toggleSelection("/data/p/node_modules")
            const content = child("overviewContent").item
            mouseClick(child("trashButton"))
            // The findings do not exist: the removal fails for each, and the overview stays.
            tryCompare(root.model, "isRemoving", false, 10000)
            verify(root.model.lastTrash !== undefined)
            compare(root.model.lastTrash.failedCount, 1)
            compare(view.openCategory, -1)
            compare(child("overviewContent").item, content)
        }
    }
}
