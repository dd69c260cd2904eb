import QtQuick

// The look of the category cards and the rule groups: the card colour in a rounded rectangle of
// radius 12, with a 1-point border inside its edge, in the category colour at 0.6 opacity while the
// pointer is over the card, else in the primary colour at 0.08 opacity.
Rectangle {
    property bool hovering: false
    property color accent: Theme.accent

    radius: Theme.cardRadius
    color: Theme.cardBackground
    border.width: Theme.hairline
    border.color: hovering ? Theme.withOpacity(accent, 0.6) : Theme.primaryAt(0.08)
}
