import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model

// The overview page: the scan screen. It shows exactly one of four contents: the page of an open
// category, a placeholder while a scan has found nothing yet, the start screen before the first
// scan, or the results (total, storage bar, cleaning row or trash banner, last error, category
// cards or an all-clear view, and the action bar). The one state of its own is the open category;
// everything else follows the view model live.
// The file is not bound (pragma ComponentBehavior: Bound): its contents are made by Loaders, which
// cannot make a bound component in Qt 6.4. Its components reach the file's ids all the same,
// safely, as they are made here; qmllint warns of each such access, and that warning is off in
// those components only.
Item {
    id: overview

    required property ScanViewModel viewModel
    // The open category (a Category case), or -1 for none.
    property int openCategory: -1

    // Which content shows: "category", "scanning", "start" or "results".
    readonly property string shownContent: {
        if (openCategory >= 0)
            return "category"
        if (viewModel.isScanning && viewModel.findingCount === 0)
            return "scanning"
        if (!viewModel.hasScanned && !viewModel.isScanning)
            return "start"
        return "results"
    }

    // "1 location" or "<n> locations", then the promise.
    readonly property string locationSummary: {
        const n = viewModel.scanRoots.length
        return (n === 1 ? "1 location" : n + " locations") + ". Nothing is deleted without your review."
    }

    // The categories with at least one finding, in category order.
    // Qt 6.4's qmllint knows no Array methods on a QVariantList, an array at run time.
    readonly property var visibleCategories: viewModel.categories.filter(summary => summary.count > 0) // qmllint disable type
                                                                  .map(summary => summary.category)

    // The open category's page, or null.
    readonly property CategoryDetailView categoryPage: shownContent === "category" ? contentLoader.item as CategoryDetailView : null

    function open(category) {
        openCategory = category
    }

    objectName: "OverviewView"

    Loader {
        id: contentLoader
        objectName: "overviewContent"
        anchors.fill: parent
        sourceComponent: {
            switch (overview.shownContent) {
            case "category": return categoryPage
            case "scanning": return scanningPlaceholder
            case "start": return startScreen
            default: return results
            }
        }
    }

    // Unbound (see the top of the file): qmllint's warning is off for the contents.
    // qmllint disable unqualified
    Component {
        id: categoryPage
        CategoryDetailView {
            viewModel: overview.viewModel
            category: overview.openCategory
            onBack: overview.openCategory = -1
        }
    }

    // --- Start screen ---------------------------------------------------------------------------
    Component {
        id: startScreen
        Item {
            objectName: "startScreen"
            ColumnLayout {
                anchors.centerIn: parent
                width: Math.min(implicitWidth, parent.width - 2 * Theme.defaultPadding)
                spacing: 10

                Icon {
                    Layout.alignment: Qt.AlignHCenter
                    name: "dot.radiowaves.left.and.right"
                    size: 36
                    color: Theme.secondaryText
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "See what AI tools left behind"
                    textFormat: Text.PlainText
                    font: Theme.textStyle(1.3, Font.DemiBold)
                    color: Theme.text
                }
                Label {
                    objectName: "locationSummary"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: overview.width - 2 * Theme.defaultPadding
                    text: overview.locationSummary
                    textFormat: Text.PlainText
                    color: Theme.secondaryText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
                SymbolButton {
                    id: scanButton
                    objectName: "scanButton"
                    Layout.alignment: Qt.AlignHCenter
                    Layout.topMargin: 8
                    label: "Scan"
                    symbol: "magnifyingglass"
                    large: true
                    highlighted: true
                    onClicked: overview.viewModel.startScan()
                }
                ErrorLabel {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: overview.width - 2 * Theme.defaultPadding
                    text: overview.viewModel.lastError
                }
            }
            // Return starts the scan, as a click on Scan does.
            Shortcut {
                sequences: ["Return", "Enter"]
                enabled: scanButton.visible && scanButton.enabled
                onActivated: scanButton.clicked()
            }
        }
    }

    // --- Scanning, nothing found yet ------------------------------------------------------------
    Component {
        id: scanningPlaceholder
        Item {
            objectName: "scanningPlaceholder"
            ColumnLayout {
                anchors.centerIn: parent
                spacing: 12

                BusyIndicator {
                    Layout.alignment: Qt.AlignHCenter
                    running: true
                }
                Label {
                    Layout.alignment: Qt.AlignHCenter
                    text: "Scanning\u2026"
                    textFormat: Text.PlainText
                    font: Theme.title3
                    color: Theme.text
                }
                CurrentPathLabel {
                    Layout.alignment: Qt.AlignHCenter
                    Layout.maximumWidth: Math.min(420, overview.width - 2 * Theme.defaultPadding)
                    path: overview.viewModel.currentPath
                }
                SymbolButton {
                    objectName: "stopButton"
                    Layout.alignment: Qt.AlignHCenter
                    label: "Stop"
                    symbol: "stop.fill"
                    onClicked: overview.viewModel.stopScan()
                }
            }
        }
    }

    // --- Results --------------------------------------------------------------------------------
    Component {
        id: results
        ColumnLayout {
            objectName: "results"
            spacing: 0

            Flickable {
                id: resultsScroll
                objectName: "resultsScroll"
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                contentWidth: width
                contentHeight: resultsContent.implicitHeight + 40
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {
                    policy: resultsScroll.contentHeight > resultsScroll.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                }

                ColumnLayout {
                    id: resultsContent
                    x: 20
                    y: 20
                    width: resultsScroll.width - 40
                    spacing: 16

                    // Header: the total, what it means, and Stop or Rescan.
                    RowLayout {
                        objectName: "resultsHeader"
                        Layout.fillWidth: true
                        spacing: 8

                        CountingBytesLabel {
                            objectName: "totalLabel"
                            Layout.alignment: Qt.AlignBaseline
                            bytes: overview.viewModel.totalBytes
                            font: Theme.systemFont(30, Font.DemiBold)
                            color: Theme.text
                        }
                        Label {
                            objectName: "totalCaption"
                            Layout.alignment: Qt.AlignBaseline
                            text: overview.viewModel.isScanning ? "found so far" : "can be reclaimed"
                            textFormat: Text.PlainText
                            color: Theme.secondaryText
                        }
                        Item { Layout.fillWidth: true }
                        BusyIndicator {
                            visible: overview.viewModel.isScanning
                            running: visible
                            Layout.preferredWidth: 16
                            Layout.preferredHeight: 16
                            padding: 0
                        }
                        CurrentPathLabel {
                            visible: overview.viewModel.isScanning
                            Layout.maximumWidth: 220
                            path: overview.viewModel.currentPath
                        }
                        SymbolButton {
                            objectName: "stopButton"
                            visible: overview.viewModel.isScanning
                            label: "Stop"
                            symbol: "stop.fill"
                            onClicked: overview.viewModel.stopScan()
                        }
                        SymbolButton {
                            objectName: "rescanButton"
                            visible: !overview.viewModel.isScanning
                            enabled: !overview.viewModel.isRemoving
                            label: "Rescan"
                            symbol: "arrow.clockwise"
                            onClicked: overview.viewModel.startScan()
                        }
                    }

                    StorageBar {
                        objectName: "storageBar"
                        Layout.fillWidth: true
                        visible: overview.viewModel.totalBytes >= 1
                        segments: overview.visibleCategories.map(category => ({
                            category: category,
                            size: overview.viewModel.categories[category].totalBytes
                        }))
                        onSelect: category => overview.open(category)
                    }

                    // The removal under way, else the outcome of the last one.
                    Pane {
                        objectName: "cleaningRow"
                        Layout.fillWidth: true
                        visible: overview.viewModel.isRemoving
                        padding: 12
                        background: Rectangle {
                            radius: Theme.bannerRadius
                            color: Theme.primaryAt(0.05)
                        }
                        contentItem: RowLayout {
                            spacing: 10
                            BusyIndicator {
                                Layout.preferredWidth: 16
                                Layout.preferredHeight: 16
                                padding: 0
                                running: overview.viewModel.isRemoving
                            }
                            Label {
                                Layout.fillWidth: true
                                text: "Cleaning up\u2026"
                                textFormat: Text.PlainText
                                font: Theme.textStyle(1.0, Font.Medium)
                                color: Theme.text
                            }
                        }
                    }
                    Loader {
                        objectName: "bannerLoader"
                        Layout.fillWidth: true
                        active: !overview.viewModel.isRemoving && overview.viewModel.lastTrash !== undefined
                        visible: active
                        sourceComponent: TrashBanner {
                            viewModel: overview.viewModel
                            outcome: overview.viewModel.lastTrash
                        }
                    }

                    ErrorLabel {
                        Layout.fillWidth: true
                        text: overview.viewModel.lastError
                    }

                    ColumnLayout {
                        objectName: "categoryCards"
                        Layout.fillWidth: true
                        visible: overview.visibleCategories.length > 0 || overview.viewModel.isScanning
                        spacing: 10
                        // One card per category, shown while the category has findings: the
                        // cards (and their hover state) stay while a scan changes the totals.
                        Repeater {
                            model: Theme.categoryTable.length
                            delegate: CategoryCard {
                                required property int index
                                Layout.fillWidth: true
                                visible: overview.visibleCategories.indexOf(index) >= 0
                                viewModel: overview.viewModel
                                category: index
                                onClicked: overview.open(index)
                            }
                        }
                    }
                    ContentUnavailableView {
                        objectName: "allClear"
                        // Centred in the page: the view is as wide as its longest line.
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 40
                        visible: !(overview.visibleCategories.length > 0 || overview.viewModel.isScanning)
                        title: "All clear"
                        symbol: "checkmark.circle"
                        description: "No leftovers matched your rules."
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                Layout.preferredHeight: 1
                visible: overview.viewModel.findingCount > 0
                color: Theme.primaryAt(0.1)
            }

            // Select All Safe, Deselect All and the selection at the leading edge, the remove
            // buttons at the trailing edge, or under them where the page is too narrow for both.
            WrappingBar {
                objectName: "actionBar"
                Layout.fillWidth: true
                Layout.margins: Theme.defaultPadding
                visible: overview.viewModel.findingCount > 0

                SymbolButton {
                    objectName: "selectAllSafeButton"
                    visible: overview.viewModel.safeCount > 0
                    label: "Select All Safe (" + Format.bytes(overview.viewModel.safeBytes) + ")"
                    symbol: "checkmark.shield"
                    outline: Theme.green
                    toolTipText: "Select every item that is recreated automatically when needed."
                    onClicked: overview.viewModel.selectSafe()
                }
                SymbolButton {
                    objectName: "deselectAllButton"
                    visible: overview.viewModel.selectedCount > 0
                    label: "Deselect All"
                    symbol: "minus.circle"
                    onClicked: overview.viewModel.clearSelection()
                }
                Label {
                    objectName: "selectionText"
                    Layout.fillWidth: true
                    visible: overview.viewModel.selectedCount > 0
                    text: overview.viewModel.selectedCount + " selected \u2014 " + Format.bytes(overview.viewModel.selection.bytes)
                    textFormat: Text.PlainText
                    color: Theme.secondaryText
                    // Shortened in its middle, so that the size at its end stays readable.
                    elide: Text.ElideMiddle
                    maximumLineCount: 1
                }

                trailing: RemoveButtons {
                    objectName: "removeButtons"
                    viewModel: overview.viewModel
                    // The overview keeps its content after a removal has been started.
                    onDone: {}
                }
            }
        }
    }
    // qmllint enable unqualified

    component ErrorLabel: RowLayout {
        property string text
        objectName: "errorLabel"
        visible: text.length > 0
        spacing: 6
        Icon {
            Layout.alignment: Qt.AlignTop
            name: "exclamationmark.triangle"
            size: 16
            color: Theme.red
        }
        Label {
            objectName: "errorText"
            Layout.fillWidth: true
            text: parent.text
            textFormat: Text.PlainText
            color: Theme.red
            wrapMode: Text.Wrap
        }
    }

    // The folder a scan is in: a single blank until the first report, so that the line keeps its
    // height; one line, shortened in its middle.
    component CurrentPathLabel: Label {
        property string path
        objectName: "currentPathLabel"
        text: path.length > 0 ? path : " "
        textFormat: Text.PlainText
        font: Theme.caption
        color: Theme.secondaryText
        elide: Text.ElideMiddle
        maximumLineCount: 1
    }
}
