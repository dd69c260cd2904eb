import QtQuick
import QtQuick.Controls

ApplicationWindow {
    visible: true
    title: "Quillmore"
    width: 1100
    height: 720
    minimumWidth: 900
    minimumHeight: 600
}
