// Permanent deletion: it removes the item and nothing else, never follows a link, stays inside
// the item while the tree changes under it, and reports partial failure with the first error.
#include "trasher.h"
#include "trashtestsupport.h"
#include "treeremoval.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

#include <atomic>
#include <cstdio>
#include <optional>
#include <sys/resource.h>
#include <thread>

using namespace quill;
using namespace quill::test;

Q_DECLARE_METATYPE(CallInfo::Kind)

namespace {

std::vector<std::string> toLines(const QStringList &list, const fs::path &root)
{
    std::vector<std::string> lines;
    for (QString line : list)
        lines.push_back(
            line.replace(QLatin1String("@ROOT@"), QString::fromStdString(root)).toStdString());
    return lines;
}

// Lines given as bytes (names that are not UTF-8 cannot pass through QString).
std::vector<std::string> toLines(const QList<QByteArray> &list)
{
    std::vector<std::string> lines;
    for (const QByteArray &line : list)
        lines.push_back(toBytes(line));
    return lines;
}

// Builds a chain of `depth` folders named "d" below `top` through descriptors, as no path to its
// end fits in PATH_MAX; the last holds a file "leaf".
bool makeChain(const fs::path &top, int depth)
{
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        if (::mkdirat(fd, "d", 0755) != 0) {
            ::close(fd);
            return false;
        }
        const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
        ::close(fd);
        fd = next;
    }
    if (fd < 0)
        return false;
    const int file = ::openat(fd, "leaf", O_WRONLY | O_CREAT, 0644);
    ::close(fd);
    if (file < 0)
        return false;
    ::close(file);
    return true;
}

std::size_t openDescriptors()
{
    return entries("/proc/self/fd").size();
}

} // namespace

class TestTreeRemoval : public QObject
{
    Q_OBJECT

    std::optional<ScratchDir> m_dir;
    fs::path m_root;

    TrashPlaces places() const
    {
        return TrashPlaces{m_root / "home/.local/share/Trash", "/proc/self/mountinfo", ::geteuid()};
    }

private Q_SLOTS:
    void init()
    {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        m_root = m_dir->path();
    }
    void cleanup() { m_dir.reset(); }

    // The item goes, whatever it holds; what lies outside it stays, also where links inside
    // point there.
    void trees_data()
    {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QString>("item");
        const QStringList outside{"outside/keep|k", "outside/sub/deep|d", "outside/link -> keep"};
        QTest::newRow("file") << QStringList{"item|x"} + outside << "item";
        QTest::newRow("empty folder") << QStringList{"item/"} + outside << "item";
        QTest::newRow("nested") << QStringList{"item/a/b/c/d|1", "item/a/e|2", "item/f/",
                                               "item/.hidden/.x|3"} +
                                       outside
                                << "item";
        QTest::newRow("link inside to a folder outside")
            << QStringList{"item/link -> ../outside", "item/sub/also -> ../../outside/sub"} +
                   outside
            << "item";
        QTest::newRow("absolute link inside")
            << QStringList{"item/abs -> @ROOT@/outside"} + outside << "item";
        QTest::newRow("link inside to a file outside")
            << QStringList{"item/f -> ../outside/keep"} + outside << "item";
        QTest::newRow("dangling link inside")
            << QStringList{"item/dead -> nowhere", "item/x|1"} + outside << "item";
        QTest::newRow("item is a link to a folder")
            << QStringList{"item -> outside"} + outside << "item";
        QTest::newRow("item is a link to a file")
            << QStringList{"item -> outside/keep"} + outside << "item";
        QTest::newRow("item is a dangling link")
            << QStringList{"item -> nowhere"} + outside << "item";
        QTest::newRow("named pipe inside")
            << QStringList{"item/pipe=fifo", "item/x|1"} + outside << "item";
        QTest::newRow("item beside a similar name")
            << QStringList{"item/x|1", "item2/y|2"} + outside << "item";
        QTest::newRow("item named with spaces")
            << QStringList{" item \n/x|1"} + outside << " item \n";
    }
    void trees()
    {
        QFETCH(QStringList, tree);
        QFETCH(QString, item);
        makeTree(m_root, toLines(tree, m_root));
        const fs::path path = m_root / item.toStdString();
        auto expected = treeLines(m_root);
        std::erase_if(expected, [&](const std::string &line) {
            const std::string name = item.toStdString();
            return line == name + "/" || line.starts_with(name + "/") ||
                   line.starts_with(name + " -> ") || line.starts_with(name + "|");
        });

        const auto results = Trasher(FileSystem::system(), places()).deletePermanently({path});
        QCOMPARE(results.size(), std::size_t(1));
        QVERIFY2(results[0].success, results[0].error.value_or("").c_str());
        QVERIFY(!results[0].error);
        QVERIFY(!results[0].trashedURL);
        QCOMPARE(results[0].url, path);
        QVERIFY(!present(path));
        QCOMPARE(treeLines(m_root), expected);
    }

