// The scan run of the scan model on small trees in a temporary home: start and its refusals,
// the age limits, counts and date of complete runs, Stop, progress, and a broken rule file.
// Walks that must be caught in the middle read through a file system with a gate: reading the
// folder named "gate" waits until the test opens it.
#include "modeltestsupport.h"
#include "rulejson.h"
#include "scanviewmodel.h"

#include <QSignalSpy>
#include <QTest>

#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace quill;
using namespace quill::test;

namespace {

// A project whose node_modules and marker are `days` old.
void makeProject(const fs::path &project, int days)
{
    makeFile(project / "node_modules/lib/index.js", 1000);
    makeFile(project / "package.json", 20);
    setAge(project / "package.json", days);
    setAge(project, days);
}

std::vector<Rule> testRules()
{
    Rule node = makeRule("dev.node", Category::devLeftover, Match::Kind::dirName, "node_modules");
    node.requireProjectIdleDays = 45;
    node.projectMarkers = std::vector<std::string>{"package.json"};
    Rule chat = makeRule("ai.chat", Category::aiTool, Match::Kind::fileName, "chat.jsonl",
                         RiskLevel::risky);
    chat.requireItemIdleDays = 200;
    return {node,
            makeRule("dev.pycache", Category::devLeftover, Match::Kind::dirName, "__pycache__"),
            chat};
}

QStringList foundPaths(const ScanViewModel &model, const fs::path &base)
{
    QStringList list;
    for (const Finding &finding : model.findings())
        list.append(QString::fromStdString(finding.url.lexically_relative(base).native()));
    list.sort();
    return list;
}

// Reading the folder named "gate" waits until open() is called. Opened and waited for by its
// destructor, before the home it reads is removed.
class GateFileSystem : public FileSystem
{
public:
    GateFileSystem() { m_gate.close(); }
    ~GateFileSystem() override
    {
        open();
        if (!QTest::qWaitFor([] { return ScanThreads::running() == 0; }, 60000))
            qFatal("a scan thread is still running after its test");
    }

    long readDirectory(int dirFd, void *buffer, std::size_t size) override
    {
        char link[4096];
        const std::string fdPath = "/proc/self/fd/" + std::to_string(dirFd);
        const long n = ::readlink(fdPath.c_str(), link, sizeof link - 1);
        if (n > 0 && std::string_view(link, std::size_t(n)).ends_with("/gate"))
            m_gate.pass();
        return FileSystem::readDirectory(dirFd, buffer, size);
    }

    void open() { m_gate.open(); }
    bool isWaiting() { return m_gate.waiting() > 0; }

private:
    Gate m_gate;
};

// Opening the user's rule file waits at a gate while it is closed.
class GatedRuleFile : public FileSystem
{
public:
    int openAt(int dirFd, const char *path, int flags, mode_t mode) override
    {
        if (std::string_view(path).ends_with("/Quillmore/rules.json"))
            gate.pass();
        return FileSystem::openAt(dirFd, path, flags, mode);
    }

