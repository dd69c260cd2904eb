import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A section of a grouped form: an optional header above a rounded card whose rows (FormRow) are
// stacked inside it. The rows are the section's children.
ColumnLayout {
    id: section

    property string title
    default property alias rows: box.data

    spacing: 6

    Label {
        objectName: "sectionHeader"
        visible: section.title.length > 0
        Layout.leftMargin: 4
        text: section.title
        font: Theme.headline
        color: Theme.text
        textFormat: Text.PlainText
        Accessible.role: Accessible.Heading
    }

    Rectangle {
        Layout.fillWidth: true
        implicitHeight: box.implicitHeight
        radius: Theme.tileRadius
        color: Theme.cardBackground
        border.width: Theme.hairline
        border.color: Theme.primaryAt(0.08)

        ColumnLayout {
            id: box
            width: parent.width
            spacing: 0
        }
    }
}
