import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model

// The green box after a removal: how many bytes went to the Trash or were deleted, a detail line
// (how the space is freed, how many items failed, a hint about hidden files), and Undo, Open
// Trash and Dismiss. It keeps no state: everything comes from the outcome it is given.
Pane {
    id: banner

    required property ScanViewModel viewModel
    // The view model's lastTrash (a `trashOutcome`).
    required property var outcome

    readonly property bool permanent: outcome.permanent
    readonly property bool failed: outcome.failedCount !== 0
    readonly property string headline: Format.bytes(outcome.bytes) + " "
                                       + (permanent ? "deleted permanently" : "moved to Trash")
    readonly property string detailText: detailLine(outcome.hasHiddenResult, outcome.failedCount, permanent)
    readonly property bool offersUndo: !permanent && outcome.resultCount > 0

    // The detail line. `hasHiddenResult`: some removed item's name begins with ".". Hidden items
    // do not show in a file manager's Trash by default, hence the hint after a move to the Trash
    // that took at least one.
    function detailLine(hasHiddenResult, failedCount, permanent) {
        const base = permanent ? "The space is free now." : "Empty the Trash to free the space."
        const text = failedCount !== 0 ? failedCount + " item(s) couldn't be moved. " + base : base
        if (permanent)
            return text
        if (hasHiddenResult)
            return text + " Hidden files don't show in the Trash. Press Ctrl+H there to see them."
        return text
    }

    padding: 12
    background: Rectangle {
        radius: Theme.bannerRadius
        color: Theme.withOpacity(Theme.green, 0.1)
    }

    contentItem: RowLayout {
        spacing: 10

        Icon {
            objectName: "bannerIcon"
            name: banner.failed ? "exclamationmark.triangle.fill" : "checkmark.circle.fill"
            color: banner.failed ? Theme.orange : Theme.green
            size: 22
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "bannerHeadline"
                Layout.fillWidth: true
                text: banner.headline
                textFormat: Text.PlainText
                font: Theme.textStyle(1.0, Font.Medium)
                color: Theme.text
                elide: Text.ElideRight
            }
            Label {
                objectName: "bannerDetail"
                Layout.fillWidth: true
                text: banner.detailText
                textFormat: Text.PlainText
                font: Theme.caption
                color: Theme.secondaryText
                wrapMode: Text.Wrap
            }
        }

        SymbolButton {
            objectName: "undoButton"
            visible: banner.offersUndo
            label: "Undo"
            symbol: "arrow.uturn.backward"
            onClicked: banner.viewModel.undoLastTrash()
        }
        SymbolButton {
            objectName: "openTrashButton"
            visible: !banner.permanent
            label: "Open Trash"
            symbol: "trash"
            onClicked: Desktop.openTrash()
        }
        ToolButton {
            objectName: "dismissButton"
            icon.source: Icons.source("xmark")
            icon.color: Theme.secondaryText
            icon.width: 12
            icon.height: 12
            flat: true
            hoverEnabled: true
            focusPolicy: Qt.StrongFocus
            Accessible.name: "Dismiss"
            ToolTip.visible: hovered
            ToolTip.delay: 600
            ToolTip.text: "Dismiss"
            onClicked: banner.viewModel.dismissLastTrash()
        }
    }
}
