// One running Quillmore per user: a second launch does not open a second window over the same
// settings (the two would write over each other's), it asks the running one to show its window
// and ends, as Linux desktop applications do.
//
// The first instance holds an advisory lock on "<runtime folder>/<app id>.lock" for its whole
// life (flock: the kernel lets go of it when the process ends, however it ends), so exactly one
// process is the first even when several start at once. It then answers activation requests in
// two ways:
//   * on the session bus, when there is one: it owns the well-known name <app id> and serves the
//     freedesktop org.freedesktop.Application interface at the object path made from the id
//     ("/org/example/Quillmore"), whose Activate call desktops and launchers use;
//   * always, a QLocalServer at "<runtime folder>/<app id>", for launches without a session bus
//     (a terminal without a desktop session, a minimal window manager).
// A later launch that finds the lock taken asks through the bus when the name has an owner there,
// else through the local socket, waiting a little for a first instance that is still starting.
//
// Used on the GUI thread, before the application's state is built.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

class QLocalServer;

namespace quill {

class SingleInstance final : public QObject
{
    Q_OBJECT

public:
    enum class Role {
        primary,    // this is the first instance: it goes on and serves activation requests
        secondary,  // another instance runs and was asked to show its window: end now
        unreachable // another instance holds the lock but did not answer in time
    };

    // `bus` may be disconnected (no session bus). `runtimeFolder` holds the lock and the socket;
    // it should be private to the user ($XDG_RUNTIME_DIR).
    SingleInstance(QString appId, QDBusConnection bus, QString runtimeFolder,
                   QObject *parent = nullptr);
    ~SingleInstance() override;

    // Becomes the first instance, or asks the running one to show its window. Waits at most
    // `timeoutMs` for a first instance that is still starting (or is busy) to answer.
    Role claim(int timeoutMs = 10000);

    // $XDG_RUNTIME_DIR, or Qt's per-user fallback when it is not set.
    static QString defaultRuntimeFolder();
    // "/org/example/Quillmore" for "org.example.Quillmore".
    static QString objectPath(const QString &appId);

    // The bus side of Activate (org.freedesktop.Application); the platform data is not used.
    void activateFromBus(const QVariantMap &platformData);

Q_SIGNALS:
    // Another launch asked this, the first instance, to show its window.
    void activationRequested();

private:
    bool tryLock();
    void serve();
    bool askOverBus();
    bool askOverSocket(int timeoutMs);

    QString m_appId;
    QDBusConnection m_bus;
    QString m_runtimeFolder;
    int m_lockFd = -1;
    QLocalServer *m_server = nullptr;
};

} // namespace quill
