// The real application under an X server of its own, on the roads a user takes where the mouse or
// the screen is not enough: a screen smaller than the window's minimum (a 1920 by 1080 screen at
// twice the scale), where every control must still be reachable, and the keyboard alone, from the
// overview to the Settings page and back.
#include "e2eharness.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonObject>
#include <QRectF>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QRectF rectOf(const QJsonObject &item)
{
    return QRectF(item.value(u"x"_s).toDouble(), item.value(u"y"_s).toDouble(),
                  item.value(u"width"_s).toDouble(), item.value(u"height"_s).toDouble());
}

// Where the images of each run are kept for a look after a failure.
QString shotPath(const QString &name)
{
    return QStringLiteral(QUILLMORE_E2E_OUTPUT_DIR) + u'/' + name + u".png"_s;
}

} // namespace

class TestWindowRoads : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void smallScreen();
    void keyboardRoad();
    void toolTipFollowsAppearance();
    void menuBarAfterEscape();

private:
    // Starts the application with onboarding completed and the layout probe on; the main
    // window's id, or an empty text.
    static QString startReady(EndToEnd &app);
    // A home with one leftover that a safe built-in rule takes wherever it lies; returns the
    // leftover's path.
    static QString makeLeftover(const EndToEnd &app);
};

void TestWindowRoads::initTestCase()
{
    const QString missing = EndToEnd::missingTool();
    if (!missing.isEmpty())
        QSKIP(qPrintable(missing + u" is not installed (tools/setup-deps --test installs it)"_s));
}

QString TestWindowRoads::startReady(EndToEnd &app)
{
    if (!app.writeSettings(R"({"hasCompletedOnboarding": true})"))
        return {};
    QString error;
    app.useLayoutProbe();
    if (!app.start({}, &error)) {
        qWarning("%s", qPrintable(error));
        return {};
    }
    return app.waitForWindow(u"Quillmore"_s);
}

QString TestWindowRoads::makeLeftover(const EndToEnd &app)
{
    const QString cache = app.home() + u"/Projects/alpha/.aider.tags.cache.v4"_s;
    if (!QDir().mkpath(cache))
        return {};
    QFile file(cache + u"/cache.db"_s);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray(4096, 'x')) != 4096)
        return {};
    return cache;
}

// At twice the scale a 1920 by 1080 screen offers 960 by 540, less than the window's minimum of
// 900 by 600: the window fits the screen, the action bar under the results lies below its visible
// part, and the window's scroll bar brings it up, so that Select All Safe and Move to Trash can
// be clicked.
void TestWindowRoads::smallScreen()
{
    EndToEnd app;
    app.setScreen(QSize(1920, 1080), 2);
    const QString cache = makeLeftover(app);
    QVERIFY(!cache.isEmpty());
    const QString window = startReady(app);
    QVERIFY2(!window.isEmpty(), "no window titled Quillmore appeared");

    QVERIFY(app.clickItem(window, app.waitForItem(u"scanButton"_s)));
    QVERIFY2(!app.waitForItem(u"rescanButton"_s, {}, 60000).isEmpty(), "the scan did not end");

    const QRect geometry = app.windowGeometry(window);
    QVERIFY2(geometry.right() < 1920 && geometry.bottom() < 1080,
             qPrintable(u"the window reaches past the screen: %1,%2 %3x%4"_s.arg(geometry.x())
                            .arg(geometry.y())
                            .arg(geometry.width())
                            .arg(geometry.height())));
    // The part of the window the screen shows, in the application's units.
    const QRectF shown(0, 0, geometry.width() / app.scale(), geometry.height() / app.scale());
    auto inView = [&](const QString &name) {
        const QJsonObject item = app.findItem(name);
        return !item.isEmpty() && shown.contains(rectOf(item));
    };
    QVERIFY(!app.waitForItem(u"selectAllSafeButton"_s).isEmpty());
    // The probe may first report the bar where it stood before the results were laid out around
    // it; what counts is where it settles.
    QTRY_VERIFY2_WITH_TIMEOUT(!inView(u"selectAllSafeButton"_s),
                              "the action bar is expected under the fold", 10000);
    app.screenshot(window).save(shotPath(u"small-screen-top"_s));

    // A click at the foot of the scroll bar's track takes the view to its end.
    const QJsonObject bar = app.waitForItem(u"windowScrollBar"_s);
    QVERIFY2(!bar.isEmpty(), "the window does not scroll");
    const QRectF track = rectOf(bar);
    QVERIFY(app.click(window, int(track.center().x() * app.scale()),
                      int((track.bottom() - 2) * app.scale())));
    QTRY_VERIFY_WITH_TIMEOUT(inView(u"selectAllSafeButton"_s), 5000);
    QVERIFY(inView(u"trashButton"_s));
    app.screenshot(window).save(shotPath(u"small-screen-scrolled"_s));

    QVERIFY(app.clickItem(window, app.findItem(u"selectAllSafeButton"_s)));
    QVERIFY(app.clickItem(window, app.waitForItem(u"trashButton"_s, {}, 5000)));
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(cache), 10000);
    QVERIFY(QFile::exists(app.trashFolder() + u"/files/.aider.tags.cache.v4"_s));
}

