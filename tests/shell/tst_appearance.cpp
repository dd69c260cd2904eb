// The appearance controller: which stored values count, when it writes, and when windows are dark.
#include "appearance.h"

#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Stands in for the settings store: one optional string, and a count of writes.
struct FakeStore
{
    std::optional<QString> value;
    int writes = 0;

    void attach(quill::AppearanceController &controller)
    {
        controller.setStorage([this] { return value; },
                              [this](const QString &mode) {
                                  value = mode;
                                  ++writes;
                              });
    }
};

} // namespace

class TestAppearance : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storedValues_data();
    void storedValues();
    void darkness_data();
    void darkness();
    void picksAreWrittenEvenWhenUnchanged();
    void followsTheStoreAndTheDesktopLive();
    void desktopPreferenceIsNeverStored();
};

void TestAppearance::storedValues_data()
{
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<QString>("mode");

    QTest::addRow("absent") << std::optional<QString>() << u"system"_s;
    QTest::addRow("system") << std::optional<QString>(u"system"_s) << u"system"_s;
    QTest::addRow("light") << std::optional<QString>(u"light"_s) << u"light"_s;
    QTest::addRow("dark") << std::optional<QString>(u"dark"_s) << u"dark"_s;
    QTest::addRow("other case") << std::optional<QString>(u"Dark"_s) << u"system"_s;
    QTest::addRow("blank added") << std::optional<QString>(u"light "_s) << u"system"_s;
    QTest::addRow("unknown") << std::optional<QString>(u"sepia"_s) << u"system"_s;
    QTest::addRow("empty") << std::optional<QString>(QString()) << u"system"_s;
}

void TestAppearance::storedValues()
{
    QFETCH(std::optional<QString>, stored);
    QFETCH(QString, mode);

    FakeStore store{stored};
    quill::AppearanceController controller(nullptr);
    store.attach(controller);
    QCOMPARE(controller.mode(), mode);
    // Reading never writes: a value that reads as "system" stays as it is stored.
    QCOMPARE(store.writes, 0);
    QCOMPARE(store.value, stored);
}

void TestAppearance::darkness_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("desktopDark");
    QTest::addColumn<bool>("dark");

    QTest::addRow("automatic on a light desktop") << u"system"_s << false << false;
    QTest::addRow("automatic on a dark desktop") << u"system"_s << true << true;
    QTest::addRow("light on a dark desktop") << u"light"_s << true << false;
    QTest::addRow("dark on a light desktop") << u"dark"_s << false << true;
    QTest::addRow("wrong case follows the desktop") << u"DARK"_s << false << false;
}

void TestAppearance::darkness()
{
    QFETCH(QString, stored);
    QFETCH(bool, desktopDark);
    QFETCH(bool, dark);

    FakeStore store{stored};
    quill::AppearanceController controller(nullptr);
    store.attach(controller);
    controller.setSystemPrefersDark(desktopDark);
    QCOMPARE(controller.isDark(), dark);
}

void TestAppearance::picksAreWrittenEvenWhenUnchanged()
{
    FakeStore store{u"Light"_s};
    quill::AppearanceController controller(nullptr);
    store.attach(controller);
    QSignalSpy modeChanges(&controller, &quill::AppearanceController::modeChanged);

    // Picking Automatic while an unknown value reads as Automatic replaces the stored value.
    controller.setMode(u"system"_s);
    QCOMPARE(store.value, std::optional<QString>(u"system"_s));
    QCOMPARE(store.writes, 1);
    QCOMPARE(modeChanges.size(), 0);

    controller.setMode(u"system"_s);
    QCOMPARE(store.writes, 2);

    // Nothing but the three modes is ever written.
    controller.setMode(u"Dark"_s);
    controller.setMode(QString());
    QCOMPARE(store.writes, 2);
    QCOMPARE(controller.mode(), u"system"_s);

    controller.setMode(u"dark"_s);
    QCOMPARE(store.value, std::optional<QString>(u"dark"_s));
    QCOMPARE(modeChanges.size(), 1);
}

void TestAppearance::followsTheStoreAndTheDesktopLive()
{
    FakeStore store;
    quill::AppearanceController controller(nullptr);
    store.attach(controller);
    QSignalSpy darkChanges(&controller, &quill::AppearanceController::darkChanged);

    controller.setSystemPrefersDark(true);
    QVERIFY(controller.isDark());
    QCOMPARE(darkChanges.size(), 1);

    // Dark, then Automatic on a light desktop: light again at once.
    controller.setMode(u"dark"_s);
    controller.setSystemPrefersDark(false);
    QVERIFY(controller.isDark());
    controller.setMode(u"system"_s);
    QVERIFY(!controller.isDark());

    // A value written to the store by someone else shows once the store says it changed.
    store.value = u"dark"_s;
    QVERIFY(!controller.isDark());
    controller.storedValueChanged();
    QVERIFY(controller.isDark());
    QCOMPARE(controller.mode(), u"dark"_s);
}

// The desktop's preference decides how Automatic draws and is never written: the screenshot tour
// (tests/driver) switches between light and dark through it, so that its pictures show the
// settings as they are stored.
void TestAppearance::desktopPreferenceIsNeverStored()
{
    FakeStore store;
    quill::AppearanceController controller(nullptr);
    store.attach(controller);
    controller.setSystemPrefersDark(true);
    QVERIFY(controller.isDark());
    controller.setSystemPrefersDark(false);
    QVERIFY(!controller.isDark());
    QCOMPARE(store.writes, 0);
    QCOMPARE(store.value, std::optional<QString>());
}

QTEST_GUILESS_MAIN(TestAppearance)
#include "tst_appearance.moc"
