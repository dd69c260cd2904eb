pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model

// The editor of the scan locations, as the rows of a form section: the disk picker, the extra
// folders with their switches, "Add Folder…" and two status lines. Everything shown is read from
// the view model and every change goes through it; the only state of its own is the refusal
// message of the last confirmed choice of folders.
//
// The rows are laid out by a layout of their own inside a plain item, never by a layout that sits
// directly in the section's layout: on this Qt a nested layout can stay marked for a relayout that
// never comes, and then ignores every later change (folder rows added or removed after the page
// opened piled up in the top-left corner).
Item {
    id: list

    required property ScanViewModel viewModel
    // The first refusal message of the last confirmed "Add Folder…" choice; empty when none.
    property string addError

    // Adds each chosen folder (path texts), also after a refusal, and keeps the first refusal.
    function addFolders(pathTexts) {
        const messages = []
        for (const path of pathTexts) {
            const message = list.viewModel.addExtraRoot(path)
            if (message.length > 0)
                messages.push(message)
        }
        list.addError = messages.length > 0 ? messages[0] : ""
    }
    function addFolder() {
        folderPicker.open()
    }
    function removeFolder(pathText) {
        list.viewModel.removeExtraRoot(pathText)
    }
    function revealInFileManager(pathText) {
        Desktop.revealInFileManager(pathText)
    }
    // A folder on a mounted volume other than the root file system gets the drive symbol. Linux
    // desktops mount such volumes below /media/, /run/media/ (udisks) or /mnt/ (by hand); like
    // the folder of the mounted volumes on other systems, the folders themselves do not count.
    function folderSymbol(pathText) {
        for (const prefix of ["/media/", "/run/media/", "/mnt/"]) {
            if (pathText.startsWith(prefix))
                return "externaldrive"
        }
        return "folder"
    }
    // Where the chooser opens: the folder that holds the mounted volumes while one is mounted
    // (such as /run/media/<user>), else the home folder.
    function startFolder() {
        const volumes = list.viewModel.volumes
        if (volumes.length > 0) {
            const path = volumes[0].path
            const slash = path.lastIndexOf("/")
            if (slash > 0)
                return path.substring(0, slash)
        }
        return list.viewModel.homePath
    }

    implicitWidth: rows.implicitWidth
    implicitHeight: rows.implicitHeight

    ColumnLayout {
        id: rows
        width: list.width
        spacing: 0

        FormRow {
            separator: false
            DiskPicker {
                objectName: "diskPicker"
                width: parent.width
                viewModel: list.viewModel
            }
        }

        FormRow {
            objectName: "foldersCaption"
            visible: list.viewModel.extraRoots.length > 0
            verticalPadding: 6
            Label {
                text: "Folders"
                font: Theme.caption
                color: Theme.secondaryText
            }
        }

        Repeater {
            model: list.viewModel.extraRoots
            delegate: FormRow {
                id: folderRow
                required property string modelData
                // Qt 6.4's qmllint knows no Array methods on a QStringList, an array at run time.
                readonly property bool folderEnabled: list.viewModel.disabledRoots.indexOf(modelData) < 0 // qmllint disable type

                objectName: "folderRow-" + modelData

                RowLayout {
                    width: parent.width
                    spacing: 8

                    Icon {
                        objectName: "folderIcon"
                        Layout.alignment: Qt.AlignVCenter
                        name: list.folderSymbol(folderRow.modelData)
                        size: 18
                        color: Theme.accent
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: list.viewModel.displayName(folderRow.modelData)
                            elide: Text.ElideMiddle
                            textFormat: Text.PlainText
                        }
                        Label {
                            Layout.fillWidth: true
                            text: list.viewModel.displayPath(folderRow.modelData)
                            font: Theme.caption
                            color: Theme.secondaryText
                            elide: Text.ElideMiddle
                            textFormat: Text.PlainText
                        }
                    }
                    ToggleSwitch {
                        id: folderSwitch
                        objectName: "folderSwitch"
                        checked: folderRow.folderEnabled
                        Accessible.name: list.viewModel.displayName(folderRow.modelData)
                        onToggled: {
                            list.viewModel.setRootEnabled(folderRow.modelData, checked)
                            // The switch shows the model's state, not the click.
                            checked = Qt.binding(() => folderRow.folderEnabled)
                        }
                    }
                    Button {
                        objectName: "removeButton"
                        text: "Remove"
                        palette.buttonText: Theme.red
                        onClicked: list.removeFolder(folderRow.modelData)
                    }
                }

                TapHandler {
                    acceptedButtons: Qt.RightButton
                    onTapped: folderMenu.popup()
                }
                Menu {
                    id: folderMenu
                    objectName: "folderMenu"
                    MenuItem {
                        text: Theme.controlText("Reveal in File Manager")
                        onTriggered: list.revealInFileManager(folderRow.modelData)
                    }
                    MenuItem {
                        text: "Remove"
                        palette.text: Theme.red
                        palette.windowText: Theme.red
                        onTriggered: list.removeFolder(folderRow.modelData)
                    }
                }
            }
        }

        FormRow {
            ColumnLayout {
                width: parent.width
                spacing: 6

                Button {
                    id: addButton
                    objectName: "addFolderButton"
                    text: "Add Folder\u2026"
                    icon.source: Icons.source("plus")
                    icon.color: palette.buttonText
                    enabled: !folderPicker.busy
                    onClicked: list.addFolder()
                }
                Label {
                    objectName: "addError"
                    visible: list.addError.length > 0
                    Layout.fillWidth: true
                    text: list.addError
                    font: Theme.caption
                    color: Theme.red
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
                Label {
                    objectName: "noLocationWarning"
                    visible: list.viewModel.scanRoots.length === 0
                    Layout.fillWidth: true
                    text: "No location is on \u2014 scanning is disabled."
                    font: Theme.caption
                    color: Theme.orange
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }
            }
        }
    }

    FolderPicker {
        id: folderPicker
        objectName: "folderPicker"
        title: "Add Folders"
        acceptLabel: "Add"
        startFolder: list.startFolder()
        onChosen: pathTexts => {
            list.addFolders(pathTexts)
            addButton.forceActiveFocus()
        }
        // The keyboard focus comes back to the button, not to the window behind the chooser.
        onCancelled: addButton.forceActiveFocus()
    }
}
