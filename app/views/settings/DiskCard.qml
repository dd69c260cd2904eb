import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmore.Shell
import Quillmore.Views

// One card of the disk picker: a volume's icon with a check mark, its title and subtitle, a usage
// bar with "<free> free of <total>" when the capacity is known, and an orange note. The card is
// highlighted (accent fill and border) when it is on and connected; a disconnected card shows its
// icon dimmed. A primary click anywhere on the rounded rectangle runs clicked().
AbstractButton {
    id: card

    property string cardTitle
    property string subtitle
    // Icon names of the desktop's icon theme, tried in order, and the symbol drawn without them.
    property string themeIcons
    property string fallbackSymbol: "externaldrive"
    // Byte counts, or undefined when the volume does not report them.
    property var total
    property var free
    property string note
    property bool isOn: false
    property bool isConnected: true
    property string helpText
    // The path text revealed by the context menu; empty: no context menu.
    property string revealPath

    readonly property bool highlighted: isOn && isConnected
    readonly property real usedFraction: fractionUsed(total, free)
    readonly property string usageText: usedFraction >= 0
        ? Format.bytes(free === undefined || free === null ? 0 : free) + " free of " + Format.bytes(total)
        : ""

    // The used share of a volume: -1 when there is no bar (no capacity, or one below 1), else
    // (total - free) / total within 0…1, a missing free count counting as 0.
    function fractionUsed(total, free) {
        if (total === undefined || total === null || !(total >= 1))
            return -1
        const available = (free === undefined || free === null) ? 0 : free
        const fraction = (total - available) / total
        return fraction <= 0 ? 0 : Math.min(fraction, 1)
    }

    // Wide enough for "<free> free of <total>" and the note in the smallest text size.
    width: 180
    padding: 12
    hoverEnabled: true
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.Button
    Accessible.name: cardTitle
    Accessible.description: subtitle
    Accessible.checkable: true
    Accessible.checked: isOn
    Accessible.selected: isOn
    ToolTip.visible: hovered && helpText.length > 0
    ToolTip.delay: 600
    ToolTip.text: helpText

    background: Rectangle {
        objectName: "cardBackground"
        radius: Theme.cardRadius
        color: card.highlighted ? Theme.withOpacity(Theme.accent, 0.12) : Theme.primaryAt(0.04)
        border.width: card.highlighted ? 2 : Theme.hairline
        border.color: card.highlighted ? Theme.accent : Theme.primaryAt(0.1)

        // The keyboard focus ring, outside the card's own border.
        Rectangle {
            visible: card.visualFocus
            anchors.fill: parent
            anchors.margins: -3
            radius: parent.radius + 3
            color: "transparent"
            border.width: 2
            border.color: Theme.withOpacity(Theme.accent, 0.5)
        }
    }

    contentItem: ColumnLayout {
        spacing: 6

        Item {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 56
            Layout.preferredHeight: 56

            Image {
                objectName: "cardIcon"
                anchors.fill: parent
                sourceSize.width: 56
                sourceSize.height: 56
                fillMode: Image.PreserveAspectFit
                opacity: card.isConnected ? 1 : 0.4
                source: "image://themeicon/" + card.themeIcons + "/" + card.fallbackSymbol + "/"
                        + Theme.secondaryText.toString().substring(1)
            }
            // The check mark on the icon's top-trailing corner, moved 8 right and 4 up.
            Rectangle {
                x: parent.width - width + 8
                y: -4
                width: 22
                height: 22
                radius: 11
                color: Theme.window
                Icon {
                    objectName: "checkMark"
                    anchors.centerIn: parent
                    size: 20
                    name: card.isOn ? "checkmark.circle.fill" : "circle"
                    color: card.isOn ? Theme.accent : Theme.secondaryText
                }
            }
        }
        Label {
            objectName: "cardTitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: card.cardTitle
            font.weight: Font.Medium
            maximumLineCount: 1
            elide: Text.ElideMiddle
            textFormat: Text.PlainText
        }
        Label {
            objectName: "cardSubtitle"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: card.subtitle
            font: Theme.caption
            color: Theme.secondaryText
            maximumLineCount: 1
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
        Rectangle {
            objectName: "usageBar"
            visible: card.usedFraction >= 0
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 100
            Layout.preferredHeight: 5
            radius: 2.5
            color: Theme.primaryAt(0.1)
            Rectangle {
                width: parent.width * Math.max(0, card.usedFraction)
                height: parent.height
                radius: parent.radius
                color: Theme.accent
            }
        }
        Label {
            objectName: "usageText"
            visible: card.usedFraction >= 0
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: card.usageText
            font: Theme.caption2
            color: Theme.secondaryText
            maximumLineCount: 1
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
        Label {
            objectName: "cardNote"
            visible: card.note.length > 0
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: card.note
            font: Theme.caption2
            color: Theme.orange
            maximumLineCount: 1
            elide: Text.ElideRight
            textFormat: Text.PlainText
        }
    }

    // The button itself answers every mouse button; only the primary one may switch the card.
    // This area, above the card's content, takes the others before the button sees them: the
    // right button opens the menu where the card has one, the rest do nothing.
    MouseArea {
        objectName: "secondaryButtons"
        anchors.fill: parent
        acceptedButtons: Qt.AllButtons & ~Qt.LeftButton
        onClicked: mouse => {
            if (mouse.button === Qt.RightButton && card.revealPath.length > 0)
                contextMenu.popup()
        }
    }
    Menu {
        id: contextMenu
        objectName: "cardMenu"
        MenuItem {
            text: Theme.controlText("Reveal in File Manager")
            onTriggered: Desktop.revealInFileManager(card.revealPath)
        }
    }
}
