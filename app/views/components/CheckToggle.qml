import QtQuick
import QtQuick.Controls

// A checkbox: a rounded square, accent-filled with a white check mark when checked. Behaves as
// CheckBox; its content item (the label) can be replaced as usual.
CheckBox {
    id: control

    indicator: Rectangle {
        implicitWidth: 16
        implicitHeight: 16
        x: control.mirrored ? control.width - width - control.rightPadding : control.leftPadding
        y: control.topPadding + (control.availableHeight - height) / 2
        radius: 4
        color: control.checked ? Theme.accent : Theme.controlBackground
        border.width: control.checked ? 0 : Theme.hairline
        border.color: Theme.primaryAt(control.hovered ? 0.35 : 0.25)
        opacity: control.enabled ? 1 : 0.5

        Icon {
            anchors.centerIn: parent
            visible: control.checked
            name: "checkmark"
            size: 12
            color: "#ffffff"
        }
        // The keyboard focus ring.
        FocusRing {
            visible: control.visualFocus
        }
    }
}
