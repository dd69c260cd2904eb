import QtQuick
import QtTest
import Quillmore.Views
import Quillmore.Model
import QuillmoreTest

Item {
    id: root
    width: 900
    height: 700

    readonly property ScanViewModel model: TestSupport.viewModel
    readonly property string home: model.homePath

    Component {
        id: listComponent
        ScanLocationsList {
            width: 800
        }
    }
    SignalSpy {
        id: refreshed
        target: TestSupport.viewModel
        signalName: "volumesRefreshed"
    }

    TestCase {
        name: "ScanLocationsList"
        when: windowShown

        property var list

        function init() {
            TestSupport.reset()
        }

        // The list as a page shows it, after the refresh it asks for when shown.
        function make() {
            list = createTemporaryObject(listComponent, root, { viewModel: root.model })
            verify(list)
            tryVerify(() => !TestSupport.isListingVolumes())
            return list
        }
        // Rebuilt rows and cards replace the old ones once deferred deletions have run.
        function card(key) {
            wait(0)
            return findChild(list, "diskCard-" + key)
        }
        function cardKeys() {
            return findChild(list, "diskPicker").cards.map(c => c.key)
        }
        // A folder row once its layout has placed it.
        function folderRow(path) {
            wait(0)
            const row = findChild(list, "folderRow-" + path)
            if (row)
                waitForItemPolished(row.parent)
            return row
        }
        function child(item, name) { return findChild(item, name) }

        readonly property var startupDisk: ({ id: "root-uuid", path: "/", name: "System", totalBytes: 500e9, freeBytes: 125e9,
                                              isNetwork: false, isInternal: true })

        function test_cardTable_data() {
            return [
                { tag: "home with a startup disk", volume: null, startup: true, selected: false, key: "home",
                  title: "Home Folder", subtitle: "System", on: true, connected: true, fraction: 0.75,
                  usage: "125 GB free of 500 GB", note: "", help: "" },
                { tag: "home without a startup disk", volume: null, startup: false, selected: false, key: "home",
                  title: "Home Folder", subtitle: "This Computer", on: true, connected: true, fraction: -1,
                  usage: "", note: "", help: "" },
                { tag: "internal disk", startup: true, selected: true, key: "volume:int",
                  volume: { id: "int", path: "/media/tester/Data", name: "Data", totalBytes: 2000, freeBytes: 500, isNetwork: false, isInternal: true },
                  title: "Data", subtitle: "Internal disk", on: true, connected: true, fraction: 0.75,
                  usage: "500 bytes free of 2 KB", note: "", help: "" },
                { tag: "external disk, not selected", startup: true, selected: false, key: "volume:ext",
                  volume: { id: "ext", path: "/run/media/tester/Stick", name: "Stick", totalBytes: 64e9, freeBytes: 64e9, isNetwork: false, isInternal: false },
                  title: "Stick", subtitle: "External disk", on: false, connected: true, fraction: 0,
                  usage: "64 GB free of 64 GB", note: "", help: "" },
                { tag: "network disk that says it is internal", startup: true, selected: true, key: "volume:nas",
                  volume: { id: "nas", path: "/media/nas", name: "NAS", totalBytes: 4e12, freeBytes: 1e12, isNetwork: true, isInternal: true },
                  title: "NAS", subtitle: "Network disk", on: true, connected: true, fraction: 0.75,
                  usage: "1 TB free of 4 TB", note: "May be slow to scan", help: "" },
                { tag: "no capacity", startup: true, selected: false, key: "volume:odd",
                  volume: { id: "odd", path: "/media/odd", name: "Odd", isNetwork: false, isInternal: false },
                  title: "Odd", subtitle: "External disk", on: false, connected: true, fraction: -1,
                  usage: "", note: "", help: "" },
                { tag: "capacity below one byte", startup: true, selected: false, key: "volume:zero",
                  volume: { id: "zero", path: "/media/zero", name: "Zero", totalBytes: 0, freeBytes: 0, isNetwork: false, isInternal: false },
                  title: "Zero", subtitle: "External disk", on: false, connected: true, fraction: -1,
                  usage: "", note: "", help: "" },
                { tag: "more free than capacity", startup: true, selected: false, key: "volume:big",
                  volume: { id: "big", path: "/media/big", name: "Big", totalBytes: 1000, freeBytes: 5000, isNetwork: false, isInternal: false },
                  title: "Big", subtitle: "External disk", on: false, connected: true, fraction: 0,
                  usage: "5 KB free of 1 KB", note: "", help: "" },
                { tag: "free count missing", startup: true, selected: false, key: "volume:full",
                  volume: { id: "full", path: "/media/full", name: "Full", totalBytes: 1000, isNetwork: false, isInternal: false },
                  title: "Full", subtitle: "External disk", on: false, connected: true, fraction: 1,
                  usage: "0 bytes free of 1 KB", note: "", help: "" },
                { tag: "selected disk not connected", startup: true, selected: true, key: "offline:gone",
                  volume: null, offline: { id: "gone", name: "Backup" },
                  title: "Backup", subtitle: "Not connected", on: true, connected: false, fraction: -1,
                  usage: "", note: "Scanned when plugged in", help: "Click to stop scanning this disk." }
            ]
        }

        function test_cardTable(row) {
            make()
            const volumes = row.volume ? [row.volume] : []
            TestSupport.applyVolumes(volumes, row.startup ? startupDisk : null)
            if (row.volume && row.selected)
                root.model.toggleVolume(row.volume.id)
            if (row.offline) {
                // A selection remembered from an earlier session, its disk unplugged since.
                TestSupport.applyVolumes([{ id: row.offline.id, path: "/media/" + row.offline.id, name: row.offline.name }],
                                         startupDisk)
                root.model.toggleVolume(row.offline.id)
                TestSupport.applyVolumes([], startupDisk)
            }
            const c = card(row.key)
            verify(c, "no card " + row.key)
            compare(c.cardTitle, row.title)
            compare(c.subtitle, row.subtitle)
            compare(c.isOn, row.on)
            compare(c.isConnected, row.connected)
            compare(c.highlighted, row.on && row.connected)
            compare(c.Accessible.selected, row.on)
            fuzzyCompare(c.usedFraction, row.fraction, 1e-9)
            compare(child(c, "usageBar").visible, row.fraction >= 0)
            compare(child(c, "usageText").visible, row.fraction >= 0)
            if (row.fraction >= 0)
                compare(child(c, "usageText").text, row.usage)
            compare(child(c, "cardNote").visible, row.note.length > 0)
            compare(c.note, row.note)
            compare(c.helpText, row.help)
            compare(child(c, "cardIcon").opacity, row.connected ? 1 : 0.4)
            compare(child(c, "checkMark").name, row.on ? "checkmark.circle.fill" : "circle")
            // The highlight: accent fill and a 2-point accent border only when on and connected.
            const background = child(c, "cardBackground")
            compare(background.border.width, row.on && row.connected ? 2 : 1)
            // The home card always comes first.
            compare(cardKeys()[0], "home")
        }

        function test_cardOrder() {
            make()
            TestSupport.applyVolumes([{ id: "b", path: "/media/b", name: "B" }, { id: "a", path: "/media/a", name: "A" }],
                                     startupDisk)
            TestSupport.applyVolumes([{ id: "z", path: "/media/z", name: "Zed" }, { id: "y", path: "/media/y", name: "Why" }],
                                     startupDisk)
            root.model.toggleVolume("z")
            root.model.toggleVolume("y")
            TestSupport.applyVolumes([{ id: "b", path: "/media/b", name: "B" }, { id: "a", path: "/media/a", name: "A" }],
                                     startupDisk)
            // Home, mounted volumes in listing order, then offline ones by name.
            compare(cardKeys(), ["home", "volume:b", "volume:a", "offline:y", "offline:z"])
        }

        function test_pickerListsVolumesWhenShown() {
            refreshed.clear()
            make()
            tryCompare(refreshed, "count", 1)
        }

        function test_cardClicks() {
            make()
            TestSupport.applyVolumes([{ id: "ext", path: "/media/ext", name: "Ext", totalBytes: 10, freeBytes: 5 },
                                      { id: "gone", path: "/media/gone", name: "Gone" }], startupDisk)
            root.model.toggleVolume("gone")
            TestSupport.applyVolumes([{ id: "ext", path: "/media/ext", name: "Ext", totalBytes: 10, freeBytes: 5 }], startupDisk)

            mouseClick(card("home"))
            compare(root.model.homeEnabled, false)
            compare(root.model.settings.get("homeEnabled"), false)
            mouseClick(card("home"))
            compare(root.model.homeEnabled, true)

            mouseClick(card("volume:ext"))
            verify("ext" in root.model.selectedVolumes)
            verify(card("volume:ext").highlighted)
            mouseClick(card("volume:ext"))
            verify(!("ext" in root.model.selectedVolumes))

            // Clicking a disconnected card forgets the disk: its card goes.
            verify(card("offline:gone"))
            mouseClick(card("offline:gone"))
            verify(!("gone" in root.model.selectedVolumes))
            verify(!card("offline:gone"))
        }

        function test_onlyThePrimaryButtonActs_data() {
            return [
                { tag: "home, right button", key: "home", button: Qt.RightButton, menu: true },
                { tag: "home, middle button", key: "home", button: Qt.MiddleButton, menu: false },
                { tag: "volume, right button", key: "volume:ext", button: Qt.RightButton, menu: true },
                { tag: "selected volume, right button", key: "volume:ext", select: true, button: Qt.RightButton, menu: true },
                { tag: "disconnected disk, right button", key: "offline:gone", button: Qt.RightButton, menu: false },
                { tag: "disconnected disk, middle button", key: "offline:gone", button: Qt.MiddleButton, menu: false }
            ]
        }

        // Another button than the primary one never switches a location, nor forgets a disk; the
        // right button opens the card's menu where it has one.
        function test_onlyThePrimaryButtonActs(row) {
            make()
            TestSupport.applyVolumes([{ id: "ext", path: "/media/ext", name: "Ext", totalBytes: 10, freeBytes: 5 },
                                      { id: "gone", path: "/media/gone", name: "Gone" }], startupDisk)
            root.model.toggleVolume("gone")
            TestSupport.applyVolumes([{ id: "ext", path: "/media/ext", name: "Ext", totalBytes: 10, freeBytes: 5 }], startupDisk)
            if (row.select)
                root.model.toggleVolume("ext")
            const selected = JSON.stringify(root.model.selectedVolumes)
            const c = card(row.key)
            mouseClick(c, c.width / 2, c.height / 2, row.button)
            compare(root.model.homeEnabled, true)
            compare(JSON.stringify(root.model.selectedVolumes), selected)
            verify(card(row.key))
            const menu = child(c, "cardMenu")
            if (row.menu) {
                tryCompare(menu, "opened", true)
                menu.close()
            } else {
                wait(50)
                verify(!menu.opened)
            }
            // The card still follows the pointer, and the primary button still acts.
            mouseMove(c, c.width / 2, c.height / 3)
            tryVerify(() => c.hovered)
            mouseClick(card("home"))
            compare(root.model.homeEnabled, false)
        }

        function test_keyboardTogglingKeepsTheFocus() {
            make()
            card("home").forceActiveFocus()
            keyClick(Qt.Key_Space)
            compare(root.model.homeEnabled, false)
            verify(card("home").activeFocus)
            keyClick(Qt.Key_Space)
            compare(root.model.homeEnabled, true)
        }

        function test_unpluggedDiskComesBackOn() {
            make()
            const disk = { id: "usb", path: "/media/usb", name: "USB", totalBytes: 100, freeBytes: 50 }
            TestSupport.applyVolumes([disk], startupDisk)
            root.model.toggleVolume("usb")
            TestSupport.applyVolumes([], startupDisk)
            verify(card("offline:usb"))
            verify(!card("offline:usb").highlighted)
            TestSupport.applyVolumes([disk], startupDisk)
            verify(!card("offline:usb"))
            verify(card("volume:usb").isOn)
            verify(card("volume:usb").highlighted)
        }

        function test_foldersCaptionAndRows() {
            make()
            verify(!findChild(list, "foldersCaption").visible)
            verify(findChild(list, "addFolderButton").visible)
            const a = TestSupport.root + "/shared/A"
            const b = TestSupport.root + "/shared/B"
            compare(root.model.addExtraRoot(a), "")
            compare(root.model.addExtraRoot(b), "")
            verify(findChild(list, "foldersCaption").visible)
            verify(folderRow(a))
            verify(folderRow(b))
            // Rows follow the list order.
            verify(folderRow(a).y < folderRow(b).y)
            mouseClick(findChild(folderRow(a), "removeButton"))
            compare(root.model.extraRoots, [b])
        }

        function test_folderIcon_data() {
            return [
                { tag: "folder in the home folder", path: "HOME/Projects", symbol: "folder" },
                { tag: "folder on a disk under /media", path: "/media/tester/Disk/Models", symbol: "externaldrive" },
                { tag: "folder on a disk under /run/media", path: "/run/media/tester/Disk", symbol: "externaldrive" },
                { tag: "folder on a disk under /mnt", path: "/mnt/data/cache", symbol: "externaldrive" },
                { tag: "the /media folder itself", path: "/media", symbol: "folder" },
                { tag: "a name that only begins alike", path: "/mediathek/x", symbol: "folder" }
            ]
        }

        function test_folderIcon(row) {
            make()
            const path = row.path.replace("HOME", root.home)
            compare(root.model.addExtraRoot(path), "")
            compare(findChild(folderRow(path), "folderIcon").name, row.symbol)
        }

        function test_switchingTheOnlyLocationOff() {
            make()
            root.model.homeEnabled = false
            const folder = TestSupport.root + "/shared/Only"
            root.model.addExtraRoot(folder)
            const warning = findChild(list, "noLocationWarning")
            verify(!warning.visible)
            const row = folderRow(folder)
            const toggle = findChild(row, "folderSwitch")
            verify(toggle.checked)
            mouseClick(toggle)
            compare(root.model.disabledRoots, [folder])
            verify(!toggle.checked)
            // The row stays, with its path.
            verify(folderRow(folder))
            verify(warning.visible)
            compare(warning.text, "No location is on \u2014 scanning is disabled.")
            mouseClick(toggle)
            compare(root.model.disabledRoots, [])
            verify(toggle.checked)
            verify(!warning.visible)
        }

        function test_warningWhenNothingIsOn() {
            make()
            const warning = findChild(list, "noLocationWarning")
            verify(!warning.visible)
            root.model.homeEnabled = false
            verify(warning.visible)
            root.model.homeEnabled = true
            verify(!warning.visible)
        }

        function test_addFolderMessages() {
            make()
            const picker = findChild(list, "folderPicker")
            const error = findChild(list, "addError")
            const base = TestSupport.root + "/shared/Base"
            compare(root.model.addExtraRoot(base), "")
            const added = TestSupport.root + "/shared/New"
            // Three at once: the first is added, the second and third are refused.
            picker.chosen([added, root.home, base + "/Inner"])
            compare(root.model.extraRoots, [base, added])
            verify(error.visible)
            compare(error.text, "Home is already in the list.")
            compare(error.color, Theme.red)
            // A later choice whose folders are all taken... still says so; one with no refusal clears it.
            picker.chosen([base + "/Other"])
            verify(error.text.indexOf("is already covered by") > 0, error.text)
            picker.chosen([TestSupport.root + "/shared/Third"])
            verify(!error.visible)
            compare(list.addError, "")
            // A cancelled choice changes nothing.
            list.addError = "kept"
            picker.cancelled()
            compare(list.addError, "kept")
        }

        function test_choosingAVolumeRootSelectsTheVolume() {
            make()
            TestSupport.applyVolumes([{ id: "vol", path: "/media/tester/Vol", name: "Vol", totalBytes: 10, freeBytes: 1 }],
                                     startupDisk)
            findChild(list, "folderPicker").chosen(["/media/tester/Vol"])
            compare(root.model.extraRoots, [])
            verify(!findChild(list, "foldersCaption").visible)
            verify(card("volume:vol").isOn)
            compare(list.addError, "")
        }

        function test_contextMenus() {
            make()
            const folder = TestSupport.root + "/shared/Menu"
            root.model.addExtraRoot(folder)
            const row = folderRow(folder)
            const menu = findChild(row, "folderMenu")
            mouseClick(row, row.width / 3, row.height / 2, Qt.RightButton)
            tryCompare(menu, "opened", true)
            compare(menu.count, 2)
            compare(menu.itemAt(0).text, "Reveal in File Manager")
            compare(menu.itemAt(1).text, "Remove")
            // Reveal: without a file manager on the bus, the folder holding it opens.
            menu.itemAt(0).triggered()
            tryCompare(TestSupport, "openedUrls", ["file://" + TestSupport.root + "/shared"])
            menu.close()
            menu.itemAt(1).triggered()
            compare(root.model.extraRoots, [])

            // The home and volume cards reveal their folders; a disconnected card has no menu.
            compare(card("home").revealPath, root.home)
            TestSupport.applyVolumes([{ id: "v", path: "/media/v", name: "V" }, { id: "w", path: "/media/w", name: "W" }], null)
            root.model.toggleVolume("w")
            TestSupport.applyVolumes([{ id: "v", path: "/media/v", name: "V" }], null)
            compare(card("volume:v").revealPath, "/media/v")
            compare(card("offline:w").revealPath, "")
        }
    }
}
