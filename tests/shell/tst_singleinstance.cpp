// One instance per user: launches started one after the other (instancehelper, a child process
// each) on a private session bus or without one, in a runtime folder of the test's own. The
// first stays; every later one asks it to show its window and exits with 0.
#include "privatebus.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

const QString kAppId = u"org.example.Quillmore"_s;

// One launch of the helper; its output lines as they come.
class Launch
{
public:
    Launch(const QString &runtimeFolder, const QString &busAddress)
    {
        QStringList arguments{runtimeFolder};
        if (!busAddress.isEmpty())
            arguments << busAddress;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(INSTANCEHELPER_PATH), arguments);
    }
    ~Launch()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    QStringList lines()
    {
        m_output += m_process.readAllStandardOutput();
        return QString::fromUtf8(m_output).split(u'\n', Qt::SkipEmptyParts);
    }
    // Waits until the output holds `count` lines `line`.
    bool waitFor(const QString &line, int count = 1)
    {
        return QTest::qWaitFor([&] { return lines().count(line) >= count; }, 20000);
    }
    // Waits for the launch to end; its exit code, or -1 when it did not end normally.
    int finish()
    {
        if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(20000))
            return -1;
        if (m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

} // namespace

class TestSingleInstance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The first launch and a later one each with or without the session bus: the later one
    // reaches the first through the bus when both have it, else through the runtime folder.
    void laterLaunchShowsTheFirst_data()
    {
        QTest::addColumn<bool>("firstOnBus");
        QTest::addColumn<bool>("laterOnBus");
        QTest::newRow("session bus") << true << true;
        QTest::newRow("no session bus") << false << false;
        QTest::newRow("only the first on the bus") << true << false;
        QTest::newRow("only the later one on the bus") << false << true;
    }
    void laterLaunchShowsTheFirst()
    {
        QFETCH(bool, firstOnBus);
        QFETCH(bool, laterOnBus);
        PrivateBus bus;
        if (!bus.error().isEmpty())
            QSKIP(qPrintable(bus.error()));
        QTemporaryDir runtime;

        Launch first(runtime.path(), firstOnBus ? bus.address() : QString());
        QVERIFY(first.waitFor(u"primary"_s));
        QCOMPARE(bus.service().interface()->isServiceRegistered(kAppId).value(), firstOnBus);

        for (int i = 1; i <= 2; ++i) {
            Launch later(runtime.path(), laterOnBus ? bus.address() : QString());
            QCOMPARE(later.finish(), 0);
            QCOMPARE(later.lines(), QStringList{u"secondary"_s});
            QVERIFY(first.waitFor(u"activated"_s, i));
        }
        QCOMPARE(first.lines().count(u"activated"_s), 2);
    }

    // What desktops and launchers call: Activate of org.freedesktop.Application at the object
    // path made from the application's id.
    void desktopActivatesOverTheBus()
    {
        PrivateBus bus;
        if (!bus.error().isEmpty())
            QSKIP(qPrintable(bus.error()));
        QTemporaryDir runtime;
        Launch first(runtime.path(), bus.address());
        QVERIFY(first.waitFor(u"primary"_s));

        QDBusMessage call = QDBusMessage::createMethodCall(
            kAppId, u"/org/example/Quillmore"_s, u"org.freedesktop.Application"_s, u"Activate"_s);
        call << QVariantMap{{u"desktop-startup-id"_s, u"launcher-1"_s}};
        const QDBusMessage reply = bus.service().call(call, QDBus::Block, 10000);
        QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
        QVERIFY(first.waitFor(u"activated"_s));
    }

    // A first instance that ended without cleaning up (killed) leaves its socket behind; the
    // next launch is the first one then, and later ones reach it.
    void firstKilledLeavesNoTrace()
    {
        QTemporaryDir runtime;
        {
            Launch killed(runtime.path(), QString());
            QVERIFY(killed.waitFor(u"primary"_s));
            killed.kill();
        }
        Launch next(runtime.path(), QString());
        QVERIFY(next.waitFor(u"primary"_s));
        Launch later(runtime.path(), QString());
        QCOMPARE(later.finish(), 0);
        QVERIFY(next.waitFor(u"activated"_s));
    }

    // Launches at the same moment: exactly one is the first, and every other one reaches it.
    void launchesAtOnce()
    {
        QTemporaryDir runtime;
        constexpr int kLaunches = 5;
        std::vector<std::unique_ptr<Launch>> launches;
        for (int i = 0; i < kLaunches; ++i)
            launches.push_back(std::make_unique<Launch>(runtime.path(), QString()));
        int primaries = 0;
        Launch *primary = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                int decided = 0;
                for (const auto &launch : launches) {
                    const QStringList lines = launch->lines();
                    decided += lines.contains(u"primary"_s) || lines.contains(u"secondary"_s);
                }
                return decided == kLaunches;
            },
            20000));
        for (const auto &launch : launches) {
            if (launch->lines().contains(u"primary"_s)) {
                ++primaries;
                primary = launch.get();
            } else {
                QCOMPARE(launch->finish(), 0);
            }
        }
        QCOMPARE(primaries, 1);
        QVERIFY(primary->waitFor(u"activated"_s, kLaunches - 1));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
