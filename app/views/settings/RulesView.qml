import QtQuick

// The rules browser: every rule by category, with search and switches.
Item {
    required property QtObject viewModel
    objectName: "RulesView"
}
