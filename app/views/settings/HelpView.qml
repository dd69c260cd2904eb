pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model

// The help page: getting started, what the badges mean, questions and answers, support (mail,
// diagnostic report, website) and the legal pages. Its only actions are the two support buttons
// and links; the report and the mail are built anew from the view model at every press.
Item {
    id: page

    required property ScanViewModel viewModel
    // The report was copied while this page lives: the button then reads "Copied".
    property bool copied: false

    readonly property var steps: [
        { title: "Scan", symbol: "magnifyingglass", detail: "Looks through the locations you chose." },
        { title: "Review", symbol: "checklist", detail: "Open a category, check what each item is and pick what to clean. Start with Select All Safe." },
        { title: "Clean", symbol: "trash", detail: "Move to Trash keeps everything recoverable until you empty the Trash. Undo puts it straight back." }
    ]
    // Every badge, in display order.
    readonly property var badges: [SafetyBadge.Safe, SafetyBadge.Rebuilds, SafetyBadge.QuitFirst,
                                   SafetyBadge.NotRecoverable]
    readonly property var questions: [
        { question: "Can I get deleted items back?",
          answer: "Yes, as long as you used Move to Trash: press Undo, or drag them out of the Trash. Delete Permanently skips the Trash and cannot be undone \u2014 it is only offered for items that can be recreated." },
        { question: "Will cleaning break my tools?",
          answer: "Items marked Safe are caches the tool recreates on its own. Rebuilds items come back too but take time to download or build again. Quit the app first when the badge says so." },
        { question: "Why does Quillmore ask for folder access?",
          answer: "Linux doesn't ask: Quillmore reads only what your user account can read, and only folder names and sizes; it never uploads anything." },
        { question: "What is Full Disk Access for?",
          answer: "Some caches live in protected parts of ~/Library. Without Full Disk Access they are skipped, so results may be smaller. You can grant it in System Settings \u203a Privacy & Security." },
        { question: "Something I need was listed. How do I stop that?",
          answer: "Turn its rule off in Rules, or remove the folder from Settings \u203a Scan Locations. Nothing is ever cleaned without your selection." },
        { question: "Why are old chats only shown after 90 days?",
          answer: "Chat histories can't be recreated, so they are listed only when inactive for longer than the limit in Settings \u203a Age Limits." }
    ]

    // The diagnostic report of this moment.
    function diagnosticReport() {
        return SupportReport.diagnosticReport(page.viewModel)
    }
    function copyReport() {
        Desktop.copyText(page.diagnosticReport())
        page.copied = true
    }
    function supportMailURL() {
        return SupportReport.supportMailURL(page.viewModel)
    }
    function openSupportMail() {
        // Whether a mail client took it is not looked at.
        Desktop.openUrl(page.supportMailURL())
    }

    objectName: "HelpView"

    ScrollView {
        id: scroll
        anchors.fill: parent
        contentWidth: availableWidth
        clip: true

        ColumnLayout {
            x: Theme.pagePadding
            width: Math.min(scroll.availableWidth - 2 * Theme.pagePadding, 760)
            spacing: 20

            Item { Layout.preferredHeight: Theme.spacing }

            FormSection {
                objectName: "gettingStartedSection"
                Layout.fillWidth: true
                title: "Getting Started"
                Repeater {
                    model: page.steps
                    delegate: FormRow {
                        id: stepRow
                        required property var modelData
                        required property int index
                        objectName: "step-" + (index + 1)
                        separator: index > 0
                        RowLayout {
                            width: parent.width
                            spacing: 12
                            Rectangle {
                                Layout.alignment: Qt.AlignTop
                                implicitWidth: 34
                                implicitHeight: 34
                                radius: 8
                                color: Theme.withOpacity(Theme.accent, 0.12)
                                Icon {
                                    anchors.centerIn: parent
                                    name: stepRow.modelData.symbol
                                    size: Theme.title3.pixelSize
                                    color: Theme.accent
                                }
                            }
                            ColumnLayout {
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignTop
                                spacing: 2
                                Label {
                                    objectName: "stepTitle"
                                    text: (stepRow.index + 1) + ". " + stepRow.modelData.title
                                    font.weight: Font.Medium
                                }
                                Label {
                                    objectName: "stepDetail"
                                    Layout.fillWidth: true
                                    text: stepRow.modelData.detail
                                    color: Theme.secondaryText
                                    wrapMode: Text.Wrap
                                }
                            }
                        }
                    }
                }
            }

            FormSection {
                objectName: "badgesSection"
                Layout.fillWidth: true
                title: "What the Badges Mean"
                Repeater {
                    model: page.badges
                    delegate: FormRow {
                        id: badgeRow
                        required property int modelData
                        required property int index
                        objectName: "badgeRow-" + badgeView.title
                        separator: index > 0
                        RowLayout {
                            width: parent.width
                            spacing: 12
                            Item {
                                Layout.preferredWidth: 120
                                Layout.alignment: Qt.AlignTop
                                implicitHeight: badgeView.implicitHeight
                                SafetyBadgeView {
                                    id: badgeView
                                    objectName: "badge"
                                    badge: badgeRow.modelData
                                }
                            }
                            Label {
                                objectName: "badgeDetail"
                                Layout.fillWidth: true
                                Layout.alignment: Qt.AlignTop
                                topPadding: badgeView.topPadding
                                text: badgeView.detail
                                color: Theme.secondaryText
                                wrapMode: Text.Wrap
                            }
                        }
                    }
                }
            }

            FormSection {
                objectName: "questionsSection"
                Layout.fillWidth: true
                title: "Questions"
                Repeater {
                    model: page.questions
                    delegate: FormRow {
                        id: questionRow
                        required property var modelData
                        required property int index
                        property bool open: false
                        objectName: "question-" + (index + 1)
                        separator: index > 0
                        verticalPadding: 8
                        ColumnLayout {
                            width: parent.width
                            spacing: 0
                            AbstractButton {
                                id: questionToggle
                                objectName: "questionToggle"
                                Layout.fillWidth: true
                                padding: 2
                                focusPolicy: Qt.TabFocus
                                Accessible.role: Accessible.Button
                                Accessible.name: questionRow.modelData.question
                                Accessible.checkable: true
                                Accessible.checked: questionRow.open
                                onClicked: questionRow.open = !questionRow.open
                                background: Item {
                                    FocusRing {
                                        visible: questionToggle.visualFocus
                                        spread: 1
                                    }
                                }
                                contentItem: RowLayout {
                                    spacing: 8
                                    Icon {
                                        name: "chevron.right"
                                        size: 12
                                        color: Theme.secondaryText
                                        rotation: questionRow.open ? 90 : 0
                                        Behavior on rotation { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        text: questionRow.modelData.question
                                        font.weight: Font.Medium
                                        wrapMode: Text.Wrap
                                    }
                                }
                            }
                            Label {
                                objectName: "answer"
                                visible: questionRow.open
                                Layout.fillWidth: true
                                Layout.leftMargin: 22
                                topPadding: 4
                                bottomPadding: 4
                                text: questionRow.modelData.answer
                                color: Theme.secondaryText
                                wrapMode: Text.Wrap
                                horizontalAlignment: Text.AlignLeft
                            }
                        }
                    }
                }
            }

            FormSection {
                objectName: "supportSection"
                Layout.fillWidth: true
                title: "Support"

                FormRow {
                    separator: false
                    RowLayout {
                        width: parent.width
                        ColumnLayout {
                            spacing: 2
                            Label { text: "Contact Support" }
                            Label {
                                objectName: "supportAddress"
                                text: AppInfo.supportAddress
                                font: Theme.caption
                                color: Theme.secondaryText
                            }
                        }
                        Item { Layout.fillWidth: true }
                        Button {
                            objectName: "emailSupport"
                            text: "Email Support"
                            icon.source: Icons.source("envelope")
                            icon.color: palette.buttonText
                            onClicked: page.openSupportMail()
                        }
                    }
                }
                FormRow {
                    RowLayout {
                        width: parent.width
                        ColumnLayout {
                            spacing: 2
                            Label { text: "Diagnostic Report" }
                        }
                        Item { Layout.fillWidth: true }
                        Button {
                            objectName: "copyReport"
                            text: page.copied ? "Copied" : "Copy Report"
                            icon.source: Icons.source(page.copied ? "checkmark" : "doc.on.doc")
                            icon.color: palette.buttonText
                            onClicked: page.copyReport()
                        }
                    }
                }
                FormRow {
                    RowLayout {
                        width: parent.width
                        Label { text: "Website" }
                        Item { Layout.fillWidth: true }
                        LinkButton {
                            objectName: "websiteLink"
                            text: AppInfo.websiteLinkTitle
                            font: Theme.body
                            onClicked: Desktop.openUrl(AppInfo.websiteURL)
                        }
                    }
                }
            }

            FormSection {
                objectName: "legalSection"
                Layout.fillWidth: true
                title: "Legal"
                Repeater {
                    model: [
                        { title: "Privacy Policy", detail: "What Quillmore sends and stores \u2014 your files never leave your computer.", url: AppInfo.privacyURL },
                        { title: "Terms of Use", detail: "", url: AppInfo.termsURL }
                    ]
                    delegate: FormRow {
                        id: legalRow
                        required property var modelData
                        required property int index
                        objectName: "legal-" + modelData.title
                        separator: index > 0
                        RowLayout {
                            width: parent.width
                            ColumnLayout {
                                spacing: 2
                                Label { text: legalRow.modelData.title }
                                Label {
                                    objectName: "legalDetail"
                                    visible: legalRow.modelData.detail.length > 0
                                    text: legalRow.modelData.detail
                                    font: Theme.caption
                                    color: Theme.secondaryText
                                    wrapMode: Text.Wrap
                                }
                            }
                            Item { Layout.fillWidth: true }
                            LinkButton {
                                objectName: "openLink"
                                text: "Open"
                                font: Theme.body
                                onClicked: Desktop.openUrl(legalRow.modelData.url)
                            }
                        }
                    }
                }
            }

            Item { Layout.preferredHeight: Theme.spacing }
        }
    }
}
