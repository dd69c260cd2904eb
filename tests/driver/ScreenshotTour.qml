import QtQml
import Quillmore.Model
import Quillmore.Shell
import Quillmore.Views

// The pages tools/screenshot photographs, and how each is brought up, through nothing but what the
// main window's own code offers: the view model's selection, scan and removal, the pages' own
// properties and functions, the About window the menu opens, and the desktop's colour preference
// the appearance follows. ScreenshotDriver (screenshotdriver.h) makes one for the main window it
// found and asks it, page by page, to show the page and whether the page has settled.
QtObject {
    id: tour

    required property MainWindow window
    // The main window's content, found by its objectName ("contentView").
    required property ContentView content

    // The pages to photograph now: the onboarding sheet while it is up, else every destination,
    // the overview in its states on the way: before and after a scan, a category with a group open
    // and selected, the delete confirmation over it, and the banner after a move to the Trash.
    // Each page is shown in both appearances before the next one changes the state.
    function pages() {
        if (tour.content.showsOnboarding)
            return ["onboarding"]
        return ["start", "overview", "category", "confirmation", "banner", "rules", "settings", "help", "about"]
    }

    // Draws light or dark, as a desktop that prefers one does: nothing is stored. False when the
    // home's settings pick a mode of their own, which the desktop's preference does not change.
    function setDark(dark) {
        if (Appearance.mode !== "system")
            return false
        Appearance.systemPrefersDark = dark
        return true
    }

    function overview() {
        tour.window.viewModel.sidebarSelection = SidebarItem.Scan
        return tour.content.currentPage
    }

    // The category with the most bytes, open, its first group expanded and selected.
    function category() {
        const page = tour.overview()
        if (page.openCategory < 0) {
            const categories = tour.window.viewModel.categories.slice().sort((a, b) => b.totalBytes - a.totalBytes)
            page.open(categories[0].category)
        }
        const detail = page.categoryPage
        const group = detail.groupCard(0)
        if (group) {
            group.isExpanded = true
            if (!group.isGroupSelected)
                tour.window.viewModel.toggleGroup(group.ruleID)
        }
        return detail
    }

    // Shows a page and returns the window to photograph.
    function show(name) {
        const viewModel = tour.window.viewModel
        switch (name) {
        case "start": tour.overview(); return tour.window
        case "overview":
            if (!viewModel.hasScanned && !viewModel.isScanning)
                viewModel.startScan()
            tour.overview()
            return tour.window
        case "category": tour.category(); return tour.window
        case "confirmation": {
            const buttons = tour.category().removeButtons
            // Opened anew for each appearance: an open popup does not take a new palette.
            if (buttons.confirmingDelete)
                buttons.cancelConfirmation()
            buttons.confirmDelete()
            return tour.window
        }
        case "banner": {
            const page = tour.overview()
            if (page.openCategory >= 0) {
                page.categoryPage.removeButtons.cancelConfirmation()
                page.openCategory = -1
            }
            if (viewModel.lastTrash === undefined && !viewModel.isRemoving)
                viewModel.removeSelected(false)
            return tour.window
        }
        case "rules": {
            viewModel.sidebarSelection = SidebarItem.Rules
            // What the scan found, every group open, so the rules and their counts are in the
            // picture.
            const browser = tour.content.currentPage.browser
            browser.onlyPresent = true
            for (const category of ["aiTool", "devLeftover", "modelCache", "appRemnant"])
                browser.setExpanded(category, true)
            return tour.window
        }
        case "settings": viewModel.sidebarSelection = SidebarItem.Settings; return tour.window
        case "help": viewModel.sidebarSelection = SidebarItem.Help; return tour.window
        case "about": return tour.window.openAbout()
        default: return tour.window
        }
    }

    // Whether the page shown last has settled: no scan, removal or reading of the rules under way.
    function ready(name) {
        const viewModel = tour.window.viewModel
        switch (name) {
        case "overview": return viewModel.hasScanned && !viewModel.isScanning
        case "banner": return !viewModel.isRemoving && viewModel.lastTrash !== undefined
        case "rules": return !tour.content.currentPage.browser.isLoading
        default: return true
        }
    }
}
