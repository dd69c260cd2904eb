import QtQuick
import QtQuick.Layouts

// One row of a FormSection: its content (the row's children) with the form's padding, and a
// hairline above it unless it is the first row of its section.
Item {
    id: row

    property bool separator: true
    property int horizontalPadding: 14
    property int verticalPadding: 10
    default property alias content: slot.data

    Layout.fillWidth: true
    implicitWidth: slot.implicitWidth + 2 * horizontalPadding
    implicitHeight: slot.implicitHeight + 2 * verticalPadding

    Rectangle {
        visible: row.separator
        x: row.horizontalPadding
        width: parent.width - row.horizontalPadding
        height: Theme.hairline
        color: Theme.primaryAt(0.08)
    }

    Item {
        id: slot
        x: row.horizontalPadding
        y: row.verticalPadding
        width: row.width - 2 * row.horizontalPadding
        height: row.height - 2 * row.verticalPadding
        implicitWidth: childrenRect.width
        implicitHeight: childrenRect.height
    }
}
