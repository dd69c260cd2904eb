import QtQuick
import QtQuick.Controls

// A text link: caption text in the link colour, underlined while the pointer is over it.
AbstractButton {
    id: link

    property color color: Theme.accentText

    hoverEnabled: true
    padding: 0
    font: Theme.caption
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Link
    Accessible.name: text

    contentItem: Label {
        text: link.text
        font.pixelSize: link.font.pixelSize
        font.family: link.font.family
        font.underline: link.hovered
        color: link.color
        textFormat: Text.PlainText
    }
    background: Item {
        FocusRing {
            visible: link.visualFocus
            spread: 2
        }
    }
    HoverHandler {
        cursorShape: Qt.PointingHandCursor
    }
}
