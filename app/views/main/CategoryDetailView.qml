pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model

// The page of one category: the way back, the category's identity and total; its rule groups,
// largest first and re-sorting live while a scan runs, or an empty state; and the footer with the
// selection buttons, a summary of the selection and the remove buttons. It keeps no state of its
// own; back() closes it, also when a removal has been started from it.
Item {
    id: page

    required property ScanViewModel viewModel
    // A Category case.
    required property int category
    signal back()

    readonly property var summary: viewModel.categories[category]
    readonly property RuleGroupModel groups: viewModel.ruleGroupModel(category)
    readonly property bool hasGroups: groups.count > 0
    readonly property color tint: Theme.categoryColor(category)

    // "Select items to clean", or the number selected in all categories with their bytes, naming
    // how many of them lie in other categories.
    readonly property string selectionSummary: {
        const n = viewModel.selectedCount
        if (n === 0)
            return "Select items to clean"
        const size = Format.bytes(viewModel.selection.bytes)
        const other = n - (summary ? summary.selectedCount : 0)
        if (other < 1)
            return n + " selected \u2014 " + size
        return n + " selected (" + other + " in other categories) \u2014 " + size
    }

    // The height of one finding row: the row as drawn, its padding of 6 above and below, and the
    // divider under it.
    readonly property real rowHeight: Math.ceil(rowProbe.implicitHeight) + 12 + 1

    // The remove buttons of the footer, and the card of the group at a position of the list.
    readonly property alias removeButtons: removeButtons
    function groupCard(index) {
        return groupRepeater.itemAt(index)
    }

    objectName: "CategoryDetailView"

    // The running applications decide the badges and the safe selection: current as the page opens.
    Component.onCompleted: viewModel.refreshRunningApps()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            objectName: "categoryHeader"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 14
            spacing: 10

            SymbolButton {
                objectName: "backButton"
                label: "Overview"
                symbol: "chevron.left"
                onClicked: page.back()
            }
            Rectangle {
                Layout.preferredWidth: 40
                Layout.preferredHeight: 40
                radius: Theme.tileRadius
                color: Theme.withOpacity(page.tint, 0.15)
                Icon {
                    anchors.centerIn: parent
                    name: Theme.categorySymbol(page.category)
                    size: 20
                    color: page.tint
                }
            }
            ColumnLayout {
                spacing: 2
                Label {
                    objectName: "categoryTitle"
                    text: Theme.categoryTitle(page.category)
                    textFormat: Text.PlainText
                    font: Theme.textStyle(1.15, Font.DemiBold)
                    color: Theme.text
                }
                Label {
                    objectName: "categorySubtitle"
                    text: Theme.categorySubtitle(page.category)
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                }
            }
            Item { Layout.fillWidth: true }
            RowLayout {
                objectName: "stillScanning"
                visible: page.viewModel.isScanning
                spacing: 6
                BusyIndicator {
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    padding: 0
                    running: visible
                }
                Label {
                    text: "Still scanning\u2026"
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                }
            }
            CountingBytesLabel {
                objectName: "categoryTotal"
                bytes: page.summary ? page.summary.totalBytes : 0
                font: Theme.systemFont(26, Font.DemiBold)
                color: Theme.text
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            ContentUnavailableView {
                objectName: "categoryAllClear"
                anchors.centerIn: parent
                visible: !page.hasGroups
                title: "All clear here"
                symbol: "checkmark.circle"
                description: "Nothing left in this category."
            }

            Flickable {
                id: groupList
                objectName: "groupList"
                anchors.fill: parent
                visible: page.hasGroups
                clip: true
                contentWidth: width
                contentHeight: groupColumn.height + 20
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    policy: groupList.contentHeight > groupList.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }

                Column {
                    id: groupColumn
                    x: 20
                    width: groupList.width - 40
                    spacing: 10

                    Repeater {
                        id: groupRepeater
                        objectName: "groupRepeater"
                        model: page.groups
                        delegate: RuleGroupDisclosure {
                            width: groupColumn.width
                            viewModel: page.viewModel
                            category: page.category
                            viewport: groupList
                            rowHeight: page.rowHeight
                        }
                    }
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 1
            color: Theme.primaryAt(0.1)
        }

        // The selection buttons and the summary at the leading edge, the remove buttons at the
        // trailing edge, or under them where the page is too narrow for both.
        WrappingBar {
            objectName: "categoryFooter"
            Layout.fillWidth: true
            Layout.leftMargin: 20
            Layout.rightMargin: 20
            Layout.topMargin: 14
            Layout.bottomMargin: 14

            SymbolButton {
                objectName: "selectAllButton"
                readonly property bool allSelected: page.summary ? page.summary.isAllSelected : false
                visible: page.hasGroups
                label: allSelected ? "Deselect All" : "Select All"
                symbol: allSelected ? "minus.circle" : "checkmark.circle"
                onClicked: page.viewModel.toggleSelectAll(page.category)
            }
            SymbolButton {
                objectName: "selectSafeButton"
                visible: page.hasGroups && page.summary && page.summary.safeCount > 0
                label: "Select Safe"
                symbol: "checkmark.shield"
                outline: Theme.green
                toolTipText: "Select only items that are recreated automatically."
                onClicked: page.viewModel.selectSafe(page.category)
            }
            Label {
                objectName: "selectionSummary"
                Layout.fillWidth: true
                text: page.selectionSummary
                textFormat: Text.PlainText
                color: Theme.secondaryText
                // Shortened in its middle, so that the size at its end stays readable.
                elide: Text.ElideMiddle
                maximumLineCount: 1
            }

            trailing: RemoveButtons {
                id: removeButtons
                objectName: "removeButtons"
                viewModel: page.viewModel
                onDone: page.back()
            }
        }
    }

    // Measures the height every finding row has; never shown.
    FindingRow {
        id: rowProbe
        visible: false
        width: 400
        findingID: ""
        name: "Name"
        parentPath: "/folder"
        reason: "Reason"
        size: 0
        isSelected: false
    }
}
