// The desktop services over D-Bus, against a mock portal and file manager on a private bus: the
// colour-scheme watcher, reveal and open Trash with their fallbacks, and the folder chooser.
#include "colorschemewatcher.h"
#include "desktopservices.h"
#include "folderchooser.h"
#include "paths.h"
#include "privatebus.h"

#include <QClipboard>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// These are the well-known bus names and object paths of the XDG desktop portal and of the
// FileManager1 interface. The mocks claim them on the private bus so the code under test finds
// them where it would on a desktop.
const QString kPortal = u"org.freedesktop.portal.Desktop"_s;
const QString kPortalPath = u"/org/freedesktop/portal/desktop"_s;
const QString kFileManager = u"org.freedesktop.FileManager1"_s;
const QString kFileManagerPath = u"/org/freedesktop/FileManager1"_s;

// Nests the value in `layers` QDBusVariants. Zero layers returns it unchanged, and two give a
// variant inside a variant, as the "interface 1" row sends.
QVariant wrapped(const QVariant &value, int layers)
{
    QVariant result = value;
    for (int i = 0; i < layers; ++i)
        result = QVariant::fromValue(QDBusVariant(result));
    return result;
}

// An a{sv} argument in a received message arrives as a QDBusArgument inside the QVariant, and
// qdbus_cast demarshals it into a map.
QVariantMap mapArgument(const QVariant &argument)
{
    return qdbus_cast<QVariantMap>(argument.value<QDBusArgument>());
}

// Receives what would go to the desktop's URL handlers.
class UrlSink : public QObject
{
    Q_OBJECT
public:
    // Every URL handed to the handlers, in the order received. init clears it before each test.
    QList<QUrl> opened;
public Q_SLOTS:
    // The slot name matches the "open" given to setUrlHandler, which invokes the slot by that
    // name.
    void open(const QUrl &url) { opened.append(url); }
};

} // namespace

// Each test gets fresh mock objects and a client connection with a new name. cleanup drops both
// service names afterwards, so a test that provides nothing sees no portal or file manager at all.
class TestDesktopBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The whole suite is skipped when no private bus can be started. File and trash URLs are sent
    // to m_urls, so every fallback is recorded instead of opening anything.
    void initTestCase();
    void cleanupTestCase();
    // The counter gives each test its own connection name, such as "client-3" for the third test.
    // The opened list is emptied, so counts start from zero.
    void init();
    void cleanup();

    void colorSchemeIsRead_data();
    void colorSchemeIsRead();
    void colorSchemeFollowsChangesLive();
    void colorSchemeWithoutPortalIsLight();

    void revealAsksTheFileManager();
    void revealFallsBackToTheParentFolder();
    void openTrashAsksTheFileManager();
    void openTrashFallsBackToTheHomeTrash();
    void copyText();

    void chooserHandsBackChosenFolders_data();
    void chooserHandsBackChosenFolders();
    void chooserFollowsAnOldPortalsRequestPath();
    void chooserUnavailable_data();
    void chooserUnavailable();

private:
    // Answers Settings.Read with `scheme` wrapped in `layers` variants.
    void providePortalSettings(uint scheme, int layers);
    // Sends a portal SettingChanged signal from the service side, with the value wrapped in one
    // variant.
    void emitSettingChanged(const QString &nameSpace, const QString &key, uint value);
    // The file manager mock answers every call with an empty success reply.
    void provideFileManager();

    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<MockObject> m_portal;
    std::unique_ptr<MockObject> m_fileManager;
    // Holds a connection with an empty name until init replaces it with a connected client.
    QDBusConnection m_client{QString()};
    UrlSink m_urls;
    int m_clientCount = 0;
};

void TestDesktopBus::initTestCase()
{
    m_bus = std::make_unique<PrivateBus>();
    if (!m_bus->error().isEmpty())
        QSKIP(qPrintable(u"No private D-Bus session bus: "_s + m_bus->error()));
    QDesktopServices::setUrlHandler(u"file"_s, &m_urls, "open");
    QDesktopServices::setUrlHandler(u"trash"_s, &m_urls, "open");
}

void TestDesktopBus::cleanupTestCase()
{
    QDesktopServices::unsetUrlHandler(u"file"_s);
    QDesktopServices::unsetUrlHandler(u"trash"_s);
}

void TestDesktopBus::init()
{
    m_portal = std::make_unique<MockObject>();
    m_fileManager = std::make_unique<MockObject>();
    m_client = m_bus->connectClient(u"client-%1"_s.arg(++m_clientCount));
    QVERIFY(m_client.isConnected());
    m_urls.opened.clear();
}

