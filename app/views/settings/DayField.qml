import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmore.Views

// A number of days: a text field showing the value in the user's locale, a stepper over 1…3650
// and the word "days". It keeps no value of its own: both controls ask for a new one with
// requested(), and the owner decides what is stored (the settings page clamps it).
//
// What is typed is asked for at every edit, so it is kept however the field is left (Return, Tab,
// a click elsewhere, another page, the window closing). While the field has the keyboard focus it
// shows what was typed; once left, it shows what is stored (a typed 0 then reads 1).
RowLayout {
    id: field

    // A number, not an int: a stored value may lie beyond the 32-bit range.
    property real value
    property string accessibleName
    signal requested(real value)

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
    function request() {
        const days = field.parse(input.text)
        if (!Number.isNaN(days))
            field.requested(days)
    }
    function commit() {
        field.request()
        // Show what is stored now, also when it did not change (a 0 typed over a stored 1).
        input.text = field.format(field.value)
    }

    spacing: 6
    onValueChanged: {
        if (!input.activeFocus)
            input.text = field.format(field.value)
    }

    TextField {
        id: input
        objectName: "dayText"
        Layout.preferredWidth: 56
        horizontalAlignment: Text.AlignRight
        inputMethodHints: Qt.ImhFormattedNumbersOnly
        selectByMouse: true
        text: field.format(field.value)
        Accessible.name: field.accessibleName
        onTextEdited: field.request()
        onEditingFinished: field.commit()
        onActiveFocusChanged: {
            if (!activeFocus)
                input.text = field.format(field.value)
        }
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
