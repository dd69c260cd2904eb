pragma ComponentBehavior: Bound
import QtQuick
import Quillmore.Views
import Quillmore.Model

// The row of disk cards: the home folder first, then every mounted volume, then every selected
// volume that is not connected now. It holds no state: every card is built from the view model and
// every click goes through it. The volume list is read again whenever the picker is shown.
Flickable {
    id: picker

    required property ScanViewModel viewModel

    // The cards, in order, as plain values (built afresh whenever the model changes).
    readonly property var cards: {
        const model = picker.viewModel
        const list = []
        const startup = model.startupDisk
        list.push({
            key: "home",
            title: "Home Folder",
            subtitle: startup ? startup.name : "This Computer",
            themeIcons: "drive-harddisk-system,drive-harddisk",
            symbol: "internaldrive",
            total: startup ? startup.totalBytes : undefined,
            free: startup ? startup.freeBytes : undefined,
            note: "",
            isOn: model.homeEnabled,
            isConnected: true,
            helpText: "",
            revealPath: model.homePath
        })
        const selected = model.selectedVolumes
        for (const volume of model.volumes) {
            list.push({
                key: "volume:" + volume.id,
                id: volume.id,
                title: volume.name,
                subtitle: volume.isNetwork ? "Network disk" : (volume.isInternal ? "Internal disk" : "External disk"),
                themeIcons: volume.isNetwork ? "folder-remote,network-server"
                          : (volume.isInternal ? "drive-harddisk" : "drive-removable-media,drive-harddisk-usb,drive-harddisk"),
                symbol: volume.isNetwork ? "network" : (volume.isInternal ? "internaldrive" : "externaldrive"),
                total: volume.totalBytes,
                free: volume.freeBytes,
                note: volume.isNetwork ? "May be slow to scan" : "",
                isOn: Object.prototype.hasOwnProperty.call(selected, volume.id),
                isConnected: true,
                helpText: "",
                revealPath: volume.path
            })
        }
        for (const offline of model.offlineSelectedVolumes) {
            list.push({
                key: "offline:" + offline.id,
                id: offline.id,
                title: offline.name,
                subtitle: "Not connected",
                themeIcons: "drive-harddisk",
                symbol: "externaldrive",
                total: undefined,
                free: undefined,
                note: "Scanned when plugged in",
                isOn: true,
                isConnected: false,
                helpText: "Click to stop scanning this disk.",
                revealPath: ""
            })
        }
        return list
    }

    function activate(card) {
        if (card.key === "home")
            picker.viewModel.homeEnabled = !picker.viewModel.homeEnabled
        else if (card.key.startsWith("volume:"))
            picker.viewModel.toggleVolume(card.id)
        else
            picker.viewModel.forgetVolume(card.id)
    }

    objectName: "diskPicker"
    implicitHeight: row.implicitHeight + 8
    contentWidth: row.implicitWidth
    contentHeight: height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    Component.onCompleted: picker.viewModel.refreshVolumes()

    Row {
        id: row
        y: 4
        spacing: 12

        Repeater {
            // By count: a card keeps its delegate (and the keyboard focus) while its values
            // change, and cards are only made or dropped when the number of cards changes.
            model: picker.cards.length
            delegate: DiskCard {
                required property int index
                readonly property var entry: picker.cards[index] || ({})

                objectName: "diskCard-" + entry.key
                cardTitle: entry.title || ""
                subtitle: entry.subtitle || ""
                themeIcons: entry.themeIcons || ""
                fallbackSymbol: entry.symbol || "externaldrive"
                total: entry.total
                free: entry.free
                note: entry.note || ""
                isOn: entry.isOn === true
                isConnected: entry.isConnected !== false
                helpText: entry.helpText || ""
                revealPath: entry.revealPath || ""
                onClicked: picker.activate(entry)
            }
        }
    }
}
