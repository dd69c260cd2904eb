// Times the application's window while it scans and removes: the real main window (the QML module
// and ScanViewModel the application's main() loads), offscreen, with a 1 ms heartbeat timer on the
// GUI thread. The longest gap between two beats is the longest time the window could not draw or
// answer.
//
//   windowbench --tree DIR [--runs R (default 3)] [--findings N (default 10000)]
//               [--scanbench PATH] [--verbose]
//
// Everything happens under a scratch folder: HOME and the XDG folders point into it, the settings,
// the user's rule file and the Trash live there, and the removal home is made there. --tree is a
// home made by make_tree.py (../shared/bench); it is only read. Both the window and scanbench use
// the built-in rule file (resources/rules.json) and no installed applications.
//
// Prints, for a scan of the tree (R runs, each beside a run of scanbench on the same tree), and
// for Select All Safe, moving N findings to the Trash, putting them back (Undo) and deleting them
// permanently: the longest GUI-thread gap and the number of gaps over the budget (50 ms), with the
// budget beside; then the scan times of the window and of scanbench, and their ratio.
#include "appearance.h"
#include "icons.h"
#include "installedapps.h"
#include "rulestore.h"
#include "scanviewmodel.h"
#include "singleton.h"
#include "updater.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

Q_IMPORT_QML_PLUGIN(Quillmore_ModelPlugin)
Q_IMPORT_QML_PLUGIN(Quillmore_ShellPlugin)
Q_IMPORT_QML_PLUGIN(Quillmore_ViewsPlugin)

using namespace quill;
using namespace Qt::StringLiterals;

