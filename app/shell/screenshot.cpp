#include "screenshot.h"

#include "appearance.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace quill {

namespace {

// Time for a page to load and draw, and for the palette of a new appearance to settle.
constexpr int kSettleTime = 500;
// How often, and how long at most, a page that waits for work (a scan, a removal) is asked
// whether it has settled.
constexpr int kReadyPoll = 100;
constexpr int kReadyTimeout = 120000;

} // namespace

ScreenshotDriver::ScreenshotDriver(QQuickWindow *mainWindow, AppearanceController &appearance,
                                   QString folder, QSize size, QObject *parent)
    : QObject(parent)
    , m_main(mainWindow)
    , m_appearance(appearance)
    , m_folder(std::move(folder))
    , m_size(size)
    , m_modes{u"light"_s, u"dark"_s}
{}

void ScreenshotDriver::start()
{
    if (!m_main || !QDir().mkpath(m_folder)) {
        fail();
        return;
    }
    QVariant pages;
    QMetaObject::invokeMethod(m_main, "screenshotPages", Q_RETURN_ARG(QVariant, pages));
    m_pages = pages.toStringList();
    if (m_pages.isEmpty()) {
        fail();
        return;
    }
    m_appearance.setOverride(m_modes.at(0));
    if (m_size.isValid())
        m_main->resize(m_size);
    QTimer::singleShot(kSettleTime, this, &ScreenshotDriver::next);
}

// Pages are taken in order, each in every appearance before the next: a page may change the
// state the following ones show (a scan, a removal).
void ScreenshotDriver::next()
{
    if (!m_main) {
        fail();
        return;
    }
    const QString page = m_pages.at(m_page);
    m_appearance.setOverride(m_modes.at(m_mode));
    QVariant shown;
    QMetaObject::invokeMethod(m_main, "showScreenshotPage", Q_RETURN_ARG(QVariant, shown),
                              Q_ARG(QVariant, page));
    auto *window = qvariant_cast<QQuickWindow *>(shown);
    if (!window)
        window = m_main;
    m_waited = 0;
    waitUntilReady(page, window);
}

void ScreenshotDriver::waitUntilReady(const QString &page, QQuickWindow *window)
{
    QVariant ready = true;
    // A window without the function has nothing to wait for.
    QMetaObject::invokeMethod(m_main, "screenshotPageReady", Q_RETURN_ARG(QVariant, ready),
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

} // namespace quill
