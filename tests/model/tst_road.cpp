// The road of one scan and clean, headless on a temporary home: Scan, Select All Safe, Move to
// Trash, Undo, Delete Permanently, with the findings, the selection and the outcome checked at
// every step. The Trash is the temporary home's.
#include "modeltestsupport.h"
#include "scanviewmodel.h"

#include <QSignalSpy>
#include <QTest>

#include <fstream>
#include <sys/stat.h>

using namespace quill;
using namespace quill::test;

namespace {

std::string digest(char c)
{
    return "sha256:" + std::string(64, c);
}

QStringList relativePaths(const std::vector<Finding> &findings, const fs::path &home)
{
    QStringList list;
    for (const Finding &finding : findings)
        list.append(QString::fromStdString(finding.url.lexically_relative(home).native()));
    return list;
}

QStringList selectedPaths(const ScanViewModel &model, const fs::path &home)
{
    QStringList list;
    for (const Finding &finding : model.findings()) {
        if (model.selectedIDs().count(finding.id()))
            list.append(QString::fromStdString(finding.url.lexically_relative(home).native()));
    }
    return list;
}

} // namespace

class TestRoad : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scanAndClean()
    {
        TestHome home;
        const fs::path &h = home.home;

        // Rules as the built-in file has them: an idle-project rule with a longer limit than the
        // user's, a chat rule, a cache of a running application, and an Ollama store.
        Rule node =
            makeRule("dev.node", Category::devLeftover, Match::Kind::dirName, "node_modules");
        node.requireProjectIdleDays = 45;
        node.projectMarkers = std::vector<std::string>{"package.json"};
        Rule chat = makeRule("ai.chat", Category::aiTool, Match::Kind::fileName, "chat.jsonl",
                             RiskLevel::risky);
        chat.requireItemIdleDays = 200;
        home.setRules(
            {node,
             makeRule("dev.pycache", Category::devLeftover, Match::Kind::dirName, "__pycache__"),
             chat,
             makeRule("cache.vscode.cacheddata", Category::aiTool, Match::Kind::glob,
                      "~/.config/Code*/Cached*"),
             makeRule("cache.ollama.models", Category::modelCache, Match::Kind::structure,
                      std::string(kOllamaStore), RiskLevel::caution)});

        // The home: an idle project, a bytecode cache, an old chat, a cache of VS Code (which
        // runs), an Ollama model, and a project on the Desktop (never touched).
        makeFile(h / "code/app/src/__pycache__/m.pyc", 300);
        makeFile(h / "code/app/node_modules/lib/index.js", 5000);
        makeFile(h / "code/app/package.json", 10);
        setAge(h / "code/app/package.json", 20);
        setAge(h / "code/app", 20);
        makeFile(h / "chats/chat.jsonl", 40);
        setAge(h / "chats/chat.jsonl", 100);
        makeFile(h / ".config/Code/CachedData/x", 70);
        const fs::path store = h / ".ollama/models";
        makeFile(store / "manifests/registry.ollama.ai/library/alpha/7b", 0);
        std::ofstream(store / "manifests/registry.ollama.ai/library/alpha/7b")
            << "{\"config\":{\"digest\":\"" << digest('1') << "\"},\"layers\":[{\"digest\":\""
            << digest('2') << "\"}]}";
        makeFile(store / "blobs" / ("sha256-" + std::string(64, '1')), 100);
        makeFile(store / "blobs" / ("sha256-" + std::string(64, '2')), 9000);
        // A name that is not UTF-8 goes the whole way as well.
        const fs::path odd = h / std::string("caches/b\xff\xfe/__pycache__");
        makeFile(odd / "m.pyc", 500);
        makeFile(h / "Desktop/site/node_modules/x.js", 10);
        makeFile(h / "Desktop/site/package.json", 10);
        fs::create_directories(home.root / "proc/31");
        std::ofstream(home.root / "proc/31/cmdline", std::ios::binary)
            << "/usr/share/code/code" << '\0';

        ScanViewModel model(home.scanEnvironment());
        model.settingsBinding().setIdleDays(10);
        model.settingsBinding().setChatIdleDays(90);

        // 1. Scan with no location: the notice, nothing else.
        model.settingsBinding().setHomeEnabled(false);
        model.startScan();
        QCOMPARE(model.lastError().value_or(QString()),
                 "No scan location is enabled. Turn one on in Settings.");
        QVERIFY(!model.isScanning());
        model.settingsBinding().setHomeEnabled(true);
        QCOMPARE(model.scanRoots(), std::vector<fs::path>{h});

        // 2. Scan: everything of before is cleared; 3-5. the walk with the user's limits, its
        // findings measured and appended as they arrive.
        QSignalSpy findingsChanged(&model, &ScanViewModel::findingsChanged);
        model.startScan();
        QVERIFY(model.isScanning());
        QVERIFY(!model.lastError());
        QCOMPARE(model.scanGeneration(), 1);
        QVERIFY(waitForScan(model));
        QVERIFY(findingsChanged.size() >= 2); // cleared, then at least one batch

        const QStringList found = relativePaths(model.findings(), h);
        QCOMPARE(found.size(), 6);
        QVERIFY(std::any_of(model.findings().begin(), model.findings().end(),
                            [&](const Finding &f) { return f.url.native() == odd.native(); }));
        for (const char *path :
             {".config/Code/CachedData",
              ".ollama/models/manifests/registry.ollama.ai/library/alpha/7b", "chats/chat.jsonl",
              "code/app/node_modules", "code/app/src/__pycache__"})
            QVERIFY2(found.contains(QString::fromLatin1(path)), path);
        const auto &ollama = *std::find_if(model.findings().begin(), model.findings().end(),
                                           [](const Finding &f) { return f.displayName; });
        QCOMPARE(*ollama.displayName, "alpha:7b");
        QCOMPARE(ollama.extraURLs.size(), 2u);
        QCOMPARE(*ollama.size, 9100);
        for (const Finding &finding : model.findings())
            QVERIFY(finding.size.has_value());

        // 6. The end: counts and date of a complete run, the running applications refreshed.
        QCOMPARE(model.lastScanCounts(),
                 (std::map<std::string, std::int64_t>{{"ai.chat", 1},
                                                      {"cache.ollama.models", 1},
                                                      {"cache.vscode.cacheddata", 1},
                                                      {"dev.node", 1},
                                                      {"dev.pycache", 2}}));
        QVERIFY(model.lastScanDate());
        QVERIFY(model.hasScanned());
        QVERIFY(!model.currentPath());
        QCOMPARE(model.runningBundleIDs(), std::set<std::string>{"com.microsoft.VSCode"});
        const std::int64_t total = 300 + 5000 + 40 + 70 + 9100 + 500;
        QCOMPARE(model.qmlTotalBytes(), double(total));

        // 7. Select All Safe: the two safe dev leftovers, not the running app's cache, the chat
        // or the model.
        model.findingsSelection().selectSafe(std::nullopt);
        QCOMPARE(model.selectedIDs().size(), 3u);
        QVERIFY(model.selectedIDs().count(pathToText(odd)));
        QVERIFY(selectedPaths(model, h).contains("code/app/node_modules"));
        QVERIFY(selectedPaths(model, h).contains("code/app/src/__pycache__"));
        // The user adds the model by hand.
        model.toggleGroup("cache.ollama.models");
        QCOMPARE(model.selectionSummary().bytes, double(300 + 5000 + 9100 + 500));

        // Move to Trash; 8. the outcome applied in one step.
        model.removeSelected(false);
        QVERIFY(model.isRemoving());
        QVERIFY(waitForRemoval(model));
        QVERIFY(model.lastTrash());
        const auto &outcome = *model.lastTrash();
        QVERIFY(!outcome.permanent);
        QCOMPARE(outcome.failedCount, 0);
        QCOMPARE(outcome.findings.size(), 4u);
        QCOMPARE(outcome.results.size(), 6u); // four main items and the model's two blobs
        QCOMPARE(model.qmlLastTrash().value<TrashOutcomeSummary>().bytes,
                 double(300 + 5000 + 9100 + 500));
        QVERIFY(model.selectedIDs().empty());
        QCOMPARE(relativePaths(model.findings(), h).size(), 2);
        QVERIFY(!fs::exists(h / "code/app/node_modules"));
        QVERIFY(!fs::exists(odd));
        QVERIFY(!fs::exists(store / "blobs" / ("sha256-" + std::string(64, '2'))));
        const fs::path trash = h / ".local/share/Trash";
        QVERIFY(fs::is_directory(trash / "files/node_modules"));
        QVERIFY(fs::is_regular_file(trash / "info/node_modules.trashinfo"));
        QVERIFY(fs::is_regular_file(h / "Desktop/site/node_modules/x.js"));

        // Undo: everything back, the findings re-added at the end, unselected, no banner.
        model.undoLastTrash();
        QVERIFY(waitForRemoval(model));
        QVERIFY(!model.lastTrash());
        QVERIFY(!model.lastError());
        QCOMPARE(model.findings().size(), 6u);
        QVERIFY(model.selectedIDs().empty());
        const QStringList after = relativePaths(model.findings(), h);
        QCOMPARE(after.mid(2).size(), 4);
        QVERIFY(after.mid(2).contains("code/app/node_modules"));
        QVERIFY(fs::is_regular_file(h / "code/app/node_modules/lib/index.js"));
        QVERIFY(fs::is_regular_file(odd / "m.pyc"));
        QVERIFY(fs::is_regular_file(store / "blobs" / ("sha256-" + std::string(64, '2'))));
        QVERIFY(!fs::exists(trash / "files/node_modules"));

        // Delete permanently: the selected chat is not recoverable and stays, selected.
        model.findingsSelection().selectSafe(std::nullopt);
        model.findingsSelection().toggleSelection(
            model.findings()[std::size_t(after.indexOf("chats/chat.jsonl"))].id());
        QCOMPARE(model.findingsSelection().selectedRecoverableFindings().size(), 3u);
        QCOMPARE(model.selectionSummary().notRecoverableCount, 1);
        model.removeSelected(true);
        QVERIFY(waitForRemoval(model));
        QVERIFY(model.lastTrash()->permanent);
        QCOMPARE(model.lastTrash()->findings.size(), 3u);
        QVERIFY(!fs::exists(odd));
        QVERIFY(fs::is_directory(odd.parent_path()));
        QCOMPARE(model.lastTrash()->failedCount, 0);
        QVERIFY(!fs::exists(h / "code/app/node_modules"));
        QVERIFY(!fs::exists(h / "code/app/src/__pycache__"));
        QVERIFY(!fs::exists(trash / "files/node_modules"));
        QVERIFY(fs::is_regular_file(h / "chats/chat.jsonl"));
        QCOMPARE(selectedPaths(model, h), QStringList{"chats/chat.jsonl"});
        QCOMPARE(model.findings().size(), 3u);
    }
};

QTEST_GUILESS_MAIN(TestRoad)
#include "tst_road.moc"
