import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmore.Shell
import Quillmore.Views

// The About window's content: icon, name, version and build date, the Website and Send Feedback
// buttons and the Privacy and Terms links. It keeps no state; the version and build date are read
// when the window is built.
Item {
    id: about

    // Texts the window shows, read once when it is built.
    readonly property string versionLine: "Version " + AppInfo.versionString
    readonly property string buildDateLine: Format.dateTime(AppInfo.buildDate)

    function openWebsite() {
        Desktop.openUrl(AppInfo.websiteURL)
    }
    function sendFeedback() {
        // Without a support address there is no mail to write: nothing happens.
        Desktop.openUrl(AppInfo.feedbackMailURL)
    }

    objectName: "AboutView"
    implicitWidth: 300
    implicitHeight: column.implicitHeight + 2 * 28

    ColumnLayout {
        id: column
        x: 36
        y: 28
        width: about.width - 2 * 36
        spacing: 6

        Image {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 96
            Layout.preferredHeight: 96
            source: "qrc:/quillmore/appicon.svg"
            sourceSize.width: 192
            sourceSize.height: 192
            smooth: true
        }
        Label {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 4
            text: "Quillmore"
            font.pixelSize: 26
            font.weight: Font.DemiBold
        }
        Label {
            objectName: "versionLine"
            Layout.alignment: Qt.AlignHCenter
            text: about.versionLine
            color: Theme.secondaryText
        }
        Label {
            objectName: "buildDateLine"
            Layout.alignment: Qt.AlignHCenter
            visible: about.buildDateLine.length > 0
            text: about.buildDateLine
            color: Theme.secondaryText
        }
        ColumnLayout {
            Layout.fillWidth: true
            Layout.topMargin: 14
            spacing: 8
            Button {
                objectName: "websiteButton"
                Layout.fillWidth: true
                implicitHeight: 32
                text: "Website"
                onClicked: about.openWebsite()
            }
            Button {
                objectName: "feedbackButton"
                Layout.fillWidth: true
                implicitHeight: 32
                text: "Send Feedback"
                onClicked: about.sendFeedback()
            }
        }
        RowLayout {
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 10
            spacing: 10
            LinkButton {
                objectName: "privacyLink"
                text: "Privacy"
                onClicked: Desktop.openUrl(AppInfo.privacyURL)
            }
            LinkButton {
                objectName: "termsLink"
                text: "Terms"
                onClicked: Desktop.openUrl(AppInfo.termsURL)
            }
        }
        // The icon set's licence asks for its notice to be shown with the application.
        LinkButton {
            objectName: "acknowledgements"
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 2
            text: "Icons: Tabler Icons (MIT License)"
            color: Theme.tertiaryText
            onClicked: licence.open()
        }
    }

    Popup {
        id: licence
        parent: Overlay.overlay
        x: 12
        y: 12
        width: about.width - 24
        height: about.height - 24
        modal: true
        padding: 12
        background: Rectangle {
            color: Theme.window
            radius: Theme.tileRadius
            border.width: Theme.hairline
            border.color: Theme.primaryAt(0.15)
        }
        contentItem: ScrollView {
            clip: true
            Label {
                width: licence.availableWidth
                text: AppInfo.iconSetLicense
                font: Theme.caption2
                wrapMode: Text.Wrap
                textFormat: Text.PlainText
            }
        }
        MouseArea {
            anchors.fill: parent
            onClicked: licence.close()
        }
    }
}
