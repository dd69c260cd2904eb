/*
 * Defers quitting while the model is removing: quit() either calls the quit function at once or
 * hides every top-level window and waits for isRemovingChanged, and activate() cancels a pending
 * quit.
 */
#include "windowkeeper.h"

#include "scanviewmodel.h"

#include <QGuiApplication>

namespace quill {

WindowKeeper::WindowKeeper(ScanViewModel *model, std::function<void()> quitApplication,
                           QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_quitApplication(std::move(quitApplication))
{
    // Each removal state change rechecks a pending quit; without this connection a deferred quit
    // would never run.
    connect(m_model, &ScanViewModel::isRemovingChanged, this, &WindowKeeper::removalStateChanged);
}

void WindowKeeper::setWindow(QWindow *window)
{
    m_window = window;
}

void WindowKeeper::quit()
{
    if (!m_model->isRemoving()) {
        m_quitApplication();
        return;
    }
    m_quitPending = true;
    // The About window too: the user asked for the application to go.
    for (QWindow *window : QGuiApplication::topLevelWindows())
        window->hide();
}

void WindowKeeper::activate()
{
    m_quitPending = false;
    if (!m_window)
        return;
    // Clears only the minimized bit, keeping other states such as maximized.
    m_window->setWindowStates(m_window->windowStates() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}

void WindowKeeper::removalStateChanged()
{
    if (m_quitPending && !m_model->isRemoving())
        m_quitApplication();
}

} // namespace quill
