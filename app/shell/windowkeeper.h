// The main window's part in the application's life.
//
// Closing the main window (its close button, "Quit Quillmore", the Quit shortcut) ends the
// application, except while a removal or a put-back is under way: that work cannot be cut short,
// so the windows are hidden at once, as the user asked, the event loop goes on (answering a second
// launch) and the application quits when the work has ended. A second launch meanwhile
// (activate()) brings the main window back, with its cleaning state, and the application stays.
//
// The application turns quitOnLastWindowClosed off and sends the QML engine's quit() here instead
// of to QCoreApplication::quit().
#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <functional>

namespace quill {

class ScanViewModel;

class WindowKeeper final : public QObject
{
    Q_OBJECT

public:
    // `quitApplication` ends the event loop: QCoreApplication::quit() in the application.
    WindowKeeper(ScanViewModel *model, std::function<void()> quitApplication,
                 QObject *parent = nullptr);

    // The window activate() shows; until it is set, activation requests do nothing (the window is
    // about to be shown anyway).
    void setWindow(QWindow *window);

    // Quits now, or once the removal under way has ended, with every window hidden meanwhile.
    void quit();
    // Shows, raises and activates the main window; a quit waiting for a removal is called off.
    void activate();

    bool isQuitPending() const { return m_quitPending; }

private:
    void removalStateChanged();

    ScanViewModel *m_model;
    std::function<void()> m_quitApplication;
    QPointer<QWindow> m_window;
    bool m_quitPending = false;
};

} // namespace quill