namespace {

constexpr double kStallBudgetMs = 50.0;
constexpr double kScanRatioBudget = 1.15;

bool verbose = false;
// The model whose state the verbose notes show.
const ScanViewModel *observed = nullptr;

std::string stateNote()
{
    if (!observed)
        return {};
    return ", " + std::to_string(observed->findings().size()) + " findings" +
           (observed->isScanning() ? ", scanning" : "") +
           (observed->isRemoving() ? ", removing" : "");
}

// The processor time the calling thread has used, in nanoseconds.
qint64 threadTime()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct Heartbeat
{
    double longestGapMs = 0;
    double longestGapWorkMs = 0; // the GUI thread's own processor time within the longest gap
    int gapsOverBudget = 0;
    double totalMs = 0;     // from start() until done() held
    double totalWorkMs = 0; // the GUI thread's own processor time meanwhile
};

// Calls `start`, then runs the event loop until `done` holds, while a 1 ms timer ticks on the GUI
// thread. The time from the last beat to the end counts as a gap too.
// Calls `start`, then runs the event loop until `done` holds (tested whenever the observed model
// signals a change of its scan or removal state, or its findings). With `beating`, a 1 ms timer
// ticks on the GUI thread meanwhile; without, nothing but the window and the model run, for
// timing alone (the heartbeat's own wake-ups cost processor time the scan would otherwise use).
template<typename Start, typename Done>
Heartbeat measure(const char *what, Start start, Done done, bool beating = true)
{
    Heartbeat result;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    const qint64 firstWork = threadTime();
    qint64 lastWork = firstWork;
    const auto beat = [&](qint64 now) {
        const qint64 work = threadTime();
        const double gap = double(now - last) / 1e6;
        const double workMs = double(work - lastWork) / 1e6;
        if (gap > result.longestGapMs) {
            result.longestGapMs = gap;
            result.longestGapWorkMs = workMs;
        }
        if (gap > kStallBudgetMs && beating) {
            ++result.gapsOverBudget;
            if (verbose)
                std::fprintf(stderr, "  %s: gap of %.1f ms (%.1f ms working) ending at %.0f ms%s\n",
                             what, gap, workMs, double(now) / 1e6, stateNote().c_str());
        }
        last = now;
        lastWork = work;
    };
    QTimer heartbeat;
    heartbeat.setInterval(1);
    heartbeat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { beat(clock.nsecsElapsed()); });
    if (beating)
        heartbeat.start();
    QEventLoop loop;
    QList<QMetaObject::Connection> connections;
    if (observed) {
        const auto check = [&] {
            if (done())
                loop.quit();
        };
        for (const auto signal :
             {&ScanViewModel::isScanningChanged, &ScanViewModel::isRemovingChanged,
              &ScanViewModel::hasScannedChanged, &ScanViewModel::findingsChanged})
            connections.append(QObject::connect(observed, signal, &loop, check));
    }
    start();
    if (!done())
        loop.exec();
    for (const auto &connection : connections)
        QObject::disconnect(connection);
    const qint64 end = clock.nsecsElapsed();
    beat(end);
    result.totalMs = double(end) / 1e6;
    result.totalWorkMs = double(lastWork - firstWork) / 1e6;
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

[[noreturn]] void fail(const char *message)
{
    std::fprintf(stderr, "windowbench: %s\n", message);
    std::exit(1);
}

void makeFolder(const fs::path &folder)
{
    fs::create_directories(folder);
}

// Sets a file's or folder's times `days` ago.
void age(const fs::path &path, int days)
{
    const timespec when{::time(nullptr) - days * 86400L, 0};
    const timespec times[2] = {when, when};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A home of `count` idle Python projects, each with a __pycache__ folder that the built-in rules
// find (a safe finding).
void makeRemovalHome(const fs::path &home, int count)
{
    for (int i = 0; i < count; ++i) {
        const fs::path project =
            home / "code" / ("group" + std::to_string(i / 100)) / ("project" + std::to_string(i));
        const fs::path cache = project / "__pycache__";
        makeFolder(cache);
        std::ofstream(project / "main.py") << "print('hello')\n";
        std::ofstream(cache / "main.cpython-311.pyc") << std::string(200, 'x');
        age(cache / "main.cpython-311.pyc", 120);
        age(cache, 120);
        age(project / "main.py", 120);
        age(project, 120);
    }
}

// The services main() installs for the views, for the life of the program.
struct Services
{
    Updater updater{nullptr};
    std::unique_ptr<AppearanceController> appearance;
};

// One window on a model of its own, as main() builds them.
class Window
{
public:
    Window(Services &services, const fs::path &scratch, const fs::path &home,
           const fs::path &rulesFolder, const char *name)
    {
        const fs::path root = scratch / name;
        fs::create_directories(root / "proc");
        fs::create_directories(root / "config/Quillmore");
        std::ofstream(root / "mountinfo", std::ios::app);
        // Onboarding done, as for a returning user: the window opens on the scan page.
        std::ofstream(root / "config/Quillmore/settings.json")
            << R"({"hasCompletedOnboarding":true})";

        ModelEnvironment environment;
        environment.home = home;
        environment.settingsFile = root / "config/Quillmore/settings.json";
        environment.watchMounts = false;
        environment.volumes.mountInfo = root / "mountinfo";
        environment.volumes.home = home;
        environment.procRoot = root / "proc";
        environment.installedApps = std::make_shared<StubInstalledApps>();
        environment.ruleStore = std::make_shared<RuleStore>(ResourceBundle({rulesFolder}),
                                                            root / "data/Quillmore/rules.json");
        TrashPlaces places;
        places.homeTrash = home / ".local/share/Trash";
        places.uid = ::geteuid();
        environment.trashPlaces = places;
        model = std::make_unique<ScanViewModel>(environment);
        observed = model.get();

        if (!services.appearance) {
            services.appearance = std::make_unique<AppearanceController>(nullptr);
            InstalledSingleton<AppearanceController>::install(services.appearance.get());
            bindAppearanceToSettings(*services.appearance, *model->settings());
        }

        engine = std::make_unique<QQmlApplicationEngine>();
        engine->addImportPath(u":/"_s);
        registerIconProvider(*engine);
        engine->setInitialProperties({{u"viewModel"_s, QVariant::fromValue(model.get())}});
        engine->load(QUrl(u"qrc:/Quillmore/Views/main/MainWindow.qml"_s));
        if (engine->rootObjects().isEmpty())
            fail("the main window could not be loaded");
        // Let the window show and draw its first frames.
        settle();
    }

    ~Window()
    {
        engine.reset();
        observed = nullptr;
        model.reset();
    }

    static void settle()
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    Heartbeat scan(const char *what, bool beating = true)
    {
        Heartbeat run = measure(
            what, [&] { model->startScan(); },
            [&] { return !model->isScanning() && model->hasScanned(); }, beating);
        if (model->lastError())
            fail(model->lastError()->toLocal8Bit().constData());
        return run;
    }

    std::unique_ptr<ScanViewModel> model;
    std::unique_ptr<QQmlApplicationEngine> engine;
};

struct EngineRun
{
    double seconds = 0;
    qint64 findings = 0;
};

EngineRun runScanbench(const QString &program, const fs::path &rules, const fs::path &tree)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program,
                  {u"--rules"_s, QString::fromStdString(rules.native()), u"--home"_s,
                   QString::fromStdString(tree.native()), QString::fromStdString(tree.native())});
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        fail("scanbench failed");
    const QList<QByteArray> lines = process.readAllStandardError().trimmed().split('\n');
    const QJsonObject summary = QJsonDocument::fromJson(lines.constLast()).object();
    return {summary.value(u"seconds"_s).toDouble(),
            qint64(summary.value(u"findings"_s).toDouble())};
}

