import QtQuick
import QtQuick.Layouts

// A bar of two groups: the leading one (the bar's children) and the trailing one (`trailing`).
// Side by side while both fit at their full width, with flexible space between them; in a
// narrower bar the trailing group takes a line of its own under the leading one, at the trailing
// edge. Neither group asks for more than the bar's width, so the bar never pushes its parent wider
// than the window: a text of the leading group given Layout.fillWidth and an elide mode gives way
// when even the leading group alone does not fit.
GridLayout {
    id: bar

    default property alias leading: leadingRow.data
    property alias trailing: trailingRow.data
    // The trailing group stands on a line of its own.
    readonly property bool wrapped: leadingRow.implicitWidth + columnSpacing + trailingRow.implicitWidth > width

    columns: wrapped ? 1 : 2
    columnSpacing: Theme.spacing
    rowSpacing: Theme.spacing

    RowLayout {
        id: leadingRow
        objectName: "leadingGroup"
        Layout.fillWidth: true
        Layout.minimumWidth: 0
        // Also when none of its items fills: the bar is as wide as its parent makes it.
        Layout.maximumWidth: Infinity
        spacing: Theme.spacing
    }
    RowLayout {
        id: trailingRow
        objectName: "trailingGroup"
        Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
        Layout.minimumWidth: 0
        spacing: Theme.spacing
    }
}