    // Names that are not UTF-8, and a folder with more entries than one directory read returns.
    void oddNamesAndLargeFolders()
    {
        makeTree(m_root, toLines({"item/\xff\xfe/\x80|1", "item/new\nline|2", "item/\\|3"}));
        fs::create_directories(m_root / "item/many");
        for (int i = 0; i < 3000; ++i)
            writeBytes(m_root / "item/many" / ("file-with-a-longish-name-" + std::to_string(i)),
                       "");
        const auto results =
            Trasher(FileSystem::system(), places()).deletePermanently({m_root / "item"});
        QVERIFY2(results.at(0).success, results[0].error.value_or("").c_str());
        QVERIFY(entries(m_root).empty());
    }

    // One failing step inside: everything else that can go goes, the item is reported failed
    // with that step's error, and the next item is still removed.
    void partialFailure_data()
    {
        QTest::addColumn<CallInfo::Kind>("kind");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("error");
        QTest::addColumn<QStringList>("left");
        const QStringList sub{"item/", "item/sub/", "item/sub/b|2", "item/sub/c|3"};
        QTest::newRow("unlink a file") << CallInfo::unlinkAt << QByteArray("b") << EPERM
                                       << QStringList{"item/", "item/sub/", "item/sub/b|2"};
        QTest::newRow("list a folder")
            << CallInfo::readDirectory << QByteArray("sub") << EIO << sub;
        QTest::newRow("open a folder") << CallInfo::openAt << QByteArray("sub") << EACCES << sub;
        QTest::newRow("examine a folder") << CallInfo::statAt << QByteArray("sub") << EIO << sub;
        QTest::newRow("remove a folder") << CallInfo::unlinkAt << QByteArray("sub") << EBUSY
                                         << QStringList{"item/", "item/sub/"};
        QTest::newRow("remove the item")
            << CallInfo::unlinkAt << QByteArray("item") << EROFS << QStringList{"item/"};
        QTest::newRow("open the item") << CallInfo::openAt << QByteArray("item") << EMFILE
                                       << QStringList{"item/",        "item/a|1",     "item/sub/",
                                                      "item/sub/b|2", "item/sub/c|3", "item/z|4"};
    }
    void partialFailure()
    {
        QFETCH(CallInfo::Kind, kind);
        QFETCH(QByteArray, name);
        QFETCH(int, error);
        QFETCH(QStringList, left);
        makeTree(m_root, {"item/a|1", "item/sub/b|2", "item/sub/c|3", "item/z|4", "next/x|5"});
        FaultyFileSystem fs;
        fs.fail(on(kind, toBytes(name)), error);
        const auto results =
            Trasher(fs, places()).deletePermanently({m_root / "item", m_root / "next"});
        QCOMPARE(results.size(), std::size_t(2));
        QVERIFY(!results[0].success);
        // The first error, not the "Directory not empty" of the folders above it.
        QCOMPARE(results[0].error, std::optional(errorText(error)));
        QVERIFY(!results[0].trashedURL);
        QVERIFY(results[1].success);
        QCOMPARE(treeLines(m_root), toLines(left, m_root));
    }

