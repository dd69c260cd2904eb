import QtQuick

// A share as a thin bar: a full-width capsule in the primary colour at 0.08 opacity, and over it,
// from the leading edge, a capsule in `color` max(4, width × share) wide: never narrower than
// 4, also at a share of 0.
Item {
    id: bar

    property real share: 0
    property color color: Theme.accent
    readonly property real fillWidth: Math.max(4, width * share)

    implicitHeight: 4

    Rectangle {
        anchors.fill: parent
        radius: height / 2
        color: Theme.primaryAt(0.08)
    }
    Rectangle {
        objectName: "shareFill"
        width: bar.fillWidth
        height: parent.height
        radius: height / 2
        color: bar.color
    }
}