// Releases both names and unregisters both paths. Without this, a later test that provides nothing
// would still find the previous test's mocks.
void TestDesktopBus::cleanup()
{
    m_bus->release(kPortal);
    m_bus->release(kFileManager);
    m_bus->service().unregisterObject(kPortalPath);
    m_bus->service().unregisterObject(kFileManagerPath);
}

void TestDesktopBus::providePortalSettings(uint scheme, int layers)
{
    // Only a Read of org.freedesktop.appearance / color-scheme gets a value. Any other call gets a
    // NotFound error, like a portal that lacks the key.
    m_portal->setHandler([scheme, layers](const QDBusMessage &call, const QDBusConnection &bus) {
        if (call.interface() == u"org.freedesktop.portal.Settings"_s &&
            call.member() == u"Read"_s &&
            call.arguments().value(0) == u"org.freedesktop.appearance"_s &&
            call.arguments().value(1) == u"color-scheme"_s) {
            bus.send(call.createReply(wrapped(QVariant(scheme), layers)));
            return;
        }
        bus.send(call.createErrorReply(u"org.freedesktop.portal.Error.NotFound"_s, u"no"_s));
    });
    QVERIFY(m_bus->provide(kPortal, kPortalPath, m_portal.get()));
}

void TestDesktopBus::emitSettingChanged(const QString &nameSpace, const QString &key, uint value)
{
    QDBusMessage signal = QDBusMessage::createSignal(
        kPortalPath, u"org.freedesktop.portal.Settings"_s, u"SettingChanged"_s);
    // SettingChanged carries the namespace, the key, and the value wrapped in one variant.
    signal << nameSpace << key << wrapped(QVariant(value), 1);
    QVERIFY(m_bus->service().send(signal));
}

void TestDesktopBus::provideFileManager()
{
    m_fileManager->setHandler(
        [](const QDBusMessage &call, const QDBusConnection &bus) { bus.send(call.createReply()); });
    QVERIFY(m_bus->provide(kFileManager, kFileManagerPath, m_fileManager.get()));
}

// According to the row names, 1 means prefer dark, 2 prefer light and 0 no preference. Only 1
// counts as dark, so the unknown 7 reads as light, and both nesting depths have to be unwrapped.
void TestDesktopBus::colorSchemeIsRead_data()
{
    QTest::addColumn<uint>("scheme");
    QTest::addColumn<int>("layers");
    QTest::addColumn<bool>("dark");

    QTest::addRow("prefer dark, doubly wrapped (interface 1)") << 1u << 2 << true;
    QTest::addRow("prefer dark, wrapped once (later interfaces)") << 1u << 1 << true;
    QTest::addRow("prefer light") << 2u << 2 << false;
    QTest::addRow("no preference") << 0u << 2 << false;
    QTest::addRow("unknown value") << 7u << 2 << false;
}

void TestDesktopBus::colorSchemeIsRead()
{
    QFETCH(uint, scheme);
    QFETCH(int, layers);
    QFETCH(bool, dark);

    providePortalSettings(scheme, layers);
    quill::ColorSchemeWatcher watcher(m_client);
    watcher.start();
    // Waits up to 5000 ms for the first Read to be answered before the preference is checked.
    QVERIFY(watcher.waitForFirstAnswer(5000));
    QCOMPARE(watcher.prefersDark(), dark);
}

// Starts from a light answer. A SettingChanged for the colour scheme then flips the preference
// without another Read.
void TestDesktopBus::colorSchemeFollowsChangesLive()
{
    providePortalSettings(2, 2);
    quill::ColorSchemeWatcher watcher(m_client);
    QSignalSpy changes(&watcher, &quill::ColorSchemeWatcher::prefersDarkChanged);
    watcher.start();
    QVERIFY(watcher.waitForFirstAnswer(5000));
    QVERIFY(!watcher.prefersDark());

    emitSettingChanged(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 1);
    QTRY_VERIFY(watcher.prefersDark());
    QCOMPARE(changes.size(), 1);

    // Other settings are not the colour scheme.
    emitSettingChanged(u"org.freedesktop.appearance"_s, u"accent-color"_s, 0);
    // The same key under another namespace must be ignored too. Only the final signal with value 2
    // may flip back, which makes exactly two changes in all.
    emitSettingChanged(u"org.gnome.desktop.interface"_s, u"color-scheme"_s, 0);
    emitSettingChanged(u"org.freedesktop.appearance"_s, u"color-scheme"_s, 2);
    QTRY_VERIFY(!watcher.prefersDark());
    QCOMPARE(changes.size(), 2);
}

