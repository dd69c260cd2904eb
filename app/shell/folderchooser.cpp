/*
 * Runs one multi-folder selection at a time through the FileChooser portal. open() marks the
 * chooser busy and reads the interface version, then askPortal() subscribes to the expected
 * Request path and calls OpenFile. The portal's Response reaches onResponse(), which turns the
 * returned file URIs into path texts. m_busy guards the whole sequence, and finish() clears it at
 * most once before the ending signal. Any failure along the way ends in unavailable(), so the view
 * can fall back to the single-folder dialog.
 */
#include "folderchooser.h"

#include "colorschemewatcher.h"
#include "desktopservices.h"
#include "paths.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QGuiApplication>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quill {

namespace {

const QString kFileChooserInterface = u"org.freedesktop.portal.FileChooser"_s;
const QString kRequestInterface = u"org.freedesktop.portal.Request"_s;
constexpr uint kDirectoryOptionVersion = 3;
constexpr uint kCurrentFolderOptionVersion = 4;

// The portal's handle for the window the dialog belongs to: "x11:<id in hex>" on X11. Qt 6.4 has
// no way to export a Wayland surface handle, so there the dialog is not attached to the window.
QString parentWindowHandle(QWindow *window)
{
    // winId is an X11 window id only under the xcb platform; elsewhere an empty handle tells the
    // portal there is no parent window.
    if (window && QGuiApplication::platformName() == u"xcb"_s)
        return u"x11:"_s + QString::number(window->winId(), 16);
    return {};
}

} // namespace

FolderChooser::FolderChooser(QObject *parent)
    : FolderChooser(QDBusConnection::sessionBus(), parent)
{}

FolderChooser::FolderChooser(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{}

void FolderChooser::open(QWindow *parent, const QString &title, const QString &acceptLabel,
                         const QString &startFolderText)
{
    // A second open() while one is running is dropped, not queued.
    if (m_busy)
        return;
    m_busy = true;
    Q_EMIT busyChanged();
    // busyChanged has already fired, so the view sees busy turn true and then false before
    // unavailable().
    if (!m_bus.isConnected()) {
        finish();
        Q_EMIT unavailable();
        return;
    }
    const QString handle = parentWindowHandle(parent);
    QDBusMessage get = QDBusMessage::createMethodCall(
        kPortalService, kPortalPath, u"org.freedesktop.DBus.Properties"_s, u"Get"_s);
    get << kFileChooserInterface << u"version"_s;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, watcher, handle, title, acceptLabel, startFolderText] {
                watcher->deleteLater();
                const QDBusMessage reply = watcher->reply();
                bool ok = false;
                uint version = 0;
                if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                    version = unwrapDBusVariantUInt(reply.arguments().constFirst(), &ok);
                // Below version 3 there is no directory option, so the request is abandoned; for
                // example, an answer of v(u 2) gives ok with 2 < 3, which leads to unavailable().
                if (!ok || version < kDirectoryOptionVersion) {
                    finish();
                    Q_EMIT unavailable();
                    return;
                }
                askPortal(version, handle, title, acceptLabel, startFolderText);
            });
}

void FolderChooser::askPortal(uint version, const QString &parentWindow, const QString &title,
                              const QString &acceptLabel, const QString &startFolderText)
{
    // The portal answers on a request object whose path it derives from our unique name and the
    // token we choose. Subscribe before calling: a fast portal may answer before the call returns.
    const QString token = u"quillmore_%1_%2"_s.arg(::getpid()).arg(++m_requestCount);
    // For example, unique name ":1.42" becomes "1_42", giving the path
    // .../request/1_42/quillmore_4242_2.
    QString sender = m_bus.baseService();
    sender.remove(0, 1); // the leading ':'
    sender.replace(u'.', u'_');
    if (!subscribe(u"/org/freedesktop/portal/desktop/request/%1/%2"_s.arg(sender, token))) {
        finish();
        Q_EMIT unavailable();
        return;
    }

    // handle_token ties the reply to the path subscribed above; directory and multiple together
    // let the user pick several folders in one dialog.
    QVariantMap options{{u"handle_token"_s, token},
                        {u"directory"_s, true},
                        {u"multiple"_s, true},
                        {u"modal"_s, true}};
    if (!acceptLabel.isEmpty())
        options.insert(u"accept_label"_s, acceptLabel);
    // current_folder exists only from version 4 on; with version 3, or with a text that is no
    // path, the dialog opens wherever the portal chooses.
    if (version >= kCurrentFolderOptionVersion && !startFolderText.isEmpty()) {
        if (const auto folder = pathFromText(startFolderText.toStdString())) {
            // A byte string ending in NUL, as the portal expects paths.
            QByteArray bytes(folder->native().data(), qsizetype(folder->native().size()));
            bytes.append('\0');
            options.insert(u"current_folder"_s, bytes);
        }
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                       kFileChooserInterface, u"OpenFile"_s);
    call << parentWindow << title << options;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        // A failed call means no Response will come, so the subscription is dropped before
        // unavailable() is reported.
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            unsubscribe();
            finish();
            Q_EMIT unavailable();
            return;
        }
        // Portals older than the handle_token scheme answer on a path of their own choosing.
        const QString handle =
            qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
        // m_busy is checked because the Response may already have arrived and ended the request;
        // only a different, non-empty path moves the subscription.
        if (m_busy && !handle.isEmpty() && handle != m_requestPath) {
            unsubscribe();
            if (!subscribe(handle)) {
                finish();
                Q_EMIT unavailable();
            }
        }
    });
}

bool FolderChooser::subscribe(const QString &requestPath)
{
    // Recorded before connecting, so unsubscribe() later disconnects this same path.
    m_requestPath = requestPath;
    return m_bus.connect(kPortalService, requestPath, kRequestInterface, u"Response"_s, this,
                         SLOT(onResponse(uint, QVariantMap)));
}

void FolderChooser::unsubscribe()
{
    // Empty when nothing is subscribed, so a repeated call does nothing.
    if (m_requestPath.isEmpty())
        return;
    m_bus.disconnect(kPortalService, m_requestPath, kRequestInterface, u"Response"_s, this,
                     SLOT(onResponse(uint, QVariantMap)));
    m_requestPath.clear();
}

void FolderChooser::finish()
{
    // Keeps busyChanged from firing twice when more than one ending path runs.
    if (!m_busy)
        return;
    m_busy = false;
    Q_EMIT busyChanged();
}

void FolderChooser::onResponse(uint response, const QVariantMap &results)
{
    // A Response that arrives after the request has ended is ignored.
    if (!m_busy)
        return;
    unsubscribe();
    finish();
    // Any nonzero code, the portal's cancel as well as other endings, is reported as rejected().
    if (response != 0) {
        Q_EMIT rejected();
        return;
    }
    QStringList paths;
    const QStringList uris = results.value(u"uris"_s).toStringList();
    // Each URI string is turned back into UTF-8 bytes. pathFromFileUri refuses other schemes,
    // remote hosts, queries, fragments and NUL bytes, so those entries are dropped.
    for (const QString &uri : uris) {
        // Only local folders can be scanned; anything else the portal hands back is left out.
        if (const auto path = pathFromFileUri(uri.toUtf8()))
            paths.append(QString::fromStdString(pathToText(standardized(*path))));
    }
    // Emitted even when every URI was dropped, in which case the list is empty.
    Q_EMIT accepted(paths);
}

} // namespace quill
