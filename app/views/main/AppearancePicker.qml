pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Quillmore.Shell
import Quillmore.Views

// Automatic / Light / Dark as three icon segments. The choice lives in Appearance (stored under
// "appearance"); the segments show it and write it, nothing more. Tab reaches each segment and
// Space picks it. The picker's own help text, "Appearance", shows while the pointer rests on the
// picker outside its segments, which have their own.
Control {
    id: picker

    readonly property var modes: [
        { mode: "system", title: "Automatic", symbol: "circle.lefthalf.filled" },
        { mode: "light", title: "Light", symbol: "sun.max" },
        { mode: "dark", title: "Dark", symbol: "moon" }
    ]

    Accessible.role: Accessible.PageTabList
    Accessible.name: "Appearance"
    Accessible.description: "Appearance"
    padding: 2
    hoverEnabled: true
    // Segments that show their own help text, one at a time.
    property int hoveredSegments: 0
    ToolTip.visible: hovered && hoveredSegments === 0
    ToolTip.delay: 600
    ToolTip.text: "Appearance"

    background: Rectangle {
        radius: Theme.rowRadius + 1
        color: Theme.primaryAt(0.06)
        border.width: Theme.hairline
        border.color: Theme.primaryAt(0.1)
    }

    // One segment: a mode of the picker's modes.
    component Segment: AbstractButton {
        id: segment
        required property var modelData
        // Not checkable: the look follows the stored mode, never the click itself.
        readonly property bool selected: Appearance.mode === modelData.mode

        objectName: "appearance-" + modelData.mode
        implicitWidth: 32
        implicitHeight: 22
        hoverEnabled: true
        focusPolicy: Qt.TabFocus
        Accessible.role: Accessible.PageTab
        Accessible.name: modelData.title
        Accessible.checked: selected
        ToolTip.visible: hovered
        ToolTip.delay: 600
        ToolTip.text: modelData.title
        onClicked: Appearance.mode = modelData.mode

        background: Rectangle {
            radius: Theme.rowRadius - 1
            color: segment.selected ? (Theme.dark ? "#636366" : "#ffffff") : "transparent"
            border.width: segment.selected && !Theme.dark ? Theme.hairline : 0
            border.color: Theme.primaryAt(0.1)
            FocusRing {
                objectName: "focusRing"
                visible: segment.visualFocus
                spread: -1
            }
        }
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                name: segment.modelData.symbol
                size: 14
                color: segment.selected ? Theme.text : Theme.secondaryText
            }
        }
    }

    contentItem: Row {
        spacing: 0
        Repeater {
            model: picker.modes
            delegate: Segment {
                onHoveredChanged: picker.hoveredSegments += hovered ? 1 : -1
            }
        }
    }
}
