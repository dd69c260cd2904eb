// The real application under an X server of its own: it starts on a fresh home, shows its main
// window, answers its menu commands and shortcuts.
#include "e2eharness.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Where the images of each run are kept for a look after a failure.
QString shotPath(const QString &name)
{
    return QStringLiteral(QUILLMORE_E2E_OUTPUT_DIR) + u'/' + name + u".png"_s;
}

// Whether the image holds more than one colour: a window that drew something.
bool hasContent(const QImage &image)
{
    if (image.isNull())
        return false;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 7) {
        for (int x = 0; x < image.width(); x += 7) {
            if (image.pixel(x, y) != first)
                return true;
        }
    }
    return false;
}

// The settings the application stored, or an empty object.
QJsonObject storedSettings(const EndToEnd &app)
{
    QFile file(app.configFolder() + u"/Quillmore/settings.json"_s);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

} // namespace

class TestEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void mainWindowAppears();
    void aboutWindowIsSingle();
    void helpShortcuts_data();
    void helpShortcuts();
    void firstLaunch();

private:
    // Starts the application with onboarding completed, so the main window is free to use.
    QString startReady(EndToEnd &app);
};

void TestEndToEnd::initTestCase()
{
    const QString missing = EndToEnd::missingTool();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing + u" is not installed (tools/setup-deps --test installs it)"_s));
}

QString TestEndToEnd::startReady(EndToEnd &app)
{
    if (!app.writeSettings(R"({"hasCompletedOnboarding": true})"))
        return {};
    QString error;
    if (!app.start({}, &error)) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    return app.waitForWindow(u"Quillmore"_s);
}

void TestEndToEnd::mainWindowAppears()
{
    EndToEnd app;
    QString error;
    QVERIFY2(app.start({}, &error), qPrintable(error));
    const QString window = app.waitForWindow(u"Quillmore"_s);
    QVERIFY2(!window.isEmpty(), "no window titled Quillmore appeared");
    QCOMPARE(app.windowTitle(window), u"Quillmore"_s);
    const QRect geometry = app.windowGeometry(window);
    QVERIFY2(geometry.width() >= 900 && geometry.height() >= 600,
             qPrintable(u"%1x%2"_s.arg(geometry.width()).arg(geometry.height())));

    // The first frames may take a while on a loaded machine: look until the window has drawn.
    QImage image;
    QTRY_VERIFY_WITH_TIMEOUT(hasContent(image = app.screenshot(window)), 15000);
    image.save(shotPath(u"main-window"_s));
    QVERIFY(app.isAppRunning());
}

void TestEndToEnd::aboutWindowIsSingle()
{
    EndToEnd app;
    const QString window = startReady(app);
    QVERIFY(!window.isEmpty());
    QTest::qWait(300);

    for (int i = 0; i < 2; ++i) {
        // The application menu is the menu bar's first entry; About is its first item.
        QVERIFY(app.click(window, 30, 12));
        QTest::qWait(300);
        app.screenshot(window).save(shotPath(u"menu-open"_s));
        QVERIFY(app.click(window, 60, 42));
        const QString about = app.waitForWindow(u"About Quillmore"_s, 10000);
        QVERIFY2(!about.isEmpty(), "the About window did not open");
        QTest::qWait(300);
        QCOMPARE(app.windows(u"About Quillmore"_s).size(), 1);
    }
    const QString about = app.windows(u"About Quillmore"_s).constFirst();
    const QRect geometry = app.windowGeometry(about);
    QCOMPARE(geometry.width(), 300);
    const QImage image = app.screenshot(about);
    image.save(shotPath(u"about-window"_s));
    QVERIFY(hasContent(image));
}

void TestEndToEnd::helpShortcuts_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addRow("F1") << u"F1"_s;
    QTest::addRow("Ctrl+?") << u"ctrl+question"_s;
}

void TestEndToEnd::helpShortcuts()
{
    QFETCH(QString, keys);
    EndToEnd app;
    const QString window = startReady(app);
    QVERIFY(!window.isEmpty());
    const QRect geometry = app.windowGeometry(window);
    // A point inside the Help row at the foot of the sidebar, left of its symbol: the row's own
    // background, accent blue once the help page is selected.
    const QPoint helpRow(14, geometry.height() - 24);
    auto helpSelected = [&] {
        const QImage image = app.screenshot(window);
        if (image.isNull())
            return false;
        const QColor color = image.pixelColor(helpRow);
        return color.blue() > 200 && color.red() < 60;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!app.screenshot(window).isNull(), 10000);
    QVERIFY(!helpSelected());
    QVERIFY(app.key(window, keys));
    QTRY_VERIFY_WITH_TIMEOUT(helpSelected(), 10000);
    app.screenshot(window).save(shotPath(u"help-selected"_s));
}

// A first launch as a user goes through it with the keyboard: the onboarding sheet is up, the
// home card is switched off, a folder is chosen in the folder dialog (there is no portal here),
// and Return starts. The choices are stored and the sheet does not come back.
void TestEndToEnd::firstLaunch()
{
    EndToEnd app;
    const QString projects = app.home() + u"/Projects"_s;
    QVERIFY(QDir().mkpath(projects + u"/alpha"_s));
    QString error;
    QVERIFY2(app.start({}, &error), qPrintable(error));
    const QString window = app.waitForWindow(u"Quillmore"_s);
    QVERIFY2(!window.isEmpty(), "no window titled Quillmore appeared");
    QTRY_VERIFY_WITH_TIMEOUT(hasContent(app.screenshot(window)), 15000);
    QVERIFY(app.focus(window));
    QTest::qWait(300);
    app.screenshot(window).save(shotPath(u"first-launch-onboarding"_s));

    auto press = [&](const QString &keys) {
        QVERIFY(app.key(window, keys));
        QTest::qWait(250);
    };
    // Start has the focus; three steps back is the home card.
    press(u"shift+Tab"_s);
    press(u"shift+Tab"_s);
    press(u"shift+Tab"_s);
    press(u"space"_s);
    QTRY_COMPARE_WITH_TIMEOUT(storedSettings(app).value(u"homeEnabled"_s), QJsonValue(false), 5000);
    // Nothing is on: Return must not start.
    press(u"Return"_s);
    QVERIFY(!storedSettings(app).contains(u"hasCompletedOnboarding"_s));

    // The next control is "Add Folder…"; the dialog opens in the home folder with its one
    // folder highlighted, and its "Add" button is two steps on.
    press(u"Tab"_s);
    press(u"space"_s);
    QTest::qWait(700);
    app.screenshot(window).save(shotPath(u"first-launch-folder-dialog"_s));
    press(u"Tab"_s);
    press(u"Tab"_s);
    press(u"space"_s);
    QTRY_COMPARE_WITH_TIMEOUT(storedSettings(app).value(u"extraRoots"_s).toArray(),
                              QJsonArray{projects}, 5000);
    app.screenshot(window).save(shotPath(u"first-launch-folder-added"_s));

    press(u"Return"_s);
    QTRY_COMPARE_WITH_TIMEOUT(storedSettings(app).value(u"hasCompletedOnboarding"_s),
                              QJsonValue(true), 5000);
    QTest::qWait(300);
    app.screenshot(window).save(shotPath(u"first-launch-started"_s));
    QVERIFY(app.isAppRunning());
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
