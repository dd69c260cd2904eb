// Removal and undo: the worker's refusals and its Ollama re-check on real files in a temporary
// home, the outcome as the model applies it, and Undo with its notice. The Trash is the temporary
// home's own.
#include "modeltestsupport.h"
#include "scanviewmodel.h"
#include "trasher.h"

#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <fstream>
#include <unistd.h>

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

// An Ollama store: manifests name blobs by digest character.
std::string digest(char c)
{
    return "sha256:" + std::string(64, c);
}

struct OllamaStore
{
    fs::path root;

    fs::path manifest(const std::string &name) const
    {
        return root / "manifests/registry.ollama.ai/library" / name;
    }
    fs::path blob(char c) const { return root / "blobs" / ("sha256-" + std::string(64, c)); }

    void addModel(const std::string &name, char config, const std::string &layers) const
    {
        std::string text =
            "{\"schemaVersion\":2,\"config\":{\"digest\":\"" + digest(config) + "\"},\"layers\":[";
        for (std::size_t i = 0; i < layers.size(); ++i)
            text += std::string(i ? "," : "") + "{\"digest\":\"" + digest(layers[i]) + "\"}";
        makeFile(manifest(name), 0);
        std::ofstream(manifest(name), std::ios::binary) << text << "]}";
        for (const char c : std::string(1, config) + layers) {
            if (!fs::exists(blob(c)))
                makeFile(blob(c), 100);
        }
    }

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

QStringList resultPaths(const ScanViewModel::TrashOutcome &outcome, const fs::path &base)
{
    std::vector<fs::path> paths;
    for (const auto &result : outcome.results)
        paths.push_back(result.url);
    return relative(paths, base);
}

QStringList findingPaths(const std::vector<Finding> &findings, const fs::path &base)
{
    std::vector<fs::path> paths;
    for (const auto &finding : findings)
        paths.push_back(finding.url);
    return relative(paths, base);
}

TrashPlaces trashOf(const TestHome &home)
{
    TrashPlaces places;
    places.homeTrash = home.home / ".local/share/Trash";
    places.uid = ::geteuid();
    return places;
}

} // namespace

