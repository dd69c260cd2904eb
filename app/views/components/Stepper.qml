import QtQuick
import QtQuick.Controls

// A stepper: two small arrow buttons, one above the other, that ask for the value one step up or
// down within from…to. It shows nothing else and keeps no value of its own: stepped() hands the
// new value to whoever owns it.
Control {
    id: stepper

    property real value
    property int from: 0
    property int to: 100
    property string accessibleName

    signal stepped(real value)

    // A value outside from…to (a stored one) steps back into the range.
    function stepUp() {
        if (stepper.value < stepper.to)
            stepper.stepped(Math.max(stepper.from, Math.min(stepper.to, stepper.value + 1)))
    }
    function stepDown() {
        if (stepper.value > stepper.from)
            stepper.stepped(Math.min(stepper.to, Math.max(stepper.from, stepper.value - 1)))
    }

    implicitWidth: 16
    implicitHeight: 24
    focusPolicy: Qt.TabFocus
    Accessible.role: Accessible.SpinBox
    Accessible.name: accessibleName
    Accessible.description: String(value)
    Keys.onUpPressed: stepUp()
    Keys.onDownPressed: stepDown()

    background: Rectangle {
        radius: 4
        color: Theme.buttonBackground
        border.width: Theme.hairline
        border.color: Theme.primaryAt(stepper.activeFocus ? 0.35 : 0.18)
    }

    // One of the two arrow buttons; it repeats while held.
    component StepButton: AbstractButton {
        id: stepButton

        property string symbol

        autoRepeat: true
        focusPolicy: Qt.NoFocus
        contentItem: Item {
            Icon {
                anchors.centerIn: parent
                name: stepButton.symbol
                size: 10
                color: stepButton.enabled ? Theme.text : Theme.disabledText
            }
        }
    }

    contentItem: Column {
        StepButton {
            objectName: "stepUp"
            width: stepper.width
            height: stepper.height / 2
            symbol: "chevron.up"
            enabled: stepper.enabled && stepper.value < stepper.to
            onClicked: stepper.stepUp()
        }
        StepButton {
            objectName: "stepDown"
            width: stepper.width
            height: stepper.height / 2
            symbol: "chevron.down"
            enabled: stepper.enabled && stepper.value > stepper.from
            onClicked: stepper.stepDown()
        }
    }
}
