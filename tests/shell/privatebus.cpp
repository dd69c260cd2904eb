/*
 * Runs a dbus-daemon child with the test config, takes the address it prints, and connects the
 * mock's connection to it. Client names from connectClient are kept so the destructor can
 * disconnect them before stopping the daemon.
 */
#include "privatebus.h"

#include <QDBusConnectionInterface>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

bool MockObject::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    calls.append(message);
    if (m_handler) {
        m_handler(message, connection);
        return true;
    }
    // With no handler, the caller still gets an UnknownMethod error reply instead of waiting for a
    // timeout; returning true marks the message as handled either way.
    connection.send(message.createErrorReply(QDBusError::UnknownMethod, u"not mocked"_s));
    return true;
}

PrivateBus::PrivateBus()
{
    const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    if (daemon.isEmpty()) {
        m_error = u"dbus-daemon is not installed"_s;
        return;
    }
    m_daemon.setProgram(daemon);
    m_daemon.setArguments({u"--config-file="_s + QStringLiteral(QUILLMORE_TEST_BUS_CONFIG),
                           u"--nofork"_s, u"--print-address=1"_s});
    m_daemon.start();
    if (!m_daemon.waitForStarted(5000) || !m_daemon.waitForReadyRead(5000)) {
        m_error = u"dbus-daemon did not start: "_s + m_daemon.errorString();
        return;
    }
    // --print-address=1 makes the daemon write its address to its standard output, so the line
    // read here is that address.
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    m_service = QDBusConnection::connectToBus(m_address, u"quillmore-mock"_s);
    if (!m_service.isConnected())
        m_error = u"cannot connect to the private bus: "_s + m_service.lastError().message();
}

PrivateBus::~PrivateBus()
{
    for (const QString &name : std::as_const(m_clients))
        QDBusConnection::disconnectFromBus(name);
    QDBusConnection::disconnectFromBus(u"quillmore-mock"_s);
    // Asks the daemon to stop first, and kills it only if it has not ended within three seconds.
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        if (!m_daemon.waitForFinished(3000))
            m_daemon.kill();
        m_daemon.waitForFinished(3000);
    }
}

QDBusConnection PrivateBus::connectClient(const QString &name)
{
    m_clients.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

bool PrivateBus::provide(const QString &serviceName, const QString &path, MockObject *object)
{
    // When an object is already registered at path, that object stays and `object` is not
    // registered; only the service name is added.
    if (!m_service.objectRegisteredAt(path) &&
        !m_service.registerVirtualObject(path, object, QDBusConnection::SingleNode))
        return false;
    return m_service.registerService(serviceName);
}

void PrivateBus::release(const QString &serviceName)
{
    m_service.unregisterService(serviceName);
}
