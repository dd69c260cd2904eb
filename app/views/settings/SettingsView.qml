import QtQuick
import Quillmore.Model

// The settings page: scan locations, age limits and the Full Disk Access notice.
Item {
    required property ScanViewModel viewModel
    objectName: "SettingsView"
}
