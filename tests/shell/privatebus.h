// A private D-Bus session bus for one test: its own dbus-daemon with no service activation, and a
// mock of the desktop services on a second connection of the same process. The code under test gets
// a connection of its own to this bus, never the user's session bus.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>

// Answers every call made to one object path with a handler of the test's choosing, and records
// the calls.
class MockObject : public QDBusVirtualObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const QDBusMessage &, const QDBusConnection &)>;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    QList<QDBusMessage> calls;

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override;

private:
    Handler m_handler;
};

class PrivateBus
{
public:
    PrivateBus();
    ~PrivateBus();

    // Empty when the bus could not be started (no dbus-daemon): the test should skip.
    QString error() const { return m_error; }
    // The bus's address, for a client in another process.
    QString address() const { return m_address; }
    // A new client connection to the bus, as the code under test would hold it.
    QDBusConnection connectClient(const QString &name);
    // The mock's connection, which owns the service names.
    QDBusConnection &service() { return m_service; }

    // Registers `object` at `path` and takes the name `serviceName` (kept until released).
    bool provide(const QString &serviceName, const QString &path, MockObject *object);
    void release(const QString &serviceName);

private:
    QProcess m_daemon;
    QString m_address;
    QString m_error;
    QDBusConnection m_service{QString()};
    QStringList m_clients;
};
