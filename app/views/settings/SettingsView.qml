import QtQuick

// The settings page: scan locations, age limits and the Full Disk Access notice.
Item {
    required property QtObject viewModel
    objectName: "SettingsView"
}