class TestRemoval : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The worker on its own. Items: "<kind>:<home-relative path>" with kind file, folder, link
    // (to a file), missing (gone since the scan) or risky (a file of a risky rule).
    void performRemoval_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("failing"); // an item name whose removal fails
        QTest::addColumn<bool>("permanently");
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<int>("failedCount");

        QTest::addRow("to the Trash") << QStringList{"file:a/x.log", "folder:b/cache"} << ""
                                      << false << QStringList{"a/x.log", "b/cache"} << 0;
        QTest::addRow("permanently") << QStringList{"file:a/x.log", "folder:b/cache"} << "" << true
                                     << QStringList{"a/x.log", "b/cache"} << 0;
        QTest::addRow("a symbolic link is refused")
            << QStringList{"link:a/link", "file:a/y"} << "" << false << QStringList{"a/y"} << 1;
        QTest::addRow("an item gone since the scan")
            << QStringList{"missing:a/gone", "file:a/y"} << "" << true << QStringList{"a/y"} << 1;
        QTest::addRow("an item on the safety list")
            << QStringList{"file:Desktop/old.log", "folder:.ssh/cache", "file:a/y"} << "" << false
            << QStringList{"a/y"} << 2;
        QTest::addRow("a failed removal goes on with the next")
            << QStringList{"file:a/one", "file:a/two", "file:a/three"} << "two" << false
            << QStringList{"a/one", "a/three"} << 1;
        QTest::addRow("a failed permanent deletion") << QStringList{"file:a/one", "file:a/two"}
                                                     << "one" << true << QStringList{"a/two"} << 1;
    }

    void performRemoval()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, failing);
        QFETCH(bool, permanently);
        QFETCH(QStringList, removed);
        QFETCH(int, failedCount);

        TestHome home;
        std::vector<Finding> findings;
        for (const QString &entry : items) {
            const QString kind = entry.section(u':', 0, 0);
            const fs::path url = home.home / entry.section(u':', 1).toStdString();
            if (kind == u"file")
                makeFile(url);
            else if (kind == u"folder")
                makeFile(url / "inside" / "f");
            else if (kind == u"link") {
                makeFile(url.parent_path() / "target");
                fs::create_symlink("target", url);
            }
            findings.push_back(item(url));
        }
        FailingFileSystem fileSystem;
        if (!failing.isEmpty())
            fileSystem.failing.insert(failing.toStdString());

        const auto outcome = ScanViewModel::performRemoval(findings, permanently, home.home,
                                                           fileSystem, trashOf(home));
        QCOMPARE(findingPaths(outcome.findings, home.home), removed);
        QCOMPARE(resultPaths(outcome, home.home), removed);
        QCOMPARE(outcome.failedCount, failedCount);
        QCOMPARE(outcome.permanent, permanently);
        for (const auto &result : outcome.results) {
            QVERIFY(!fs::exists(fs::symlink_status(result.url)));
            QCOMPARE(result.trashedURL.has_value(), !permanently);
        }
        // What was refused is where it was; a link's target was never touched.
        for (const Finding &finding : findings) {
            if (!removed.contains(
                    QString::fromStdString(finding.url.lexically_relative(home.home).native())) &&
                !items.contains(
                    "missing:" +
                    QString::fromStdString(finding.url.lexically_relative(home.home).native())))
                QVERIFY(fs::exists(fs::symlink_status(finding.url)));
        }
        if (fs::exists(home.home / "a/target"))
            QVERIFY(fs::is_regular_file(home.home / "a/target"));
    }

    // A removal of many folders rewrites the Trash's folder sizes cache once, with a line for
    // each folder.
    void folderSizesWrittenOnce()
    {
        TestHome home;
        std::vector<Finding> findings;
        for (const char *name : {"p1", "p2", "p3"}) {
            makeFile(home.home / "x" / name / "__pycache__" / "f");
            findings.push_back(item(home.home / "x" / name / "__pycache__"));
        }
        CacheWatchingFileSystem fileSystem;
        const auto outcome =
            ScanViewModel::performRemoval(findings, false, home.home, fileSystem, trashOf(home));
        QCOMPARE(outcome.findings.size(), 3u);
        QCOMPARE(fileSystem.rewrites.load(), 1);
        std::ifstream sizes(home.home / ".local/share/Trash/directorysizes");
        QStringList names;
        for (std::string line; std::getline(sizes, line);)
            names.append(QString::fromStdString(line.substr(line.rfind(' ') + 1)));
        QCOMPARE(names, (QStringList{"__pycache__", "__pycache__.2", "__pycache__.3"}));
    }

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

    // A link in the folders above a finding is followed to where it leads, and the safety list
    // is judged there as well: the item is refused when that place is protected, whatever the
    // path the scan found it by. "swapped": ~/proj became a link into ~/.ssh after the scan;
    // "root link": the scan root ~/code is a link into ~/Desktop; "home link": as "swapped", with
    // the home folder itself known by a link to it (/home -> /var/home); "unprotected": ~/code is
    // a link to a folder outside the home, which is the user's own arrangement and works.
    void linkAboveTheItem_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("permanently");
        QTest::addColumn<bool>("removed");

        for (const bool permanently : {false, true}) {
            const char *how = permanently ? "permanently" : "to the Trash";
            QTest::addRow("a folder above became a link into a protected place, %s", how)
                << "swapped" << permanently << false;
            QTest::addRow("a scan root linked into a protected place, %s", how)
                << "root link" << permanently << false;
            QTest::addRow("a folder above became a link, home known by a link, %s", how)
                << "home link" << permanently << false;
            QTest::addRow("a link to an unprotected place, %s", how)
                << "unprotected" << permanently << true;
        }
    }

    void linkAboveTheItem()
    {
        QFETCH(QString, layout);
        QFETCH(bool, permanently);
        QFETCH(bool, removed);

        TestHome home;
        // The home folder as the scan knew it, the finding's path as the scan found it, and where
        // the item really lies at removal.
        fs::path homePath = home.home;
        fs::path found;
        fs::path real;
        fs::path link;
        if (layout == u"swapped" || layout == u"home link") {
            if (layout == u"home link") {
                homePath = home.root / "homelink";
                fs::create_directory_symlink(home.home, homePath);
            }
            found = homePath / "proj/node_modules";
            makeFile(found / "index.js");
            real = home.home / ".ssh/keys/node_modules";
            makeFile(real / "id_ed25519");
            // After the scan, ~/proj is moved away and a link into ~/.ssh takes its place.
            fs::rename(home.home / "proj", home.home / "proj.old");
            link = home.home / "proj";
            fs::create_directory_symlink(".ssh/keys", link);
        } else if (layout == u"root link") {
            real = home.home / "Desktop/code/app/node_modules";
            makeFile(real / "index.js");
            link = home.home / "code";
            fs::create_directory_symlink("Desktop/code", link);
            found = home.home / "code/app/node_modules";
        } else {
            real = home.root / "data/code/app/node_modules";
            makeFile(real / "index.js");
            link = home.home / "code";
            fs::create_directory_symlink(home.root / "data/code", link);
            found = home.home / "code/app/node_modules";
        }

        const auto outcome = ScanViewModel::performRemoval({item(found)}, permanently, homePath,
                                                           FileSystem::system(), trashOf(home));
        QCOMPARE(outcome.findings.size(), removed ? 1u : 0u);
        QCOMPARE(outcome.failedCount, removed ? 0 : 1);
        QCOMPARE(fs::exists(fs::symlink_status(real)), !removed);
        if (!removed)
            QVERIFY(fs::exists(real / (layout == u"root link" ? "index.js" : "id_ed25519")));
        // The link itself is never touched.
        QVERIFY(fs::is_symlink(link));
        if (removed && !permanently) {
            // The Trash records where the item really was, so that Undo puts it back there.
            QVERIFY(outcome.results.front().trashedURL);
            const Trasher trasher(FileSystem::system(), trashOf(home));
            QCOMPARE(trasher.putBack(outcome.results), std::vector<fs::path>{found});
            QVERIFY(fs::exists(real / "index.js"));
        }
    }

    // A model of an Ollama store. The store: alpha = config 1, layers 2 and 3; beta, which came
    // after the scan, shares layer 3. alpha was found with blobs 1, 2, 3.
    void ollamaModel_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QStringList>("left"); // blobs still in the store

        const std::string b1(64, '1'), b2(64, '2'), b3(64, '3');
        QTest::addRow("a blob now shared stays")
            << "" << true
            << QStringList{"manifests/registry.ollama.ai/library/alpha",
                           "blobs/sha256-" + QString(64, u'1'), "blobs/sha256-" + QString(64, u'2')}
            << QStringList{"3", "4"};
        QTest::addRow("a manifest that cannot be moved: no blob is touched")
            << "alpha" << false << QStringList{} << QStringList{"1", "2", "3", "4"};
        QTest::addRow("an extra file that cannot be moved is dropped")
            << "sha256-" + QString(64, u'2') << true
            << QStringList{"manifests/registry.ollama.ai/library/alpha",
                           "blobs/sha256-" + QString(64, u'1')}
            << QStringList{"2", "3", "4"};
    }

    void ollamaModel()
    {
        QFETCH(QString, failing);
        QFETCH(bool, removed);
        QFETCH(QStringList, results);
        QFETCH(QStringList, left);

        TestHome home;
        const OllamaStore store{home.home / ".ollama/models"};
        store.addModel("alpha", '1', "23");
        const Finding alpha = store.finding("alpha", "123");
        store.addModel("beta", '4', "3");

        FailingFileSystem fileSystem;
        if (!failing.isEmpty())
            fileSystem.failing.insert(failing.toStdString());
        const auto outcome =
            ScanViewModel::performRemoval({alpha}, false, home.home, fileSystem, trashOf(home));
        QCOMPARE(outcome.findings.size(), removed ? 1u : 0u);
        QCOMPARE(outcome.failedCount, removed ? 0 : 1);
        QCOMPARE(resultPaths(outcome, store.root), results);
        QStringList blobs;
        for (const char c : std::string("1234")) {
            if (fs::exists(store.blob(c)))
                blobs.append(QString(QChar(c)));
        }
        QCOMPARE(blobs, left);
        QCOMPARE(fs::exists(store.manifest("alpha")), !removed);
        QVERIFY(fs::exists(store.manifest("beta")));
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
        model.setLastTrash(ScanViewModel::TrashOutcome{{}, {}, 3, true});
        if (state != u"none selected")
            model.findingsSelection().toggleSelection(model.findings()[1].id());
        if (state != u"risky selected" && state != u"none selected")
            model.findingsSelection().toggleSelection(model.findings()[0].id());
        if (state == u"scanning")
            model.scanRun().setIsScanning(true);
        if (state == u"removing")
            model.setIsRemoving(true);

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
        const OllamaStore store{home.home / ".ollama/models"};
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
