#include "desktopservices.h"

#include "paths.h"

#include <QClipboard>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace quill {

namespace {

const QString kFileManagerService = u"org.freedesktop.FileManager1"_s;
const QString kFileManagerPath = u"/org/freedesktop/FileManager1"_s;
const QString kFileManagerInterface = u"org.freedesktop.FileManager1"_s;

QUrl fileUrl(const std::filesystem::path &path)
{
    return QUrl::fromEncoded(fileUri(path), QUrl::StrictMode);
}

} // namespace

QUrl mailtoURL(const QString &address, const QList<std::pair<QString, QString>> &queryItems)
{
    if (address.isEmpty())
        return {};
    // "@" stays as it is; everything else outside the unreserved set is encoded, so an address
    // with "?" or "#" cannot end the path early.
    QByteArray encoded = "mailto:" + QUrl::toPercentEncoding(address, "@");
    char separator = '?';
    for (const auto &[name, value] : queryItems) {
        encoded += separator;
        encoded += QUrl::toPercentEncoding(name);
        encoded += '=';
        encoded += QUrl::toPercentEncoding(value);
        separator = '&';
    }
    return QUrl::fromEncoded(encoded, QUrl::StrictMode);
}

QByteArray fileUri(const std::filesystem::path &path)
{
    const std::string &bytes = path.native();
    // QByteArray's encoder works on the bytes themselves; QUrl's would read them as UTF-8 first and
    // turn a name that is not UTF-8 into replacement characters.
    return "file://" + QByteArray(bytes.data(), qsizetype(bytes.size())).toPercentEncoding("/");
}

std::optional<std::filesystem::path> pathFromFileUri(const QByteArray &encodedUri)
{
    QByteArray rest;
    if (encodedUri.startsWith("file:///"))
        rest = encodedUri.mid(qstrlen("file://"));
    else if (encodedUri.startsWith("file://localhost/"))
        rest = encodedUri.mid(qstrlen("file://localhost"));
    else
        return std::nullopt;
    // A query or fragment has no place in a file URI given to us; refuse rather than guess.
    if (rest.contains('?') || rest.contains('#'))
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromPercentEncoding(rest);
    if (bytes.contains('\0'))
        return std::nullopt;
    return std::filesystem::path(std::string(bytes.constData(), std::size_t(bytes.size())));
}

DesktopServices::DesktopServices(QObject *parent)
    : DesktopServices(QDBusConnection::sessionBus(), parent)
{}

DesktopServices::DesktopServices(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{}

void DesktopServices::callFileManager(const QString &method, const QStringList &uris,
                                      const QUrl &fallback)
{
    auto openFallback = [fallback] {
        // The answer is not looked at: with no handler at all there is nothing more to try.
        QDesktopServices::openUrl(fallback);
    };
    if (!m_bus.isConnected()) {
        openFallback();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath,
                                                       kFileManagerInterface, method);
    // No startup notification id: Qt 6.4 offers no activation token to pass on.
    call << uris << QString();
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [watcher, openFallback](QDBusPendingCallWatcher *) {
                watcher->deleteLater();
                if (watcher->isError())
                    openFallback();
            });
}

void DesktopServices::revealInFileManager(const QString &pathText)
{
    const auto path = pathFromText(pathText.toStdString());
    if (!path || path->empty() || !path->is_absolute())
        return;
    const QString uri = QString::fromLatin1(fileUri(*path));
    callFileManager(u"ShowItems"_s, {uri}, fileUrl(path->parent_path()));
}

void DesktopServices::openUrl(const QUrl &url)
{
    if (!url.isValid() || url.isEmpty())
        return;
    // Whether a handler took the URL is not known (the desktop starts it detached): not looked at.
    QDesktopServices::openUrl(url);
}

void DesktopServices::openTrash()
{
    callFileManager(u"ShowFolders"_s, {u"trash:///"_s}, fileUrl(homeTrashFolder() / "files"));
}

void DesktopServices::copyText(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

QUrl DesktopServices::mailtoUrl(const QString &address, const QString &subject,
                                const QString &body) const
{
    return mailtoURL(address, {{u"subject"_s, subject}, {u"body"_s, body}});
}

QString DesktopServices::pathTextFromUrl(const QUrl &url) const
{
    const auto path = pathFromFileUri(url.toEncoded());
    if (!path)
        return {};
    return QString::fromStdString(pathToText(*path));
}

QUrl DesktopServices::fileUrlFromPathText(const QString &pathText) const
{
    const auto path = pathFromText(pathText.toStdString());
    if (!path || !path->is_absolute())
        return {};
    return fileUrl(*path);
}

std::filesystem::path DesktopServices::homeTrashFolder()
{
    // GenericDataLocation is $XDG_DATA_HOME when it is set to an absolute path, else
    // ~/.local/share: where the freedesktop.org home trash lives.
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    const QByteArray bytes = QFile::encodeName(dataHome);
    return std::filesystem::path(std::string(bytes.constData(), std::size_t(bytes.size()))) /
           "Trash";
}

} // namespace quill
