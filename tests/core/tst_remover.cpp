// The checks made again at removal, on real files in a temporary home, to its own Trash and
// permanently: items gone, unexaminable or turned into links since the scan, items the safety
// list protects (by their path or through a link above them), and a model of an Ollama store,
// whose manifest goes first and whose blobs go only while no other model uses them.
#include "ollamastore.h"
#include "remover.h"
#include "trashtestsupport.h"

#include <QTest>

#include <functional>
#include <optional>
#include <unistd.h>

using namespace quill;
using namespace quill::test;

namespace {

void makeFile(const fs::path &path, std::size_t size = 10)
{
    fs::create_directories(path.parent_path());
    writeBytes(path, std::string(size, 'x'));
}

// Removal of any item with this name fails, as a permission error would make it: its move to the
// Trash and its unlinking.
void failRemovalOf(FaultyFileSystem &fileSystem, const std::string &name)
{
    fileSystem.fail(
        [name](const CallInfo &call) {
            return (call.kind == CallInfo::renameAt || call.kind == CallInfo::unlinkAt) &&
                   call.name == name;
        },
        EACCES);
}

QStringList relative(const std::vector<fs::path> &paths, const fs::path &base)
{
    QStringList list;
    for (const auto &path : paths)
        list.append(QString::fromStdString(path.lexically_relative(base).native()));
    return list;
}

QStringList resultPaths(const RemovalReport &report, const fs::path &base)
{
    std::vector<fs::path> paths;
    for (const auto &result : report.results)
        paths.push_back(result.url);
    return relative(paths, base);
}

QStringList removedPaths(const RemovalReport &report, const fs::path &base)
{
    std::vector<fs::path> paths;
    for (const auto &item : report.removed)
        paths.push_back(item.url);
    return relative(paths, base);
}

struct OllamaStore : OllamaStoreFixture
{
    RemovalItem item(const std::string &name, const std::string &blobs, bool ollamaModel) const
    {
        RemovalItem item{manifest(name), {}, ollamaModel, 0};
        for (const char c : blobs)
            item.extraURLs.push_back(blob(c));
        return item;
    }
};

} // namespace

class TestRemover : public QObject
{
    Q_OBJECT

    std::optional<ScratchDir> m_dir;
    fs::path m_root; // the temporary folder
    fs::path m_home; // the home folder inside it

    TrashPlaces places() const
    {
        TrashPlaces places;
        places.homeTrash = m_home / ".local/share/Trash";
        places.uid = ::geteuid();
        return places;
    }

    // Each of the tests below, to the Trash and permanently.
    static void addKinds(const char *name, const std::function<void(QTestData &)> &columns)
    {
        for (const bool permanently : {false, true}) {
            QTestData &row = QTest::addRow("%s, %s", name, permanently ? "permanently" : "to Trash")
                             << permanently;
            columns(row);
        }
    }

private Q_SLOTS:
    void init()
    {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        m_root = m_dir->path();
        m_home = m_root / "home/alice";
        fs::create_directories(m_home);
    }

    void cleanup() { m_dir.reset(); }

