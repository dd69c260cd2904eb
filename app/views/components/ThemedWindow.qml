import QtQuick
import QtQuick.Controls

// Every window of the application: Fusion draws each control from the window's palette, so setting
// all of its roles from the Theme gives the same light or dark look in every window.
ApplicationWindow {
    id: window

    color: Theme.window

    palette.window: Theme.window
    palette.windowText: Theme.text
    palette.base: Theme.controlBackground
    palette.alternateBase: Theme.dark ? "#262626" : "#f4f3f1"
    palette.text: Theme.text
    // Fusion draws its own buttons in a gradient lighter than this colour in the dark
    // appearance; this one brings them to the look of Theme.buttonBackground.
    palette.button: Theme.dark ? "#333335" : Theme.buttonBackground
    palette.buttonText: Theme.text
    palette.brightText: "#ffffff"
    palette.highlight: Theme.accent
    palette.highlightedText: "#ffffff"
    palette.light: Theme.dark ? "#5c5c5e" : "#ffffff"
    palette.midlight: Theme.dark ? "#4a4a4c" : "#e3e3e3"
    palette.mid: Theme.dark ? "#3a3a3c" : "#c8c8c8"
    palette.dark: Theme.dark ? "#1c1c1e" : "#a0a0a0"
    palette.shadow: Theme.shadow
    palette.placeholderText: Theme.secondaryText
    palette.toolTipBase: Theme.toolTipBackground
    palette.toolTipText: Theme.text
    palette.link: Theme.accentText
    palette.linkVisited: Theme.accentText
    palette.disabled.windowText: Theme.disabledText
    palette.disabled.text: Theme.disabledText
    palette.disabled.buttonText: Theme.disabledText

    // The one tooltip that every control shares is a popup, and a popup that is up does not take
    // a new palette of its window: a tooltip shown while the appearance changes would stay in the
    // old colours. It gets its colours from the Theme itself.
    Item {
        Component.onCompleted: {
            const tip = ToolTip.toolTip
            tip.palette.toolTipBase = Qt.binding(() => Theme.toolTipBackground)
            tip.palette.toolTipText = Qt.binding(() => Theme.text)
            tip.palette.shadow = Qt.binding(() => Theme.shadow)
        }
    }
}
