pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model

// The settings page: the scan locations, the two age limits and, when the probe finds Full Disk
// Access missing, a notice. Every control writes straight to the view model, which stores the
// value at once; the page has no save step.
Item {
    id: page

    required property ScanViewModel viewModel
    // Until the probe has run the notice stays hidden.
    property bool hasFullDiskAccess: true

    readonly property var chatIdlePresets: [30, 90, 180, 365]

    // Stores max(1, min(value, 3650)) through the given setter.
    function clampDays(value, write) {
        let days = value < 2 ? 1 : value
        if (days > 3650)
            days = 3650
        write(days)
    }
    function presetLabel(days) {
        switch (days) {
        case 30: return "1 month"
        case 90: return "3 months"
        case 180: return "6 months"
        case 365: return "1 year"
        }
        return String(days) + " days"
    }
    function checkFullDiskAccess() {
        page.hasFullDiskAccess = probe.hasFullDiskAccess()
    }
    function openFullDiskAccessSettings() {
        // Handed to the desktop like any link; without a handler for it nothing happens.
        Desktop.openUrl(AppInfo.fullDiskAccessSettingsURL)
    }

    objectName: "SettingsView"
    Component.onCompleted: page.checkFullDiskAccess()

    FullDiskAccessProbe {
        id: probe
        viewModel: page.viewModel
    }

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        // The page's content over a background that fills the view: a click on its empty space
        // takes the keyboard focus, so that a field being edited is left (and shows what is stored).
        Item {
            id: content
            implicitWidth: scroll.availableWidth
            implicitHeight: form.implicitHeight
            height: Math.max(form.implicitHeight, scroll.height)

            TapHandler {
                onTapped: content.forceActiveFocus()
            }

            ColumnLayout {
                id: form
                x: Theme.pagePadding
                width: Math.min(scroll.availableWidth - 2 * Theme.pagePadding, 760)
                spacing: 20

                Item { Layout.preferredHeight: Theme.spacing }

                FormSection {
                    objectName: "scanLocationsSection"
                    Layout.fillWidth: true
                    title: "Scan Locations"
                    ScanLocationsList {
                        objectName: "scanLocations"
                        Layout.fillWidth: true
                        viewModel: page.viewModel
                    }
                }

                FormSection {
                    objectName: "ageLimitsSection"
                    Layout.fillWidth: true
                    title: "Age Limits"

                    FormRow {
                        separator: false
                        RowLayout {
                            width: parent.width
                            Label {
                                Layout.fillWidth: true
                                text: "Flag dev leftovers only if project idle for"
                                wrapMode: Text.Wrap
                            }
                            DayField {
                                objectName: "idleDaysField"
                                value: page.viewModel.idleDays
                                accessibleName: "Flag dev leftovers only if project idle for"
                                onRequested: days => page.clampDays(days, d => page.viewModel.idleDays = d)
                            }
                        }
                    }
                    FormRow {
                        RowLayout {
                            width: parent.width
                            Label {
                                Layout.fillWidth: true
                                text: "Flag AI chats inactive for"
                                wrapMode: Text.Wrap
                            }
                            DayField {
                                objectName: "chatIdleDaysField"
                                value: page.viewModel.chatIdleDays
                                accessibleName: "Flag AI chats inactive for"
                                onRequested: days => page.clampDays(days, d => page.viewModel.chatIdleDays = d)
                            }
                            Button {
                                id: presetsButton
                                objectName: "presetsButton"
                                text: "Presets"
                                icon.source: Icons.source("chevron.down")
                                icon.color: palette.buttonText
                                icon.width: 12
                                icon.height: 12
                                LayoutMirroring.enabled: true
                                onClicked: presetsMenu.popup(presetsButton, 0, presetsButton.height)
                                Menu {
                                    id: presetsMenu
                                    objectName: "presetsMenu"
                                    Repeater {
                                        model: page.chatIdlePresets
                                        delegate: MenuItem {
                                            required property int modelData
                                            objectName: "preset-" + modelData
                                            text: page.presetLabel(modelData)
                                            onTriggered: page.viewModel.chatIdleDays = modelData
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                FormSection {
                    objectName: "fullDiskAccessNotice"
                    Layout.fillWidth: true
                    visible: !page.hasFullDiskAccess

                    FormRow {
                        separator: false
                        ColumnLayout {
                            width: parent.width
                            spacing: 8
                            RowLayout {
                                spacing: 6
                                Icon {
                                    name: "exclamationmark.triangle.fill"
                                    color: Theme.orange
                                    size: 16
                                }
                                Label {
                                    text: "Full Disk Access recommended"
                                    color: Theme.orange
                                }
                            }
                            Label {
                                Layout.fillWidth: true
                                text: "Without Full Disk Access, some Library folders may not be scannable."
                                font: Theme.caption
                                color: Theme.secondaryText
                                wrapMode: Text.Wrap
                            }
                            Button {
                                objectName: "openSystemSettings"
                                text: "Open System Settings"
                                icon.source: Icons.source("gearshape")
                                icon.color: palette.buttonText
                                onClicked: page.openFullDiskAccessSettings()
                            }
                        }
                    }
                }

                Item { Layout.preferredHeight: Theme.spacing }
            }
        }
    }
}