    // The tree changes between the walk's steps; the seam runs the change at the worst moment.
    // Nothing outside the item is removed.
    void changesDuringTheWalk_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QStringList>("left");
        const QStringList outside{"outside/",           "outside/keep|k", "outside/sub/",
                                  "outside/sub/deep|d", "parked/",        "parked/x|p"};
        // After the listing saw a folder and before it is examined.
        QTest::newRow("folder becomes a link before it is examined")
            << "link before stat" << true << outside;
        // After it was examined as a folder and before it is opened.
        QTest::newRow("folder becomes a link before it is opened")
            << "link before open" << true << outside;
        // Another folder (from outside) takes its place before it is opened: it is not entered.
        QTest::newRow("folder replaced by another folder before it is opened")
            << "folder before open" << false
            << QStringList{"item/",         "item/sub/",           "item/sub/keep|k",
                           "item/sub/sub/", "item/sub/sub/deep|d", "parked/",
                           "parked/x|p"};
        // A file the listing saw becomes a folder: it is removed as one.
        QTest::newRow("file becomes a folder")
            << "file to folder" << true
            << QStringList{"outside/", "outside/keep|k", "outside/sub/", "outside/sub/deep|d"};
    }
    void changesDuringTheWalk()
    {
        QFETCH(QString, change);
        QFETCH(bool, success);
        QFETCH(QStringList, left);
        makeTree(m_root, {"item/sub/x|p", "item/f|file", "outside/keep|k", "outside/sub/deep|d"});
        const fs::path root = m_root;
        FaultyFileSystem fs;
        std::atomic<bool> done = false;
        const auto swapToLink = [root, &done](const CallInfo &) {
            if (done.exchange(true))
                return;
            fs::rename(root / "item/sub", root / "parked");
            fs::create_symlink(root / "outside", root / "item/sub");
        };
        if (change == "link before stat") {
            fs.hook(
                [](const CallInfo &call) {
                    return call.kind == CallInfo::statAt && call.name == "sub";
                },
                swapToLink);
        } else if (change == "link before open") {
            fs.hook(on(CallInfo::openAt, "sub"), swapToLink);
        } else if (change == "folder before open") {
            fs.hook(on(CallInfo::openAt, "sub"), [root, &done](const CallInfo &) {
                if (done.exchange(true))
                    return;
                fs::rename(root / "item/sub", root / "parked");
                fs::rename(root / "outside", root / "item/sub");
            });
        } else if (change == "file to folder") {
            fs.hook(on(CallInfo::unlinkAt, "f"), [root, &done](const CallInfo &) {
                if (done.exchange(true))
                    return;
                fs::remove(root / "item/f");
                makeTree(root, {"item/f/inner|i"});
            });
        }
        const auto results = Trasher(fs, places()).deletePermanently({m_root / "item"});
        QVERIFY(done);
        QCOMPARE(results.at(0).success, success);
        if (!success)
            QCOMPARE(results[0].error, std::optional(errorText(EAGAIN)));
        QCOMPARE(treeLines(m_root), toLines(left, m_root));
    }

    // Far below the window of open folders, a folder is moved out of the item while the walk is
    // inside it: coming back up through "..", the walk finds itself elsewhere and stops there.
    void movedOutWhileBelowIt()
    {
        const int depth = int(kTreeWalkOpenFolders) + 36;
        fs::create_directories(m_root / "item");
        makeTree(m_root, {"outside/keep|k"});
        QVERIFY(makeChain(m_root / "item", depth));
        // The folder whose parent is the first one the walk had to close.
        const int moved = depth - int(kTreeWalkOpenFolders) + 1;
        fs::path chain = m_root / "item";
        for (int i = 0; i < moved; ++i)
            chain /= "d";
        FaultyFileSystem fs;
        bool done = false;
        fs.hook(on(CallInfo::unlinkAt, "leaf"), [&](const CallInfo &) {
            if (!std::exchange(done, true))
                fs::rename(chain, m_root / "outside/away");
        });
        const auto results = Trasher(fs, places()).deletePermanently({m_root / "item"});
        QVERIFY(done);
        QVERIFY(!results.at(0).success);
        QCOMPARE(results[0].error, std::optional(errorText(EAGAIN)));
        QCOMPARE(treeLines(m_root / "outside"), (std::vector<std::string>{"away/", "keep|k"}));
    }

    // Another thread keeps swapping folders inside the item with links to a folder outside while
    // the item is deleted. Whatever the interleaving, nothing outside is removed.
    void racingSwapper()
    {
        makeTree(m_root, {"outside/keep|k", "outside/sub/deep|d"});
        for (int i = 0; i < 20; ++i)
            writeBytes(m_root / "outside" / ("v" + std::to_string(i)), "v");
        const auto outside = treeLines(m_root / "outside");
        const fs::path item = m_root / "item";
        constexpr int kFolders = 16;
        std::vector<std::string> subs, links;
        for (int i = 0; i < kFolders; ++i) {
            subs.push_back((item / ("s" + std::to_string(i))).native());
            links.push_back((m_root / ("l" + std::to_string(i))).native());
        }

        QElapsedTimer timer;
        timer.start();
        int iterations = 0;
        int swaps = 0;
        while (iterations < 50 || (timer.elapsed() < 2000 && iterations < 5000)) {
            for (int i = 0; i < kFolders; ++i) {
                makeTree(subs[i], {"f|x", "g/h|y"});
                fs::create_symlink(m_root / "outside", links[i]);
            }
            std::atomic<bool> stop = false;
            std::atomic<int> swapCount = 0;
            // Each exchange swaps a folder and its link atomically, so every folder's name flips
            // between folder and link all the time.
            std::thread swapper([&] {
                while (!stop.load(std::memory_order_relaxed)) {
                    for (int i = 0; i < kFolders; ++i) {
                        if (::renameat2(AT_FDCWD, subs[i].c_str(), AT_FDCWD, links[i].c_str(),
                                        RENAME_EXCHANGE) == 0)
                            ++swapCount;
                    }
                }
            });
            const auto results = Trasher(FileSystem::system(), places()).deletePermanently({item});
            stop = true;
            swapper.join();
            swaps += swapCount;
            QCOMPARE(results.size(), std::size_t(1));
            QCOMPARE(treeLines(m_root / "outside"), outside);
            ScratchDir::removeAll(item);
            for (const auto &link : links)
                ScratchDir::removeAll(link);
            ++iterations;
        }
        QVERIFY2(swaps > 0, "the swapper never ran during a deletion");
    }

    // A tree far deeper than the descriptors a process may hold is removed whole.
    void deeperThanTheDescriptorLimit()
    {
        const int depth = 3000;
        fs::create_directories(m_root / "item");
        QVERIFY(makeChain(m_root / "item", depth));

        struct rlimit old
        {};
        QCOMPARE(::getrlimit(RLIMIT_NOFILE, &old), 0);
        struct rlimit tight = old;
        tight.rlim_cur = openDescriptors() + kTreeWalkOpenFolders + 16;
        QVERIFY(tight.rlim_cur < rlim_t(depth));
        QCOMPARE(::setrlimit(RLIMIT_NOFILE, &tight), 0);
        Trasher trasher(FileSystem::system(), places());
        // Measuring walks the same way.
        UniqueFd rootFd(FileSystem::system(), ::open(m_root.c_str(), O_RDONLY | O_DIRECTORY));
        const std::int64_t size = diskUsageAt(FileSystem::system(), rootFd.get(), "item");
        const auto results = trasher.deletePermanently({m_root / "item"});
        ::setrlimit(RLIMIT_NOFILE, &old);

        QVERIFY2(results.at(0).success, results[0].error.value_or("").c_str());
        QVERIFY(!present(m_root / "item"));
        struct stat st
        {};
        QCOMPARE(::stat(m_root.c_str(), &st), 0);
        // Every folder of the chain counted (at least one block each).
        QVERIFY(size >= std::int64_t(depth) * 512);
    }

    // Folders without write permission for their owner are made writable first, but only the
    // user's own. (As root the removal succeeds either way; running it as another user is
    // tested with the permission tests.)
    void readOnlyFoldersOfTheOwner()
    {
        makeTree(m_root, {"item/mod@v1/a.go|a", "item/mod@v1/sub/b.go|b", "item/foreign/c|c"});
        for (const char *folder : {"item/mod@v1/sub", "item/mod@v1", "item/foreign"})
            QCOMPARE(::chmod((m_root / folder).c_str(), 0555), 0);
        // Only root can give a folder away; otherwise the foreign folder stays writable.
        if (::geteuid() == 0)
            QCOMPARE(::chown((m_root / "item/foreign").c_str(), 4321, 4321), 0);
        else
            QCOMPARE(::chmod((m_root / "item/foreign").c_str(), 0755), 0);
        FaultyFileSystem fs;
        const auto results = Trasher(fs, places()).deletePermanently({m_root / "item"});
        QVERIFY(results.at(0).success);
        QVERIFY(!present(m_root / "item"));
        QVERIFY(fs.called(CallInfo::changeMode, "mod@v1"));
        QVERIFY(fs.called(CallInfo::changeMode, "sub"));
        QVERIFY(!fs.called(CallInfo::changeMode, "foreign"));
        QVERIFY(!fs.called(CallInfo::changeMode, "item"));
    }
};

QTEST_GUILESS_MAIN(TestTreeRemoval)
#include "tst_treeremoval.moc"
