import QtQuick
import Quillmore.Model

// The rules browser: every rule by category, with search and switches.
Item {
    required property ScanViewModel viewModel
    objectName: "RulesView"
}
