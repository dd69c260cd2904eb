import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model

// The first-run sheet: welcome, the scan locations (the same editor as the settings page), the
// Full Disk Access recommendation, and Start, which completes onboarding and so closes the sheet.
// Nothing is scanned or deleted from here; every location change is stored at once.
Item {
    id: onboarding

    required property ScanViewModel viewModel

    readonly property bool canStart: onboarding.viewModel.scanRoots.length > 0

    function start() {
        if (onboarding.canStart)
            onboarding.viewModel.hasCompletedOnboarding = true
    }
    function openFullDiskAccessSettings() {
        // Handed to the desktop like any link; without a handler for it nothing happens.
        Desktop.openUrl(AppInfo.fullDiskAccessSettingsURL)
    }

    objectName: "OnboardingView"
    implicitWidth: 560
    implicitHeight: 560
    // The default button has the keyboard focus when the sheet opens.
    Component.onCompleted: startButton.forceActiveFocus()

    // Start is the default action: Return and Enter press it while it is enabled.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: onboarding.canStart && onboarding.visible
        onActivated: onboarding.start()
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Label {
            text: "Welcome to Quillmore"
            font.family: Theme.title.family
            font.pixelSize: Theme.title.pixelSize
            font.weight: Font.Bold
        }
        Label {
            Layout.fillWidth: true
            text: "Choose where to look for AI and developer leftovers. Nothing is deleted without your review \u2014 selected items go to the Trash."
            color: Theme.secondaryText
            wrapMode: Text.Wrap
        }

        ScrollView {
            id: form
            objectName: "onboardingForm"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: availableWidth
            clip: true

            ColumnLayout {
                width: form.availableWidth
                spacing: 16

                FormSection {
                    Layout.fillWidth: true
                    title: "Scan Locations"
                    ScanLocationsList {
                        objectName: "scanLocations"
                        Layout.fillWidth: true
                        viewModel: onboarding.viewModel
                    }
                }
                FormSection {
                    Layout.fillWidth: true
                    title: "Full Disk Access"
                    FormRow {
                        separator: false
                        ColumnLayout {
                            width: parent.width
                            spacing: 8
                            Label {
                                Layout.fillWidth: true
                                text: "Recommended so caches inside ~/Library can be scanned. You can grant it later from Settings."
                                font: Theme.caption
                                color: Theme.secondaryText
                                wrapMode: Text.Wrap
                            }
                            Button {
                                objectName: "openSystemSettings"
                                text: "Open System Settings"
                                icon.source: Icons.source("gearshape")
                                icon.color: palette.buttonText
                                onClicked: onboarding.openFullDiskAccessSettings()
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: "You can change this anytime in Settings."
                font: Theme.caption
                color: Theme.secondaryText
            }
            Item { Layout.fillWidth: true }
            Button {
                id: startButton
                objectName: "startButton"
                text: "Start"
                enabled: onboarding.canStart
                // The default action: drawn in the accent colour.
                contentItem: RowLayout {
                    spacing: 6
                    Label {
                        text: startButton.text
                        color: startButton.enabled ? "#ffffff" : Theme.tertiaryText
                    }
                    Icon {
                        name: "arrow.right"
                        size: 14
                        color: startButton.enabled ? "#ffffff" : Theme.tertiaryText
                    }
                }
                background: Rectangle {
                    implicitWidth: 80
                    implicitHeight: 28
                    radius: 6
                    color: !startButton.enabled ? Theme.primaryAt(0.08)
                         : (startButton.down ? Qt.darker(Theme.accent, 1.15) : Theme.accent)
                    border.width: startButton.visualFocus ? 2 : 0
                    border.color: Theme.withOpacity(Theme.accent, 0.5)
                }
                onClicked: onboarding.start()
            }
        }
    }
}
