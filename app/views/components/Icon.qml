import QtQuick

// A symbol of the icon table (app/shell/icons.tsv), drawn in one colour.
Image {
    id: icon

    property string name
    property color color: Theme.text
    property int size: 16

    function colorHex(value) {
        const text = value.toString() // "#rrggbb", or "#aarrggbb" when not opaque
        return text.substring(1)
    }

    width: size
    height: size
    sourceSize.width: size
    sourceSize.height: size
    fillMode: Image.PreserveAspectFit
    smooth: true
    source: name.length > 0 ? "image://icon/" + name + "/" + colorHex(color) : ""
}
