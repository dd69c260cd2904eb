import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmore.Views

// An item of the menu bar's menus with the keyboard shortcut that runs the same command shown at
// its trailing edge, as desktop menus show it. The menu item only shows the shortcut: the
// Shortcut object that owns it does the work, also while the menu is closed. The text is shown as
// it is (no "&" mnemonics).
MenuItem {
    id: item

    // The shortcut in the desktop's own words ("F1", "Ctrl+Q"); empty for none.
    property string shortcutText

    readonly property color foreground: item.highlighted || item.down ? item.palette.highlightedText
                                                                       : item.palette.text

    contentItem: RowLayout {
        spacing: 24

        Label {
            objectName: "commandText"
            Layout.fillWidth: true
            text: item.text
            textFormat: Text.PlainText
            font: item.font
            color: item.foreground
        }
        Label {
            objectName: "shortcutText"
            visible: item.shortcutText.length > 0
            text: item.shortcutText
            textFormat: Text.PlainText
            font: item.font
            color: item.highlighted || item.down ? item.foreground : Theme.secondaryText
        }
    }
}
