import QtQuick
import QtTest
import Quillmore.Views
import Quillmore.Model
import QuillmoreTest

Item {
    id: root
    width: 800
    height: 700

    readonly property ScanViewModel model: TestSupport.viewModel

    Component {
        id: sheetComponent
        OnboardingView {}
    }

    TestCase {
        name: "OnboardingView"
        when: windowShown

        property var sheet

        function init() {
            TestSupport.reset()
            root.model.hasCompletedOnboarding = false
        }
        function make() {
            sheet = createTemporaryObject(sheetComponent, root, { viewModel: root.model })
            verify(sheet)
            tryVerify(() => !TestSupport.isListingVolumes())
            waitForItemPolished(sheet)
            return sheet
        }

        function test_layout() {
            make()
            compare(sheet.implicitWidth, 560)
            compare(sheet.implicitHeight, 560)
            // The same editor as the settings page, then the Full Disk Access section.
            const list = findChild(sheet, "scanLocations")
            verify(list)
            verify(findChild(list, "diskCard-home"))
            verify(findChild(list, "addFolderButton"))
            verify(findChild(sheet, "openSystemSettings"))
        }

        function test_startFollowsTheLocations() {
            make()
            const start = findChild(sheet, "startButton")
            verify(start.enabled)
            const list = findChild(sheet, "scanLocations")
            mouseClick(findChild(list, "diskCard-home"))
            compare(root.model.homeEnabled, false)
            verify(!start.enabled)
            verify(findChild(list, "noLocationWarning").visible)
            // Return does nothing while Start is disabled.
            keyClick(Qt.Key_Return)
            compare(root.model.hasCompletedOnboarding, false)
            // Any location turns it back on.
            root.model.addExtraRoot(TestSupport.root + "/shared/Work")
            verify(start.enabled)
        }

        function test_rightClickOnTheHomeCard() {
            make()
            const homeCard = findChild(findChild(sheet, "scanLocations"), "diskCard-home")
            mouseClick(homeCard, homeCard.width / 2, homeCard.height / 2, Qt.RightButton)
            tryCompare(findChild(homeCard, "cardMenu"), "opened", true)
            compare(root.model.homeEnabled, true)
            verify(findChild(sheet, "startButton").enabled)
        }

        function test_returnStarts_data() {
            return [{ tag: "Return", key: Qt.Key_Return }, { tag: "Enter", key: Qt.Key_Enter }]
        }

        function test_returnStarts(row) {
            make()
            keyClick(row.key)
            compare(root.model.hasCompletedOnboarding, true)
            compare(root.model.settings.get("hasCompletedOnboarding"), true)
        }

        function test_startButton() {
            make()
            mouseClick(findChild(sheet, "startButton"))
            compare(root.model.hasCompletedOnboarding, true)
        }

        function test_openSystemSettings() {
            make()
            mouseClick(findChild(sheet, "openSystemSettings"))
            compare(TestSupport.openedUrls,
                    ["x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles"])
            compare(root.model.hasCompletedOnboarding, false)
        }
    }
}
