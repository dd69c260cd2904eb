pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model

// One rule group of the category page as an expandable card: the group checkbox, the rule's
// description, size, number of findings, safety badge and share of the category; expanded, one
// FindingRow per finding.
//
// The rows are built lazily, also inside a long page: a group of 5,000 findings is one tall card,
// but only the rows that lie in the page's visible area exist. The row list is a window that
// slides over the card's row area, as tall as the visible part of it, scrolled to the same place,
// so that every row stands where it would stand in the full list. All rows have the same height
// (one line each for name, folder and reason), which the page measures once.
Item {
    id: disclosure

    required property ScanViewModel viewModel
    // The page's Category case.
    required property int category
    // The group, as RuleGroupModel's roles give it.
    required property string ruleID
    required property string description
    required property real count
    required property real totalBytes
    required property real share
    required property int badge
    required property bool isGroupSelected

    // The scrolling area the card lies in; rows outside its visible part are not built.
    property Flickable viewport: null
    // The height of one finding row with its padding and its divider.
    property real rowHeight: 56
    property bool isExpanded: false
    readonly property bool isHovering: hover.hovered

    readonly property color tint: Theme.categoryColor(category)
    readonly property string countText: count === 1 ? "1 item" : count + " items"
    readonly property string percentText: Format.percent(share)

    // 0 collapsed, 1 expanded; the rows, the divider and the chevron follow it together.
    property real expansion: isExpanded ? 1 : 0
    Behavior on expansion {
        NumberAnimation {
            duration: 150
            easing.type: Easing.OutQuad
        }
    }

    function toggleExpanded() {
        isExpanded = !isExpanded
    }

    readonly property real rowsHeight: count * rowHeight
    // Divider, then the rows with 4 above and below.
    readonly property real bodyHeight: 1 + 4 + rowsHeight + 4

    objectName: "group-" + ruleID
    implicitHeight: header.height + bodyHeight * expansion

    HoverHandler {
        id: hover
    }

    CardFrame {
        anchors.fill: parent
        hovering: disclosure.isHovering
        accent: disclosure.tint
    }

    AbstractButton {
        id: header
        objectName: "groupHeader"
        width: parent.width
        padding: 14
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.Button
        Accessible.name: disclosure.description
        Accessible.description: disclosure.countText + ", " + Format.bytes(disclosure.totalBytes)
        onClicked: disclosure.toggleExpanded()

        background: Rectangle {
            visible: header.visualFocus
            radius: Theme.cardRadius
            color: "transparent"
            border.width: 2
            border.color: Theme.focusRing
        }

        contentItem: RowLayout {
            spacing: 12

            CheckToggle {
                objectName: "groupCheck"
                padding: 0
                checked: disclosure.isGroupSelected
                // A partly selected group shows unticked, and a click always asks the view model
                // to toggle the group, whatever the box would have become.
                nextCheckState: function() { return checkState }
                Accessible.name: disclosure.description
                onClicked: disclosure.viewModel.toggleGroup(disclosure.ruleID)
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: 6

                RowLayout {
                    Layout.fillWidth: true
                    Label {
                        objectName: "groupDescription"
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignBaseline
                        text: disclosure.description
                        textFormat: Text.PlainText
                        font: Theme.headline
                        color: Theme.text
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    NumberLabel {
                        objectName: "groupSize"
                        Layout.alignment: Qt.AlignBaseline
                        text: Format.bytes(disclosure.totalBytes)
                        font: Theme.textStyle(1.15, Font.DemiBold)
                        color: Theme.text
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    Label {
                        objectName: "groupCount"
                        text: disclosure.countText
                        textFormat: Text.PlainText
                        font: Theme.caption
                        color: Theme.secondaryText
                    }
                    SafetyBadgeView {
                        objectName: "groupBadge"
                        visible: disclosure.count >= 1
                        badge: disclosure.badge
                    }
                    Item { Layout.fillWidth: true }
                    NumberLabel {
                        objectName: "groupPercent"
                        text: disclosure.percentText
                        font: Theme.caption
                        color: Theme.secondaryText
                    }
                }
                ShareBar {
                    objectName: "groupShareBar"
                    Layout.fillWidth: true
                    share: disclosure.share
                    color: disclosure.tint
                }
            }

            Icon {
                objectName: "groupChevron"
                name: "chevron.right"
                size: 14
                color: Theme.tertiaryText
                rotation: 90 * disclosure.expansion
            }
        }
    }

    Item {
        id: body
        objectName: "groupBody"
        y: header.height
        width: parent.width
        height: disclosure.bodyHeight * disclosure.expansion
        visible: disclosure.expansion > 0
        clip: true

        Rectangle {
            width: parent.width
            height: 1
            color: Theme.primaryAt(0.1)
        }

        Item {
            id: rowsArea
            y: 1 + 4
            width: parent.width
            height: disclosure.rowsHeight

            // The visible part of the row area, in its own coordinates (the whole of it when the
            // card lies in no scrolling area).
            readonly property real visibleTop: {
                const view = disclosure.viewport
                if (!view)
                    return 0
                // Dependencies: the scroll position, the viewport, and the card's place in the page.
                view.contentY; view.height; disclosure.y; body.height; header.height
                return rowsArea.mapFromItem(view, 0, 0).y
            }
            readonly property real visibleBottom: disclosure.viewport ? visibleTop + disclosure.viewport.height : height
            readonly property real windowTop: Math.max(0, Math.min(height, visibleTop))
            readonly property real windowBottom: Math.max(windowTop, Math.min(height, visibleBottom))

            ListView {
                id: rows
                objectName: "findingRows"
                y: rowsArea.windowTop
                width: parent.width
                height: rowsArea.windowBottom - rowsArea.windowTop
                // Rows inserted or removed above the window shift the list's origin, not its rows' places.
                contentY: rowsArea.windowTop + originY
                interactive: false
                reuseItems: true
                cacheBuffer: Math.round(disclosure.rowHeight * 4)
                model: disclosure.expansion > 0 ? disclosure.viewModel.findingsModel(disclosure.ruleID) : null

                delegate: Item {
                    id: rowItem
                    required property int index
                    required property string findingID
                    required property string name
                    required property string parentPath
                    required property string reason
                    required property var size
                    required property bool isSelected

                    objectName: "findingRow-" + findingID
                    width: ListView.view.width
                    height: disclosure.rowHeight

                    FindingRow {
                        x: 14
                        y: 6
                        width: parent.width - 28
                        height: parent.height - 12 - 1
                        findingID: rowItem.findingID
                        name: rowItem.name
                        parentPath: rowItem.parentPath
                        reason: rowItem.reason
                        size: rowItem.size
                        isSelected: rowItem.isSelected
                        onToggled: disclosure.viewModel.toggleSelection(rowItem.findingID)
                    }
                    Rectangle {
                        objectName: "rowDivider"
                        x: 40
                        y: parent.height - 1
                        width: parent.width - 40
                        height: 1
                        color: Theme.primaryAt(0.08)
                        visible: rowItem.index < rowItem.ListView.view.count - 1
                    }
                }
            }
        }
    }
}
