pragma Singleton
import QtQuick
import Quillmore.Shell
import Quillmore.Model

// The one place for the look of the application: text styles, colours, corner radii and spacings.
// Everything follows Appearance.dark, so every window changes at once when the appearance does.
QtObject {
    id: theme

    readonly property bool dark: Appearance.dark

    // --- Text styles ------------------------------------------------------------------------------
    // Sizes follow the desktop's interface font (the user's setting), scaled the way the desktop
    // platform's text styles relate to its body text.
    // The desktop's interface font (a test draws the pages in another).
    property string family: Application.font.family
    readonly property int bodySize: {
        const font = Application.font
        const size = font.pixelSize > 0 ? font.pixelSize : Math.round(font.pointSize * 4 / 3)
        return Math.max(12, size)
    }
    // No text is smaller than this at scale 1: the small styles (caption, caption2) stop here.
    readonly property int smallestTextSize: 11
    function textStyle(factor, weight) {
        return Qt.font({ family: theme.family, pixelSize: Math.max(theme.smallestTextSize, Math.round(theme.bodySize * factor)),
                         weight: weight })
    }
    readonly property font title: textStyle(1.7, Font.Normal)
    readonly property font title2: textStyle(1.3, Font.Normal)
    readonly property font title3: textStyle(1.15, Font.Normal)
    readonly property font headline: textStyle(1.0, Font.DemiBold)
    readonly property font body: textStyle(1.0, Font.Normal)
    readonly property font caption: textStyle(0.85, Font.Normal)
    readonly property font caption2: textStyle(0.78, Font.Normal)
    // The system font at a fixed size, given in points of a 13-point body text and scaled with the
    // desktop's interface font like the text styles (the overview's total is 30).
    function systemFont(size, weight) { return textStyle(size / 13, weight) }
    // Sizes and shares are drawn with tabular (monospaced) digits so that a changing number does
    // not jitter and numbers line up: NumberLabel sets them so in any of these styles.

    // --- Colours ----------------------------------------------------------------------------------
    // The window colour is also the dark appBackground: in the dark appearance the detail column is
    // drawn in exactly the window's own background.
    readonly property color window: dark ? "#323232" : "#ececec"
    readonly property color appBackground: dark ? window : Qt.rgba(0.937, 0.933, 0.918, 1)
    readonly property color cardBackground: dark ? Qt.rgba(0.165, 0.165, 0.17, 1) : Qt.rgba(0.973, 0.969, 0.957, 1)
    readonly property color sidebarBackground: dark ? "#2a2a2b" : "#e6e4e0"
    readonly property color controlBackground: dark ? "#1e1e1e" : "#ffffff"
    readonly property color buttonBackground: dark ? "#444446" : "#fbfbfb"
    readonly property color toolTipBackground: dark ? "#3a3a3c" : "#fffff4"
    readonly property color shadow: dark ? "#000000" : "#8a8a8a"

    // The primary colour: plain text, and the base of the faint fills and hairlines drawn at an
    // opacity (primary at 0.08 for card borders and share-bar tracks).
    readonly property color primary: dark ? "#ffffff" : "#000000"
    function primaryAt(opacity) { return Qt.rgba(primary.r, primary.g, primary.b, opacity) }
    // Every text colour keeps a contrast of at least 4.5:1 on each background it is drawn on, in
    // both appearances (tst_legibility measures it); the tertiary style is a step lighter than the
    // secondary one and no less legible. Disabled controls draw their texts in disabledText, well
    // below that, so that they read as out of use.
    readonly property color text: dark ? Qt.rgba(1, 1, 1, 0.88) : Qt.rgba(0, 0, 0, 0.86)
    readonly property color secondaryText: dark ? Qt.rgba(1, 1, 1, 0.62) : Qt.rgba(0, 0, 0, 0.62)
    readonly property color tertiaryText: dark ? Qt.rgba(1, 1, 1, 0.56) : Qt.rgba(0, 0, 0, 0.57)
    readonly property color disabledText: dark ? Qt.rgba(1, 1, 1, 0.25) : Qt.rgba(0, 0, 0, 0.3)

    // The accent fills selected rows, default buttons, checked boxes and switches under white
    // text or symbols; accentText draws links and symbols on the page's own backgrounds.
    readonly property color accent: dark ? "#1a6fe0" : "#0062cc"
    readonly property color accentText: dark ? "#4da3ff" : "#0062cc"
    // The keyboard focus ring around a control.
    readonly property color focusRing: withOpacity(accent, 0.75)
    // Green, orange and red also colour texts (badge titles, warnings, error messages, destructive
    // buttons), on their own tints and on buttons: darker shades in the light appearance, lighter
    // ones in the dark.
    readonly property color green: dark ? "#30d158" : "#176c2f"
    readonly property color orange: dark ? "#ff9f0a" : "#8f5300"
    readonly property color red: dark ? "#ff9a93" : "#b3261e"
    readonly property color purple: dark ? "#bf5af2" : "#a550d6"
    readonly property color teal: dark ? "#40c8e0" : "#2aa5ba"
    readonly property color gray: dark ? "#98989d" : "#8e8e93"
    // The models' category colour, a bright orange: it fills shapes only.
    readonly property color amber: dark ? "#ff9f0a" : "#f08c00"
    function withOpacity(base, opacity) { return Qt.rgba(base.r, base.g, base.b, opacity) }

    // --- Categories -------------------------------------------------------------------------------
    // The categories' presentation table (key, title, subtitle, symbol) comes from the model's
    // one table, in category order (the Category cases); the colours are the theme's. A category
    // is given as its case (Category.ModelCache) or its string value ("modelCache").
    readonly property var categoryTable: CategoryPresentation.table
    function categoryIndex(category) {
        if (typeof category === "number")
            return category >= 0 && category < categoryTable.length ? category : -1
        return categoryTable.findIndex(entry => entry.key === category)
    }
    function categoryTitle(category) {
        const i = categoryIndex(category)
        return i >= 0 ? categoryTable[i].title : ""
    }
    function categorySubtitle(category) {
        const i = categoryIndex(category)
        return i >= 0 ? categoryTable[i].subtitle : ""
    }
    function categorySymbol(category) {
        const i = categoryIndex(category)
        return i >= 0 ? categoryTable[i].symbol : ""
    }
    function categoryColor(category) {
        switch (categoryIndex(category)) {
        case 0: return purple
        case 1: return teal
        case 2: return amber
        default: return gray
        }
    }

    // --- Shapes and spacing -----------------------------------------------------------------------
    readonly property int cardRadius: 12
    readonly property int tileRadius: 10
    readonly property int bannerRadius: 10
    readonly property int rowRadius: 6
    readonly property int swatchRadius: 2
    readonly property int controlRadius: 6
    readonly property int hairline: 1
    readonly property int spacing: 8
    readonly property int pagePadding: 20
    readonly property int defaultPadding: 16

    // --- Texts in controls ------------------------------------------------------------------------
    // Buttons, menu items and delegates take "&" as a mnemonic marker; a text shown in one of them
    // goes through this so that "Models & Packages" shows its "&".
    function controlText(text) { return text.replace(/&/g, "&&") }
}
