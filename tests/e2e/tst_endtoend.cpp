// The real application under an X server of its own: it starts on a fresh home, shows its main
// window, answers its menu commands and shortcuts, and scans and cleans a generated home.
#include "../tools/treegenerator.h"
#include "e2eharness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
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
    void scanAndClean();
    void firstLaunch();
    void secondLaunchEnds();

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

// The whole road of one scan and clean on a generated home, by clicks: Scan, open a category,
// open a group, select a finding, Move to Trash, Undo from the banner, then Delete Permanently
// through the confirmation; the files on disk are checked after each step.
void TestEndToEnd::scanAndClean()
{
    EndToEnd app;
    QString error;
    if (treeGeneratorScript().isEmpty())
        QSKIP("make_tree.py not found (tests/tools, or QUILLMORE_MAKE_TREE)");
    if (QStandardPaths::findExecutable(u"python3"_s).isEmpty())
        QSKIP("python3, which runs make_tree.py, is not installed");
    QVERIFY2(app.generateHome(&error), qPrintable(error));
    QVERIFY(app.writeSettings(R"({"hasCompletedOnboarding": true})"));
    app.useLayoutProbe();
    QVERIFY2(app.start({}, &error), qPrintable(error));
    const QString window = app.waitForWindow(u"Quillmore"_s);
    QVERIFY2(!window.isEmpty(), "no window titled Quillmore appeared");

    // Scan, and wait for the results. The first frames may take a while on a loaded machine.
    QTRY_VERIFY_WITH_TIMEOUT(hasContent(app.screenshot(window)), 15000);
    QVERIFY(app.clickItem(window, app.waitForItem(u"scanButton"_s)));
    QVERIFY2(!app.waitForItem(u"rescanButton"_s, {}, 120000).isEmpty(), "the scan did not end");
    QVERIFY(!app.waitForItem(u"totalLabel"_s).isEmpty());
    const QString card =
        app.waitForItem(u"categoryCard-"_s, {}, 20000, true).value(u"name"_s).toString();
    QVERIFY2(!card.isEmpty(), "no category card after the scan");
    app.screenshot(window).save(shotPath(u"scan-results"_s));

    // Open a category, then a group whose findings may be deleted permanently (its badge is not
    // Not recoverable), and select the group's first finding.
    QVERIFY(app.clickItem(window, app.findItem(card)));
    QVERIFY(!app.waitForItem(u"CategoryDetailView"_s).isEmpty());
    QVERIFY(!app.waitForItem(u"groupHeader"_s).isEmpty());
    QString group; // "group-<rule id>"
    for (const QJsonValue &value : app.probedItems()) {
        const QJsonObject item = value.toObject();
        if (item.value(u"name"_s).toString() == u"groupBadge"_s &&
            item.value(u"title"_s).toString() != u"Not recoverable"_s) {
            // The badge's path ends in group-<rule id>/groupHeader/groupBadge.
            group = item.value(u"path"_s).toString().section(u'/', -3, -3);
            break;
        }
    }
    QVERIFY2(group.startsWith(u"group-"_s), qPrintable(group));

    QString row;  // "findingRow-<path>"
    QString path; // the finding's item on disk
    auto openGroupAndSelect = [&]() {
        QVERIFY(app.clickItem(window, app.waitForItem(u"groupHeader"_s, group + u'/')));
        const QJsonObject first = app.waitForItem(u"findingRow-"_s, group + u'/', 10000, true);
        QVERIFY2(!first.isEmpty(), "the group shows no rows");
        row = first.value(u"name"_s).toString();
        path = row.mid(int(qstrlen("findingRow-")));
        QVERIFY(app.clickItem(window, app.waitForItem(u"findingCheck"_s, row + u'/')));
        QTRY_VERIFY_WITH_TIMEOUT(
            app.findItem(u"findingCheck"_s, row + u'/').value(u"checked"_s).toBool(), 5000);
    };
    openGroupAndSelect();
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(QFileInfo::exists(path), qPrintable(path));
    app.screenshot(window).save(shotPath(u"category-selected"_s));

    // Move to Trash: the category page closes, the banner tells, the item lies in the trash.
    const QString trashFiles = app.trashFolder() + u"/files"_s;
    QVERIFY(app.clickItem(window, app.waitForItem(u"trashButton"_s)));
    QVERIFY(!app.waitForItem(u"undoButton"_s, {}, 30000).isEmpty());
    QVERIFY(app.waitForItemGone(u"CategoryDetailView"_s, {}, 5000));
    QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
    const QString name = QFileInfo(path).fileName();
    QCOMPARE(QDir(trashFiles).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{name});
    QVERIFY(app.findItem(u"bannerHeadline"_s)
                .value(u"text"_s)
                .toString()
                .endsWith(u" moved to Trash"_s));
    app.screenshot(window).save(shotPath(u"banner"_s));

    // Undo puts it back and takes the banner away.
    QVERIFY(app.clickItem(window, app.findItem(u"undoButton"_s)));
    QVERIFY(app.waitForItemGone(u"bannerHeadline"_s));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(path), 5000);
    QVERIFY(QDir(trashFiles).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));

    // Delete Permanently through the confirmation: gone, and not in the trash.
    QVERIFY(app.clickItem(window, app.waitForItem(card)));
    QVERIFY(!app.waitForItem(u"CategoryDetailView"_s).isEmpty());
    openGroupAndSelect();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(app.clickItem(window, app.waitForItem(u"deleteButton"_s)));
    const QJsonObject confirm = app.waitForItem(u"confirmDeleteButton"_s);
    QVERIFY2(!confirm.isEmpty(), "no confirmation");
    QVERIFY(app.findItem(u"confirmationTitle"_s)
                .value(u"text"_s)
                .toString()
                .startsWith(u"Permanently delete 1 item ("_s));
    app.screenshot(window).save(shotPath(u"confirmation"_s));
    QVERIFY(app.clickItem(window, confirm));
    const QJsonObject headline = app.waitForItem(u"bannerHeadline"_s, {}, 30000);
    QVERIFY2(
        headline.value(u"text"_s).toString().endsWith(u" deleted permanently"_s),
        qPrintable(headline.isEmpty() ? u"no banner"_s : headline.value(u"text"_s).toString()));
    QVERIFY2(!QFileInfo::exists(path), qPrintable(path));
    QVERIFY(QDir(trashFiles).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
    QVERIFY(app.findItem(u"undoButton"_s).isEmpty());
    app.screenshot(window).save(shotPath(u"deleted"_s));
    QVERIFY(app.isAppRunning());
}

