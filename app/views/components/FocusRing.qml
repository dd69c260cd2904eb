import QtQuick

// The keyboard focus mark: a ring just outside the edge of its parent (a control's background),
// following the parent's corner radius. The control decides when it shows (its visualFocus).
Rectangle {
    // How far the ring lies outside the parent's edge; negative lays it inside, for controls that
    // touch their neighbours (the segments of a picker).
    property real spread: 3

    anchors.fill: parent
    anchors.margins: -spread
    radius: Math.max(0, ((parent as Rectangle)?.radius ?? 0) + spread)
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
}