// With no portal on the bus, the failed Read still counts as an answer and reads as light.
void TestDesktopBus::colorSchemeWithoutPortalIsLight()
{
    quill::ColorSchemeWatcher watcher(m_client);
    watcher.start();
    QVERIFY(watcher.waitForFirstAnswer(5000));
    QVERIFY(!watcher.prefersDark());

    quill::ColorSchemeWatcher offline(QDBusConnection(u"not-connected"_s));
    offline.start();
    // On a connection that is not connected, the watcher has already answered when start returns,
    // with no waiting.
    QVERIFY(offline.hasAnswered());
    QVERIFY(!offline.prefersDark());
}

// A name with a blank, a '#' and a byte that is not valid UTF-8 goes through pathToText and
// reaches ShowItems as one encoded file URI, followed by an empty startup id. When the file
// manager answers, no fallback URL is opened.
void TestDesktopBus::revealAsksTheFileManager()
{
    provideFileManager();
    quill::DesktopServices desktop(m_client);
    const std::filesystem::path path("/tmp/My Stuff/a#b\xff");
    desktop.revealInFileManager(QString::fromStdString(quill::pathToText(path)));
    QTRY_COMPARE(m_fileManager->calls.size(), 1);

    const QDBusMessage call = m_fileManager->calls.at(0);
    QCOMPARE(call.interface(), u"org.freedesktop.FileManager1"_s);
    QCOMPARE(call.member(), u"ShowItems"_s);
    QCOMPARE(call.arguments().value(0).toStringList(),
             QStringList{u"file:///tmp/My%20Stuff/a%23b%FF"_s});
    QCOMPARE(call.arguments().value(1).toString(), QString());
    // The 50 ms wait gives a late fallback time to appear before the check that none was opened.
    QTest::qWait(50);
    QVERIFY(m_urls.opened.isEmpty());

    // Text that is no absolute path asks nothing.
    desktop.revealInFileManager(QString());
    // A relative path is rejected just as an empty one is, so the file manager's call count stays
    // at 1.
    desktop.revealInFileManager(u"relative/x"_s);
    QTest::qWait(50);
    QCOMPARE(m_fileManager->calls.size(), 1);
}

void TestDesktopBus::revealFallsBackToTheParentFolder()
{
    quill::DesktopServices desktop(m_client);
    desktop.revealInFileManager(u"/tmp/My Stuff/a.txt"_s);
    QTRY_COMPARE(m_urls.opened.size(), 1);
    QCOMPARE(m_urls.opened.at(0).toEncoded(), QByteArray("file:///tmp/My%20Stuff"));

    // The same without any bus.
    quill::DesktopServices offline(QDBusConnection(u"not-connected"_s));
    offline.revealInFileManager(u"/srv/x"_s);
    // The offline case is checked without QTRY, so its fallback has already run when
    // revealInFileManager returns.
    QCOMPARE(m_urls.opened.size(), 2);
    QCOMPARE(m_urls.opened.at(1).toEncoded(), QByteArray("file:///srv"));
}

void TestDesktopBus::openTrashAsksTheFileManager()
{
    provideFileManager();
    quill::DesktopServices desktop(m_client);
    desktop.openTrash();
    QTRY_COMPARE(m_fileManager->calls.size(), 1);
    const QDBusMessage call = m_fileManager->calls.at(0);
    QCOMPARE(call.member(), u"ShowFolders"_s);
    QCOMPARE(call.arguments().value(0).toStringList(), QStringList{u"trash:///"_s});
    QTest::qWait(50);
    QVERIFY(m_urls.opened.isEmpty());
}

void TestDesktopBus::openTrashFallsBackToTheHomeTrash()
{
    QTemporaryDir dataHome;
    QVERIFY(dataHome.isValid());
    // With no file manager, the fallback opens $XDG_DATA_HOME/Trash/files as a file URL. Pointing
    // the variable at a temporary folder makes the expected path known.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    quill::DesktopServices desktop(m_client);
    desktop.openTrash();
    QTRY_COMPARE(m_urls.opened.size(), 1);
    QCOMPARE(m_urls.opened.at(0), QUrl::fromLocalFile(dataHome.path() + u"/Trash/files"_s));
}

void TestDesktopBus::copyText()
{
    quill::DesktopServices desktop(m_client);
    const QString report = u"Quillmore 1.0 (?)\n  Models & Packages: 0 items, 0 bytes"_s;
    // The clipboard has to hold the exact text, line feed and '&' included.
    desktop.copyText(report);
    QCOMPARE(QGuiApplication::clipboard()->text(), report);
}

