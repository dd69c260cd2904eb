import QtQuick
import QtQuick.Controls

// The small coloured capsule of a safety badge: its title in the badge colour on a capsule of that
// colour at 0.16 opacity, with the badge's detail sentence as its tooltip. The one place that
// knows each badge's title, colour and detail; other views read them from an instance.
//
// badge: 0 Safe, 1 Rebuilds, 2 Quit app first, 3 Not recoverable (the SafetyBadge cases).
Control {
    id: view

    required property int badge

    readonly property var presentation: [
        { title: "Safe", color: Theme.green, detail: "Recreated automatically when needed." },
        { title: "Rebuilds", color: Theme.orange, detail: "Can be downloaded or rebuilt again, which may take time." },
        { title: "Quit app first", color: Theme.orange, detail: "The app using these files is running. Quit it before cleaning." },
        { title: "Not recoverable", color: Theme.red, detail: "Cannot be recreated once the Trash is emptied." }
    ]
    readonly property string title: presentation[badge] ? presentation[badge].title : ""
    readonly property color color: presentation[badge] ? presentation[badge].color : Theme.gray
    readonly property string detail: presentation[badge] ? presentation[badge].detail : ""

    leftPadding: 7
    rightPadding: 7
    topPadding: 2
    bottomPadding: 2
    hoverEnabled: true
    Accessible.role: Accessible.StaticText
    Accessible.name: title
    Accessible.description: detail
    ToolTip.visible: hovered && detail.length > 0
    ToolTip.delay: 600
    ToolTip.text: detail

    background: Rectangle {
        radius: height / 2
        color: Theme.withOpacity(view.color, 0.16)
    }
    contentItem: Label {
        text: view.title
        font: Theme.caption
        color: view.color
        textFormat: Text.PlainText
    }
}
