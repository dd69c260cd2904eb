import QtQuick
import QtTest
import Quillmore.Shell
import Quillmore.Views
import QuillmoreTest

Item {
    id: root
    width: 400
    height: 600

    Component {
        id: aboutComponent
        AboutView {}
    }

    TestCase {
        name: "AboutView"
        when: windowShown

        function init() {
            TestSupport.reset()
        }

        function test_texts() {
            const about = createTemporaryObject(aboutComponent, root)
            compare(findChild(about, "versionLine").text, "Version " + AppInfo.versionString)
            verify(/^[^ ]+ \([^)]+\)$/.test(AppInfo.versionString), AppInfo.versionString)
            // The test executable exists, so the build date line is there.
            const date = findChild(about, "buildDateLine")
            verify(date.visible)
            compare(date.text, Format.dateTime(AppInfo.buildDate))
            compare(about.implicitWidth, 300)
            verify(AppInfo.iconSetLicense.indexOf("MIT License") >= 0)
        }

        function test_buttonsOpenTheirAddresses_data() {
            return [
                { tag: "website", button: "websiteButton", url: String(AppInfo.websiteURL) },
                { tag: "feedback", button: "feedbackButton", url: String(AppInfo.feedbackMailURL) },
                { tag: "privacy", button: "privacyLink", url: String(AppInfo.privacyURL) },
                { tag: "terms", button: "termsLink", url: String(AppInfo.termsURL) }
            ]
        }

        function test_buttonsOpenTheirAddresses(row) {
            const about = createTemporaryObject(aboutComponent, root)
            mouseClick(findChild(about, row.button))
            compare(TestSupport.openedUrls.length, 1)
            compare(decodeURIComponent(TestSupport.openedUrls[0]), decodeURIComponent(row.url))
        }

        function test_feedbackMailDraft() {
            const url = String(AppInfo.feedbackMailURL)
            verify(url.startsWith("mailto:" + AppInfo.supportAddress + "?subject="), url)
            verify(decodeURIComponent(url).indexOf("Quillmore " + AppInfo.versionString + " feedback") > 0)
        }
    }
}