// The keyboard alone: Tab reaches the sidebar, the arrows choose Settings and come back to the
// overview, Tab and Space choose Help, Ctrl+Q quits.
void TestWindowRoads::keyboardRoad()
{
    EndToEnd app;
    const QString window = startReady(app);
    QVERIFY2(!window.isEmpty(), "no window titled Quillmore appeared");
    QVERIFY(!app.waitForItem(u"startScreen"_s).isEmpty());
    QVERIFY(app.focus(window));

    // Each key, then the page it leads to, waited for.
    auto road = [&](const QString &keys, const QString &page) {
        QVERIFY(app.key(window, keys));
        QVERIFY2(!app.waitForItem(page, {}, 10000).isEmpty(),
                 qPrintable(keys + u" does not lead to "_s + page));
    };
    // The list shows its focus ring once Tab has reached it.
    QVERIFY(app.key(window, u"Tab"_s));
    QVERIFY(!app.waitForItem(u"focusRing"_s, u"sidebarRow-Overview"_s, 10000).isEmpty());
    road(u"Down"_s, u"RulesView"_s);
    road(u"Down"_s, u"SettingsView"_s);
    app.screenshot(window).save(shotPath(u"keyboard-settings"_s));
    road(u"Up"_s, u"RulesView"_s);
    road(u"Up"_s, u"OverviewView"_s);
    QVERIFY(app.waitForItemGone(u"SettingsView"_s));
    // Tab to the Help row and Space.
    QVERIFY(app.key(window, u"Tab"_s));
    QVERIFY(!app.waitForItem(u"focusRing"_s, u"helpRow"_s, 10000).isEmpty());
    road(u"space"_s, u"HelpView"_s);
    // Up from Help is Settings again; Up twice more, the overview.
    road(u"Up"_s, u"SettingsView"_s);
    road(u"Up"_s, u"RulesView"_s);
    road(u"Up"_s, u"OverviewView"_s);
    // Ctrl+Q, which the menu shows beside "Quit Quillmore", quits.
    QVERIFY(app.isAppRunning());
    // xdotool's answer is ignored: the window may be gone before it has released the keys.
    app.key(window, u"ctrl+q"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!app.isAppRunning(), 10000);
}

