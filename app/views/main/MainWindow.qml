import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Quillmore.Shell
import Quillmore.Views
import Quillmore.Model

// The main window. main() creates the one view model and hands it over here, once, as the required
// property viewModel; every page receives the same object from its parent.
ThemedWindow {
    id: window

    required property ScanViewModel viewModel
    property var aboutWindow: null

    // The smallest size the content is laid out at. A screen smaller than that (a 1920 by 1080
    // screen at twice the scale) cannot show the window whole: the window then fits the screen,
    // and the content scrolls within it so that every control stays reachable.
    readonly property int contentMinimumWidth: 900
    readonly property int contentMinimumHeight: 600

    // A size limited to the screen's free area; the screen reports nothing (0) until the window
    // has been placed on one.
    function fitScreen(size, available) {
        return available > 0 ? Math.min(size, available) : size
    }

    title: "Quillmore"
    width: fitScreen(1100, Screen.desktopAvailableWidth)
    height: fitScreen(720, Screen.desktopAvailableHeight)
    minimumWidth: fitScreen(contentMinimumWidth, Screen.desktopAvailableWidth)
    minimumHeight: fitScreen(contentMinimumHeight, Screen.desktopAvailableHeight)
    visible: true

    function openAbout() {
        if (!window.aboutWindow)
            window.aboutWindow = aboutComponent.createObject(window, { viewModel: window.viewModel })
        window.aboutWindow.show()
        window.aboutWindow.raise()
        window.aboutWindow.requestActivate()
        return window.aboutWindow
    }

    // Closing the main window ends the application, also while the About window is open.
    onClosing: Qt.quit()

    menuBar: MenuBar {
        // The bar's items do not follow the pointer: a bar that does keeps the item under the
        // pointer highlighted, and opens menus on mere hovering, after its menu was closed with
        // Escape. A menu opens by a click (and another one by a click on its title).
        delegate: MenuBarItem {
            objectName: "menuBarItem-" + (menu ? menu.title : "")
            hoverEnabled: false
        }
        Menu {
            title: "Quillmore"
            CommandMenuItem {
                text: "About Quillmore"
                onTriggered: commands.openAbout()
            }
            CommandMenuItem {
                text: "Check for Updates\u2026"
                onTriggered: commands.checkForUpdates()
            }
            MenuSeparator {}
            CommandMenuItem {
                objectName: "quitItem"
                text: "Quit Quillmore"
                shortcutText: quitShortcut.nativeText
                onTriggered: window.close()
            }
        }
        Menu {
            title: "Help"
            CommandMenuItem {
                objectName: "helpItem"
                text: "Quillmore Help"
                shortcutText: commands.helpShortcutText
                onTriggered: commands.showHelp()
            }
        }
    }

    AppCommands {
        id: commands
        viewModel: window.viewModel
        onAboutRequested: window.openAbout()
    }

    // Ctrl+Q, as on every Linux desktop (a standard key has no binding on some platforms).
    Shortcut {
        id: quitShortcut
        sequence: "Ctrl+Q"
        context: Qt.ApplicationShortcut
        onActivated: window.close()
    }

    // Brings the control that has taken the keyboard focus into view: each scrolling area it
    // lies in is scrolled as little as shows it whole. Only controls that Tab can reach count (a
    // page or a loader that holds the focus for its children does not); lists place their own
    // current rows, and areas the user cannot scroll are left alone.
    function reveal(item) {
        if (!item || !item.activeFocusOnTab)
            return
        let child = item
        for (let area = item ? item.parent : null; area; area = area.parent) {
            if (area instanceof Flickable && !(area instanceof ListView) && !(area instanceof GridView)
                    && area.interactive && child === area.contentItem) {
                const r = item.mapToItem(area.contentItem, 0, 0, item.width, item.height)
                const margin = 8
                const maxY = Math.max(0, area.contentHeight - area.height)
                const maxX = Math.max(0, area.contentWidth - area.width)
                if (r.y - margin < area.contentY)
                    area.contentY = Math.max(0, r.y - margin)
                else if (r.y + r.height + margin > area.contentY + area.height)
                    area.contentY = Math.min(maxY, r.y + r.height + margin - area.height)
                if (r.x - margin < area.contentX)
                    area.contentX = Math.max(0, r.x - margin)
                else if (r.x + r.width + margin > area.contentX + area.width)
                    area.contentX = Math.min(maxX, r.x + r.width + margin - area.width)
            }
            child = area
        }
    }
    onActiveFocusItemChanged: reveal(activeFocusItem)

    Flickable {
        id: contentScroll
        objectName: "windowScroll"
        readonly property bool overflows: contentWidth > width || contentHeight > height

        anchors.fill: parent
        // From the window's own size, which it has from the start: the content is laid out once at
        // its size, not first at its minimum and again when the scrolling area has been sized.
        contentWidth: Math.max(window.width, window.contentMinimumWidth)
        contentHeight: Math.max(window.height - (window.menuBar ? window.menuBar.height : 0),
                                window.contentMinimumHeight - (window.menuBar ? window.menuBar.height : 0))
        interactive: overflows
        clip: overflows
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            objectName: "windowScrollBar"
            policy: contentScroll.contentHeight > contentScroll.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }
        ScrollBar.horizontal: ScrollBar {
            objectName: "windowScrollBarHorizontal"
            policy: contentScroll.contentWidth > contentScroll.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        ContentView {
            id: contentView
            objectName: "contentView"
            width: contentScroll.contentWidth
            height: contentScroll.contentHeight
            viewModel: window.viewModel
        }
    }

    Component {
        id: aboutComponent
        AboutWindow {}
    }

    Connections {
        target: Updater
        function onNoteRequested(note) {
            updateNote.text = note
            updateNote.open()
        }
    }

    Dialog {
        id: updateNote
        objectName: "updateNote"
        property alias text: noteLabel.text

        parent: Overlay.overlay
        anchors.centerIn: parent
        width: Math.min(420, window.width - 80)
        modal: true
        title: "Check for Updates"
        standardButtons: Dialog.Ok
        Label {
            id: noteLabel
            width: parent.width
            wrapMode: Text.Wrap
        }
    }
}
