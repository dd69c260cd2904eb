#include "singleinstance.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace quill {

namespace {

const QString kApplicationInterface = u"org.freedesktop.Application"_s;
// The one request of the local socket, and its answer.
constexpr char kActivate[] = "activate\n";
constexpr char kActivated[] = "ok\n";

// org.freedesktop.Application on the first instance's object: Activate shows the window. Open
// and ActivateAction are not offered: Quillmore opens no files and has no actions.
class ApplicationAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    explicit ApplicationAdaptor(SingleInstance *instance)
        : QDBusAbstractAdaptor(instance)
        , m_instance(instance)
    {}

public Q_SLOTS:
    void Activate(const QVariantMap &platformData) { m_instance->activateFromBus(platformData); }

private:
    SingleInstance *m_instance;
};

} // namespace

SingleInstance::SingleInstance(QString appId, QDBusConnection bus, QString runtimeFolder,
                               QObject *parent)
    : QObject(parent)
    , m_appId(std::move(appId))
    , m_bus(std::move(bus))
    , m_runtimeFolder(std::move(runtimeFolder))
{}

SingleInstance::~SingleInstance()
{
    if (m_server) {
        m_server->close();
        delete m_server;
    }
    if (m_lockFd >= 0)
        ::close(m_lockFd); // lets go of the lock
}

QString SingleInstance::defaultRuntimeFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstance::objectPath(const QString &appId)
{
    QString path = u'/' + appId;
    path.replace(u'.', u'/');
    path.replace(u'-', u'_');
    return path;
}

void SingleInstance::activateFromBus(const QVariantMap &)
{
    Q_EMIT activationRequested();
}

SingleInstance::Role SingleInstance::claim(int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (tryLock()) {
            serve();
            return Role::primary;
        }
        // Another process holds the lock: the first instance, or one that is just starting.
        if (askOverBus() || askOverSocket(int(deadline.remainingTime())))
            return Role::secondary;
        if (deadline.hasExpired())
            return Role::unreachable;
        // Not answering yet (still starting), or ended meanwhile and the lock is free again: try
        // again shortly.
        QThread::msleep(50);
    }
}

bool SingleInstance::tryLock()
{
    if (m_lockFd < 0) {
        QDir().mkpath(m_runtimeFolder);
        const QByteArray path = QFile::encodeName(m_runtimeFolder + u'/' + m_appId + u".lock"_s);
        m_lockFd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Without a lock file nothing can be coordinated; this launch then runs on its own
        // rather than not at all.
        if (m_lockFd < 0)
            return true;
    }
    while (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno == EWOULDBLOCK)
            return false;
        return true; // flock is not offered here: as above, run on its own
    }
    return true;
}

void SingleInstance::serve()
{
    if (m_bus.isConnected()) {
        // A name already owned belongs to an instance of another runtime folder on this bus (a
        // second login of the same user); that one answers the desktop, this one the socket.
        new ApplicationAdaptor(this);
        m_bus.registerObject(objectPath(m_appId), this, QDBusConnection::ExportAdaptors);
        m_bus.interface()->registerService(m_appId, QDBusConnectionInterface::DontQueueService,
                                           QDBusConnectionInterface::DontAllowReplacement);
    }

    m_server = new QLocalServer;
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString socketPath = m_runtimeFolder + u'/' + m_appId;
    // Holding the lock, this is the only instance: a socket left there belongs to one that ended
    // without cleaning up.
    QLocalServer::removeServer(socketPath);
    // Without the socket (a path too long for one) launches without a bus cannot reach this
    // instance; it still runs as the only one.
    m_server->listen(socketPath);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (!socket->canReadLine())
                    return;
                const QByteArray request = socket->readLine();
                if (request == kActivate) {
                    Q_EMIT activationRequested();
                    socket->write(kActivated);
                    socket->flush();
                }
                socket->disconnectFromServer();
            });
        }
    });
}

bool SingleInstance::askOverBus()
{
    if (!m_bus.isConnected() || !m_bus.interface()->isServiceRegistered(m_appId))
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(m_appId, objectPath(m_appId),
                                                       kApplicationInterface, u"Activate"_s);
    call << QVariantMap();
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, 5000);
    return reply.type() == QDBusMessage::ReplyMessage;
}

bool SingleInstance::askOverSocket(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_runtimeFolder + u'/' + m_appId);
    const QDeadlineTimer deadline(qMax(timeoutMs, 0));
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    socket.write(kActivate);
    if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
        return false;
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(int(deadline.remainingTime())))
            return false;
    }
    return socket.readLine() == kActivated;
}

} // namespace quill

#include "singleinstance.moc"
