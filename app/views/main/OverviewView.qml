import QtQuick

// The overview page: the scan screen with its states, the results and the actions on them.
Item {
    required property QtObject viewModel
    objectName: "OverviewView"
}
