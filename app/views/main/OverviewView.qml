import QtQuick
import Quillmore.Model

// The overview page: the scan screen with its states, the results and the actions on them.
Item {
    required property ScanViewModel viewModel
    objectName: "OverviewView"
}