// A tooltip that is up when the appearance changes takes the new colours at once: the pointer
// rests on the Dark segment of the window, light as the desktop is, until its tooltip shows, and
// a click on the segment turns window and tooltip dark.
void TestWindowRoads::toolTipFollowsAppearance()
{
    EndToEnd app;
    // No stored appearance: Automatic, light here, where no desktop tells a preference.
    const QString window = startReady(app);
    QVERIFY2(!window.isEmpty(), "no window titled Quillmore appeared");
    // The content is laid out at the window's width once the window has its size from the X
    // server, which a loaded machine may take a while to give.
    const int width = app.windowGeometry(window).width();
    QTRY_COMPARE_WITH_TIMEOUT(app.findItem(u"contentView"_s).value(u"width"_s).toInt(), width,
                              10000);
    const QJsonObject segment = app.settledItem(app.waitForItem(u"appearance-dark"_s));
    QVERIFY(!segment.isEmpty());
    const QRectF rect = rectOf(segment);
    // The tooltip stands centred above the segment: its colour is the one most points of a patch
    // there have (its text covers a few). The window's own colour is taken under the segment.
    const QRect patch(int(rect.center().x()) - 8, int(rect.top()) - 24, 16, 16);
    const QPoint below(int(rect.center().x()), int(rect.bottom()) + 12);
    auto tipColour = [&](const QImage &image) {
        QHash<QRgb, int> counts;
        for (int y = patch.top(); y <= patch.bottom(); ++y) {
            for (int x = patch.left(); x <= patch.right(); ++x)
                ++counts[image.pixel(x, y)];
        }
        QRgb most = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            if (it.value() > counts.value(most))
                most = it.key();
        }
        return QColor::fromRgb(most);
    };
    const QColor lightTip(0xff, 0xff, 0xf4);
    const QColor darkTip(0x3a, 0x3a, 0x3c);
    QImage image;
    QVERIFY(app.hover(window, int(rect.center().x()), int(rect.center().y())));
    QTRY_VERIFY_WITH_TIMEOUT(
        !(image = app.screenshot(window)).isNull() && tipColour(image) == lightTip, 10000);
    // The first picture in which the window is dark shows the tooltip dark too.
    QVERIFY(app.click(window, int(rect.center().x()), int(rect.center().y())));
    QTRY_VERIFY_WITH_TIMEOUT(!(image = app.screenshot(window)).isNull() &&
                                 image.pixelColor(below).lightness() < 100,
                             5000);
    QCOMPARE(tipColour(image), darkTip);
    app.screenshot(window).save(shotPath(u"tooltip-dark"_s));
}

// A menu opened with a click on its title in the menu bar and closed with Escape, the pointer
// still on the title: the title is not left highlighted, and the other menu opens by a click.
void TestWindowRoads::menuBarAfterEscape()
{
    EndToEnd app;
    const QString window = startReady(app);
    QVERIFY2(!window.isEmpty(), "no window titled Quillmore appeared");
    QVERIFY(app.focus(window));
    const QString title = u"menuBarItem-Quillmore"_s;
    QVERIFY(app.clickItem(window, app.waitForItem(title)));
    QVERIFY2(!app.waitForItem(u"quitItem"_s, {}, 10000).isEmpty(), "the menu did not open");
    QVERIFY(app.findItem(title).value(u"highlighted"_s).toBool());
    QVERIFY(app.key(window, u"Escape"_s));
    QVERIFY(app.waitForItemGone(u"quitItem"_s, {}, 10000));
    QTRY_VERIFY_WITH_TIMEOUT(!app.findItem(title).value(u"highlighted"_s).toBool(true), 5000);
    app.screenshot(window).save(shotPath(u"menu-bar-after-escape"_s));

    const QJsonObject help = app.settledItem(app.findItem(u"menuBarItem-Help"_s));
    QVERIFY(!help.isEmpty());
    const QRectF rect = rectOf(help);
    QVERIFY(app.click(window, int(rect.center().x()), int(rect.center().y())));
    QVERIFY2(!app.waitForItem(u"helpItem"_s, {}, 10000).isEmpty(), "a click opens the menu");
    QVERIFY(app.findItem(u"quitItem"_s).isEmpty());
}

QTEST_GUILESS_MAIN(TestWindowRoads)
#include "tst_windowroads.moc"
