pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmore.Shell
import Quillmore.Views

// How the reclaimable bytes split across the categories: one stacked bar, 16 high and clipped to
// a capsule, with a legend under it. Clicking a segment selects its category. It reads nothing from
// the view model: the parent hands it the segments.
Column {
    id: storageBar

    // One {category, size} per segment, in display order; size in bytes.
    property var segments: []
    signal select(int category)

    // The sum of the sizes, at least 1, so that an empty or all-zero list divides safely.
    readonly property real total: Math.max(1, segments.reduce((sum, segment) => sum + segment.size, 0))
    // A segment's width for a bar `barWidth` wide: never narrower than 3, also at a size of 0.
    function segmentWidth(size, barWidth) {
        return Math.max(3, size * barWidth / total - 2)
    }
    // Every segment's width. Segments held at their 3-point minimum can make the row longer than
    // the bar, and the clip would then hide the last ones entirely (still in the legend, but
    // neither visible nor clickable); the widest segment gives up the excess instead.
    function segmentWidths(barWidth) {
        const widths = segments.map(segment => segmentWidth(segment.size, barWidth))
        const used = widths.reduce((sum, width) => sum + width, 0) + 2 * Math.max(0, widths.length - 1)
        if (used > barWidth && widths.length > 0) {
            let widest = 0
            for (let i = 1; i < widths.length; ++i) {
                if (widths[i] > widths[widest])
                    widest = i
            }
            widths[widest] = Math.max(3, widths[widest] - (used - barWidth))
        }
        return widths
    }
    readonly property var widths: segmentWidths(track.width)

    spacing: 8

    Item {
        id: track
        objectName: "storageTrack"
        width: parent.width
        height: 16
        clip: true

        Row {
            spacing: 2
            // By position, so that new sizes (a scan under way) keep the segments and their
            // hover state; only a new number of segments builds them anew.
            Repeater {
                model: storageBar.segments.length
                delegate: Item {
                    id: segment
                    required property int index
                    // Guarded: a binding may run once more while the list shrinks.
                    readonly property var entry: storageBar.segments[index] || { category: 0, size: 0 }
                    readonly property int category: entry.category
                    readonly property string toolTipText: Theme.categoryTitle(category) + ": " + Format.bytes(entry.size)

                    objectName: "segment-" + Theme.categoryTable[category].key
                    width: storageBar.widths[index] || 3
                    height: track.height
                    // Each segment shows its own slice of one full-width capsule, so the bar as a
                    // whole is clipped to the capsule, also where narrow segments meet its ends.
                    clip: true

                    Rectangle {
                        x: -segment.x
                        width: track.width
                        height: track.height
                        radius: height / 2
                        color: Theme.categoryColor(segment.category)
                    }
                    HoverHandler {
                        id: hover
                    }
                    TapHandler {
                        onTapped: storageBar.select(segment.category)
                    }
                    ToolTip.visible: hover.hovered
                    ToolTip.delay: 300
                    ToolTip.text: toolTipText
                    Accessible.role: Accessible.Button
                    Accessible.name: toolTipText
                    Accessible.onPressAction: storageBar.select(segment.category)
                }
            }
        }
    }

    Row {
        objectName: "storageLegend"
        spacing: 16
        Repeater {
            model: storageBar.segments.length
            delegate: Row {
                id: legendItem
                required property int index
                readonly property int category: (storageBar.segments[index] || { category: 0 }).category
                spacing: 5
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 9
                    height: 9
                    radius: Theme.swatchRadius
                    color: Theme.categoryColor(legendItem.category)
                }
                Label {
                    text: Theme.categoryTitle(legendItem.category)
                    textFormat: Text.PlainText
                    font: Theme.caption
                    color: Theme.secondaryText
                }
            }
        }
    }
}
