// Removal and undo through the model: its worker and the folder sizes cache written after the
// outcome, the outcome as the model applies it (refused findings stay), and Undo with its notice.
// The Trash is the temporary home's own. The checks made again at removal are the Remover's
// (tests/core/tst_remover.cpp).
#include "../core/ollamastore.h"
#include "modeltestsupport.h"
#include "scanviewmodel.h"
#include "trasher.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <fstream>

using namespace quill;
using namespace quill::test;

namespace {

// Removal of any item with this name fails, as a permission error would make it.
class FailingFileSystem : public FileSystem
{
public:
    std::set<std::string> failing;

    int renameAt(int oldDirFd, const char *oldPath, int newDirFd, const char *newPath,
                 unsigned flags) override
    {
        if (failing.count(fs::path(oldPath).filename().native())) {
            errno = EACCES;
            return -1;
        }
        return FileSystem::renameAt(oldDirFd, oldPath, newDirFd, newPath, flags);
    }
    int unlinkAt(int dirFd, const char *path, int flags) override
    {
        if (failing.count(fs::path(path).filename().native())) {
            errno = EACCES;
            return -1;
        }
        return FileSystem::unlinkAt(dirFd, path, flags);
    }
};

// Renames wait at a gate while it is closed, as on a slow disk.
class GatedFileSystem : public FileSystem
{
public:
    int renameAt(int oldDirFd, const char *oldPath, int newDirFd, const char *newPath,
                 unsigned flags) override
    {
        gate.pass();
        return FileSystem::renameAt(oldDirFd, oldPath, newDirFd, newPath, flags);
    }

    Gate gate;
};

// Counts the rewrites of the Trash's folder sizes cache, and holds every look at an item named
// "deep" at a gate while it is closed (only measuring a folder that holds one looks at it).
class CacheWatchingFileSystem : public FileSystem
{
public:
    int renameAt(int oldDirFd, const char *oldPath, int newDirFd, const char *newPath,
                 unsigned flags) override
    {
        if (fs::path(newPath).filename() == "directorysizes")
            ++rewrites;
        return FileSystem::renameAt(oldDirFd, oldPath, newDirFd, newPath, flags);
    }
    int statAt(int dirFd, const char *path, struct stat *st, int flags) override
    {
        if (fs::path(path).filename() == "deep")
            gate.pass();
        return FileSystem::statAt(dirFd, path, st, flags);
    }

    std::atomic<int> rewrites{0};
    Gate gate;
};

Finding item(const fs::path &url, const std::string &ruleID = "cache.test",
             RiskLevel risk = RiskLevel::safe, std::optional<std::int64_t> size = 10)
{
    Finding f;
    f.url = url;
    f.rule.id = ruleID;
    f.rule.category = Category::devLeftover;
    f.rule.riskLevel = risk;
    f.rule.description = "Test items";
    f.reason = f.rule.description;
    f.size = size;
    return f;
}

// A model whose one finding, a node_modules folder holding "deep", is moved to the Trash while
// the removal's worker is held at the gate measuring it for the folder sizes cache.
struct HeldFolderSizes
{
    TestHome home;
    CacheWatchingFileSystem fileSystem;
    ScanViewModel model{environment(home, fileSystem)};

    static ModelEnvironment environment(TestHome &home, CacheWatchingFileSystem &fileSystem)
    {
        ModelEnvironment environment = home.scanEnvironment();
        environment.fileSystem = &fileSystem;
        return environment;
    }