    // Items: "<kind>:<home-relative path>" with kind file, folder, link (to a file), folderlink
    // (to a folder), missing (gone since the scan) or hidden (a file that cannot be examined when
    // it is judged).
    void refusals_data()
    {
        QTest::addColumn<bool>("permanently");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("failing"); // an item name whose removal fails
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<int>("failedCount");

        addKinds("files and folders", [](QTestData &row) {
            row << QStringList{"file:a/x.log", "folder:b/cache"} << ""
                << QStringList{"a/x.log", "b/cache"} << 0;
        });
        addKinds("a link to a file now", [](QTestData &row) {
            row << QStringList{"link:a/link", "file:a/y"} << "" << QStringList{"a/y"} << 1;
        });
        addKinds("a link to a folder now", [](QTestData &row) {
            row << QStringList{"folderlink:a/cache", "file:a/y"} << "" << QStringList{"a/y"} << 1;
        });
        addKinds("gone since the scan", [](QTestData &row) {
            row << QStringList{"missing:a/gone", "file:a/y"} << "" << QStringList{"a/y"} << 1;
        });
        addKinds("cannot be examined", [](QTestData &row) {
            row << QStringList{"hidden:a/hidden", "file:a/y"} << "" << QStringList{"a/y"} << 1;
        });
        addKinds("protected by its path", [](QTestData &row) {
            row << QStringList{"file:Desktop/old.log", "folder:.ssh/cache", "file:a/y"} << ""
                << QStringList{"a/y"} << 2;
        });
        addKinds("a failed removal goes on with the next", [](QTestData &row) {
            row << QStringList{"file:a/one", "file:a/two", "file:a/three"} << "two"
                << QStringList{"a/one", "a/three"} << 1;
        });
    }

    void refusals()
    {
        QFETCH(bool, permanently);
        QFETCH(QStringList, items);
        QFETCH(QString, failing);
        QFETCH(QStringList, removed);
        QFETCH(int, failedCount);

        FaultyFileSystem fileSystem;
        std::vector<RemovalItem> handed;
        for (const QString &entry : items) {
            const QString kind = entry.section(u':', 0, 0);
            const fs::path url = m_home / entry.section(u':', 1).toStdString();
            if (kind == u"file" || kind == u"hidden") {
                makeFile(url);
            } else if (kind == u"folder") {
                makeFile(url / "inside" / "f");
            } else if (kind == u"link") {
                makeFile(url.parent_path() / "target");
                fs::create_symlink("target", url);
            } else if (kind == u"folderlink") {
                makeFile(url.parent_path() / "targets" / "f");
                fs::create_directory_symlink("targets", url);
            }
            // The first look at it fails: however it would look later, it was not judged.
            if (kind == u"hidden")
                fileSystem.fail(on(CallInfo::statAt, url.filename().native()), EACCES, 0, 1);
            handed.push_back({url, {}, false, handed.size()});
        }
        if (!failing.isEmpty())
            failRemovalOf(fileSystem, failing.toStdString());

        const Trasher trasher(fileSystem, places(), m_home);
        Remover remover(trasher);
        const RemovalReport report = remover.remove(handed, permanently);
        remover.writeDirectorySizes();

        QCOMPARE(removedPaths(report, m_home), removed);
        QCOMPARE(resultPaths(report, m_home), removed);
        QCOMPARE(report.failedCount, failedCount);
        QCOMPARE(report.permanent, permanently);
        // The removed items come back as they were handed, their positions included.
        for (const RemovalItem &item : report.removed) {
            QVERIFY(item.position < handed.size());
            QCOMPARE(item.url.native(), handed[item.position].url.native());
        }
        for (const auto &result : report.results) {
            QVERIFY(!present(result.url));
            QCOMPARE(result.trashedURL.has_value(), !permanently);
        }
        // What was refused is where it was, and what a link led to was never touched.
        for (const RemovalItem &item : handed) {
            const QString path =
                QString::fromStdString(item.url.lexically_relative(m_home).native());
            if (!removed.contains(path) && !items.contains("missing:" + path))
                QVERIFY2(present(item.url), qPrintable(path));
        }
        if (present(m_home / "a/target"))
            QVERIFY(fs::is_regular_file(m_home / "a/target"));
        if (present(m_home / "a/targets"))
            QVERIFY(fs::is_regular_file(m_home / "a/targets/f"));
    }

