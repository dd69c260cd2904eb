// The desktop services the views use: reveal an item in the file manager, open a URL or the
// Trash, copy text, build mail drafts. Linux stand-ins for the other platform's workspace calls,
// following the freedesktop.org interfaces (FileManager1 over D-Bus) with plain fallbacks.
//
// Paths reach this class as text in the one path-as-text scheme (pathToText in core/paths.h), so a
// name that is not UTF-8 arrives at the file manager with its bytes intact.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <filesystem>
#include <optional>
#include <utility>

namespace quill {

// A mailto URL: the address as its path and the query items in the order given, every name and
// value percent-encoded except the unreserved characters, so that line feeds, "&", "+", "=", "#"
// and non-ASCII text reach the mail client exactly as given (a "+" is never taken for a blank).
// An empty address gives an invalid URL: there is no one to write to.
QUrl mailtoURL(const QString &address, const QList<std::pair<QString, QString>> &queryItems);

// The encoded file URI of a path: "file://" and the path's bytes percent-encoded (slashes kept).
QByteArray fileUri(const std::filesystem::path &path);

// The path of a local file URI, decoded to its bytes; none for another scheme, a remote host or a
// relative path.
std::optional<std::filesystem::path> pathFromFileUri(const QByteArray &encodedUri);

class DesktopServices : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Desktop)
    QML_SINGLETON

public:
    explicit DesktopServices(QObject *parent = nullptr);
    DesktopServices(const QDBusConnection &bus, QObject *parent = nullptr);

    // Shows the item selected in a window of the file manager (FileManager1.ShowItems). The call
    // is asynchronous, since it may start the file manager; when no file manager answers, the
    // folder that holds the item is opened instead. A text that is no path is ignored.
    Q_INVOKABLE void revealInFileManager(const QString &pathText);

    // Hands the URL to the desktop's handler for its scheme. Whether a handler took it is not
    // known here (the desktop starts it detached) and is not looked at.
    Q_INVOKABLE void openUrl(const QUrl &url);

    // Opens the Trash in the file manager (FileManager1.ShowFolders with "trash:///"); when no file
    // manager answers, opens the files folder of the home trash instead.
    Q_INVOKABLE void openTrash();

    Q_INVOKABLE void copyText(const QString &text);

    Q_INVOKABLE QUrl mailtoUrl(const QString &address, const QString &subject,
                               const QString &body) const;

    // The path-as-text of a local file URL (as the folder dialog returns it); empty for any other.
    Q_INVOKABLE QString pathTextFromUrl(const QUrl &url) const;
    // The file URL of a path text; empty for a text that is no absolute path.
    Q_INVOKABLE QUrl fileUrlFromPathText(const QString &pathText) const;

    // The home trash folder: $XDG_DATA_HOME/Trash (~/.local/share/Trash by default).
    static std::filesystem::path homeTrashFolder();

private:
    void callFileManager(const QString &method, const QStringList &uris, const QUrl &fallback);

    QDBusConnection m_bus;
};

} // namespace quill