void printGap(const char *what, const Heartbeat &beat)
{
    std::printf("%-28s longest gap %6.1f ms (%5.1f ms working), over budget %3d  (budget %.0f "
                "ms)%s\n",
                what, beat.longestGapMs, beat.longestGapWorkMs, beat.gapsOverBudget, kStallBudgetMs,
                beat.longestGapMs > kStallBudgetMs ? "  OVER" : "");
}

} // namespace

int main(int argc, char *argv[])
{
    std::string tree;
    std::string only;
    int runs = 3;
    int findings = 10000;
    QString scanbench = QStringLiteral(QUILLMORE_SCANBENCH);
    for (int i = 1; i < argc; ++i) {
        const auto value = [&]() -> const char * {
            if (i + 1 >= argc)
                fail("an option lacks its value");
            return argv[++i];
        };
        if (std::strcmp(argv[i], "--tree") == 0)
            tree = value();
        else if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(value()));
        else if (std::strcmp(argv[i], "--findings") == 0)
            findings = std::max(1, std::atoi(value()));
        else if (std::strcmp(argv[i], "--scanbench") == 0)
            scanbench = QString::fromLocal8Bit(value());
        else if (std::strcmp(argv[i], "--only") == 0)
            only = value();
        else if (std::strcmp(argv[i], "--verbose") == 0)
            verbose = true;
        else
            fail("usage: windowbench --tree DIR [--runs R] [--findings N] [--only scan|removal] "
                 "[--scanbench PATH] [--verbose]");
    }
    if (tree.empty() && only != "removal")
        fail("--tree DIR is required (a home made by make_tree.py)");
    const fs::path treePath = tree.empty() ? fs::path() : fs::absolute(tree).lexically_normal();
    // make_tree.py writes the rule file of its "basic" set beside the home: DIR.rules-basic.json.
    const fs::path treeRules = fs::path(treePath.native() + ".rules-basic.json");

    // A scratch folder for HOME and every XDG folder, made before Qt reads any of them.
    char scratchTemplate[] = "/tmp/windowbench-XXXXXX";
    if (!::mkdtemp(scratchTemplate))
        fail("no scratch folder");
    const fs::path scratch(scratchTemplate);
    for (const char *sub : {"home", "config", "data", "cache", "state", "runtime"})
        fs::create_directories(scratch / sub);
    ::chmod((scratch / "runtime").c_str(), 0700);
    ::setenv("HOME", (scratch / "home").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (scratch / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (scratch / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (scratch / "cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (scratch / "state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (scratch / "runtime").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

    {
        QGuiApplication app(argc, argv);
        QQuickStyle::setStyle(u"Fusion"_s);
        Services services;
        InstalledSingleton<Updater>::install(&services.updater);
        services.updater.start();

        // --- The scan of the tree, beside scanbench ------------------------------------------
        if (only.empty() || only == "scan") {
            // The window reads the tree's rule file as its built-in one (the user's is absent).
            const fs::path treeBundle = scratch / "tree-rules";
            fs::create_directories(treeBundle);
            fs::copy_file(treeRules, treeBundle / "rules.json");

            std::printf("Scan of %s, %d runs (each: scanbench, the window timed, the window with "
                        "the heartbeat)\n",
                        treePath.c_str(), runs);
            runScanbench(scanbench, treeRules, treePath); // warms the caches
            std::vector<double> engineSeconds, windowSeconds, ratios, gaps, guiWork;
            Heartbeat worst;
            {
                Window window(services, scratch, treePath, treeBundle, "scan");
                for (int i = 0; i < runs; ++i) {
                    const EngineRun engine = runScanbench(scanbench, treeRules, treePath);
                    const Heartbeat timed = window.scan("scan", false);
                    const double seconds = timed.totalMs / 1000.0;
                    const Heartbeat beat = window.scan("scan");
                    std::printf("run %d: scanbench %.2f s (%lld findings), window %.2f s (%zu "
                                "findings, GUI thread busy %.0f ms), ratio %.2f; longest gap %.1f "
                                "ms (%.1f ms working), %d over budget\n",
                                i + 1, engine.seconds, engine.findings, seconds,
                                window.model->findings().size(), timed.totalWorkMs,
                                seconds / engine.seconds, beat.longestGapMs, beat.longestGapWorkMs,
                                beat.gapsOverBudget);
                    std::fflush(stdout);
                    if (qint64(window.model->findings().size()) != engine.findings)
                        fail("the window and scanbench found different numbers of findings");
                    engineSeconds.push_back(engine.seconds);
                    windowSeconds.push_back(seconds);
                    ratios.push_back(seconds / engine.seconds);
                    gaps.push_back(beat.longestGapMs);
                    guiWork.push_back(timed.totalWorkMs);
                    if (beat.longestGapMs > worst.longestGapMs)
                        worst = beat;
                }
            }
            printGap("scan (worst run)", worst);
            std::printf("%-34s longest gap %7.1f ms (median of %d runs)\n", "scan", median(gaps),
                        runs);
            const double ratio = median(ratios);
            std::printf("scan time: window %.2f s (GUI thread busy %.0f ms), scanbench %.2f s "
                        "(medians); ratio %.2f (median of runs; budget %.2f)%s\n\n",
                        median(windowSeconds), median(guiWork), median(engineSeconds), ratio,
                        kScanRatioBudget, ratio > kScanRatioBudget ? "  OVER" : "");
            std::fflush(stdout);
        }

        // --- Removal of N findings -----------------------------------------------------------
        if (only.empty() || only == "removal") {
            const fs::path removalHome = scratch / "removal-home";
            makeRemovalHome(removalHome, findings);
            std::printf("Removal of %d findings (folders of one rule, each holding a file)\n",
                        findings);
            Window window(services, scratch, removalHome, QUILLMORE_RULES_DIR, "removal");
            const Heartbeat scan = window.scan("removal scan");
            ScanViewModel &model = *window.model;
            if (model.findings().size() != std::size_t(findings))
                fail("the removal home did not give the expected findings");
            const auto idle = [&] { return !model.isRemoving(); };

            const Heartbeat select = measure(
                "select all safe", [&] { model.selectSafe(-1); }, [] { return true; });
            if (model.selectedIDs().size() != std::size_t(findings))
                fail("Select All Safe did not select every finding");
            Window::settle();
            const Heartbeat trash = measure(
                "move to trash", [&] { model.removeSelected(false); }, idle);
            if (!model.lastTrash() || model.lastTrash()->findings.size() != std::size_t(findings))
                fail("not every finding was moved to the Trash");
            Window::settle();
            const Heartbeat putBack = measure(
                "put back", [&] { model.undoLastTrash(); }, idle);
            if (model.findings().size() != std::size_t(findings))
                fail("not every finding was put back");
            Window::settle();
            model.selectSafe(-1);
            Window::settle();
            const Heartbeat remove = measure(
                "delete", [&] { model.removeSelected(true); }, idle);
            if (!model.findings().empty())
                fail("not every finding was deleted");

            const std::string n = std::to_string(findings);
            printGap(("scan of " + n + " findings").c_str(), scan);
            std::printf("%-28s GUI thread busy %.0f ms of %.0f ms\n", "", scan.totalWorkMs,
                        scan.totalMs);
            printGap("Select All Safe", select);
            printGap(("move " + n + " to the Trash").c_str(), trash);
            printGap(("put " + n + " back").c_str(), putBack);
            printGap(("delete " + n).c_str(), remove);
            std::printf("removal times: trash %.1f s, put back %.1f s, delete %.1f s\n",
                        trash.totalMs / 1000, putBack.totalMs / 1000, remove.totalMs / 1000);
        }
    }
    std::error_code ignored; // the scratch folder is best effort; /tmp is cleaned anyway
    fs::remove_all(scratch, ignored);
    return 0;
}
