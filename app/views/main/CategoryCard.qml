import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model

// One category of the overview: icon tile, title, size, number of findings with the category's
// subtitle, share of all bytes as a percentage and a share bar, and a chevron. The whole card is
// the button: clicked() opens the category.
AbstractButton {
    id: card

    required property ScanViewModel viewModel
    // A Category case.
    required property int category

    // Recomputed from the view model's findings whenever they or the selection change.
    readonly property var summary: viewModel.categories[category]
    readonly property real categoryBytes: summary ? summary.totalBytes : 0
    readonly property real share: summary ? summary.share : 0
    readonly property int count: summary ? summary.count : 0
    readonly property color tint: Theme.categoryColor(category)
    readonly property bool isHovering: hovered

    readonly property string countText: count + " items \u00b7 " + Theme.categorySubtitle(category)
    readonly property string percentText: Format.percent(share)

    objectName: "categoryCard-" + Theme.categoryTable[category].key
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    padding: 14
    Accessible.role: Accessible.Button
    Accessible.name: Theme.categoryTitle(category) + ", " + Format.bytes(categoryBytes)
    Accessible.description: countText

    contentItem: RowLayout {
        spacing: 14

        Rectangle {
            Layout.preferredWidth: 44
            Layout.preferredHeight: 44
            radius: Theme.tileRadius
            color: Theme.withOpacity(card.tint, 0.15)
            Icon {
                anchors.centerIn: parent
                name: Theme.categorySymbol(card.category)
                size: 22
                color: card.tint
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 6

            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "cardTitle"
                    Layout.alignment: Qt.AlignBaseline
                    text: Theme.categoryTitle(card.category)
                    textFormat: Text.PlainText
                    font: Theme.headline
                    color: Theme.text
                }
                Item { Layout.fillWidth: true }
                NumberLabel {
                    objectName: "cardSize"
                    Layout.alignment: Qt.AlignBaseline
                    text: Format.bytes(card.categoryBytes)
                    font: Theme.textStyle(1.15, Font.DemiBold)
                    color: Theme.text
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Label {
                    objectName: "cardCount"
                    Layout.fillWidth: true
                    text: card.countText
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                    elide: Text.ElideRight
                }
                NumberLabel {
                    objectName: "cardPercent"
                    text: card.percentText
                    font: Theme.caption
                    color: Theme.secondaryText
                }
            }
            ShareBar {
                objectName: "cardShareBar"
                Layout.fillWidth: true
                share: card.share
                color: card.tint
            }
        }

        Icon {
            name: "chevron.right"
            size: 14
            color: Theme.tertiaryText
        }
    }

    background: CardFrame {
        hovering: card.isHovering
        accent: card.tint
        // The keyboard focus ring.
        FocusRing {
            visible: card.visualFocus
        }
    }
}
