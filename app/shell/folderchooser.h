// Choosing several folders at once through the desktop portal's FileChooser (directory and
// multiple selection; the directory option needs interface version 3). When there is no portal,
// or one too old, the chooser says so with unavailable() and the view falls back to the folder
// dialog, one folder at a time.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

namespace quill {

class FolderChooser : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // True from open() until accepted(), rejected() or unavailable() has been emitted.
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)

public:
    explicit FolderChooser(QObject *parent = nullptr);
    FolderChooser(const QDBusConnection &bus, QObject *parent = nullptr);

    // Asks the portal for folders. `title` heads the dialog, `acceptLabel` names its accept
    // button, `startFolderText` (a path as text, may be empty) is where it opens when the portal
    // supports that. Ignored while a request is running.
    Q_INVOKABLE void open(QWindow *parent, const QString &title, const QString &acceptLabel,
                          const QString &startFolderText = QString());

    bool isBusy() const { return m_busy; }

Q_SIGNALS:
    // The chosen folders, as path texts (pathToText), in the portal's order.
    void accepted(const QStringList &pathTexts);
    void rejected();
    void unavailable();
    void busyChanged();

private Q_SLOTS:
    void onResponse(uint response, const QVariantMap &results);

private:
    void askPortal(uint version, const QString &parentWindow, const QString &title,
                   const QString &acceptLabel, const QString &startFolderText);
    bool subscribe(const QString &requestPath);
    void unsubscribe();
    void finish();

    QDBusConnection m_bus;
    QString m_requestPath;
    bool m_busy = false;
    quint64 m_requestCount = 0;
};

} // namespace quill