// A first launch as a user goes through it with the keyboard: the onboarding sheet is up, the
// home card is switched off, a folder is chosen in the folder dialog (there is no portal here),
// and Return starts; the choices are stored and the sheet is gone. A scan of that folder follows,
// and the Rules page, narrowed to what is on this computer, shows what the scan found.
//
// Keys reach the application in the order they are sent, so the test sends them without pauses
// and waits, before each key whose meaning depends on it, for the state it needs: a key sent
// while the folder dialog was still listing its folder went to another control.
void TestEndToEnd::firstLaunch()
{
    EndToEnd app;
    const QString projects = app.home() + u"/Projects"_s;
    // One leftover that a built-in rule takes wherever it lies, with no condition.
    const QString cache = projects + u"/alpha/.aider.tags.cache.v4"_s;
    QVERIFY(QDir().mkpath(cache));
    {
        QFile file(cache + u"/cache.db"_s);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(4096, 'x')) == 4096);
    }
    QString error;
    app.useLayoutProbe();
    QVERIFY2(app.start({}, &error), qPrintable(error));
    const QString window = app.waitForWindow(u"Quillmore"_s);
    QVERIFY2(!window.isEmpty(), "no window titled Quillmore appeared");
    QTRY_VERIFY_WITH_TIMEOUT(hasContent(app.screenshot(window)), 15000);
    // The sheet is up, its Start button (which has the keyboard focus) enabled.
    QVERIFY2(!app.waitForItem(u"startButton"_s, u"OnboardingView"_s).isEmpty(), "no onboarding");
    QVERIFY(app.focus(window));
    app.screenshot(window).save(shotPath(u"first-launch-onboarding"_s));

    auto press = [&](const QString &keys) { QVERIFY(app.key(window, keys)); };
    // Three steps back from Start is the home card.
    press(u"shift+Tab"_s);
    press(u"shift+Tab"_s);
    press(u"shift+Tab"_s);
    press(u"space"_s);
    QTRY_COMPARE_WITH_TIMEOUT(storedSettings(app).value(u"homeEnabled"_s), QJsonValue(false), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(!app.findItem(u"startButton"_s).value(u"enabled"_s).toBool(true),
                             5000);
    // Nothing is on: Return must not start (checked once the keys after it have been handled).
    press(u"Return"_s);

    // The next control is "Add Folder…"; it opens the folder dialog in the home folder, its one
    // folder highlighted once listed, and Return adds the highlighted folder.
    press(u"Tab"_s);
    press(u"space"_s);
    QVERIFY2(!app.waitForItem(u"folderRow-Projects"_s, u"folderList/"_s).isEmpty(),
             "the folder dialog does not list the home folder");
    QVERIFY2(!app.waitForItem(u"folderAcceptButton"_s).isEmpty(), "the folder dialog cannot add");
    QVERIFY(!storedSettings(app).contains(u"hasCompletedOnboarding"_s));
    app.screenshot(window).save(shotPath(u"first-launch-folder-dialog"_s));
    press(u"Return"_s);
    QTRY_COMPARE_WITH_TIMEOUT(storedSettings(app).value(u"extraRoots"_s).toArray(),
                              QJsonArray{projects}, 10000);
    QVERIFY(app.waitForItemGone(u"folderList"_s));
    QVERIFY(!app.waitForItem(u"startButton"_s, u"OnboardingView"_s, 5000).isEmpty());
    app.screenshot(window).save(shotPath(u"first-launch-folder-added"_s));

    press(u"Return"_s);
    QTRY_COMPARE_WITH_TIMEOUT(storedSettings(app).value(u"hasCompletedOnboarding"_s),
                              QJsonValue(true), 5000);
    QVERIFY(app.waitForItemGone(u"OnboardingView"_s));
    app.screenshot(window).save(shotPath(u"first-launch-started"_s));

    // Scan the chosen folder.
    QVERIFY(app.clickItem(window, app.waitForItem(u"scanButton"_s)));
    QVERIFY2(!app.waitForItem(u"rescanButton"_s, {}, 60000).isEmpty(), "the scan did not end");
    QTRY_VERIFY_WITH_TIMEOUT(storedSettings(app).contains(u"lastScanDate"_s), 5000);

    // The Rules page with only what is on this computer: the one rule that found something.
    QVERIFY(app.clickItem(window, app.waitForItem(u"sidebarRow-Rules"_s)));
    QVERIFY(app.clickItem(window, app.waitForItem(u"onlyPresentSwitch"_s, u"RulesView"_s)));
    QTRY_VERIFY_WITH_TIMEOUT(app.findItem(u"onlyPresentSwitch"_s).value(u"checked"_s).toBool(),
                             5000);
    const QJsonObject group = app.waitForItem(u"categoryRow-aiTool"_s, u"RulesView"_s);
    QVERIFY2(!group.isEmpty(), "no AI Tools group with only what is on this computer");
    QTRY_COMPARE_WITH_TIMEOUT(
        app.findItem(u"categoryCount"_s, u"categoryRow-aiTool/"_s).value(u"text"_s).toString(),
        u"1/1 on"_s, 5000);
    // The list drops rows at its next layout, which may come a probe round after the counts.
    QVERIFY(app.waitForItemGone(u"categoryRow-devLeftover"_s, {}, 5000));
    QVERIFY(app.clickItem(window, app.findItem(u"disclosure"_s, u"categoryRow-aiTool/"_s)));
    QVERIFY2(!app.waitForItem(u"presenceLabel"_s, u"ruleRow-ai.aider.tagscachev4/"_s).isEmpty(),
             "the rule that found the cache is not listed");
    QTRY_COMPARE_WITH_TIMEOUT(app.findItem(u"presenceLabel"_s, u"ruleRow-ai.aider.tagscachev4/"_s)
                                  .value(u"text"_s)
                                  .toString(),
                              u"1 in last scan"_s, 5000);
    app.screenshot(window).save(shotPath(u"first-launch-rules"_s));
    QVERIFY(app.isAppRunning());
}

// A second launch does not open a second window over the same settings: it asks the running
// application to show its window and ends.
void TestEndToEnd::secondLaunchEnds()
{
    EndToEnd app;
    const QString window = startReady(app);
    QVERIFY(!window.isEmpty());
    QCOMPARE(app.launchAgain({}), 0);
    QVERIFY(app.isAppRunning());
    QCOMPARE(app.windows(u"Quillmore"_s), QStringList{window});
}

QTEST_GUILESS_MAIN(TestEndToEnd)
#include "tst_endtoend.moc"
