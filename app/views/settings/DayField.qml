import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmore.Views

// A number of days: a text field showing the value in the user's locale, a stepper over 1…3650
// and the word "days". It keeps no value of its own: both controls ask for a new one with
// requested(), and the owner decides what is stored (the settings page clamps it).
RowLayout {
    id: field

    property int value
    property string accessibleName
    signal requested(int value)

    function format(days) {
        return Number(days).toLocaleString(Qt.locale(), "f", 0)
    }
    // The typed text as a whole number of days, or NaN when it is no number.
    function parse(text) {
        let number
        try {
            number = Number.fromLocaleString(Qt.locale(), text.trim())
        } catch (error) {
            return NaN
        }
        return Number.isFinite(number) ? Math.trunc(number) : NaN
    }
    function commit() {
        const days = field.parse(input.text)
        if (!Number.isNaN(days))
            field.requested(days)
        // Show what is stored now, also when it did not change (a 0 typed over a stored 1).
        input.text = field.format(field.value)
    }

    spacing: 6
    onValueChanged: input.text = field.format(field.value)

    TextField {
        id: input
        objectName: "dayText"
        Layout.preferredWidth: 56
        horizontalAlignment: Text.AlignRight
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        selectByMouse: true
        text: field.format(field.value)
        Accessible.name: field.accessibleName
        onEditingFinished: field.commit()
    }
    Stepper {
        objectName: "dayStepper"
        from: 1
        to: 3650
        value: field.value
        accessibleName: field.accessibleName
        onStepped: days => field.requested(days)
    }
    Label {
        text: "days"
    }
}
