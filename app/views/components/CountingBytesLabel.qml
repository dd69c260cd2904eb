import QtQuick
import Quillmore.Shell

// A byte count whose digits count towards a new value instead of jumping to it. The animation runs
// on a number (one formatting per frame for a third of a second), so it stays cheap while a scan
// changes the value many times a second; `targetText` is the text it settles on.
NumberLabel {
    id: label

    property real bytes: 0
    readonly property string targetText: Format.bytes(bytes)
    property real shownBytes: bytes

    Behavior on shownBytes {
        NumberAnimation {
            duration: 320
            easing.type: Easing.OutCubic
        }
    }

    text: Format.bytes(Math.round(shownBytes))
    Accessible.name: targetText
}
