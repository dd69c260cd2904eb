import QtQuick
import Quillmore.Model

// The help page: getting started, the badges, questions, support and legal pages.
Item {
    required property ScanViewModel viewModel
    objectName: "HelpView"
}
