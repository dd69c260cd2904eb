pragma ComponentBehavior: Bound
import QtQuick

// A line of text with a number in it (a size, a share) whose digits stand in cells of one width,
// as tabular figures do: the number keeps its width while its digits change, and numbers of the
// same form line up from one row or card to the next. Qt 6.4 cannot ask a font for its tabular
// figures, so where the font's own digits differ in width (Cantarell, the GNOME interface font,
// for one) each digit is set centred in a cell as wide as the widest digit. A font whose digits
// share one width already (DejaVu Sans, Noto Sans) draws the text in one piece.
Item {
    id: label

    property string text
    property font font: Theme.body
    property color color: Theme.text

    // Both follow the font: reading it makes them bindings on it (the measuring calls alone would
    // not).
    readonly property real digitWidth: {
        metrics.font
        let widest = 0
        for (let digit = 0; digit <= 9; ++digit)
            widest = Math.max(widest, metrics.advanceWidth(String(digit)))
        return widest
    }
    readonly property bool digitsAlike: {
        metrics.font
        const first = metrics.advanceWidth("0")
        for (let digit = 1; digit <= 9; ++digit) {
            if (metrics.advanceWidth(String(digit)) !== first)
                return false
        }
        return true
    }
    // The text in pieces: each digit alone, the runs between digits whole.
    readonly property var pieces: digitsAlike ? [text] : text.split(/([0-9])/).filter(piece => piece.length > 0)

    implicitWidth: row.implicitWidth
    implicitHeight: metrics.height
    baselineOffset: metrics.ascent
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    FontMetrics {
        id: metrics
        font: label.font
    }

    Row {
        id: row
        // By count, so that a changing number (a scan under way, the total counting up) keeps
        // its pieces and only their texts change.
        Repeater {
            model: label.pieces.length
            delegate: Text {
                required property int index
                readonly property string piece: label.pieces[index] || ""
                readonly property bool isDigit: !label.digitsAlike && piece.length === 1 && piece >= "0" && piece <= "9"

                width: isDigit ? label.digitWidth : implicitWidth
                horizontalAlignment: Text.AlignHCenter
                text: piece
                textFormat: Text.PlainText
                font: label.font
                color: label.color
            }
        }
    }
}