    Gate gate;
};

// A home with findings before, in and after a gate folder, and enough files in "a/many" for
// progress reports before the gate.
void makeGatedTree(const fs::path &home)
{
    makeFile(home / "a/__pycache__/m.pyc");
    for (int i = 0; i < 1100; ++i)
        makeFile(home / "a/many" / std::to_string(i), 1);
    makeFile(home / "gate/__pycache__/m.pyc");
    makeFile(home / "z/__pycache__/m.pyc");
}

// Lets a started scan's walk run to its end without the GUI thread taking the findings it posts:
// the run reads the rules on a thread of its own, then starts the walk.
void letTheWalkEnd(ScanViewModel &model)
{
    QCoreApplication::sendPostedEvents(&model, QEvent::MetaCall);
    while (ScanThreads::running() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    QCoreApplication::sendPostedEvents(&model, QEvent::MetaCall);
    while (ScanThreads::running() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

class TestScanRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void noLocation()
    {
        TestHome home;
        home.setRules(testRules());
        ScanViewModel model(home.scanEnvironment());
        model.settingsBinding().setHomeEnabled(false);
        model.findingsSelection().setFindings({makeFindingAt(home.home / "x")});
        model.findingsSelection().toggleSelection(model.findings()[0].id());
        model.removals().setLastTrash(ScanViewModel::TrashOutcome{});
        const auto generation = model.scanGeneration();

        model.startScan();
        QCOMPARE(model.lastError().value_or(QString()),
                 "No scan location is enabled. Turn one on in Settings.");
        QVERIFY(!model.isScanning());
        QCOMPARE(model.scanGeneration(), generation);
        QCOMPARE(model.findings().size(), 1u);
        QCOMPARE(model.selectedIDs().size(), 1u);
        QVERIFY(model.lastTrash());
    }

    void refusedWhileBusy_data()
    {
        QTest::addColumn<bool>("removing");
        QTest::addRow("scanning") << false;
        QTest::addRow("removing") << true;
    }

    void refusedWhileBusy()
    {
        QFETCH(bool, removing);
        TestHome home;
        home.setRules(testRules());
        ScanViewModel model(home.scanEnvironment());
        if (removing)
            model.removals().setIsRemoving(true);
        else
            model.scanRun().setIsScanning(true);
        model.findingsSelection().setFindings({makeFindingAt(home.home / "x")});
        QSignalSpy findingsChanged(&model, &ScanViewModel::findingsChanged);
        model.startScan();
        QCOMPARE(findingsChanged.size(), 0);
        QCOMPARE(model.scanGeneration(), 0);
        QVERIFY(!model.lastError());
    }

    // Everything of the previous scan is cleared before the new one delivers anything.
    void resetAtStart()
    {
        TestHome home;
        home.setRules(testRules());
        ScanViewModel model(home.scanEnvironment());
        model.findingsSelection().setFindings({makeFindingAt(home.home / "x")});
        model.findingsSelection().toggleSelection(model.findings()[0].id());
        model.setLastError(QStringLiteral("old"));
        model.removals().setLastTrash(ScanViewModel::TrashOutcome{});
        model.scanRun().setCurrentPath(fs::path("/old"));

        model.startScan();
        QVERIFY(model.isScanning());
        QCOMPARE(model.scanGeneration(), 1);
        QVERIFY(model.findings().empty());
        QVERIFY(model.selectedIDs().empty());
        QVERIFY(!model.lastError());
        QVERIFY(!model.lastTrash());
        QVERIFY(!model.currentPath());
        QVERIFY(waitForScan(model));
    }

    // The user's age limits replace the rules' numbers (45 and 200 days in the rule file), and add
    // no condition to a rule that has none.
    void ageLimits_data()
    {
        QTest::addColumn<int>("idleDays");
        QTest::addColumn<int>("chatIdleDays");
        QTest::addColumn<QStringList>("found");

        const QStringList always{"code/app/src/__pycache__"};
        QTest::addRow("limits below the ages")
            << 10 << 90
            << QStringList{"chats/chat.jsonl", "code/app/node_modules", "code/app/src/__pycache__"};
        QTest::addRow("project limit above its age")
            << 30 << 90 << QStringList{"chats/chat.jsonl", "code/app/src/__pycache__"};
        QTest::addRow("chat limit above its age")
            << 10 << 120 << QStringList{"code/app/node_modules", "code/app/src/__pycache__"};
        QTest::addRow("an age equal to the limit passes")
            << 20 << 100
            << QStringList{"chats/chat.jsonl", "code/app/node_modules", "code/app/src/__pycache__"};
    }

    void ageLimits()
    {
        QFETCH(int, idleDays);
        QFETCH(int, chatIdleDays);
        QFETCH(QStringList, found);
        TestHome home;
        home.setRules(testRules());
        makeFile(home.home / "code/app/src/__pycache__/m.pyc");
        makeProject(home.home / "code/app", 20);
        makeFile(home.home / "chats/chat.jsonl");
        // A few seconds' margin: the scan's clock runs on after these dates are set.
        setAge(home.home / "chats/chat.jsonl", 100);
        ScanViewModel model(home.scanEnvironment());
        model.settingsBinding().setIdleDays(idleDays);
        model.settingsBinding().setChatIdleDays(chatIdleDays);
        model.startScan();
        QVERIFY(waitForScan(model));
        QCOMPARE(foundPaths(model, home.home), found);
        // The findings are measured before they arrive.
        for (const Finding &finding : model.findings())
            QVERIFY(finding.size.has_value());
    }

    void countsOfCompleteRuns_data()
    {
        QTest::addColumn<int>("pycaches");
        QTest::addColumn<int>("projects");
        QTest::addRow("nothing found") << 0 << 0;
        QTest::addRow("three of one rule, one of another") << 3 << 1;
    }

    void countsOfCompleteRuns()
    {
        QFETCH(int, pycaches);
        QFETCH(int, projects);
        TestHome home;
        home.setRules(testRules());
        for (int i = 0; i < pycaches; ++i)
            makeFile(home.home / ("p" + std::to_string(i)) / "__pycache__/m.pyc");
        for (int i = 0; i < projects; ++i)
            makeProject(home.home / ("code" + std::to_string(i)), 60);
        makeFile(home.home / "other/file.txt");
        ScanViewModel model(home.scanEnvironment());
        const Date before = now();
        model.startScan();
        QVERIFY(waitForScan(model));
        std::map<std::string, std::int64_t> expected;
        if (pycaches)
            expected["dev.pycache"] = pycaches;
        if (projects)
            expected["dev.node"] = projects;
        QCOMPARE(model.lastScanCounts(), expected);
        QVERIFY(model.lastScanDate());
        QVERIFY(*model.lastScanDate() >= before);
        QVERIFY(model.hasScanned());
        QVERIFY(!model.currentPath());
        // Written through to the settings.
        QCOMPARE(home.settingsJson()["lastScanCounts"].size(), expected.size());
    }

    // The end of a current run refreshes the running applications.
    void endRefreshesRunningApps()
    {
        TestHome home;
        home.setRules(testRules());
        fs::create_directories(home.root / "proc/77");
        std::ofstream(home.root / "proc/77/cmdline", std::ios::binary) << "/usr/bin/cursor" << '\0';
        ScanViewModel model(home.scanEnvironment());
        QVERIFY(model.runningBundleIDs().empty());
        model.startScan();
        QVERIFY(waitForScan(model));
        QCOMPARE(model.runningBundleIDs(), std::set<std::string>{"com.todesktop.230313mzl4w4u92"});
    }

    void brokenRuleFile()
    {
        TestHome home;
        home.setRulesText("[{\"id\": ");
        makeFile(home.home / "p/__pycache__/m.pyc");
        ScanViewModel model(home.scanEnvironment());
        model.startScan();
        QVERIFY(waitForScan(model));
        QCOMPARE(model.lastError().value_or(QString()),
                 QString::fromStdString(
                     std::string(DecodingError::message(DecodingError::Kind::dataCorrupted))));
        QVERIFY(model.findings().empty());
        QVERIFY(!model.isScanning());
        QVERIFY(model.hasScanned());
        QVERIFY(model.lastScanCounts().empty());
        QVERIFY(!model.lastScanDate());
    }

    // Stop in the middle of a walk: the findings so far stay, nothing of the run arrives later,
    // and the counts and date stay as the last complete run left them.
    void stop()
    {
        TestHome home;
        GateFileSystem gate;
        home.setRules(testRules());
        makeGatedTree(home.home);
        ModelEnvironment environment = home.scanEnvironment();
        environment.fileSystem = &gate;
        ScanViewModel model(environment);
        model.settingsBinding().setLastScanCounts({{"earlier", 7}});
        model.settingsBinding().setLastScanDate(kDistantPast);

        model.startScan();
        QVERIFY(QTest::qWaitFor([&] { return gate.isWaiting(); }));
        // What comes before the gate arrives unless the gate holds up the thread that delivers
        // (the walk's threads share the reading): give it a moment either way.
        (void)QTest::qWaitFor([&] { return model.findings().size() == 1; }, 500);
        const std::size_t found = model.findings().size();
        QVERIFY(model.isScanning());

        QSignalSpy findingsChanged(&model, &ScanViewModel::findingsChanged);
        QSignalSpy currentPathChanged(&model, &ScanViewModel::currentPathChanged);
        const auto generation = model.scanGeneration();
        model.stopScan();
        QCOMPARE(model.scanGeneration(), generation + 1);
        QVERIFY(!model.isScanning());
        QVERIFY(model.hasScanned());
        QVERIFY(!model.currentPath());
        const int pathChanges = currentPathChanged.size();

        // The walk goes on to its end in the background; none of it reaches the model.
        gate.open();
        QVERIFY(QTest::qWaitFor([] { return ScanThreads::running() == 0; }));
        QTest::qWait(100);
        QCOMPARE(findingsChanged.size(), 0);
        QCOMPARE(currentPathChanged.size(), pathChanges);
        QVERIFY(!model.currentPath());
        QCOMPARE(model.findings().size(), found);
        QCOMPARE(model.lastScanCounts(), (std::map<std::string, std::int64_t>{{"earlier", 7}}));
        QCOMPARE(model.lastScanDate(), std::optional<Date>(kDistantPast));
        QVERIFY(!model.isScanning());
    }

    // Findings already handed over by the walk, but not yet taken by the model when Stop comes,
    // are dropped; the run that is stopped this way is no complete run.
    void stopBeforeDelivery()
    {
        TestHome home;
        home.setRules(testRules());
        makeFile(home.home / "p/__pycache__/m.pyc");
        ScanViewModel model(home.scanEnvironment());
        model.settingsBinding().setLastScanCounts({{"earlier", 7}});
        model.startScan();
        letTheWalkEnd(model);
        model.stopScan();
        QTest::qWait(50);
        QVERIFY(model.findings().empty());
        QCOMPARE(model.lastScanCounts(), (std::map<std::string, std::int64_t>{{"earlier", 7}}));
        QVERIFY(!model.lastScanDate());
        QVERIFY(!model.isScanning());
    }

    // A walk that has found many findings before the window takes any (a busy GUI thread, a
    // fast walk) hands them over in chunks, one per event-loop turn, so that the window draws
    // between them; all of them arrive, in the walk's order, and the run completes after the last.
    void backlogArrivesInChunks()
    {
        TestHome home;
        home.setRules(testRules());
        constexpr int count = 4100;
        QStringList expected;
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "p%05d", i);
            makeFile(home.home / name / "__pycache__/m.pyc");
            expected.append(QString::fromLatin1(name) + QStringLiteral("/__pycache__"));
        }
        ScanViewModel model(home.scanEnvironment());
        std::vector<std::size_t> sizes;
        std::vector<bool> scanningAtChange;
        connect(&model, &ScanViewModel::findingsChanged, this, [&] {
            sizes.push_back(model.findings().size());
            scanningAtChange.push_back(model.isScanning());
        });
        model.startScan();
        // Not the start's clearing.
        sizes.clear();
        scanningAtChange.clear();
        letTheWalkEnd(model);
        QVERIFY(model.findings().empty());

        QVERIFY(waitForScan(model));
        QVERIFY(sizes.size() >= 3);
        std::size_t previous = 0;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            QVERIFY2(sizes[i] > previous && sizes[i] - previous <= 2000,
                     qPrintable(QStringLiteral("change %1: %2 findings after %3")
                                    .arg(i)
                                    .arg(sizes[i])
                                    .arg(previous)));
            QVERIFY(scanningAtChange[i]);
            previous = sizes[i];
        }
        QStringList found;
        for (const Finding &finding : model.findings())
            found.append(
                QString::fromStdString(finding.url.lexically_relative(home.home).native()));
        QCOMPARE(found, expected);
        QCOMPARE(model.lastScanCounts(),
                 (std::map<std::string, std::int64_t>{{"dev.pycache", count}}));
        QVERIFY(model.lastScanDate());
    }