    // A link in the folders above an item is followed to where it leads, and the safety list is
    // judged there as well: the item is refused when that place is protected, whatever the path
    // the scan found it by. "swapped": ~/proj became a link into ~/.ssh after the scan; "root
    // link": the scan root ~/code is a link into ~/Desktop; "home link": as "swapped", with the
    // home folder itself known by a link to it (/home -> /var/home); "unprotected": ~/code is a
    // link to a folder outside the home, which is the user's own arrangement and works.
    void linkAbove_data()
    {
        QTest::addColumn<bool>("permanently");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("removed");

        addKinds("a folder above became a link into a protected place",
                 [](QTestData &row) { row << "swapped" << false; });
        addKinds("a scan root linked into a protected place",
                 [](QTestData &row) { row << "root link" << false; });
        addKinds("a folder above became a link, home known by a link",
                 [](QTestData &row) { row << "home link" << false; });
        addKinds("a link to an unprotected place",
                 [](QTestData &row) { row << "unprotected" << true; });
    }

    void linkAbove()
    {
        QFETCH(bool, permanently);
        QFETCH(QString, layout);
        QFETCH(bool, removed);

        // The home folder as the scan knew it, the item's path as the scan found it, and where
        // the item really lies at removal.
        fs::path homePath = m_home;
        fs::path found;
        fs::path real;
        fs::path link;
        if (layout == u"swapped" || layout == u"home link") {
            if (layout == u"home link") {
                homePath = m_root / "homelink";
                fs::create_directory_symlink(m_home, homePath);
            }
            found = homePath / "proj/node_modules";
            makeFile(found / "index.js");
            real = m_home / ".ssh/keys/node_modules";
            makeFile(real / "id_ed25519");
            // After the scan, ~/proj is moved away and a link into ~/.ssh takes its place.
            fs::rename(m_home / "proj", m_home / "proj.old");
            link = m_home / "proj";
            fs::create_directory_symlink(".ssh/keys", link);
        } else if (layout == u"root link") {
            real = m_home / "Desktop/code/app/node_modules";
            makeFile(real / "index.js");
            link = m_home / "code";
            fs::create_directory_symlink("Desktop/code", link);
            found = m_home / "code/app/node_modules";
        } else {
            real = m_root / "data/code/app/node_modules";
            makeFile(real / "index.js");
            link = m_home / "code";
            fs::create_directory_symlink(m_root / "data/code", link);
            found = m_home / "code/app/node_modules";
        }

        const Trasher trasher(FileSystem::system(), places(), homePath);
        Remover remover(trasher);
        const RemovalReport report = remover.remove({{found, {}, false, 0}}, permanently);
        remover.writeDirectorySizes();
        QCOMPARE(report.removed.size(), removed ? 1u : 0u);
        QCOMPARE(report.failedCount, removed ? 0 : 1);
        QCOMPARE(present(real), !removed);
        if (!removed)
            QVERIFY(present(real / (layout == u"root link" ? "index.js" : "id_ed25519")));
        // The link itself is never touched.
        QVERIFY(fs::is_symlink(link));
        if (removed && !permanently) {
            // The Trash records where the item really was, so that Undo puts it back there.
            QVERIFY(report.results.front().trashedURL);
            QCOMPARE(trasher.putBack(report.results), std::vector<fs::path>{found});
            QVERIFY(present(real / "index.js"));
        }
    }

    // A model of an Ollama store. The store: alpha = config 1, layers 2 and 3; beta, which came
    // after the scan, shares layer 3. alpha was found with blobs 1, 2, 3. Results are relative to
    // the store.
    void ollamaModel_data()
    {
        QTest::addColumn<bool>("permanently");
        QTest::addColumn<bool>("ollamaModel");
        QTest::addColumn<QString>("failing"); // an item name whose removal fails
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QStringList>("results");
        QTest::addColumn<QString>("left"); // blobs still in the store

        const QString alpha = "manifests/registry.ollama.ai/library/alpha";
        const QString b1 = "blobs/sha256-" + QString(64, u'1');
        const QString b2 = "blobs/sha256-" + QString(64, u'2');
        const QString b3 = "blobs/sha256-" + QString(64, u'3');
        addKinds("a blob now shared stays", [&](QTestData &row) {
            row << true << "" << true << QStringList{alpha, b1, b2} << "34";
        });
        addKinds("a manifest that cannot be removed: no blob is touched", [&](QTestData &row) {
            row << true << "alpha" << false << QStringList{} << "1234";
        });
        addKinds("an extra item that cannot be removed is dropped", [&](QTestData &row) {
            row << true << "sha256-" + QString(64, u'2') << true << QStringList{alpha, b1} << "234";
        });
        // Only a model's blobs are judged again: other extra items go as they were found.
        addKinds("not a model: every extra item goes", [&](QTestData &row) {
            row << false << "" << true << QStringList{alpha, b1, b2, b3} << "4";
        });
    }

