import QtQuick
import QtTest
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model
import QuillmoreTest

Item {
    id: root
    width: 400
    height: 200

    Component {
        id: pickerComponent
        AppearancePicker {}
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
            return ["system", "light", "dark"].map(mode => findChild(picker, "appearance-" + mode))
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

        function test_ampersandsSurviveControls() {
            compare(Theme.controlText("Models & Packages"), "Models && Packages")
            compare(Theme.controlText("A && B"), "A &&&& B")
        }
    }
}
