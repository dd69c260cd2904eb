import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmore.Views
import Quillmore.Model

// The main window's content: the sidebar with the window's destinations, the detail column with the
// page of the selected one, and the onboarding sheet until onboarding has been completed. The view
// keeps no state of its own: the selection is the view model's sidebarSelection and the sheet
// follows its hasCompletedOnboarding.
// The file is not bound (pragma ComponentBehavior: Bound): its pages and its sheet are made by
// Loaders, which cannot make a bound component in Qt 6.4. Its components reach the file's ids all
// the same, safely, as they are made here; qmllint warns of each such access, and that warning is
// off in those components only.
Item {
    id: content

    required property ScanViewModel viewModel

    // The list rows, in order; Help has no list row (it is the footer row).
    readonly property var listItems: [SidebarItem.Scan, SidebarItem.Rules, SidebarItem.Settings]
    // The selected SidebarItem, or -1 for none.
    readonly property int selection: viewModel.sidebarSelection

    // The symbol of each destination.
    function symbol(item) {
        switch (item) {
        case SidebarItem.Scan: return "chart.pie"
        case SidebarItem.Rules: return "list.bullet.rectangle"
        case SidebarItem.Settings: return "gearshape"
        case SidebarItem.Help: return "questionmark.circle"
        }
        return ""
    }

    function select(item) {
        viewModel.sidebarSelection = item
    }

    // The keyboard's road through the sidebar: the list rows, then the Help row under them.
    // Up and Down choose the destination before or after the selected one; from Settings, Down
    // goes on to Help, whose row then takes the focus, and Up from Help comes back to the list.
    readonly property var keyboardOrder: [SidebarItem.Scan, SidebarItem.Rules, SidebarItem.Settings, SidebarItem.Help]
    function step(delta) {
        const at = keyboardOrder.indexOf(selection)
        const next = keyboardOrder[Math.max(0, Math.min(keyboardOrder.length - 1, (at < 0 ? 0 : at + delta)))]
        select(next)
        if (next === SidebarItem.Help)
            helpRow.forceActiveFocus(Qt.TabFocusReason)
        else
            list.forceActiveFocus(Qt.TabFocusReason)
    }

    // The onboarding sheet's presentation. Reading it tells whether the sheet is up; the sheet
    // closing writes false, which completes onboarding. Writing true does nothing, so the binding
    // never stores false.
    function setShowsOnboarding(shows) {
        if (!shows && !viewModel.hasCompletedOnboarding)
            viewModel.hasCompletedOnboarding = true
    }
    readonly property bool showsOnboarding: !viewModel.hasCompletedOnboarding
    // The page the detail column shows now.
    readonly property Item currentPage: page.item as Item

    SplitView {
        id: split
        anchors.fill: parent
        orientation: Qt.Horizontal

        handle: Rectangle {
            implicitWidth: 1
            color: Theme.primaryAt(0.12)
        }

        Rectangle {
            id: sidebar
            objectName: "sidebar"
            SplitView.minimumWidth: 210
            SplitView.preferredWidth: 230
            SplitView.maximumWidth: 320
            color: Theme.sidebarBackground

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                Label {
                    // The list's navigation title.
                    text: "Quillmore"
                    font: Theme.headline
                    color: Theme.secondaryText
                    Layout.leftMargin: 20
                    Layout.topMargin: 14
                    Layout.bottomMargin: 6
                }

                ListView {
                    id: list
                    objectName: "sidebarList"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    leftMargin: 10
                    rightMargin: 10
                    spacing: 2
                    clip: true
                    model: content.listItems
                    // Tab reaches the list; the arrows choose among its rows (see step()).
                    activeFocusOnTab: true
                    keyNavigationEnabled: false
                    currentIndex: content.listItems.indexOf(content.selection)
                    highlightFollowsCurrentItem: false
                    Accessible.role: Accessible.List
                    Accessible.name: "Sidebar"
                    Keys.onUpPressed: content.step(-1)
                    Keys.onDownPressed: content.step(1)
                    Keys.onPressed: event => {
                        if (event.key === Qt.Key_Home || event.key === Qt.Key_End) {
                            content.select(event.key === Qt.Key_Home ? SidebarItem.Scan : SidebarItem.Settings)
                            event.accepted = true
                        }
                    }
                    // Unbound (see the top of the file): qmllint's warning is off for the rows.
                    // qmllint disable unqualified
                    delegate: ItemDelegate {
                        id: row
                        required property int modelData
                        readonly property bool selected: content.selection === modelData

                        objectName: "sidebarRow-" + text
                        width: ListView.view.width - ListView.view.leftMargin - ListView.view.rightMargin
                        leftPadding: 10
                        rightPadding: 10
                        topPadding: 6
                        bottomPadding: 6
                        focusPolicy: Qt.NoFocus
                        hoverEnabled: true
                        // The item's string value, shown as it is.
                        text: content.viewModel.sidebarItemTitle(modelData)
                        Accessible.name: text
                        Accessible.selected: selected

                        contentItem: RowLayout {
                            spacing: 8
                            Icon {
                                Layout.preferredWidth: 18
                                name: content.symbol(row.modelData)
                                size: 16
                                color: row.selected ? "#ffffff" : Theme.accentText
                            }
                            Label {
                                Layout.fillWidth: true
                                text: row.text
                                textFormat: Text.PlainText
                                color: row.selected ? "#ffffff" : Theme.text
                                elide: Text.ElideRight
                            }
                        }
                        background: Rectangle {
                            radius: Theme.rowRadius
                            color: row.selected ? Theme.accent : (row.hovered ? Theme.primaryAt(0.05) : "transparent")
                            // The keyboard focus ring, on the selected row while the list has the
                            // focus (on the Help row when Help is selected: the arrows start there).
                            FocusRing {
                                objectName: "focusRing"
                                visible: row.selected && row.ListView.view.activeFocus
                            }
                        }
                        onClicked: content.select(modelData)
                    }
                    // qmllint enable unqualified
                }

                ColumnLayout {
                    id: footer
                    objectName: "sidebarFooter"
                    spacing: 2
                    Layout.fillWidth: true
                    Layout.leftMargin: 10
                    Layout.rightMargin: 10
                    Layout.bottomMargin: 10

                    SidebarFooterRow {
                        id: helpRow
                        objectName: "helpRow"
                        Layout.fillWidth: true
                        title: "Help"
                        symbol: content.symbol(SidebarItem.Help)
                        isSelected: content.selection === SidebarItem.Help
                        showsFocusMark: visualFocus || (isSelected && list.activeFocus)
                        onClicked: content.select(SidebarItem.Help)
                        Keys.onUpPressed: content.step(-1)
                    }
                }
            }
        }

        Rectangle {
            id: detail
            objectName: "detail"
            SplitView.fillWidth: true
            color: Theme.appBackground

            ColumnLayout {
                anchors.fill: parent
                spacing: 0

                ToolBar {
                    id: toolbar
                    Layout.fillWidth: true
                    background: Item {}
                    RowLayout {
                        anchors.fill: parent
                        anchors.rightMargin: 12
                        anchors.leftMargin: 12
                        Item { Layout.fillWidth: true }
                        AppearancePicker {
                            objectName: "appearancePicker"
                            Layout.topMargin: 8
                            Layout.bottomMargin: 4
                        }
                    }
                }

                // Settings that could not be saved: said once, above every page, in the settings
                // page's error style; the values stay in use until the application quits.
                Label {
                    objectName: "settingsWriteError"
                    visible: text.length > 0
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.pagePadding
                    Layout.rightMargin: Theme.pagePadding
                    Layout.bottomMargin: Theme.spacing
                    text: content.viewModel.settings.writeErrorText
                    font: Theme.caption
                    color: Theme.red
                    wrapMode: Text.Wrap
                    textFormat: Text.PlainText
                }

                Loader {
                    id: page
                    objectName: "page"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    // A new page each time its destination is chosen. The overview stands for both
                    // "Overview" and no selection: switching between the two keeps the same page.
                    sourceComponent: {
                        switch (content.selection) {
                        case SidebarItem.Rules: return rulesPage
                        case SidebarItem.Settings: return settingsPage
                        case SidebarItem.Help: return helpPage
                        default: return overviewPage
                        }
                    }
                }
            }
        }
    }

    // Unbound (see the top of the file): qmllint's warning is off for the pages.
    // qmllint disable unqualified
    Component {
        id: overviewPage
        OverviewView { viewModel: content.viewModel }
    }
    Component {
        id: rulesPage
        RulesView { viewModel: content.viewModel }
    }
    Component {
        id: settingsPage
        SettingsView { viewModel: content.viewModel }
    }
    Component {
        id: helpPage
        HelpView { viewModel: content.viewModel }
    }
    // qmllint enable unqualified

    Popup {
        id: onboardingSheet
        objectName: "onboardingSheet"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        // Neither Escape nor a click outside closes the sheet; only completing onboarding does.
        closePolicy: Popup.NoAutoClose
        visible: content.showsOnboarding
        padding: 0
        // The window behind the sheet is dimmed as behind the delete confirmation.
        Overlay.modal: Rectangle {
            color: Qt.rgba(0, 0, 0, Theme.dark ? 0.45 : 0.25)
        }
        onClosed: content.setShowsOnboarding(false)

        background: Rectangle {
            color: Theme.window
            radius: Theme.cardRadius
            border.width: Theme.hairline
            border.color: Theme.primaryAt(0.15)
        }
        contentItem: Loader {
            active: onboardingSheet.visible
            sourceComponent: OnboardingView { viewModel: content.viewModel } // qmllint disable unqualified
        }
    }
}
