import QtQuick

// The keyboard focus mark: a ring just outside the edge of its parent (a control's background),
// following the parent's corner radius. The control decides when it shows (its visualFocus).
Rectangle {
    anchors.fill: parent
    anchors.margins: -3
    radius: (parent && parent.radius !== undefined ? parent.radius : 0) + 3
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
}