    void ollamaModel()
    {
        QFETCH(bool, permanently);
        QFETCH(bool, ollamaModel);
        QFETCH(QString, failing);
        QFETCH(bool, removed);
        QFETCH(QStringList, results);
        QFETCH(QString, left);

        const OllamaStore store{{m_home / ".ollama/models"}};
        store.addModel("alpha", '1', "23");
        const RemovalItem alpha = store.item("alpha", "123", ollamaModel);
        store.addModel("beta", '4', "3");

        FaultyFileSystem fileSystem;
        if (!failing.isEmpty())
            failRemovalOf(fileSystem, failing.toStdString());
        // The manifest goes first: no blob is removed while it is still there.
        int blobsBeforeManifest = 0;
        fileSystem.hook(
            [](const CallInfo &call) {
                return (call.kind == CallInfo::renameAt || call.kind == CallInfo::unlinkAt) &&
                       call.name.starts_with("sha256-");
            },
            [&](const CallInfo &) {
                if (present(store.manifest("alpha")))
                    ++blobsBeforeManifest;
            });

        const Trasher trasher(fileSystem, places(), m_home);
        Remover remover(trasher);
        const RemovalReport report = remover.remove({alpha}, permanently);
        remover.writeDirectorySizes();
        QCOMPARE(blobsBeforeManifest, 0);
        QCOMPARE(report.removed.size(), removed ? 1u : 0u);
        QCOMPARE(report.failedCount, removed ? 0 : 1);
        QCOMPARE(resultPaths(report, store.root), results);
        QString blobs;
        for (const char c : std::string("1234")) {
            if (present(store.blob(c)))
                blobs.append(QChar(c));
        }
        QCOMPARE(blobs, left);
        QCOMPARE(present(store.manifest("alpha")), !removed);
        QVERIFY(present(store.manifest("beta")));
    }

    // A removal of many folders rewrites the Trash's folder sizes cache once, with a line for
    // each folder, and only when asked to.
    void folderSizesWrittenOnce()
    {
        std::vector<RemovalItem> items;
        for (const char *name : {"p1", "p2", "p3"}) {
            makeFile(m_home / "x" / name / "__pycache__" / "f");
            items.push_back({m_home / "x" / name / "__pycache__", {}, false, items.size()});
        }
        FaultyFileSystem fileSystem;
        const auto rewrites = [&] {
            int count = 0;
            for (const CallInfo &call : fileSystem.log())
                count += call.kind == CallInfo::renameAt && call.otherName == "directorysizes";
            return count;
        };
        const Trasher trasher(fileSystem, places(), m_home);
        Remover remover(trasher);
        const RemovalReport report = remover.moveToTrash(std::move(items));
        QCOMPARE(report.removed.size(), 3u);
        QCOMPARE(rewrites(), 0);
        remover.writeDirectorySizes();
        QCOMPARE(rewrites(), 1);
        const std::string sizes = readBytes(m_home / ".local/share/Trash/directorysizes");
        QStringList names;
        for (const QString &line : QString::fromStdString(sizes).split(u'\n', Qt::SkipEmptyParts))
            names.append(line.section(u' ', -1));
        QCOMPARE(names, (QStringList{"__pycache__", "__pycache__.2", "__pycache__.3"}));
    }
};

QTEST_GUILESS_MAIN(TestRemover)
#include "tst_remover.moc"