    // True once the window has the outcome and the worker waits at the gate.
    bool trash()
    {
        makeFile(home.home / "x/node_modules/pkg/deep");
        model.findingsSelection().setFindings({item(home.home / "x/node_modules")});
        model.findingsSelection().selectSafe(std::nullopt);
        fileSystem.gate.close();
        model.removeSelected(false);
        return QTest::qWaitFor([&] { return fileSystem.gate.waiting() > 0; }, 20000) &&
               waitForRemoval(model) && model.lastTrash();
    }
};

struct OllamaStore : OllamaStoreFixture
{
    Finding finding(const std::string &name, const std::string &blobs) const
    {
        Finding f = item(manifest(name), "cache.ollama.models", RiskLevel::caution);
        f.rule.match = Match{Match::Kind::structure, std::string(kOllamaStore)};
        f.displayName = name;
        for (const char c : blobs)
            f.extraURLs.push_back(blob(c));
        return f;
    }
};

QStringList relative(const std::vector<fs::path> &paths, const fs::path &base)
{
    QStringList list;
    for (const auto &path : paths)
        list.append(QString::fromStdString(path.lexically_relative(base).native()));
    return list;
}

QStringList findingPaths(const std::vector<Finding> &findings, const fs::path &base)
{
    std::vector<fs::path> paths;
    for (const auto &finding : findings)
        paths.push_back(finding.url);
    return relative(paths, base);
}

} // namespace