// Response 0 is a successful choice. answerFirst sends the Response signal before the OpenFile
// reply. Non-local URIs are dropped, a trailing slash is removed as in "/srv/ok/" becoming
// "/srv/ok", and a byte that is not valid UTF-8 is kept.
void TestDesktopBus::chooserHandsBackChosenFolders_data()
{
    QTest::addColumn<uint>("response");
    QTest::addColumn<QStringList>("uris");
    QTest::addColumn<bool>("answerFirst");
    QTest::addColumn<QStringList>("paths");

    // The expected text comes from pathToText applied to the raw bytes, the same form the chooser
    // has to produce.
    const QString odd = QString::fromStdString(quill::pathToText(std::filesystem::path("/d/\xff")));
    QTest::addRow("two folders") << 0u
                                 << QStringList{u"file:///home/u/a"_s, u"file:///home/u/My%20b"_s}
                                 << false << QStringList{u"/home/u/a"_s, u"/home/u/My b"_s};
    QTest::addRow("a name that is not UTF-8 keeps its bytes")
        << 0u << QStringList{u"file:///d/%FF"_s} << false << QStringList{odd};
    QTest::addRow("only local folders")
        << 0u << QStringList{u"sftp://host/x"_s, u"file:///srv/ok/"_s} << false
        << QStringList{u"/srv/ok"_s};
    QTest::addRow("answer before the call returns")
        << 0u << QStringList{u"file:///x"_s} << true << QStringList{u"/x"_s};
}

void TestDesktopBus::chooserHandsBackChosenFolders()
{
    QFETCH(uint, response);
    QFETCH(QStringList, uris);
    QFETCH(bool, answerFirst);
    QFETCH(QStringList, paths);

    // "Get" reads the interface version, answered here as 4 in one variant. Any other call is
    // treated as OpenFile, and the Response goes to the request path built from the sender's
    // unique name and the handle_token. For example, ":1.42" becomes "1_42".
    m_portal->setHandler([&](const QDBusMessage &call, const QDBusConnection &bus) {
        if (call.member() == u"Get"_s) {
            bus.send(call.createReply(wrapped(QVariant(4u), 1)));
            return;
        }
        const QVariantMap options = mapArgument(call.arguments().value(2));
        QString sender = call.service().mid(1);
        sender.replace(u'.', u'_');
        const QString path = u"/org/freedesktop/portal/desktop/request/"_s + sender + u'/' +
                             options.value(u"handle_token"_s).toString();
        QDBusMessage answer =
            QDBusMessage::createSignal(path, u"org.freedesktop.portal.Request"_s, u"Response"_s);
        answer << response << QVariantMap{{u"uris"_s, uris}};
        const QDBusMessage reply = call.createReply(QVariant::fromValue(QDBusObjectPath(path)));
        // When the answer comes first, the chooser must already be listening on the path it
        // predicted before the reply arrives. Otherwise the signal follows 20 ms after the reply.
        if (answerFirst) {
            bus.send(answer);
            bus.send(reply);
        } else {
            bus.send(reply);
            // The lambda takes copies of the bus and the signal because the handler returns before
            // the timer fires.
            QTimer::singleShot(20, [bus, answer]() mutable { bus.send(answer); });
        }
    });
    QVERIFY(m_bus->provide(kPortal, kPortalPath, m_portal.get()));

    quill::FolderChooser chooser(m_client);
    QSignalSpy accepted(&chooser, &quill::FolderChooser::accepted);
    QSignalSpy rejected(&chooser, &quill::FolderChooser::rejected);
    QSignalSpy unavailable(&chooser, &quill::FolderChooser::unavailable);
    chooser.open(nullptr, u"Add Folders"_s, u"Add"_s, u"/media"_s);
    // The chooser is busy as soon as open returns and stops being busy once exactly one of its
    // three outcome signals has fired.
    QVERIFY(chooser.isBusy());
    QTRY_COMPARE(accepted.size() + rejected.size() + unavailable.size(), 1);
    QVERIFY(!chooser.isBusy());
    QCOMPARE(accepted.size(), 1);
    QCOMPARE(accepted.at(0).at(0).toStringList(), paths);

    // What was asked for: folders, several at once, the button's label and the start folder.
    const QDBusMessage openFile = m_portal->calls.last();
    QCOMPARE(openFile.member(), u"OpenFile"_s);
    QCOMPARE(openFile.arguments().value(1).toString(), u"Add Folders"_s);
    const QVariantMap options = mapArgument(openFile.arguments().value(2));
    QCOMPARE(options.value(u"directory"_s).toBool(), true);
    QCOMPARE(options.value(u"multiple"_s).toBool(), true);
    QCOMPARE(options.value(u"accept_label"_s).toString(), u"Add"_s);
    // The start folder is sent as bytes with a terminating NUL, so "/media" takes 7 bytes.
    QCOMPARE(options.value(u"current_folder"_s).toByteArray(), QByteArray("/media\0", 7));

    // A second choice works the same way; a cancelled one says so.
    response = 1;
    chooser.open(nullptr, u"Add Folders"_s, u"Add"_s);
    QTRY_COMPARE(rejected.size(), 1);
    QCOMPARE(accepted.size(), 1);
}

