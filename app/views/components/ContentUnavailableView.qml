import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The empty state of a page or list: a large symbol, a title and a description, centred.
ColumnLayout {
    id: view

    property string title
    property string symbol
    property string description

    spacing: 6

    Icon {
        Layout.alignment: Qt.AlignHCenter
        Layout.bottomMargin: 6
        name: view.symbol
        size: 44
        color: Theme.secondaryText
    }
    Label {
        objectName: "unavailableTitle"
        Layout.alignment: Qt.AlignHCenter
        text: view.title
        textFormat: Text.PlainText
        font: Theme.textStyle(1.3, Font.Bold)
        color: Theme.text
    }
    Label {
        objectName: "unavailableDescription"
        Layout.alignment: Qt.AlignHCenter
        Layout.maximumWidth: 360
        text: view.description
        textFormat: Text.PlainText
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.secondaryText
    }
}
