import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model

// The rules browser: every rule of the rule set by category, with a search, the switch that keeps
// only what is on this computer, switches per rule and per category, and the way back to the
// built-in rules. The page owns its RulesBrowser (and through it a rule store of its own), made
// afresh each time the page is built; from the view model it reads only the last scan.
// The file is not bound (pragma ComponentBehavior: Bound): a row is made by a Loader, which cannot
// make a bound component in Qt 6.4. Its components reach the file's ids all the same, safely, as
// they are made here; qmllint warns of each such access, and that warning is off in those
// components only.
Item {
    id: page

    required property ScanViewModel viewModel
    readonly property alias browser: rulesBrowser

    function riskColor(risk) {
        switch (risk) {
        case "safe": return Theme.green
        case "caution": return Theme.orange
        default: return Theme.red
        }
    }

    objectName: "RulesView"
    Component.onCompleted: rulesBrowser.reload()

    RulesBrowser {
        id: rulesBrowser
        viewModel: page.viewModel
        searchText: searchField.text
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "rulesHeader"
            Layout.fillWidth: true
            Layout.margins: Theme.defaultPadding
            Layout.bottomMargin: Theme.spacing
            spacing: Theme.spacing

            Label {
                text: "Rules"
                font.family: Theme.title2.family
                font.pixelSize: Theme.title2.pixelSize
                font.weight: Font.Bold
            }
            Item { Layout.fillWidth: true }
            ToggleSwitch {
                id: onlyPresentSwitch
                objectName: "onlyPresentSwitch"
                text: "Only show what's on this computer"
                checked: rulesBrowser.onlyPresent
                hoverEnabled: true
                ToolTip.visible: hovered
                ToolTip.delay: 600
                ToolTip.text: "Path rules are checked instantly; name-based rules use the last completed scan."
                onToggled: {
                    rulesBrowser.onlyPresent = checked
                    checked = Qt.binding(() => rulesBrowser.onlyPresent)
                }
            }
            Button {
                objectName: "resetButton"
                text: "Reset to Built-in"
                icon.source: Icons.source("arrow.counterclockwise")
                icon.color: palette.buttonText
                onClicked: rulesBrowser.resetToBuiltIn()
            }
        }

        Label {
            objectName: "rulesError"
            visible: rulesBrowser.errorMessage.length > 0
            Layout.fillWidth: true
            Layout.leftMargin: Theme.defaultPadding
            Layout.rightMargin: Theme.defaultPadding
            Layout.bottomMargin: Theme.spacing
            text: rulesBrowser.errorMessage
            color: Theme.red
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
        }

        TextField {
            id: searchField
            objectName: "searchField"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.defaultPadding
            Layout.rightMargin: Theme.defaultPadding
            // The gap below is the first group's own (every group header has one above it).
            placeholderText: "Search rules or paths"
            leftPadding: 28
            selectByMouse: true
            Accessible.role: Accessible.EditableText
            Accessible.name: "Search rules or paths"
            Keys.onEscapePressed: searchField.clear()
            Icon {
                anchors.left: parent.left
                anchors.leftMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                name: "magnifyingglass"
                size: 14
                color: Theme.secondaryText
            }
        }

        ListView {
            id: list
            objectName: "rulesList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            model: rulesBrowser
            spacing: 0
            bottomMargin: Theme.defaultPadding
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {}

            delegate: Item {
                id: entry

                required property int index
                required property string kind
                required property string category
                required property string title
                required property int shownCount
                required property int enabledCount
                required property bool isOpen
                required property int ruleIndex
                required property string ruleID
                required property string description
                required property string matchSummary
                required property string riskLevel
                required property bool ruleEnabled
                required property string presenceText
                required property bool presenceProminent

                objectName: kind === "category" ? "categoryRow-" + category : "ruleRow-" + ruleID
                width: ListView.view.width
                implicitHeight: loader.implicitHeight

                Loader {
                    id: loader
                    x: Theme.defaultPadding
                    width: entry.width - 2 * Theme.defaultPadding
                    sourceComponent: entry.kind === "category" ? categoryRow : ruleRow
                }

                // Unbound (see the top of the file): qmllint's warning is off for the rows.
                // qmllint disable unqualified
                Component {
                    id: categoryRow
                    // A row's height never depends on its index: the list's delegate model
                    // renumbers rows while it applies a row change, and a height change then makes
                    // the list lay out from a half-updated model, leaving removed rows on screen.
                    Item {
                        implicitHeight: header.implicitHeight + Theme.spacing

                        Rectangle {
                            id: header
                            y: parent.height - height
                            width: parent.width
                            implicitHeight: 40
                            radius: Theme.tileRadius
                            color: Theme.cardBackground
                            border.width: Theme.hairline
                            border.color: Theme.primaryAt(0.08)

                            RowLayout {
                                anchors.fill: parent
                                anchors.leftMargin: 6
                                anchors.rightMargin: 14
                                spacing: 4

                                AbstractButton {
                                    id: disclosure
                                    objectName: "disclosure"
                                    Layout.preferredWidth: 24
                                    Layout.fillHeight: true
                                    focusPolicy: Qt.TabFocus
                                    Accessible.role: Accessible.Button
                                    Accessible.name: (entry.isOpen ? "Collapse " : "Expand ") + entry.title
                                    onClicked: rulesBrowser.setExpanded(entry.category, !entry.isOpen)
                                    background: Item {
                                        FocusRing {
                                            visible: disclosure.visualFocus
                                            spread: -1
                                        }
                                    }
                                    contentItem: Item {
                                        Icon {
                                            anchors.centerIn: parent
                                            name: "chevron.right"
                                            size: 14
                                            color: Theme.secondaryText
                                            rotation: entry.isOpen ? 90 : 0
                                            Behavior on rotation { NumberAnimation { duration: 150; easing.type: Easing.OutQuad } }
                                        }
                                    }
                                }
                                CheckToggle {
                                    id: categoryToggle
                                    objectName: "categoryToggle"
                                    text: entry.title
                                    font.weight: Font.DemiBold
                                    // A plain label: the title's "&" is text, not a mnemonic.
                                    contentItem: Label {
                                        leftPadding: categoryToggle.indicator.width + categoryToggle.spacing
                                        verticalAlignment: Text.AlignVCenter
                                        text: categoryToggle.text
                                        font: categoryToggle.font
                                        textFormat: Text.PlainText
                                    }
                                    checked: entry.shownCount > 0 && entry.enabledCount === entry.shownCount
                                    onToggled: {
                                        rulesBrowser.setCategoryEnabled(entry.category, checked)
                                        checked = Qt.binding(() => entry.shownCount > 0
                                                                   && entry.enabledCount === entry.shownCount)
                                    }
                                }
                                Item { Layout.fillWidth: true }
                                Label {
                                    objectName: "categoryCount"
                                    text: entry.enabledCount + "/" + entry.shownCount + " on"
                                    color: Theme.secondaryText
                                }
                            }
                            // A click on the empty part of the header opens or closes the group.
                            TapHandler {
                                onTapped: rulesBrowser.setExpanded(entry.category, !entry.isOpen)
                            }
                        }
                    }
                }

                Component {
                    id: ruleRow
                    Item {
                        implicitHeight: ruleLayout.implicitHeight + 12

                        RowLayout {
                            id: ruleLayout
                            anchors.left: parent.left
                            anchors.right: parent.right
                            anchors.leftMargin: 16 + 14
                            anchors.rightMargin: 14
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: Theme.spacing

                            Rectangle {
                                id: riskDot
                                objectName: "riskDot"
                                Layout.alignment: Qt.AlignVCenter
                                implicitWidth: 8
                                implicitHeight: 8
                                radius: 4
                                color: page.riskColor(entry.riskLevel)
                                readonly property string helpText: "Risk: " + entry.riskLevel
                                HoverHandler { id: dotHover }
                                ToolTip.visible: dotHover.hovered
                                ToolTip.delay: 400
                                ToolTip.text: helpText
                            }
                            CheckToggle {
                                id: ruleToggle
                                objectName: "ruleToggle"
                                Layout.fillWidth: true
                                text: entry.description
                                checked: entry.ruleEnabled
                                Accessible.name: entry.description
                                Accessible.description: entry.matchSummary
                                onToggled: {
                                    rulesBrowser.setRuleEnabled(entry.ruleIndex, checked)
                                    checked = Qt.binding(() => entry.ruleEnabled)
                                }
                                contentItem: ColumnLayout {
                                    spacing: 2
                                    Label {
                                        Layout.fillWidth: true
                                        Layout.leftMargin: ruleToggle.indicator.width + ruleToggle.spacing
                                        text: entry.description
                                        wrapMode: Text.Wrap
                                        textFormat: Text.PlainText
                                    }
                                    Label {
                                        Layout.fillWidth: true
                                        Layout.leftMargin: ruleToggle.indicator.width + ruleToggle.spacing
                                        text: entry.matchSummary
                                        font: Theme.caption
                                        color: Theme.secondaryText
                                        elide: Text.ElideMiddle
                                        textFormat: Text.PlainText
                                    }
                                }
                            }
                            Label {
                                objectName: "presenceLabel"
                                Layout.alignment: Qt.AlignVCenter
                                text: entry.presenceText
                                font: Theme.caption
                                color: entry.presenceProminent ? Theme.text : Theme.tertiaryText
                            }
                        }
                        Rectangle {
                            anchors.bottom: parent.bottom
                            anchors.left: ruleLayout.left
                            anchors.right: parent.right
                            height: Theme.hairline
                            color: Theme.primaryAt(0.06)
                        }
                    }
                }
                // qmllint enable unqualified
            }
        }
    }
}
