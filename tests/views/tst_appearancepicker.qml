import QtQuick
// ToolTip, attached in the test functions: Qt 6.4's qmllint does not see it used there.
import QtQuick.Controls // qmllint disable unused-imports
import QtTest
import Quillmore.Views
import QuillmoreTest

Item {
    id: root
    width: 400
    height: 200

    Component {
        id: pickerComponent
        AppearancePicker {}
    }
    // The main window, with the picker in its toolbar: tooltips take the window's palette.
    Component {
        id: windowComponent
        MainWindow {
            viewModel: TestSupport.viewModel
            width: 1000
            height: 640
        }
    }

    TestCase {
        name: "AppearancePicker"
        when: windowShown

        readonly property var settings: TestSupport.viewModel.settings

        function init() {
            TestSupport.reset()
        }
        function store(value) {
            settings.setValue("appearance", value)
        }
        function stored() {
            return settings.get("appearance")
        }

        function segments(picker) {
            // Qt 6.4's qmllint takes an array literal for a list without Array methods.
            return ["system", "light", "dark"].map(mode => findChild(picker, "appearance-" + mode)) // qmllint disable type
        }

        function selectedModes(picker) {
            return segments(picker).filter(s => s.selected).map(s => s.modelData.mode)
        }

        function test_storedValue_data() {
            return [
                { tag: "absent", stored: undefined, shown: "system" },
                { tag: "system", stored: "system", shown: "system" },
                { tag: "light", stored: "light", shown: "light" },
                { tag: "dark", stored: "dark", shown: "dark" },
                { tag: "other letter case", stored: "Dark", shown: "system" },
                { tag: "unknown", stored: "sepia", shown: "system" },
                { tag: "empty", stored: "", shown: "system" },
                { tag: "not a string", stored: 2, shown: "system" },
                { tag: "a Boolean", stored: true, shown: "system" }
            ]
        }

        function test_storedValue(row) {
            store(row.stored)
            const picker = createTemporaryObject(pickerComponent, root)
            verify(picker)
            compare(selectedModes(picker), [row.shown])
            // Showing the picker never rewrites what is stored.
            compare(stored(), row.stored)
        }

        function test_segmentsAndTooltips() {
            const picker = createTemporaryObject(pickerComponent, root)
            const s = segments(picker)
            compare(s.map(x => x.modelData.title), ["Automatic", "Light", "Dark"])
            compare(s.map(x => x.modelData.symbol), ["circle.lefthalf.filled", "sun.max", "moon"])
            compare(s.map(x => x.Accessible.name), ["Automatic", "Light", "Dark"])
            compare(picker.Accessible.name, "Appearance")
        }

        function test_pickingStoresAndApplies() {
            store("Light")
            const picker = createTemporaryObject(pickerComponent, root)
            const s = segments(picker)

            mouseClick(s[2])
            compare(stored(), "dark")
            compare(selectedModes(picker), ["dark"])
            verify(Theme.dark)

            // Automatic after Dark on a light desktop: light at once.
            mouseClick(s[0])
            compare(stored(), "system")
            verify(!Theme.dark)

            // Automatic follows the desktop live.
            TestSupport.setDesktopPrefersDark(true)
            verify(Theme.dark)
            compare(selectedModes(picker), ["system"])
            mouseClick(s[1])
            verify(!Theme.dark)
        }

        function test_clickingTheSelectedSegmentKeepsIt() {
            store("light")
            const picker = createTemporaryObject(pickerComponent, root)
            mouseClick(segments(picker)[1])
            compare(selectedModes(picker), ["light"])
            compare(stored(), "light")
        }

        function fuzzyCompareColor(actual, r, g, b) {
            fuzzyCompare(actual.r, r, 0.002)
            fuzzyCompare(actual.g, g, 0.002)
            fuzzyCompare(actual.b, b, 0.002)
            compare(actual.a, 1)
        }

        function test_namedColours() {
            store("light")
            fuzzyCompareColor(Theme.appBackground, 0.937, 0.933, 0.918)
            fuzzyCompareColor(Theme.cardBackground, 0.973, 0.969, 0.957)
            store("dark")
            verify(Theme.dark)
            // In the dark the detail background is exactly the window colour.
            compare(Theme.appBackground, Theme.window)
            fuzzyCompareColor(Theme.cardBackground, 0.165, 0.165, 0.17)
        }

        // Tab reaches each segment, which then shows its focus ring; Space picks it.
        function test_keyboard() {
            store("light")
            const picker = createTemporaryObject(pickerComponent, root)
            const s = segments(picker)
            s[2].forceActiveFocus(Qt.TabFocusReason)
            verify(findChild(s[2], "focusRing").visible)
            verify(!findChild(s[1], "focusRing").visible)
            keyClick(Qt.Key_Space)
            compare(stored(), "dark")
            verify(Theme.dark)
            keyClick(Qt.Key_Backtab)
            verify(s[1].activeFocus)
            keyClick(Qt.Key_Space)
            compare(stored(), "light")
        }

        // The picker's help text where the pointer rests on it outside a segment, each
        // segment's own over the segment. The tooltip takes the window's colours, also when the
        // appearance changes while it is up (tst_windowroads follows this on a real display,
        // where a tooltip kept its old colours).
        function test_tooltips() {
            store("light")
            const window = createTemporaryObject(windowComponent, root)
            const picker = findChild(window.contentItem, "appearancePicker")
            waitForRendering(picker)
            const tip = picker.ToolTip.toolTip
            mouseMove(picker, 1, 1)
            tryCompare(tip, "opened", true)
            compare(tip.text, "Appearance")
            // A copy: a colour read from a property follows the property.
            const light = String(tip.background.color)
            compare(tip.palette.toolTipBase, window.palette.toolTipBase)

            store("dark")
            verify(Theme.dark)
            compare(tip.palette.toolTipBase, window.palette.toolTipBase)
            compare(tip.palette.toolTipText, window.palette.toolTipText)
            compare(String(tip.background.color), String(Theme.toolTipBackground), "the tooltip is drawn dark")
            verify(String(tip.background.color) !== light)

            // Picking a segment while its tooltip is up.
            const s = segments(picker)
            mouseMove(s[1], s[1].width / 2, s[1].height / 2)
            tryCompare(tip, "text", "Light")
            tryCompare(tip, "opened", true)
            mouseClick(s[1])
            verify(!Theme.dark)
            compare(String(tip.background.color), String(Theme.toolTipBackground), "the tooltip is drawn light")
            compare(String(tip.contentItem.color), String(Theme.text))
            mouseMove(window.contentItem, 5, 5)
            tryCompare(tip, "visible", false)
        }

        function test_ampersandsSurviveControls() {
            compare(Theme.controlText("Models & Packages"), "Models && Packages")
            compare(Theme.controlText("A && B"), "A &&&& B")
        }
    }
}
