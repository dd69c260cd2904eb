import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model

// "Delete Permanently…" and "Move to Trash" for the whole selection (all categories), with the
// confirmation that stands before a permanent deletion. Move to Trash is the window's default
// action: Return presses it. done() follows every remove action, whether or not the view model
// started a removal (it declines while a scan or a removal runs); the category page closes on it.
RowLayout {
    id: buttons

    required property ScanViewModel viewModel
    signal done()

    // The confirmation dialog is up.
    readonly property bool confirmingDelete: confirmation.visible

    // The selection's totals, computed once per change of the findings or the selection.
    readonly property var selection: viewModel.selection

    readonly property bool canDelete: selection.recoverableCount > 0 && !viewModel.isRemoving
    readonly property bool canTrash: viewModel.selectedCount > 0 && !viewModel.isRemoving
    readonly property string deleteToolTip: selection.notRecoverableCount >= 1 && selection.recoverableCount === 0
                                            ? "Not-recoverable items can only be moved to the Trash."
                                            : "Delete right away without filling the Trash. Cannot be undone."

    // What a permanent deletion would remove: the selected findings that are not risky. The
    // not-recoverable ones are neither counted nor measured here.
    readonly property string confirmationTitle: {
        const n = selection.recoverableCount
        return "Permanently delete " + n + " item" + (n === 1 ? "" : "s")
                + " (" + Format.bytes(selection.recoverableBytes) + ")?"
    }
    readonly property string confirmationMessage: {
        const base = "They will not go to the Trash and this cannot be undone."
        const k = selection.notRecoverableCount
        if (k < 1)
            return base
        return base + " " + k + " not-recoverable item" + (k === 1 ? "" : "s")
                + " (such as chats) will be left alone and stay selected \u2014 those can only be moved to the Trash."
    }

    function remove(permanently) {
        viewModel.removeSelected(permanently)
        buttons.done()
    }
    function confirmDelete() {
        confirmation.open()
    }
    function cancelConfirmation() {
        confirmation.close()
    }

    spacing: 8

    // The delete button's help text is wanted most when the button is disabled, and a disabled
    // control receives no hover events: the hover is watched on a wrapper.
    Item {
        implicitWidth: deleteButton.implicitWidth
        implicitHeight: deleteButton.implicitHeight
        Layout.preferredWidth: implicitWidth
        Layout.preferredHeight: implicitHeight

        SymbolButton {
            id: deleteButton
            objectName: "deleteButton"
            anchors.fill: parent
            label: "Delete Permanently\u2026"
            symbol: "xmark.bin"
            destructive: true
            enabled: buttons.canDelete
            Accessible.description: buttons.deleteToolTip
            onClicked: buttons.confirmDelete()
        }
        HoverHandler {
            id: deleteHover
        }
        ToolTip.visible: deleteHover.hovered
        ToolTip.delay: 600
        ToolTip.text: buttons.deleteToolTip
    }

    SymbolButton {
        id: trashButton
        objectName: "trashButton"
        label: "Move to Trash"
        symbol: "trash"
        highlighted: true
        enabled: buttons.canTrash
        onClicked: buttons.remove(false)
    }

    // Return (and the keypad's Enter) is Move to Trash while the button is shown and enabled and
    // no confirmation is up.
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: trashButton.visible && trashButton.enabled && !confirmation.visible
        onActivated: buttons.remove(false)
    }

    Dialog {
        id: confirmation
        objectName: "deleteConfirmation"

        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(440, (parent ? parent.width : 440) - 80)
        modal: true
        closePolicy: Popup.CloseOnEscape
        Overlay.modal: Rectangle {
            color: Qt.rgba(0, 0, 0, Theme.dark ? 0.45 : 0.25)
        }
        padding: 20
        topPadding: 20

        background: Rectangle {
            color: Theme.window
            radius: Theme.cardRadius
            border.width: Theme.hairline
            border.color: Theme.primaryAt(0.15)
        }

        // The content: the dialog's one child, placed in its content item and sizing the dialog,
        // since an id inside the content item itself would undo its deferred creation.
        ColumnLayout {
            anchors.fill: parent
            spacing: 10

            Icon {
                name: "exclamationmark.triangle.fill"
                size: 32
                color: Theme.orange
            }
            Label {
                objectName: "confirmationTitle"
                Layout.fillWidth: true
                text: buttons.confirmationTitle
                textFormat: Text.PlainText
                font: Theme.headline
                color: Theme.text
                wrapMode: Text.Wrap
            }
            Label {
                objectName: "confirmationMessage"
                Layout.fillWidth: true
                text: buttons.confirmationMessage
                textFormat: Text.PlainText
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.topMargin: 8
                spacing: 8

                SymbolButton {
                    objectName: "confirmDeleteButton"
                    Layout.fillWidth: true
                    label: "Delete Permanently"
                    destructive: true
                    onClicked: {
                        confirmation.close()
                        buttons.remove(true)
                    }
                }
                SymbolButton {
                    objectName: "confirmTrashButton"
                    Layout.fillWidth: true
                    label: "Move Everything to Trash Instead"
                    onClicked: {
                        confirmation.close()
                        buttons.remove(false)
                    }
                }
                SymbolButton {
                    id: cancelButton
                    objectName: "confirmCancelButton"
                    Layout.fillWidth: true
                    label: "Cancel"
                    onClicked: confirmation.close()
                }
            }
        }

        // Nothing destructive has the keyboard focus when the dialog opens: Space presses Cancel,
        // and Cancel shows its focus mark so that this can be seen.
        onOpened: cancelButton.forceActiveFocus(Qt.TabFocusReason)
    }
}
