import QtQuick
import QtTest
import Quillmore.Views
import Quillmore.Model
import QuillmoreTest

// Every text the user can read is legible, in both appearances: at least 11 pixels high at scale 1,
// and at a contrast of at least 4.5:1 against what is drawn behind it. Each page of the main window
// (and the onboarding sheet, the delete confirmation, a menu and the About window) is drawn twice:
// as it is, and with every text made transparent, which leaves what lies behind the texts. Each
// shown text's colour, at the opacity it is drawn with, is then set against the colour most of the
// pixels behind it have. Texts of disabled controls are left out: they are meant to recede.
Item {
    id: root
    width: 200
    height: 200

    readonly property ScanViewModel model: TestSupport.viewModel
    readonly property int smallestTextSize: 11
    readonly property real smallestContrast: 4.5

    Component {
        id: windowComponent
        MainWindow {
            viewModel: TestSupport.viewModel
            width: 1100
            height: 720
        }
    }

    TestCase {
        name: "Legibility"
        when: windowShown

        property var window

        function init() {
            TestSupport.reset()
            MainViewSupport.reset()
        }

        function findings() {
            return [
                { path: "/data/p/node_modules", ruleID: "dev.node", category: "devLeftover", size: 3000000, description: "Installed packages of an idle JavaScript project." },
                { path: "/data/p/target", ruleID: "dev.rust", category: "devLeftover", risk: "caution", size: 1000000, description: "Build output of an idle Rust project." },
                { path: "/data/.chat", ruleID: "ai.chat", category: "aiTool", risk: "risky", size: 700000, description: "Chat history." },
                { path: "/data/models/a.gguf", ruleID: "models.gguf", category: "modelCache", risk: "caution", size: 5000, description: "Model file." }
            ]
        }

        // --- Colours --------------------------------------------------------------------------
        function channel(value) {
            return value <= 0.04045 ? value / 12.92 : Math.pow((value + 0.055) / 1.055, 2.4)
        }
        function luminance(c) {
            return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b)
        }
        function contrast(a, b) {
            const la = luminance(a)
            const lb = luminance(b)
            return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
        }
        function over(fg, alpha, bg) {
            return { r: fg.r * alpha + bg.r * (1 - alpha), g: fg.g * alpha + bg.g * (1 - alpha),
                     b: fg.b * alpha + bg.b * (1 - alpha) }
        }
        // The colour most pixels of the rectangle have in the picture.
        function commonColour(image, r) {
            const counts = {}
            let best = null
            let bestCount = 0
            for (let y = Math.floor(r.y); y < Math.ceil(r.y + r.height); y += 1) {
                for (let x = Math.floor(r.x); x < Math.ceil(r.x + r.width); x += 2) {
                    const c = image.pixel(x, y)
                    const key = c.toString()
                    const n = (counts[key] || 0) + 1
                    counts[key] = n
                    if (n > bestCount) {
                        bestCount = n
                        best = c
                    }
                }
            }
            return best
        }

        // --- The texts of a window ------------------------------------------------------------
        function topItem(w) {
            let item = w.contentItem
            while (item.parent)
                item = item.parent
            return item
        }
        function isText(item) {
            return item.text !== undefined && item.color !== undefined && item.fontInfo !== undefined
                    && item.contentWidth !== undefined
        }
        function collectTexts(item, list) {
            if (!item.visible || item.opacity === 0)
                return
            if (isText(item) && String(item.text).trim().length > 0)
                list.push(item)
            for (let i = 0; i < item.children.length; ++i)
                collectTexts(item.children[i], list)
        }
        // The part of the item the window shows: inside the window and every clipping ancestor.
        function shownRect(item, w) {
            let r = item.mapToItem(null, 0, 0, item.width, item.height)
            let x0 = Math.max(0, r.x), y0 = Math.max(0, r.y)
            let x1 = Math.min(w.width, r.x + r.width), y1 = Math.min(w.height, r.y + r.height)
            for (let a = item.parent; a; a = a.parent) {
                if (!a.clip)
                    continue
                const c = a.mapToItem(null, 0, 0, a.width, a.height)
                x0 = Math.max(x0, c.x); y0 = Math.max(y0, c.y)
                x1 = Math.min(x1, c.x + c.width); y1 = Math.min(y1, c.y + c.height)
            }
            return x1 - x0 >= 2 && y1 - y0 >= 2 ? Qt.rect(x0, y0, x1 - x0, y1 - y0) : null
        }
        function drawnOpacity(item) {
            let o = 1
            for (let a = item; a; a = a.parent)
                o *= a.opacity
            return o
        }
        function describe(item) {
            const names = []
            for (let i = item; i; i = i.parent) {
                if (i.objectName.length > 0)
                    names.unshift(i.objectName)
            }
            return "\"" + String(item.text).substring(0, 40) + "\" (" + names.slice(-3).join("/") + ")"
        }

        // Checks every shown text of the window, or only those of `scope` (a popup over it);
        // returns the faults found, as lines.
        function faultsOf(w, where, scope) {
            const texts = []
            collectTexts(scope || topItem(w), texts)
            // Qt 6.4's qmllint knows no Array methods on an array begun empty.
            const shown = texts.filter(t => t.enabled && shownRect(t, w) !== null) // qmllint disable type
            verify(shown.length > 0, where + ": no text found")
            const picture = grabImage(topItem(w))
            const opacities = shown.map(t => t.opacity)
            shown.forEach(t => t.opacity = 0)
            const behind = grabImage(topItem(w))
            shown.forEach((t, i) => t.opacity = opacities[i])

            const faults = []
            for (const t of shown) {
                const size = t.fontInfo.pixelSize
                if (size < root.smallestTextSize)
                    faults.push(where + ": " + describe(t) + " is " + size + " px")
                const r = shownRect(t, w)
                const bg = commonColour(behind, r)
                const fg = over(t.color, t.color.a * drawnOpacity(t), bg)
                const ratio = contrast(fg, bg)
                if (ratio < root.smallestContrast)
                    faults.push(where + ": " + describe(t) + " at " + ratio.toFixed(2) + ":1 (" + t.color + " on " + bg + ")")
            }
            return faults
        }

        // --- The pages ------------------------------------------------------------------------
        // Shows the page; returns the popup that covers the window, if one does.
        function showPage(w, name) {
            const content = findChild(w.contentItem, "contentView")
            switch (name) {
            case "start":
                root.model.sidebarSelection = SidebarItem.Scan
                break
            case "overview":
            case "category":
            case "confirmation":
            case "menu":
                MainViewSupport.setFindings(findings())
                MainViewSupport.setScanState(false, true)
                root.model.toggleSelection("/data/p/target")
                MainViewSupport.setLastTrash({ permanent: false, failedCount: 2, results: [{ path: "/data/.x" }],
                                               findings: [{ path: "/data/.x", ruleID: "dev.node", category: "devLeftover", size: 5 }] })
                MainViewSupport.setLastError("1 item couldn't be put back completely. What's left is still in the Trash.")
                root.model.sidebarSelection = SidebarItem.Scan
                if (name === "category" || name === "confirmation") {
                    const overview = content.currentPage
                    overview.open(Category.DevLeftover)
                    tryVerify(() => overview.categoryPage !== null)
                    overview.categoryPage.groupCard(0).isExpanded = true
                    overview.categoryPage.groupCard(1).isExpanded = true
                    tryVerify(() => findChild(w.contentItem, "findingReason") !== null)
                    if (name === "confirmation") {
                        const buttons = overview.categoryPage.removeButtons
                        buttons.confirmDelete()
                        const dialog = findChild(buttons, "deleteConfirmation")
                        tryCompare(dialog, "opened", true)
                        return dialog.contentItem.parent
                    }
                }
                if (name === "menu") {
                    const menu = w.menuBar.menuAt(0)
                    menu.open()
                    tryCompare(menu, "opened", true)
                    return menu.contentItem.parent
                }
                break
            case "rules": {
                root.model.sidebarSelection = SidebarItem.Rules
                const browser = content.currentPage.browser
                for (const category of ["aiTool", "devLeftover", "modelCache", "appRemnant"])
                    browser.setExpanded(category, true)
                break
            }
            case "settings":
                root.model.sidebarSelection = SidebarItem.Settings
                break
            case "settings notices": {
                // Home off, the one extra folder off: no location is on. A network disk and a
                // remembered disk that is not plugged in, each with its note; an unreadable mail
                // folder, for the Full Disk Access notice.
                const mail = root.model.homePath + "/Library/Mail"
                verify(TestSupport.makeFolder(mail))
                TestSupport.deny(mail)
                const extra = TestSupport.root + "/extra"
                verify(TestSupport.makeFolder(extra))
                compare(root.model.addExtraRoot(extra), "")
                root.model.setRootEnabled(extra, false)
                tryVerify(() => !TestSupport.isListingVolumes())
                const system = { id: "root-uuid", path: "/", name: "System", totalBytes: 500e9, freeBytes: 125e9,
                                 isNetwork: false, isInternal: true }
                TestSupport.applyVolumes([{ id: "gone", path: "/media/gone", name: "Backup" },
                                          { id: "nas", path: "/media/nas", name: "NAS", totalBytes: 4e12, freeBytes: 1e12,
                                            isNetwork: true, isInternal: false }], system)
                root.model.toggleVolume("gone")
                TestSupport.applyVolumes([{ id: "nas", path: "/media/nas", name: "NAS", totalBytes: 4e12, freeBytes: 1e12,
                                            isNetwork: true, isInternal: false }], system)
                root.model.homeEnabled = false
                root.model.sidebarSelection = SidebarItem.Settings
                tryVerify(() => findChild(w.contentItem, "noLocationWarning") !== null
                          && findChild(w.contentItem, "noLocationWarning").visible)
                break
            }
            case "scanning":
                MainViewSupport.setFindings(findings())
                MainViewSupport.setScanState(true, true)
                MainViewSupport.setCurrentPath("/data/projects/alpha/node_modules")
                root.model.sidebarSelection = SidebarItem.Scan
                break
            case "all clear":
                MainViewSupport.setScanState(false, true)
                root.model.sidebarSelection = SidebarItem.Scan
                break
            case "help":
                root.model.sidebarSelection = SidebarItem.Help
                break
            case "onboarding": {
                root.model.hasCompletedOnboarding = false
                const sheet = findChild(content, "onboardingSheet")
                tryCompare(sheet, "opened", true)
                tryVerify(() => findChild(sheet.contentItem, "startButton") !== null)
                return sheet.contentItem.parent
            }
            }
            return null
        }

        function test_texts_data() {
            const rows = []
            for (const appearance of ["light", "dark"]) {
                for (const page of ["start", "scanning", "overview", "all clear", "category", "confirmation", "menu",
                                    "rules", "settings", "settings notices", "help", "onboarding", "about"])
                    rows.push({ tag: page + ", " + appearance, page: page, appearance: appearance })
            }
            return rows
        }
        function test_texts(row) {
            root.model.settings.setValue("appearance", row.appearance)
            compare(Theme.dark, row.appearance === "dark")
            window = createTemporaryObject(windowComponent, root)
            verify(window)
            waitForRendering(window.contentItem)
            let target = window
            let scope = null
            if (row.page === "about") {
                target = window.openAbout()
                waitForRendering(target.contentItem)
            } else {
                scope = showPage(window, row.page)
            }
            const faults = faultsOf(target, row.page, scope)
            if (target !== window)
                target.close()
            verify(faults.length === 0, faults.length + " illegible texts:\n" + faults.join("\n"))
        }

        // A disabled button is plainly not one that can be pressed: in both appearances its label
        // has less than half the contrast it has enabled (and less than 3:1), and the default
        // button loses its accent fill.
        function test_disabledButtons_data() {
            return [{ tag: "light", appearance: "light" }, { tag: "dark", appearance: "dark" }]
        }
        function test_disabledButtons(row) {
            root.model.settings.setValue("appearance", row.appearance)
            MainViewSupport.setFindings(findings())
            MainViewSupport.setScanState(false, true)
            root.model.toggleSelection("/data/p/target")
            window = createTemporaryObject(windowComponent, root)
            const trash = findChild(window.contentItem, "trashButton")
            const remove = findChild(window.contentItem, "deleteButton")
            tryVerify(() => trash.enabled && remove.enabled)
            // The button's fill, the page beside it, and the label's contrast on the fill.
            function look(button) {
                const picture = grabImage(topItem(window))
                const r = button.mapToItem(null, 0, 0, button.width, button.height)
                const fill = commonColour(picture, Qt.rect(r.x + 3, r.y + 3, r.width - 6, r.height - 6))
                const page = commonColour(picture, Qt.rect(r.x, r.y - 8, r.width, 4))
                const label = over(button.foreground, button.foreground.a, fill)
                return { fill: contrast(fill, page), label: contrast(label, fill) }
            }
            const enabledTrash = look(trash)
            const enabledDelete = look(remove)
            root.model.clearSelection()
            tryVerify(() => !trash.enabled && !remove.enabled)
            const disabledTrash = look(trash)
            const disabledDelete = look(remove)
            verify(enabledTrash.fill > 2, "the default button is filled: " + enabledTrash.fill)
            verify(disabledTrash.fill < 1.2, "the disabled default button has no fill: " + disabledTrash.fill)
            for (const pair of [[enabledTrash, disabledTrash], [enabledDelete, disabledDelete]]) {
                verify(pair[0].label >= root.smallestContrast, "enabled label at " + pair[0].label)
                verify(pair[1].label < 3, "disabled label at " + pair[1].label)
                verify(pair[1].label < pair[0].label / 2, pair[1].label + " against " + pair[0].label)
            }
        }
    }
}