    // The rule files are read on a thread of the scan's, never on the GUI thread: the window
    // answers (and Stop works) while a large or slow user rule file is read.
    void rulesReadOffTheGuiThread_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::addRow("run to its end") << false;
        QTest::addRow("stopped while the rules are read") << true;
    }
    void rulesReadOffTheGuiThread()
    {
        QFETCH(bool, stop);
        GatedRuleFile files;
        TestHome home;
        home.setRules(testRules());
        makeFile(home.home / "p/__pycache__/m.pyc");
        const fs::path userFile = home.home / ".local/share/Quillmore/rules.json";
        QVERIFY(writeBytes(userFile, "[]"));
        ModelEnvironment environment = home.scanEnvironment();
        environment.fileSystem = &files;
        environment.ruleStore =
            std::make_shared<RuleStore>(ResourceBundle({home.root / "bundle"}), userFile, files);
        ScanViewModel model(environment);

        files.gate.close();
        model.startScan();
        QVERIFY(QTest::qWaitFor([&] { return files.gate.waiting() > 0; }, 20000));
        QVERIFY(model.isScanning());
        if (stop) {
            model.stopScan();
            QVERIFY(!model.isScanning());
        }
        files.gate.open();
        if (stop) {
            // What the reading hands over once it is done changes nothing any more.
            QVERIFY(QTest::qWaitFor([] { return ScanThreads::running() == 0; }, 20000));
            QCoreApplication::sendPostedEvents(&model, QEvent::MetaCall);
            QVERIFY(model.findings().empty());
            QVERIFY(!model.lastScanDate());
            QVERIFY(!model.isScanning());
            model.startScan();
        }
        QVERIFY(waitForScan(model));
        QCOMPARE(foundPaths(model, home.home), QStringList{"p/__pycache__"});
        QVERIFY(model.lastScanDate());
        QVERIFY(files.gate.passed());
        QVERIFY(!files.gate.passedOnThisThread());
    }

    // Stop and Start at once: the new run starts empty and only its own findings arrive.
    void stopThenStart()
    {
        TestHome home;
        GateFileSystem gate;
        home.setRules(testRules());
        makeGatedTree(home.home);
        ModelEnvironment environment = home.scanEnvironment();
        environment.fileSystem = &gate;
        ScanViewModel model(environment);

        model.startScan();
        QVERIFY(QTest::qWaitFor([&] { return gate.isWaiting(); }));
        (void)QTest::qWaitFor([&] { return model.findings().size() == 1; }, 500);
        model.stopScan();
        model.startScan();
        QVERIFY(model.findings().empty());
        QVERIFY(model.isScanning());
        gate.open();
        QVERIFY(waitForScan(model));
        QCOMPARE(foundPaths(model, home.home),
                 (QStringList{"a/__pycache__", "gate/__pycache__", "z/__pycache__"}));
        QCOMPARE(model.lastScanCounts(), (std::map<std::string, std::int64_t>{{"dev.pycache", 3}}));
    }

    // A progress report shows only while its run is the current, running one.
    void progressReports_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("shown");
        QTest::addRow("during the run") << "during" << true;
        QTest::addRow("of an older run") << "older" << false;
        QTest::addRow("after the end") << "after end" << false;
        QTest::addRow("after Stop") << "after stop" << false;
    }

    void progressReports()
    {
        QFETCH(QString, when);
        QFETCH(bool, shown);
        TestHome home;
        GateFileSystem gate;
        home.setRules(testRules());
        makeFile(home.home / "gate/x");
        ModelEnvironment environment = home.scanEnvironment();
        environment.fileSystem = &gate;
        ScanViewModel model(environment);
        model.startScan();
        QVERIFY(QTest::qWaitFor([&] { return gate.isWaiting(); }));
        std::int64_t generation = model.scanGeneration();
        if (when == u"older")
            --generation;
        if (when == u"after end") {
            gate.open();
            QVERIFY(waitForScan(model));
        }
        if (when == u"after stop")
            model.stopScan();

        // From another thread, as the walk reports.
        std::thread([&] { model.scanRun().reportProgress(generation, "/reported/folder"); }).join();
        QTest::qWait(20);
        QCOMPARE(model.currentPath().has_value(), shown);
        gate.open();
        QVERIFY(waitForScan(model));
        QVERIFY(!model.currentPath());
    }

private:
    static Finding makeFindingAt(const fs::path &url)
    {
        Finding finding;
        finding.url = url;
        finding.rule = makeRule("dev.pycache", Category::devLeftover, Match::Kind::dirName, "x");
        return finding;
    }
};

QTEST_GUILESS_MAIN(TestScanRun)
#include "tst_scanrun.moc"
