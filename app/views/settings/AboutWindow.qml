import QtQuick
import Quillmore.Views
import Quillmore.Model

// The About window: one instance (the main window keeps it and brings it forward), the size of its
// content and not resizable beyond it.
ThemedWindow {
    id: window

    required property ScanViewModel viewModel

    title: "About Quillmore"
    flags: Qt.Dialog
    width: view.implicitWidth
    height: view.implicitHeight
    minimumWidth: width
    maximumWidth: width
    minimumHeight: height
    maximumHeight: height

    AboutView {
        id: view
        anchors.fill: parent
    }
}