// Version 3 answers with a request path of its own and sends the Response 50 ms later. The chooser
// has to follow the returned path, and with this version it must not send current_folder.
void TestDesktopBus::chooserFollowsAnOldPortalsRequestPath()
{
    const QString ownPath = u"/org/freedesktop/portal/desktop/request/legacy/7"_s;
    m_portal->setHandler([&](const QDBusMessage &call, const QDBusConnection &bus) {
        if (call.member() == u"Get"_s) {
            bus.send(call.createReply(wrapped(QVariant(3u), 1)));
            return;
        }
        // An old portal ignores handle_token and answers on a path of its own.
        bus.send(call.createReply(QVariant::fromValue(QDBusObjectPath(ownPath))));
        QDBusMessage answer =
            QDBusMessage::createSignal(ownPath, u"org.freedesktop.portal.Request"_s, u"Response"_s);
        answer << 0u << QVariantMap{{u"uris"_s, QStringList{u"file:///old"_s}}};
        QTimer::singleShot(50, [bus, answer]() mutable { bus.send(answer); });
    });
    QVERIFY(m_bus->provide(kPortal, kPortalPath, m_portal.get()));

    quill::FolderChooser chooser(m_client);
    QSignalSpy accepted(&chooser, &quill::FolderChooser::accepted);
    chooser.open(nullptr, u"Add Folders"_s, u"Add"_s, u"/media"_s);
    QTRY_COMPARE(accepted.size(), 1);
    QCOMPARE(accepted.at(0).at(0).toStringList(), QStringList{u"/old"_s});
    // Interface version 3 knows no start folder.
    const QVariantMap options = mapArgument(m_portal->calls.last().arguments().value(2));
    QVERIFY(!options.contains(u"current_folder"_s));
}

// The handler branches on these row texts: no portal name claimed, version 2, a failing Get, or an
// OpenFile refused with AccessDenied.
void TestDesktopBus::chooserUnavailable_data()
{
    QTest::addColumn<QString>("portal");
    QTest::addRow("no portal") << u"none"_s;
    QTest::addRow("too old for folders") << u"version 2"_s;
    QTest::addRow("no FileChooser interface") << u"no interface"_s;
    QTest::addRow("OpenFile fails") << u"call fails"_s;
}

void TestDesktopBus::chooserUnavailable()
{
    QFETCH(QString, portal);
    m_portal->setHandler([portal](const QDBusMessage &call, const QDBusConnection &bus) {
        if (call.member() == u"Get"_s) {
            if (portal == u"no interface"_s)
                bus.send(call.createErrorReply(QDBusError::InvalidArgs, u"no such interface"_s));
            else
                bus.send(
                    call.createReply(wrapped(QVariant(portal == u"version 2"_s ? 2u : 3u), 1)));
            return;
        }
        bus.send(call.createErrorReply(QDBusError::AccessDenied, u"refused"_s));
    });
    if (portal != u"none"_s)
        QVERIFY(m_bus->provide(kPortal, kPortalPath, m_portal.get()));

    quill::FolderChooser chooser(m_client);
    QSignalSpy unavailable(&chooser, &quill::FolderChooser::unavailable);
    QSignalSpy accepted(&chooser, &quill::FolderChooser::accepted);
    chooser.open(nullptr, u"Add Folders"_s, u"Add"_s);
    // Every failure gives exactly one unavailable and nothing accepted, and leaves the chooser not
    // busy. Asking again then emits unavailable a second time.
    QTRY_COMPARE(unavailable.size(), 1);
    QVERIFY(!chooser.isBusy());
    QCOMPARE(accepted.size(), 0);
    // The folder dialog takes over; the chooser can be asked again.
    chooser.open(nullptr, u"Add Folders"_s, u"Add"_s);
    QTRY_COMPARE(unavailable.size(), 2);
}

// Runs with a full GUI application, which the clipboard check needs.
QTEST_MAIN(TestDesktopBus)
#include "tst_desktopbus.moc"
