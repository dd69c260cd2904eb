#include "screenshotdriver.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace quill::test {

namespace {

// Time for a page to load and draw, and for the palette of a new appearance to settle.
constexpr int kSettleTime = 500;
// How often, and how long at most, a page that waits for work (a scan, a removal) is asked
// whether it has settled.
constexpr int kReadyPoll = 100;
constexpr int kReadyTimeout = 120000;
// How often, and how long at most, the driver looks for the main window.
constexpr int kFindPoll = 50;
constexpr int kFindTimeout = 30000;

// The first window the application's QQmlApplicationEngine loaded (the main window), once it is
// there.
QQuickWindow *findMainWindow()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        auto *engine = qobject_cast<QQmlApplicationEngine *>(qmlEngine(window));
        if (engine && !engine->rootObjects().isEmpty())
            return qobject_cast<QQuickWindow *>(engine->rootObjects().constFirst());
    }
    return nullptr;
}

} // namespace

ScreenshotDriver::ScreenshotDriver(QString folder, QSize size, QObject *parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_size(size)
    , m_modes{u"light"_s, u"dark"_s}
{
    // Made while the application object is built, before it has an event loop (or a window):
    // the search begins once the loop runs.
    QMetaObject::invokeMethod(this, &ScreenshotDriver::findWindow, Qt::QueuedConnection);
}

void ScreenshotDriver::findWindow()
{
    m_main = findMainWindow();
    if (m_main) {
        start();
        return;
    }
    m_waited += kFindPoll;
    if (m_waited > kFindTimeout) {
        fail();
        return;
    }
    QTimer::singleShot(kFindPoll, this, &ScreenshotDriver::findWindow);
}

void ScreenshotDriver::start()
{
    auto *content = m_main->findChild<QQuickItem *>(u"contentView"_s);
    if (!content || !QDir().mkpath(m_folder)) {
        fail();
        return;
    }
    QQmlComponent component(qmlEngine(m_main),
                            QUrl(u"qrc:/quillmore/testdriver/ScreenshotTour.qml"_s));
    m_tour = component.createWithInitialProperties(
        {{u"window"_s, QVariant::fromValue<QObject *>(m_main)},
         {u"content"_s, QVariant::fromValue<QObject *>(content)}});
    if (!m_tour) {
        qWarning().noquote() << component.errorString();
        fail();
        return;
    }
    // The window's engine deletes the window, and the tour with it, before the application ends.
    m_tour->setParent(m_main);

    QVariant pages;
    QMetaObject::invokeMethod(m_tour, "pages", Q_RETURN_ARG(QVariant, pages));
    m_pages = pages.toStringList();
    QVariant dark;
    QMetaObject::invokeMethod(m_tour, "setDark", Q_RETURN_ARG(QVariant, dark),
                              Q_ARG(QVariant, false));
    if (m_pages.isEmpty() || !dark.toBool()) {
        fail();
        return;
    }
    if (m_size.isValid())
        m_main->resize(m_size);
    QTimer::singleShot(kSettleTime, this, &ScreenshotDriver::next);
}

// Pages are taken in order, each in every appearance before the next: a page may change the
// state the following ones show (a scan, a removal).
void ScreenshotDriver::next()
{
    if (!m_main || !m_tour) {
        fail();
        return;
    }
    const QString page = m_pages.at(m_page);
    QVariant ignored; // the appearance was switchable at the start, and the tour stores nothing
    QMetaObject::invokeMethod(m_tour, "setDark", Q_RETURN_ARG(QVariant, ignored),
                              Q_ARG(QVariant, m_modes.at(m_mode) == u"dark"_s));
    QVariant shown;
    QMetaObject::invokeMethod(m_tour, "show", Q_RETURN_ARG(QVariant, shown), Q_ARG(QVariant, page));
    auto *window = qobject_cast<QQuickWindow *>(shown.value<QObject *>());
    if (!window)
        window = m_main;
    m_waited = 0;
    waitUntilReady(page, window);
}

void ScreenshotDriver::waitUntilReady(const QString &page, QQuickWindow *window)
{
    if (!m_tour) {
        fail();
        return;
    }
    QVariant ready;
    QMetaObject::invokeMethod(m_tour, "ready", Q_RETURN_ARG(QVariant, ready),
                              Q_ARG(QVariant, page));
    if (!ready.toBool()) {
        m_waited += kReadyPoll;
        if (m_waited > kReadyTimeout) {
            fail();
            return;
        }
        QTimer::singleShot(kReadyPoll, this, [this, page, window = QPointer<QQuickWindow>(window)] {
            if (!window) {
                fail();
                return;
            }
            waitUntilReady(page, window);
        });
        return;
    }
    QTimer::singleShot(kSettleTime, this, [this, page, window = QPointer<QQuickWindow>(window)] {
        if (!window) {
            fail();
            return;
        }
        QString name = page + u'-' + m_modes.at(m_mode);
        if (m_size.isValid())
            name += u"-%1x%2"_s.arg(m_size.width()).arg(m_size.height());
        const QString file = QDir(m_folder).filePath(name + u".png"_s);
        if (!window->grabWindow().save(file)) {
            fail();
            return;
        }
        if (++m_mode == m_modes.size()) {
            m_mode = 0;
            if (++m_page == m_pages.size()) {
                QCoreApplication::exit(0);
                return;
            }
        }
        next();
    });
}

void ScreenshotDriver::fail()
{
    QCoreApplication::exit(1);
}

} // namespace quill::test
