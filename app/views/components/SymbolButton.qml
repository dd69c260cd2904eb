import QtQuick
import QtQuick.Controls
import Quillmore.Shell

// A push button with a symbol and a label, the form of every labelled button of the main window.
// The label goes through Theme.controlText() so that "&" shows as itself; accessibility tools get
// the label as it is.
//   destructive   red label and symbol (the role of buttons that delete)
//   outline       a 1.5-point border of this colour inside the button's edge (Select Safe)
//   large         the large control size (the start screen's Scan)
//   toolTipText   the help text shown while the pointer rests on the button
Button {
    id: button

    property string label
    property string symbol
    property bool destructive: false
    property color outline: "transparent"
    property bool large: false
    property string toolTipText

    // A disabled button, the default one included, is a faint grey outline with a faint label:
    // nothing of it looks like a button that can be pressed.
    readonly property color foreground: !enabled ? Theme.disabledText
                                                 : highlighted ? "#ffffff" : destructive ? Theme.red : Theme.text

    text: Theme.controlText(label)
    font: large ? Theme.textStyle(1.08, Font.Medium) : Theme.body
    icon.source: symbol.length > 0 ? Icons.source(symbol) : ""
    icon.color: foreground
    icon.width: large ? 16 : 14
    icon.height: large ? 16 : 14
    spacing: 6
    leftPadding: large ? 18 : 10
    rightPadding: large ? 18 : 10
    topPadding: large ? 8 : 4
    bottomPadding: large ? 8 : 4
    palette.buttonText: foreground
    palette.brightText: foreground
    palette.highlightedText: foreground
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus

    Accessible.name: label
    Accessible.description: toolTipText
    ToolTip.visible: hovered && toolTipText.length > 0
    ToolTip.delay: 600
    ToolTip.text: toolTipText

    // Drawn here rather than by the style: a highlighted (default) button is filled with the
    // accent colour in both appearances, the others with Theme.buttonBackground.
    background: Rectangle {
        implicitWidth: 60
        implicitHeight: button.large ? 34 : 26
        radius: Theme.controlRadius
        color: {
            if (!button.enabled)
                return "transparent"
            if (button.highlighted)
                return button.down ? Qt.darker(Theme.accent, 1.2) : Theme.accent
            if (button.down)
                return Qt.darker(Theme.buttonBackground, Theme.dark ? 0.8 : 1.12)
            if (button.hovered && button.enabled)
                return Qt.darker(Theme.buttonBackground, Theme.dark ? 0.9 : 1.04)
            return Theme.buttonBackground
        }
        border.width: button.highlighted && button.enabled ? 0 : Theme.hairline
        border.color: Theme.primaryAt(!button.enabled ? 0.1 : Theme.dark ? 0.14 : 0.2)

        Rectangle {
            objectName: "outline"
            anchors.fill: parent
            visible: button.outline.a > 0
            radius: parent.radius
            color: "transparent"
            border.width: 1.5
            border.color: button.outline
        }
        // The keyboard focus ring.
        FocusRing {
            visible: button.visualFocus
        }
    }
}
