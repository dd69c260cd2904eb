import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model

// The first-run sheet: welcome, scan locations, Full Disk Access, and Start, which completes
// onboarding (the only way the sheet closes).
Item {
    id: onboarding

    required property ScanViewModel viewModel

    objectName: "OnboardingView"
    implicitWidth: 560
    implicitHeight: 560

    function start() {
        onboarding.viewModel.hasCompletedOnboarding = true
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Label {
            text: "Welcome to Quillmore"
            font: Theme.title
        }
        Item { Layout.fillHeight: true }
        RowLayout {
            Layout.fillWidth: true
            Item { Layout.fillWidth: true }
            Button {
                objectName: "startButton"
                text: "Start"
                icon.source: Icons.source("arrow.right")
                icon.color: palette.buttonText
                onClicked: onboarding.start()
            }
        }
    }
}
