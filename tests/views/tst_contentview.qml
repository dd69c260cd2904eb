import QtQuick
// SplitView, attached in the test functions: Qt 6.4's qmllint does not see it used there.
import QtQuick.Controls // qmllint disable unused-imports
import QtTest
import Quillmore.Views
import Quillmore.Model
import QuillmoreTest

Item {
    id: root
    width: 1000
    height: 640

    readonly property ScanViewModel model: TestSupport.viewModel
    Component {
        id: contentComponent
        ContentView {
            anchors.fill: parent
        }
    }

    Component {
        id: spyComponent
        SignalSpy {}
    }

    TestCase {
        name: "ContentView"
        when: windowShown

        property var view

        function init() {
            TestSupport.reset()
        }

        function make(selection, completed) {
            root.model.sidebarSelection = selection
            root.model.hasCompletedOnboarding = completed
            view = createTemporaryObject(contentComponent, root, { viewModel: root.model })
            verify(view)
            waitForRendering(view)
            return view
        }
        function row(title) { return findChild(view, "sidebarRow-" + title) }
        function helpRow() { return findChild(view, "helpRow") }
        function page() { return findChild(view, "page").item }
        function selectedRows() {
            // Qt 6.4's qmllint takes an array literal for a list without Array methods.
            return ["Overview", "Rules", "Settings"].filter(item => row(item).selected) // qmllint disable type
        }

        function test_pageForSelection_data() {
            return [
                { tag: "overview", selection: SidebarItem.Scan, page: "OverviewView", rows: ["Overview"], help: false },
                { tag: "rules", selection: SidebarItem.Rules, page: "RulesView", rows: ["Rules"], help: false },
                { tag: "settings", selection: SidebarItem.Settings, page: "SettingsView", rows: ["Settings"], help: false },
                { tag: "help", selection: SidebarItem.Help, page: "HelpView", rows: [], help: true },
                { tag: "no selection", selection: -1, page: "OverviewView", rows: [], help: false }
            ]
        }

        function test_pageForSelection(data) {
            make(data.selection, true)
            compare(page().objectName, data.page)
            compare(page().viewModel, root.model)
            compare(selectedRows(), data.rows)
            compare(helpRow().isSelected, data.help)
        }

        function test_sidebarRows() {
            make(SidebarItem.Scan, true)
            const list = findChild(view, "sidebarList")
            compare(list.count, 3)
            // Qt 6.4's qmllint takes an array literal for a list without Array methods.
            compare(["Overview", "Rules", "Settings"].map(item => row(item).text), ["Overview", "Rules", "Settings"]) // qmllint disable type
            compare(helpRow().title, "Help")
            compare(helpRow().symbol, "questionmark.circle")
            const sidebar = findChild(view, "sidebar")
            compare(sidebar.SplitView.minimumWidth, 210)
            compare(sidebar.SplitView.preferredWidth, 230)
            compare(sidebar.SplitView.maximumWidth, 320)
            verify(sidebar.width >= 210 && sidebar.width <= 320)
            compare(findChild(view, "detail").color, Theme.appBackground)
        }

        function test_clickingRowsSelects() {
            make(SidebarItem.Scan, true)
            mouseClick(row("Rules"))
            compare(root.model.sidebarSelection, SidebarItem.Rules)
            compare(page().objectName, "RulesView")
            mouseClick(row("Settings"))
            compare(root.model.sidebarSelection, SidebarItem.Settings)
            compare(selectedRows(), ["Settings"])
        }

        function test_helpRow() {
            make(SidebarItem.Rules, true)
            const help = helpRow()
            // A click on the empty middle of the row selects help too.
            mouseClick(help, help.width / 2, help.height / 2)
            compare(root.model.sidebarSelection, SidebarItem.Help)
            verify(help.isSelected)
            compare(selectedRows(), [])
            compare(page().objectName, "HelpView")
            // The selected look: accent background, white symbol and text.
            compare(help.background.color, Theme.accent)
            compare(help.foreground, Qt.color("#ffffff"))
            // Choosing a list row takes the look away again.
            mouseClick(row("Overview"))
            verify(!help.isSelected)
            compare(help.background.color, Qt.color("transparent"))
        }

        function test_pagesAreBuiltAnew() {
            make(SidebarItem.Scan, true)
            const overview = page()
            root.model.sidebarSelection = -1
            compare(page(), overview, "no selection keeps the same overview")
            root.model.sidebarSelection = SidebarItem.Scan
            compare(page(), overview)

            root.model.sidebarSelection = SidebarItem.Rules
            const rules = page()
            root.model.sidebarSelection = SidebarItem.Settings
            root.model.sidebarSelection = SidebarItem.Rules
            verify(page() !== rules, "the rules page is built anew")
            root.model.sidebarSelection = SidebarItem.Scan
            verify(page() !== overview, "the overview is built anew after leaving it")
        }

        function test_typedDaysKeptWhenFocusLeaves_data() {
            return [
                { tag: "a sidebar row", route: "sidebar" },
                { tag: "a click on empty space", route: "empty" },
                { tag: "the window closing", route: "close" },
                { tag: "Tab", route: "tab" }
            ]
        }

        // A number typed into an age field is stored however the user leaves it, Return or not.
        function test_typedDaysKeptWhenFocusLeaves(data) {
            make(SidebarItem.Settings, true)
            const field = findChild(findChild(page(), "idleDaysField"), "dayText")
            field.forceActiveFocus()
            field.selectAll()
            keyClick(Qt.Key_4)
            keyClick(Qt.Key_5)
            if (data.route === "sidebar") {
                mouseClick(row("Overview"))
                compare(page().objectName, "OverviewView")
            } else if (data.route === "empty") {
                const settings = page()
                // Below the last section the page is empty.
                const ages = findChild(settings, "ageLimitsSection")
                verify(ages.mapToItem(settings, 0, ages.height).y < settings.height - 60)
                mouseClick(settings, settings.width / 2, settings.height - 40)
                verify(!field.activeFocus)
                compare(field.text, "45")
            } else if (data.route === "close") {
                view.destroy()
                wait(0)
            } else {
                keyClick(Qt.Key_Tab)
            }
            compare(root.model.idleDays, 45)
            compare(root.model.settings.get("idleDays"), 45)
        }

        // Every text of an item and of the items in it, shown or not (a closed answer is there too).
        function textsIn(item, texts) {
            if (typeof item.text === "string" && item.text.length > 0)
                texts.push(item.text)
            if (item.Accessible && item.Accessible.name)
                texts.push(item.Accessible.name)
            for (let i = 0; i < item.children.length; ++i)
                textsIn(item.children[i], texts)
            return texts
        }

        function test_noTextNamesTheOtherPlatform_data() {
            return [
                { tag: "overview", selection: SidebarItem.Scan },
                { tag: "rules", selection: SidebarItem.Rules },
                { tag: "settings", selection: SidebarItem.Settings },
                { tag: "help", selection: SidebarItem.Help },
                { tag: "onboarding", selection: SidebarItem.Scan, onboarding: true }
            ]
        }

        // The words of the other platform's computers, system and file manager appear nowhere;
        // Linux words stand in their place.
        function test_noTextNamesTheOtherPlatform(data) {
            make(data.selection, !data.onboarding)
            if (data.selection === SidebarItem.Rules) {
                // Every group open, so that every rule row is there.
                for (const category of ["aiTool", "devLeftover", "modelCache", "appRemnant"])
                    page().browser.setExpanded(category, true)
                waitForRendering(view)
            }
            let root = data.onboarding ? findChild(view, "onboardingSheet").contentItem : view
            if (data.onboarding)
                tryVerify(() => findChild(view, "onboardingSheet").opened)
            const texts = textsIn(root, [])
            verify(texts.length > 5)
            for (const text of texts)
                verify(!/\bMac\b|macOS|Finder|\u2318/.test(text), text)
        }

        function test_onboardingSheet() {
            make(SidebarItem.Scan, false)
            const sheet = findChild(view, "onboardingSheet")
            tryCompare(sheet, "opened", true)
            verify(sheet.modal)
            // Escape does not close it.
            keyClick(Qt.Key_Escape)
            wait(50)
            verify(sheet.visible)
            compare(root.model.hasCompletedOnboarding, false)

            const start = findChild(sheet.contentItem, "startButton")
            verify(start)
            mouseClick(start)
            compare(root.model.hasCompletedOnboarding, true)
            compare(root.model.settings.get("hasCompletedOnboarding"), true)
            tryCompare(sheet, "visible", false)
        }

        function test_onboardingBindingNeverStoresFalse() {
            make(SidebarItem.Scan, true)
            const sheet = findChild(view, "onboardingSheet")
            verify(!sheet.visible)
            const changes = createTemporaryObject(spyComponent, root,
                                                  { target: root.model, signalName: "hasCompletedOnboardingChanged" })
            view.setShowsOnboarding(true)
            view.setShowsOnboarding(false)
            compare(root.model.hasCompletedOnboarding, true)
            compare(root.model.settings.get("hasCompletedOnboarding"), true)
            compare(changes.count, 0)
        }

        // The road through the sidebar without a mouse: Tab reaches the list, the arrows choose
        // Rules, Settings and Help (the row under the list) and back, and Tab and Space choose
        // Help from the list. Shift+Tab comes back to the list from the page.
        function test_keyboardRoad() {
            make(SidebarItem.Scan, true)
            const list = findChild(view, "sidebarList")
            const help = helpRow()
            view.forceActiveFocus()
            keyClick(Qt.Key_Tab)
            verify(list.activeFocus, "Tab reaches the sidebar list")
            verify(findChild(row("Overview"), "focusRing").visible)

            const road = [
                { key: Qt.Key_Down, selection: SidebarItem.Rules, page: "RulesView", focus: list },
                { key: Qt.Key_Down, selection: SidebarItem.Settings, page: "SettingsView", focus: list },
                { key: Qt.Key_Down, selection: SidebarItem.Help, page: "HelpView", focus: help },
                { key: Qt.Key_Down, selection: SidebarItem.Help, page: "HelpView", focus: help },
                { key: Qt.Key_Up, selection: SidebarItem.Settings, page: "SettingsView", focus: list },
                { key: Qt.Key_Up, selection: SidebarItem.Rules, page: "RulesView", focus: list },
                { key: Qt.Key_Up, selection: SidebarItem.Scan, page: "OverviewView", focus: list },
                { key: Qt.Key_Up, selection: SidebarItem.Scan, page: "OverviewView", focus: list },
                { key: Qt.Key_End, selection: SidebarItem.Settings, page: "SettingsView", focus: list },
                { key: Qt.Key_Home, selection: SidebarItem.Scan, page: "OverviewView", focus: list }
            ]
            for (const step of road) {
                keyClick(step.key)
                compare(root.model.sidebarSelection, step.selection)
                compare(page().objectName, step.page)
                verify(step.focus.activeFocus, "the focus after key " + step.key)
            }
            verify(findChild(row("Overview"), "focusRing").visible)
            verify(!findChild(help, "focusRing").visible)

            // Tab from the list is the Help row, with its focus mark; Space chooses it.
            keyClick(Qt.Key_Tab)
            verify(help.activeFocus)
            verify(findChild(help, "focusRing").visible)
            verify(!findChild(row("Overview"), "focusRing").visible)
            keyClick(Qt.Key_Space)
            compare(root.model.sidebarSelection, SidebarItem.Help)
            compare(page().objectName, "HelpView")

            // Into the Settings page and back out to the list with Shift+Tab.
            keyClick(Qt.Key_Up)
            compare(root.model.sidebarSelection, SidebarItem.Settings)
            for (let i = 0; i < 6 && !page().activeFocus && !isInside(root.Window.activeFocusItem, page()); ++i)
                keyClick(Qt.Key_Tab)
            verify(isInside(root.Window.activeFocusItem, page()), "Tab reaches the settings page")
            for (let i = 0; i < 12 && !list.activeFocus; ++i)
                keyClick(Qt.Key_Backtab)
            verify(list.activeFocus, "Shift+Tab comes back to the list")
            keyClick(Qt.Key_Up)
            keyClick(Qt.Key_Up)
            compare(root.model.sidebarSelection, SidebarItem.Scan)
            compare(page().objectName, "OverviewView")
        }
        function isInside(item, ancestor) {
            for (let i = item; i; i = i.parent) {
                if (i === ancestor)
                    return true
            }
            return false
        }

        function test_appearancePickerIsTheToolbarItem() {
            make(SidebarItem.Settings, true)
            const picker = findChild(view, "appearancePicker")
            verify(picker)
            verify(picker.visible)
        }

        // Settings that cannot be saved are said once, above every page, and stay in use.
        function test_settingsWriteErrorShown() {
            make(SidebarItem.Scan, true)
            const line = findChild(view, "settingsWriteError")
            verify(!line.visible)
            // A file where the settings folder should be: no write can succeed.
            const folder = TestSupport.root + "/config/Quillmore"
            verify(TestSupport.removePath(folder))
            verify(TestSupport.writeFile(folder, "not a folder"))
            root.model.chatIdleDays = 120
            root.model.idleDays = 40
            verify(line.visible)
            verify(line.text.startsWith("Settings couldn’t be saved to “" + folder + "/settings.json”: "),
                   line.text)
            verify(line.text.endsWith(". Your changes are kept until Quillmore quits."), line.text)
            compare(root.model.idleDays, 40)
            compare(root.model.chatIdleDays, 120)
            view.select(SidebarItem.Settings)
            verify(line.visible)

            verify(TestSupport.removePath(folder))
            root.model.idleDays = 41
            verify(!line.visible)
        }
    }
}
