import QtQuick
import QtTest
import Quillmore.Views
import Quillmore.Model
import QuillmoreTest

Item {
    id: root
    width: 900
    height: 800

    readonly property ScanViewModel model: TestSupport.viewModel
    readonly property string mail: model.homePath + "/Library/Mail"

    Component {
        id: pageComponent
        SettingsView {
            anchors.fill: parent
        }
    }

    TestCase {
        name: "SettingsView"
        when: windowShown

        property var page

        function init() {
            TestSupport.reset()
        }
        function make() {
            page = createTemporaryObject(pageComponent, root, { viewModel: root.model })
            verify(page)
            tryVerify(() => !TestSupport.isListingVolumes())
            waitForItemPolished(page)
            return page
        }
        function field(name) { return findChild(findChild(page, name), "dayText") }
        function stepper(name) { return findChild(findChild(page, name), "dayStepper") }
        function type(textField, text) {
            textField.forceActiveFocus()
            textField.selectAll()
            for (const character of text)
                keyClick(character)
            keyClick(Qt.Key_Return)
        }

        function test_clamp_data() {
            const rows = []
            for (const f of [{ field: "idleDaysField", property: "idleDays", key: "idleDays" },
                             { field: "chatIdleDaysField", property: "chatIdleDays", key: "chatIdleDays" }]) {
                for (const c of [{ typed: "0", stored: 1 }, { typed: "4000", stored: 3650 }, { typed: "365", stored: 365 },
                                 { typed: "-5", stored: 1 }, { typed: "1", stored: 1 }, { typed: "3650", stored: 3650 },
                                 { typed: "99999999999", stored: 3650 }, { typed: "3,000", stored: 3000 }])
                    rows.push({ tag: f.property + " " + c.typed, field: f.field, property: f.property, key: f.key,
                                typed: c.typed, stored: c.stored })
            }
            return rows
        }

        function test_clamp(row) {
            make()
            root.model[row.property] = 1
            type(field(row.field), row.typed)
            compare(root.model[row.property], row.stored)
            compare(root.model.settings.get(row.key), row.stored)
            // The field shows what is stored, also when a typed 0 left the stored 1 as it was.
            compare(field(row.field).text, Number(row.stored).toLocaleString(Qt.locale(), "f", 0))
            compare(stepper(row.field).value, row.stored)
        }

        function test_storedValuesBeyondThe32BitRange_data() {
            return [
                { tag: "just above", stored: 2147483648 },
                { tag: "2^32", stored: 4294967296 },
                { tag: "far above", stored: 5000000000000 }
            ]
        }

        // A value stored by hand in the settings file shows as it is, and the controls step it
        // back into their range.
        function test_storedValuesBeyondThe32BitRange(row) {
            root.model.idleDays = row.stored
            make()
            compare(field("idleDaysField").text, Number(row.stored).toLocaleString(Qt.locale(), "f", 0))
            compare(stepper("idleDaysField").value, row.stored)
            verify(!findChild(stepper("idleDaysField"), "stepUp").enabled)
            mouseClick(findChild(stepper("idleDaysField"), "stepDown"))
            compare(root.model.idleDays, 3650)
            // Typed, such a number is clamped, not wrapped around.
            type(field("chatIdleDaysField"), String(row.stored))
            compare(root.model.chatIdleDays, 3650)
        }

        function test_textThatIsNoNumberIsNotStored() {
            make()
            type(field("idleDaysField"), "soon")
            compare(root.model.idleDays, 30)
            compare(field("idleDaysField").text, "30")
        }

        function test_stepperBounds_data() {
            return [
                { tag: "at the lower end", start: 1, button: "stepDown", result: 1, enabled: false },
                { tag: "up from the lower end", start: 1, button: "stepUp", result: 2, enabled: true },
                { tag: "at the upper end", start: 3650, button: "stepUp", result: 3650, enabled: false },
                { tag: "down from the upper end", start: 3650, button: "stepDown", result: 3649, enabled: true }
            ]
        }

        function test_stepperBounds(row) {
            make()
            root.model.chatIdleDays = row.start
            const step = findChild(stepper("chatIdleDaysField"), row.button)
            compare(step.enabled, row.enabled)
            mouseClick(step)
            compare(root.model.chatIdleDays, row.result)
            compare(field("chatIdleDaysField").text, Number(row.result).toLocaleString(Qt.locale(), "f", 0))
        }

        function test_presetLabel_data() {
            return [
                { tag: "30", days: 30, label: "1 month" },
                { tag: "90", days: 90, label: "3 months" },
                { tag: "180", days: 180, label: "6 months" },
                { tag: "365", days: 365, label: "1 year" },
                { tag: "other", days: 7, label: "7 days" },
                { tag: "no grouping", days: 3650, label: "3650 days" }
            ]
        }

        function test_presetLabel(row) {
            make()
            compare(page.presetLabel(row.days), row.label)
        }

        function test_presets() {
            make()
            root.model.idleDays = 45
            const button = findChild(page, "presetsButton")
            mouseClick(button)
            const menu = findChild(page, "presetsMenu")
            tryCompare(menu, "opened", true)
            compare(menu.count, 4)
            const labels = []
            for (let i = 0; i < menu.count; ++i)
                labels.push(menu.itemAt(i).text)
            compare(labels, ["1 month", "3 months", "6 months", "1 year"])
            mouseClick(menu.itemAt(3))
            compare(root.model.chatIdleDays, 365)
            compare(field("chatIdleDaysField").text, "365")
            compare(stepper("chatIdleDaysField").value, 365)
            compare(root.model.idleDays, 45)
        }

        function test_fullDiskAccessNotice_data() {
            return [
                { tag: "no mail folder", make: false, deny: false, shown: false },
                { tag: "readable mail folder", make: true, deny: false, shown: false },
                { tag: "unreadable mail folder", make: true, deny: true, shown: true }
            ]
        }

        function test_fullDiskAccessNotice(row) {
            if (row.make)
                verify(TestSupport.makeFolder(root.mail))
            if (row.deny)
                TestSupport.deny(root.mail)
            make()
            compare(findChild(page, "fullDiskAccessNotice").visible, row.shown)
        }

        function test_probeRunsEachTimeThePageIsShown() {
            verify(TestSupport.makeFolder(root.mail))
            TestSupport.deny(root.mail)
            make()
            verify(findChild(page, "fullDiskAccessNotice").visible)
            // Granting access while the page is open does not hide the notice...
            TestSupport.reset()
            verify(findChild(page, "fullDiskAccessNotice").visible)
            // ...showing the page again does.
            make()
            verify(!findChild(page, "fullDiskAccessNotice").visible)
        }

        function test_openSystemSettings() {
            verify(TestSupport.makeFolder(root.mail))
            TestSupport.deny(root.mail)
            make()
            mouseClick(findChild(page, "openSystemSettings"))
            compare(TestSupport.openedUrls,
                    ["x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"])
        }

        // Where the folder rows stand is wrong, or "" when they stand one below the other under
        // the disk cards, as wide as the list, with "Add Folder…" and the next section below them.
        function folderRowsMisplaced(paths) {
            const list = findChild(page, "scanLocations")
            const picker = findChild(list, "diskPicker")
            let bottom = picker.mapToItem(page, 0, picker.height).y
            for (const path of paths) {
                const row = findChild(list, "folderRow-" + path)
                if (!row)
                    return path + " has no row"
                const top = row.mapToItem(page, 0, 0).y
                if (top < bottom || row.width !== list.width || row.height < 20)
                    return path + " stands at y " + top + " (below " + bottom + "), " + row.width + "×" + row.height
                bottom = top + row.height
            }
            const add = findChild(list, "addFolderButton")
            const addTop = add.mapToItem(page, 0, 0).y
            if (addTop < bottom)
                return "Add Folder… at y " + addTop + " over the rows above " + bottom
            // The section's card grows with its rows: the next section stays below it.
            const ages = findChild(page, "ageLimitsSection")
            if (ages.mapToItem(page, 0, 0).y < addTop + add.height)
                return "Age Limits at y " + ages.mapToItem(page, 0, 0).y + " over Add Folder…"
            return ""
        }
        function folderRowsLaidOut(step, paths) {
            // Rows are placed at the next polish of their column and layouts.
            tryVerify(() => folderRowsMisplaced(paths) === "", 3000, step + ": " + folderRowsMisplaced(paths))
        }

        function test_folderRowsAfterAddAndRemove_data() {
            return [
                { tag: "opened without folders", before: [] },
                { tag: "opened with folders listed", before: ["One", "Two"] }
            ]
        }

        // Adding and removing folders while the page is open keeps every row in its place,
        // whatever the page was opened with.
        function test_folderRowsAfterAddAndRemove(row) {
            const folders = row.before.map(name => TestSupport.root + "/shared/" + name)
            for (const folder of folders)
                compare(root.model.addExtraRoot(folder), "")
            make()
            folderRowsLaidOut("opened", folders)
            const added = TestSupport.root + "/shared/Added"
            findChild(page, "scanLocations").addFolders([added])
            folders.push(added)
            folderRowsLaidOut("added", folders)
            mouseClick(findChild(findChild(page, "folderRow-" + folders[0]), "removeButton"))
            folders.shift()
            folderRowsLaidOut("removed", folders)
        }

        function test_locationsShownAsOnboardingLeftThem() {
            const folder = TestSupport.root + "/shared/Kept"
            root.model.addExtraRoot(folder)
            root.model.homeEnabled = false
            make()
            const list = findChild(page, "scanLocations")
            verify(findChild(list, "folderRow-" + folder))
            verify(!findChild(list, "diskCard-home").isOn)
        }
    }
}