class TestRemoval : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The window has the outcome of a move to the Trash while the folder sizes cache is still
    // being written: measuring a large folder takes far longer than moving it. The cache is
    // written after.
    void outcomeBeforeFolderSizes()
    {
        HeldFolderSizes held;
        QVERIFY(held.trash());
        ScanViewModel &model = held.model;
        CacheWatchingFileSystem &fileSystem = held.fileSystem;
        TestHome &home = held.home;
        QCOMPARE(model.lastTrash()->findings.size(), 1u);
        QVERIFY(model.findings().empty());
        const fs::path trash = home.home / ".local/share/Trash";
        QVERIFY(fs::exists(trash / "files/node_modules/pkg/deep"));
        QVERIFY(!fs::exists(trash / "directorysizes"));

        fileSystem.gate.open();
        QVERIFY(QTest::qWaitFor([&] { return fileSystem.rewrites.load() == 1; }, 20000));
        std::ifstream sizes(trash / "directorysizes");
        std::string line;
        QVERIFY(std::getline(sizes, line));
        QVERIFY2(line.ends_with(" node_modules"), line.c_str());
    }

    // Undo while the removal's worker still measures the moved folders for the cache: the window
    // does not wait for it (the put-back's worker does, having asked it to stop), and the item
    // comes back.
    void undoWhileFolderSizesAreMeasured()
    {
        HeldFolderSizes held;
        QVERIFY(held.trash());
        ScanViewModel &model = held.model;
        CacheWatchingFileSystem &fileSystem = held.fileSystem;
        TestHome &home = held.home;

        model.undoLastTrash();
        // Still held at the gate: the call above did not wait for the measuring worker.
        QCOMPARE(fileSystem.gate.waiting(), 1);
        QVERIFY(model.isRemoving());
        fileSystem.gate.open();
        QVERIFY(waitForRemoval(model));
        QVERIFY(fs::exists(home.home / "x/node_modules/pkg/deep"));
        QCOMPARE(model.findings().size(), 1u);
        QCOMPARE(fileSystem.rewrites.load(), 0);
    }

    // Requests that change nothing: during a scan, during a removal, with nothing selected, and a
    // permanent deletion of risky findings only.
    void requestsIgnored_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<bool>("permanently");
        QTest::addRow("while scanning") << "scanning" << false;
        QTest::addRow("while removing") << "removing" << false;
        QTest::addRow("nothing selected") << "none selected" << false;
        QTest::addRow("permanently, only risky selected") << "risky selected" << true;
    }

    void requestsIgnored()
    {
        QFETCH(QString, state);
        QFETCH(bool, permanently);
        TestHome home;
        ScanViewModel model(home.scanEnvironment());
        makeFile(home.home / "a/x");
        makeFile(home.home / "a/chat");
        model.findingsSelection().setFindings(
            {item(home.home / "a/x"), item(home.home / "a/chat", "ai.chats", RiskLevel::risky)});
        model.removals().setLastTrash(ScanViewModel::TrashOutcome{{}, {}, 3, true});
        if (state != u"none selected")
            model.findingsSelection().toggleSelection(model.findings()[1].id());
        if (state != u"risky selected" && state != u"none selected")
            model.findingsSelection().toggleSelection(model.findings()[0].id());
        if (state == u"scanning")
            model.scanRun().setIsScanning(true);
        if (state == u"removing")
            model.removals().setIsRemoving(true);

        QSignalSpy trashChanged(&model, &ScanViewModel::lastTrashChanged);
        model.removeSelected(permanently);
        QTest::qWait(50);
        QCOMPARE(trashChanged.size(), 0);
        QCOMPARE(model.lastTrash()->failedCount, 3);
        QCOMPARE(model.isRemoving(), state == u"removing");
        QCOMPARE(model.findings().size(), 2u);
        QVERIFY(fs::exists(home.home / "a/x"));
        QVERIFY(fs::exists(home.home / "a/chat"));
    }

    void permanentLeavesRiskySelected()
    {
        TestHome home;
        ScanViewModel model(home.scanEnvironment());
        for (const char *name : {"a", "b", "chat"})
            makeFile(home.home / "d" / name);
        model.findingsSelection().setFindings(
            {item(home.home / "d/a"), item(home.home / "d/chat", "ai.chats", RiskLevel::risky),
             item(home.home / "d/b", "cache.other", RiskLevel::caution)});
        for (const Finding &finding : model.findings())
            model.findingsSelection().toggleSelection(finding.id());

        model.removeSelected(true);
        QVERIFY(model.isRemoving());
        QVERIFY(!model.lastTrash());
        QVERIFY(waitForRemoval(model));
        QVERIFY(model.lastTrash());
        QVERIFY(model.lastTrash()->permanent);
        QCOMPARE(model.lastTrash()->failedCount, 0);
        QCOMPARE(findingPaths(model.lastTrash()->findings, home.home), (QStringList{"d/a", "d/b"}));
        QCOMPARE(findingPaths(model.findings(), home.home), QStringList{"d/chat"});
        QCOMPARE(model.selectedIDs(), std::set<std::string>{model.findings()[0].id()});
        QVERIFY(!fs::exists(home.home / "d/a"));
        QVERIFY(fs::exists(home.home / "d/chat"));
        QVERIFY(!fs::exists(home.home / ".local/share/Trash/files/a"));
    }

    void refusedStaySelected()
    {
        TestHome home;
        ScanViewModel model(home.scanEnvironment());
        makeFile(home.home / "a/target");
        fs::create_symlink("target", home.home / "a/link");
        makeFile(home.home / "Desktop/old");
        makeFile(home.home / "a/ok");
        model.findingsSelection().setFindings(
            {item(home.home / "a/link"), item(home.home / "Desktop/old"),
             item(home.home / "a/gone"), item(home.home / "a/ok")});
        for (const Finding &finding : model.findings())
            model.findingsSelection().toggleSelection(finding.id());
        model.removeSelected(false);
        QVERIFY(waitForRemoval(model));
        QCOMPARE(model.lastTrash()->failedCount, 3);
        QCOMPARE(findingPaths(model.findings(), home.home),
                 (QStringList{"a/link", "Desktop/old", "a/gone"}));
        QCOMPARE(model.selectedIDs().size(), 3u);
        QVERIFY(fs::exists(home.home / ".local/share/Trash/files/ok"));
    }

    // Undo after three findings went to the Trash, with `taken` of their former paths occupied
    // by new items meanwhile.
    void undo_data()
    {
        QTest::addColumn<int>("taken");
        QTest::addColumn<QString>("notice");
        QTest::addRow("all come back") << 0 << "";
        QTest::addRow("one path taken")
            << 1 << "1 item couldn't be put back completely. What's left is still in the Trash.";
        QTest::addRow("two paths taken")
            << 2 << "2 items couldn't be put back completely. What's left is still in the Trash.";
    }

    void undo()
    {
        QFETCH(int, taken);
        QFETCH(QString, notice);
        TestHome home;
        ScanViewModel model(home.scanEnvironment());
        makeFile(home.home / "keep");
        for (const char *name : {"p1", "p2", "p3"})
            makeFile(home.home / "x" / name / "f");
        model.findingsSelection().setFindings({item(home.home / "keep"), item(home.home / "x/p1"),
                                               item(home.home / "x/p2"), item(home.home / "x/p3")});
        for (std::size_t i = 1; i < 4; ++i)
            model.findingsSelection().toggleSelection(model.findings()[i].id());
        model.removeSelected(false);
        QVERIFY(waitForRemoval(model));
        QCOMPARE(model.findings().size(), 1u);
        QVERIFY(model.selectedIDs().empty());
        QCOMPARE(model.lastTrash()->results.size(), 3u);

        for (int i = 0; i < taken; ++i)
            makeFile(home.home / "x" / ("p" + std::to_string(i + 1)));
        QSignalSpy trashChanged(&model, &ScanViewModel::lastTrashChanged);
        model.undoLastTrash();
        QVERIFY(waitForRemoval(model));
        QCOMPARE(trashChanged.size(), 1);
        QVERIFY(!model.lastTrash());
        QCOMPARE(model.lastError().value_or(QString()), notice);
        QStringList expected{"keep"};
        for (int i = taken; i < 3; ++i)
            expected.append(QStringLiteral("x/p%1").arg(i + 1));
        QCOMPARE(findingPaths(model.findings(), home.home), expected);
        QVERIFY(model.selectedIDs().empty());
        for (int i = taken; i < 3; ++i)
            QVERIFY(fs::is_regular_file(home.home / "x" / ("p" + std::to_string(i + 1)) / "f"));
        for (int i = 0; i < taken; ++i)
            QVERIFY(fs::is_regular_file(home.home / "x" / ("p" + std::to_string(i + 1))));
    }

    // Putting back runs on a worker, as the removal does: Undo returns while the items are still
    // in the Trash, and until they are back no scan, removal or second Undo starts.
    void undoLeavesTheGuiThread()
    {
        TestHome home;
        GatedFileSystem fileSystem;
        ModelEnvironment environment = home.scanEnvironment();
        environment.fileSystem = &fileSystem;
        ScanViewModel model(environment);
        std::vector<Finding> findings;
        for (const char *name : {"p1", "p2", "p3"}) {
            makeFile(home.home / "x" / name / "f");
            findings.push_back(item(home.home / "x" / name));
        }
        model.findingsSelection().setFindings(findings);
        model.findingsSelection().selectSafe(std::nullopt);
        model.removeSelected(false);
        QVERIFY(waitForRemoval(model));
        QCOMPARE(model.lastTrash()->findings.size(), 3u);
        // The removal's worker goes on to write the folder sizes cache (renaming it into place);
        // the gate is for the put-back's renames only.
        QVERIFY(QTest::qWaitFor(
            [&] { return fs::exists(home.home / ".local/share/Trash/directorysizes"); }, 20000));

        fileSystem.gate.close();
        model.undoLastTrash();
        QVERIFY(model.isRemoving());
        QVERIFY(!model.lastTrash());
        QVERIFY(QTest::qWaitFor([&] { return fileSystem.gate.waiting() > 0; }, 20000));

        makeFile(home.home / "y/p4/f");
        model.findingsSelection().appendFindings({item(home.home / "y/p4")});
        model.findingsSelection().toggleSelection(model.findings().front().id());
        model.startScan();
        QVERIFY(!model.isScanning());
        model.removeSelected(true);
        model.undoLastTrash();
        QVERIFY(fs::exists(home.home / "y/p4"));

        fileSystem.gate.open();
        QVERIFY(waitForRemoval(model));
        QVERIFY(!fileSystem.gate.passedOnThisThread());
        QCOMPARE(findingPaths(model.findings(), home.home),
                 (QStringList{"y/p4", "x/p1", "x/p2", "x/p3"}));
        for (const char *name : {"p1", "p2", "p3"})
            QVERIFY(fs::is_regular_file(home.home / "x" / name / "f"));
        QVERIFY(!model.lastError());
        QVERIFY(!model.lastTrash());
    }

    // An Ollama model whose extra file failed to move comes back whole with its main item.
    void undoAfterAFailedExtra()
    {
        TestHome home;
        FailingFileSystem fileSystem;
        fileSystem.failing.insert("sha256-" + std::string(64, '2'));
        ModelEnvironment environment = home.scanEnvironment();
        environment.fileSystem = &fileSystem;
        ScanViewModel model(environment);
        const OllamaStore store{{home.home / ".ollama/models"}};
        store.addModel("alpha", '1', "2");
        model.findingsSelection().setFindings({store.finding("alpha", "12")});
        model.findingsSelection().toggleSelection(model.findings()[0].id());
        model.removeSelected(false);
        QVERIFY(waitForRemoval(model));
        QCOMPARE(model.lastTrash()->results.size(), 2u);
        QVERIFY(fs::exists(store.blob('2')));
        model.undoLastTrash();
        QVERIFY(waitForRemoval(model));
        QVERIFY(!model.lastError());
        QCOMPARE(model.findings().size(), 1u);
        QVERIFY(fs::exists(store.manifest("alpha")));
        QVERIFY(fs::exists(store.blob('1')));
    }

    // A name that is not UTF-8 survives selection, the Trash, putting back and deletion.
    void nonUtf8Name()
    {
        TestHome home;
        ScanViewModel model(home.scanEnvironment());
        const fs::path url = home.home / std::string("caches/bad\xff\xfe name");
        makeFile(url / "inside");
        model.findingsSelection().setFindings({item(url)});
        // The identifier text as a view gets it from its row.
        const QString id = model.findingsModel("cache.test")
                               ->index(0)
                               .data(FindingsModel::FindingIDRole)
                               .toString();
        model.toggleSelection(id);
        QCOMPARE(model.selectedIDs().size(), 1u);
        model.removeSelected(false);
        QVERIFY(waitForRemoval(model));
        QVERIFY(!fs::exists(url));
        QCOMPARE(model.lastTrash()->results.size(), 1u);
        model.undoLastTrash();
        QVERIFY(waitForRemoval(model));
        QVERIFY(fs::is_regular_file(url / "inside"));
        QCOMPARE(model.findings().size(), 1u);
        QCOMPARE(model.findings()[0].url.native(), url.native());

        model.toggleSelection(id);
        model.removeSelected(true);
        QVERIFY(waitForRemoval(model));
        QVERIFY(!fs::exists(url));
        QVERIFY(model.findings().empty());
        QVERIFY(model.lastTrash()->permanent);
    }

    // The banner's view of an outcome, and Dismiss.
    void lastTrashForQml()
    {
        TestHome home;
        ScanViewModel model(home.scanEnvironment());
        QVERIFY(!model.qmlLastTrash().isValid());
        makeFile(home.home / ".hidden-cache/f");
        makeFile(home.home / "visible");
        model.findingsSelection().setFindings(
            {item(home.home / ".hidden-cache", "a", RiskLevel::safe, 1500),
             item(home.home / "visible", "a", RiskLevel::safe, std::nullopt),
             item(home.home / "gone")});
        for (const Finding &finding : model.findings())
            model.findingsSelection().toggleSelection(finding.id());
        model.removeSelected(false);
        QVERIFY(waitForRemoval(model));
        const auto summary = model.qmlLastTrash().value<TrashOutcomeSummary>();
        QCOMPARE(summary.bytes, 1500.0);
        QVERIFY(!summary.permanent);
        QCOMPARE(summary.failedCount, 1.0);
        QCOMPARE(summary.findingCount, 2);
        QCOMPARE(summary.resultCount, 2);
        QCOMPARE(summary.resultNames, (QStringList{".hidden-cache", "visible"}));
        QVERIFY(summary.hasHiddenResult);

        QSignalSpy trashChanged(&model, &ScanViewModel::lastTrashChanged);
        model.dismissLastTrash();
        model.dismissLastTrash();
        QCOMPARE(trashChanged.size(), 2); // notified on every assignment
        QVERIFY(!model.qmlLastTrash().isValid());
        QCOMPARE(model.findings().size(), 1u);
        QCOMPARE(model.selectedIDs().size(), 1u);
    }
};

QTEST_GUILESS_MAIN(TestRemoval)
#include "tst_removal.moc"
