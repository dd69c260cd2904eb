import QtQuick

// The help page: getting started, the badges, questions, support and legal pages.
Item {
    required property QtObject viewModel
    objectName: "HelpView"
}
