// The findings stream and size measurement: measured delivery, progress, ending and dropping the
// stream, winding down, and the process exiting while a scan runs.
#include "scanfixture.h"

#include "findingsstream.h"
#include "scanner.h"
#include "sizecalculator.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>

using namespace quill;
using fixture::Tree;

namespace {

// A scanner with a single rule, r0, that matches folders named node_modules, plus a default stub
// application list. The file system defaults to the real one; tests pass faulty, gated or
// recording ones to shape the walk.
Scanner nodeModulesScanner(FileSystem &fs = FileSystem::system())
{
    return Scanner({fixture::rule("r0", Match::Kind::dirName, "node_modules")},
                   std::make_shared<StubInstalledApps>(), fs);
}

// Pins the scan clock to a fixed moment, so results do not depend on when the test runs.
ScanOptions optionsFor(const std::vector<fs::path> &roots, const fs::path &home)
{
    ScanOptions options;
    options.roots = roots;
    options.home = home;
    options.now = fixture::at(2000000000);
    return options;
}

// Polls the global count of live scan threads every 5 ms. Returns true once it reaches zero and
// false once the given milliseconds pass; callers turn false into a failure.
bool waitForScanThreads(int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (ScanThreads::running() != 0) {
        if (timer.elapsed() > milliseconds)
            return false;
        QTest::qSleep(5);
    }
    return true;
}

// A file system that counts the calls in flight, for the exit test.
class CountingSlowFileSystem : public fixture::FaultyFileSystem
{
public:
    // Calls currently inside the base readDirectory; raised before and lowered after each call, so
    // a nonzero value at destruction means a scan thread was still reading.
    std::atomic<int> inFlight{0};
    long readDirectory(int fd, void *buffer, std::size_t size) override
    {
        ++inFlight;
        const long n = FaultyFileSystem::readDirectory(fd, buffer, size);
        --inFlight;
        return n;
    }
    // The parent test looks for "in flight at destruction: 0" in the child's output. The line is
    // flushed at once so it reaches the parent.
    ~CountingSlowFileSystem() override
    {
        std::printf("in flight at destruction: %d\n", inFlight.load());
        std::fflush(stdout);
    }
};

// Child mode: start a scan of a big, slow tree and leave main() while it runs, without ending
// the stream. The process must exit normally and promptly, the scan thread wound down first.
int exitDuringScan(const char *root)
{
    // Both are built before the scan registry and so destroyed after it: the stream is not
    // ended before the registry has stopped the scan at exit.
    static CountingSlowFileSystem slow;
    // An optional lets the static exist empty before the scan starts and be filled later, while
    // still living until static destruction.
    static std::optional<FindingsStream> stream;
    // At 20 ms per listing, the 2000-folder tree of the parent test keeps the scan going for far
    // longer than the 200 ms sleep.
    slow.listDelayMs = 20;
    Scanner scanner = nodeModulesScanner(slow);
    stream.emplace(scanner.scan(optionsFor({root}, root)));
    QTest::qSleep(200);
    // The parent expects "running 1": the scan thread is still alive when main returns.
    std::printf("running %zu\n", ScanThreads::running());
    std::fflush(stdout);
    // Returning without cancelling or ending the stream leaves it to process exit to stop the
    // scan.
    return 0;
}

// The calling thread's nice value and I/O priority (class << 13 | level).
std::pair<int, long> threadPriority()
{
    // getpriority can return -1 as a real nice value, so only a changed errno marks a failure.
    errno = 0;
    // With PRIO_PROCESS, Linux takes a thread id and reads that single thread's nice value.
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    // With who set to process and id 0, the call reports the calling thread's own I/O priority.
    const long io = ::syscall(SYS_ioprio_get, 1 /* IOPRIO_WHO_PROCESS */, 0);
    // -100 marks a failed read; it lies outside the nice range -20..19, so it never equals a real
    // value.
    return {errno == 0 ? nice : -100, io};
}

// A file system that notes the priorities of every thread that reads a folder or opens an item.
class PriorityRecordingFileSystem : public FileSystem
{
public:
    // Returns a copy made under the lock, so the caller can look at it while threads may still
    // record.
    std::set<std::pair<int, long>> seen()
    {
        std::lock_guard lock(m_mutex);
        return m_seen;
    }
    long readDirectory(int fd, void *buffer, std::size_t size) override
    {
        record();
        return FileSystem::readDirectory(fd, buffer, size);
    }
    int openAt(int dirFd, const char *path, int flags, mode_t mode) override
    {
        record();
        return FileSystem::openAt(dirFd, path, flags, mode);
    }

private:
    // The priority is read before locking, so the two system calls do not run while other threads
    // wait on the mutex.
    void record()
    {
        const auto priority = threadPriority();
        std::lock_guard lock(m_mutex);
        m_seen.insert(priority);
    }
    std::mutex m_mutex;
    // A set, so each distinct pair of nice value and I/O priority appears once, however many calls
    // recorded it.
    std::set<std::pair<int, long>> m_seen;
};

// A file system that holds back the listing of every folder named `gated` until released, so a
// measurement of it takes as long as the test wants.
class GatedFileSystem : public FileSystem
{
public:
    // The name is compared with the exact path argument of openAt, so only folders opened by that
    // name relative to their parent are held back.
    explicit GatedFileSystem(std::string gated)
        : m_gated(std::move(gated))
    {}
    // Releasing in the destructor frees any reader still waiting, before the mutex and condition
    // variable are destroyed.
    ~GatedFileSystem() override { release(); }

    // Opens the gate for good; m_open is never reset, so every later listing of a gated folder
    // goes straight through.
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        // Notified after the lock is dropped, so woken readers do not block on the mutex at once.
        m_changed.notify_all();
    }
    int openAt(int dirFd, const char *path, int flags, mode_t mode) override
    {
        const int fd = FileSystem::openAt(dirFd, path, flags, mode);
        // Only successful opens are tracked; from then on the descriptor number is what marks a
        // gated folder.
        if (fd >= 0 && m_gated == path) {
            std::lock_guard lock(m_mutex);
            m_gatedFds.insert(fd);
        }
        return fd;
    }
    // Forgetting the descriptor on close matters, because the kernel reuses numbers; an unrelated
    // folder later given the same number would otherwise be held back.
    int close(int fd) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_gatedFds.erase(fd);
        }
        return FileSystem::close(fd);
    }
    // Blocks listings of gated descriptors until release(); the lock is dropped before the real
    // read, so other threads can open and close meanwhile.
    long readDirectory(int fd, void *buffer, std::size_t size) override
    {
        {
            std::unique_lock lock(m_mutex);
            if (m_gatedFds.count(fd))
                m_changed.wait(lock, [this] { return m_open; });
        }
        return FileSystem::readDirectory(fd, buffer, size);
    }

private:
    const std::string m_gated;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::set<int> m_gatedFds;
    bool m_open = false;
};

// Each folder holds node_modules/x and gives one finding. Numbers start at 1000 to keep names the
// same width (600 folders give p1000 to p1599), so name order matches creation order.
void buildWideTree(Tree &tree, int folders, const std::string &under = "w")
{
    for (int i = 0; i < folders; ++i)
        tree.dir(under + "/p" + std::to_string(1000 + i) + "/node_modules/x");
}

} // namespace

class TestFindingsStream : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test function: no scan thread may outlive its test and spill work into the
    // next.
    void cleanup() { QVERIFY(waitForScanThreads(5000)); }

    // Layout lines are "f path=bytes", "d path", "l link=target" or "p fifo"; failure is empty or
    // "stat|open|list name". Folders add 0: folder35 is 10+20+5=35. The link row adds the link's
    // own 6 bytes ("../big") to 10, giving 16, and a failed stat of b leaves 10+5=15.
    void sizes_data()
    {
        QTest::addColumn<QStringList>("layout");
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<qint64>("size");
        const QStringList folder35{"f p/a=10", "f p/b=20", "f p/.h=5", "d p/empty"};
        QTest::newRow("files, a hidden file and an empty folder") << folder35 << "p"
                                                                  << "" << 35ll;
        QTest::newRow("a link counts its own size")
            << QStringList{"f big=1000", "f p/a=10", "l p/l=../big"} << "p"
            << "" << 16ll;
        QTest::newRow("a file") << QStringList{"f p/a=10"} << "p/a"
                                << "" << 10ll;
        QTest::newRow("a link to a folder is measured as the folder")
            << QStringList{"f p/a=10", "l q=p"} << "q"
            << "" << 10ll;
        QTest::newRow("nothing there") << QStringList{} << "gone"
                                       << "" << 0ll;
        QTest::newRow("a bundle with all its insides")
            << QStringList{"f Tool.app/Contents/MacOS/tool=300", "f Tool.app/Contents/Info.plist=7"}
            << "Tool.app"
            << "" << 307ll;
        QTest::newRow("a FIFO counts its own size and is never opened")
            << QStringList{"f p/a=10", "p p/pipe"} << "p"
            << "" << 10ll;
        QTest::newRow("an entry whose attributes cannot be read counts 0") << folder35 << "p"
                                                                           << "stat b" << 15ll;
        QTest::newRow("a file whose attributes cannot be read measures 0")
            << QStringList{"f p/a=10"} << "p/a"
            << "stat a" << 0ll;
        QTest::newRow("an unreadable subfolder counts 0")
            << QStringList{"f p/a=10", "f p/sub/b=20"} << "p"
            << "open sub" << 10ll;
        QTest::newRow("a folder whose listing fails counts 0")
            << QStringList{"f p/a=10", "f p/sub/b=20"} << "p"
            << "list sub" << 10ll;
    }
    void sizes()
    {
        QFETCH(QStringList, layout);
        QFETCH(QString, item);
        QFETCH(QString, failure);
        QFETCH(qint64, size);
        Tree tree;
        // mid(2) drops the kind and the space: "f p/a=10" gives rest "p/a=10", eq 3, name "p/a"
        // and size 10. For d and p lines eq is not used.
        for (const QString &line : layout) {
            const std::string rest = line.mid(2).toStdString();
            const std::size_t eq = rest.find('=');
            if (line.startsWith("f "))
                tree.file(rest.substr(0, eq), std::stoul(rest.substr(eq + 1)));
            else if (line.startsWith("d "))
                tree.dir(rest);
            else if (line.startsWith("l "))
                tree.link(rest.substr(0, eq), rest.substr(eq + 1));
            else if (line.startsWith("p "))
                QCOMPARE(::mkfifo((tree / rest).c_str(), 0644), 0);
        }
        fixture::FaultyFileSystem faulty;
        // An empty failure splits into a single empty word that matches no branch, so faulty acts
        // as the real file system.
        const QStringList words = failure.split(' ');
        if (words[0] == "stat")
            faulty.statFailures[words[1].toStdString()] = EIO;
        else if (words[0] == "open")
            faulty.openFailures[words[1].toStdString()] = EACCES;
        else if (words[0] == "list")
            faulty.listFailures[words[1].toStdString()] = EIO;
        QCOMPARE(SizeCalculator::size(tree / item.toStdString(), faulty), size);

        // The stream measures a found folder the same way.
        if (!item.contains('/') && item != "gone" && item != "q" && failure.isEmpty()) {
            Scanner scanner({fixture::rule("r0", Match::Kind::path, "~/" + item.toStdString())},
                            std::make_shared<StubInstalledApps>(), faulty);
            FindingsStream stream = scanner.scan(optionsFor({tree.path()}, tree.path()));
            const std::optional<Finding> finding = stream.next();
            QVERIFY(finding);
            QCOMPARE(finding->size, std::optional<std::int64_t>(size));
            QVERIFY(!stream.next());
            QVERIFY(stream.atEnd());
        }
    }

    void fileSizeIsTheItemsOwn()
    {
        Tree tree;
        tree.file("big", 1000);
        tree.link("l", "big");
        // The link's own size is its 3-byte target text "big", not the target's 1000 bytes; a
        // missing item gives 0.
        QCOMPARE(SizeCalculator::fileSize(tree / "l"), std::int64_t(3));
        QCOMPARE(SizeCalculator::fileSize(tree / "big"), std::int64_t(1000));
        QCOMPARE(SizeCalculator::fileSize(tree / "none"), std::int64_t(0));
    }

    // Findings arrive measured, in walk order; sizes the detectors set stay as they are.
    void deliversMeasuredFindingsInOrder()
    {
        Tree tree;
        // Two-digit numbers, p10 to p39, keep name order equal to number order. The ith
        // node_modules holds one file of i+1 bytes, so the ith finding must measure i+1.
        for (int i = 0; i < 30; ++i)
            tree.file("w/p" + std::to_string(10 + i) + "/node_modules/f", std::size_t(i + 1));
        Scanner scanner = nodeModulesScanner();
        FindingsStream stream = scanner.scan(optionsFor({tree.path()}, tree.path()));
        int i = 0;
        while (std::optional<Finding> finding = stream.next()) {
            QCOMPARE(finding->url, tree / ("w/p" + std::to_string(10 + i) + "/node_modules"));
            QCOMPARE(finding->size, std::optional<std::int64_t>(i + 1));
            ++i;
        }
        QCOMPARE(i, 30);
        QVERIFY(stream.atEnd());
    }

    // An item gone (or unreadable) by the time it is measured is delivered with size 0.
    void vanishedFindingMeasuresZero()
    {
        Tree tree;
        tree.file("p/node_modules/f", 50);
        fixture::FaultyFileSystem faulty;
        // The walk still sees node_modules in its parent's listing, but reading its attributes
        // fails with ENOENT, as if it were deleted between listing and measuring.
        faulty.statFailures["node_modules"] = ENOENT;
        Scanner scanner = nodeModulesScanner(faulty);
        FindingsStream stream = scanner.scan(optionsFor({tree.path()}, tree.path()));
        const std::optional<Finding> finding = stream.next();
        QVERIFY(finding);
        QCOMPARE(finding->size, std::optional<std::int64_t>(0));
        // When the attributes cannot be read, the modification time falls back to kDistantPast.
        QCOMPARE(finding->modified, kDistantPast);
    }

    // A callback that throws reaches the caller of walk() only after the workers have stopped.
    void throwingCallback()
    {
        Tree tree;
        buildWideTree(tree, 50);
        Scanner scanner = nodeModulesScanner();
        int seen = 0;
        bool thrown = false;
        try {
            // The callback throws on the third finding it receives.
            scanner.walk(optionsFor({tree.path()}, tree.path()), {}, {}, [&](Finding &&) {
                if (++seen == 3)
                    throw std::runtime_error("enough");
            });
        } catch (const std::runtime_error &) {
            thrown = true;
        }
        QVERIFY(thrown);
        // seen stays 3: no finding was delivered after the throw.
        QCOMPARE(seen, 3);
    }

    // Reports come at every 500th visited item and name the folder being listed. 300+198: a is
    // visit 1, its files are 2..301, b is 302, and b's 198th file is visit 500, so "two/b".
    // 498+10: a and its files reach 499, so b itself is 500th and its parent "two" is named.
    // 600+600: visit 500 is a's 499th file, and visit 1000 is b's 398th file.
    void progress_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<QStringList>("reports");
        // Root one holds folder a with `first` files, root two folder b with `second` files:
        // visits are a, its files, b, its files.
        QTest::newRow("499 visits: no report") << 300 << 197 << QStringList{};
        QTest::newRow("the 500th item counted over both roots")
            << 300 << 198 << QStringList{"two/b"};
        QTest::newRow("the 500th is a folder: its parent, the root")
            << 498 << 10 << QStringList{"two"};
        QTest::newRow("500th and 1000th") << 600 << 600 << QStringList{"one/a", "two/b"};
    }
    void progress()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(QStringList, reports);
        Tree tree;
        for (int i = 0; i < first; ++i)
            tree.file("one/a/f" + std::to_string(i));
        for (int i = 0; i < second; ++i)
            tree.file("two/b/f" + std::to_string(i));
        Scanner scanner = nodeModulesScanner();
        QStringList got;
        std::mutex mutex;
        FindingsStream stream = scanner.scan(
            optionsFor({tree / "one", tree / "two"}, tree.path()), [&](const fs::path &folder) {
                std::lock_guard lock(mutex);
                got << QString::fromStdString(folder.lexically_relative(tree.path()).native());
            });
        while (stream.next()) {
        }
        // Waiting for the threads makes sure the last progress call has returned before got is
        // read.
        QVERIFY(waitForScanThreads(5000));
        QCOMPARE(got, reports);
        // Every file plus folders a and b; the roots are not counted, e.g. 300+198+2=500.
        QCOMPARE(stream.visitedItems(), std::int64_t(first + second + 2));
    }

    // Progress reports the walk as it goes, also while a finding is still being measured; the
    // findings still come in walk order, measured.
    void progressMovesWhileAFindingIsMeasured()
    {
        Tree tree;
        // Ten 3-byte files make a/node_modules measure 30. The 1500 files in b give the walk
        // enough visits for three reports while a's measurement is held at the gate.
        for (int i = 0; i < 10; ++i)
            tree.file("a/node_modules/f" + std::to_string(i), 3);
        for (int i = 0; i < 1500; ++i)
            tree.file("b/f" + std::to_string(1000 + i));
        tree.file("c/node_modules/f", 7);
        // Any folder opened as node_modules blocks on listing, so measuring a/node_modules stalls
        // until release().
        GatedFileSystem gated("node_modules");
        Scanner scanner = nodeModulesScanner(gated);
        scanner.setWorkerThreads(3);
        std::mutex mutex;
        std::condition_variable reported;
        QStringList reports;
        FindingsStream stream =
            scanner.scan(optionsFor({tree.path()}, tree.path()), [&](const fs::path &folder) {
                {
                    std::lock_guard lock(mutex);
                    reports << QString::fromStdString(
                        folder.lexically_relative(tree.path()).native());
                }
                reported.notify_all();
            });
        // However the test ends, the scan ends before the file system it uses goes.
        const auto endScan = qScopeGuard([&] {
            gated.release();
            stream.cancel();
            QVERIFY(waitForScanThreads(5000));
        });
        {
            // Generous: only a walk that waits for the measurement comes near it.
            std::unique_lock lock(mutex);
            // The predicate makes spurious wakeups harmless. If the 20 seconds pass, the
            // comparison of reports below fails.
            reported.wait_for(lock, std::chrono::seconds(20), [&] { return reports.size() == 3; });
        }
        QVERIFY(!stream.tryNext()); // the first finding cannot have been measured yet
        {
            std::lock_guard lock(mutex);
            QCOMPARE(reports, QStringList({"b", "b", "b"}));
        }
        gated.release();
        std::vector<std::pair<fs::path, std::int64_t>> findings;
        while (std::optional<Finding> finding = stream.next())
            findings.emplace_back(finding->url, finding->size.value_or(-1));
        // c/node_modules holds a single 7-byte file.
        const std::vector<std::pair<fs::path, std::int64_t>> expected{{tree / "a/node_modules", 30},
                                                                      {tree / "c/node_modules", 7}};
        QCOMPARE(findings, expected);
    }

    // The scan's threads (the stream's thread, which also calls back, and the walk's workers)
    // run at nice 10 and the lowest best-effort I/O level; the thread that started the scan keeps
    // its priorities.
    void scanThreadsRunInTheBackground()
    {
        const auto before = threadPriority();
        // A negative value would mean the I/O priority of the test thread could not be read.
        QVERIFY(before.second >= 0);
        // Scan threads only lower priority, so a runner already above nice 10 keeps its own value.
        const int expectedNice = std::max(before.first, 10);
        // Class 2 (best effort) shifted by 13 with level 7: 2<<13|7 = 16391, 0x4007 in hex.
        const std::set<long> background{(2L << 13) | 7};
        Tree tree;
        buildWideTree(tree, 300);
        PriorityRecordingFileSystem recorder;
        Scanner scanner = nodeModulesScanner(recorder);
        scanner.setWorkerThreads(4);
        std::mutex mutex;
        std::set<std::pair<int, long>> inProgress;
        FindingsStream stream =
            scanner.scan(optionsFor({tree.path()}, tree.path()), [&](const fs::path &) {
                std::lock_guard lock(mutex);
                inProgress.insert(threadPriority());
            });
        int findings = 0;
        while (stream.next())
            ++findings;
        QCOMPARE(findings, 300);
        const auto seen = recorder.seen();
        QVERIFY(!seen.empty());
        QVERIFY(!inProgress.empty());
        // Every thread that opened or listed through the recorder, which covers the workers and
        // the stream's thread.
        for (const auto &[nice, io] : seen) {
            QCOMPARE(nice, expectedNice);
            // On failure the message shows the I/O priority in hex, e.g. 4007 for the expected
            // value.
            QVERIFY2(background.count(io), QByteArray::number(qlonglong(io), 16));
        }
        for (const auto &[nice, io] : inProgress) {
            QCOMPARE(nice, expectedNice);
            QVERIFY(background.count(io));
        }
        // The thread that started the scan must end with exactly the priorities it had before.
        QCOMPARE(threadPriority(), before);
    }

    void withoutProgressNothingIsCounted()
    {
        Tree tree;
        tree.file("a/f");
        Scanner scanner = nodeModulesScanner();
        FindingsStream stream = scanner.scan(optionsFor({tree.path()}, tree.path()));
        while (stream.next()) {
        }
        // Without a progress callback, visitedItems stays 0 even after a full scan.
        QCOMPARE(stream.visitedItems(), std::int64_t(0));
    }

    // A stream nobody reads still runs its walk to the end; the findings wait for the consumer.
    void neverIteratedStreamRunsToTheEnd()
    {
        Tree tree;
        buildWideTree(tree, 40);
        Scanner scanner = nodeModulesScanner();
        FindingsStream stream = scanner.scan(optionsFor({tree.path()}, tree.path()));
        // The walk has finished with nobody reading, yet the 40 findings are still queued, so the
        // stream is not at its end.
        QVERIFY(waitForScanThreads(5000));
        QVERIFY(!stream.atEnd());
        QCOMPARE(stream.takeAvailable().size(), std::size_t(40));
        QVERIFY(stream.atEnd());
        QVERIFY(!stream.tryNext());
    }

    // Dropping or cancelling returns at once, even while a huge folder is being read or measured;
    // the stream then ends normally and the scan thread winds down on its own.
    void endingTheStream_data()
    {
        QTest::addColumn<bool>("whileMeasuring");
        QTest::addColumn<bool>("drop");
        QTest::newRow("cancel during the walk") << false << false;
        QTest::newRow("drop during the walk") << false << true;
        QTest::newRow("cancel while measuring a huge folder") << true << false;
        QTest::newRow("drop while measuring a huge folder") << true << true;
    }
    void endingTheStream()
    {
        QFETCH(bool, whileMeasuring);
        QFETCH(bool, drop);
        Tree tree;
        // When measuring, one node_modules holds 600 folders, so a single measurement lists them
        // all at 10 ms each. Otherwise the walk itself has 600 folders to list.
        if (whileMeasuring) {
            for (int i = 0; i < 600; ++i)
                tree.dir("p/node_modules/m" + std::to_string(i) + "/x");
        } else {
            buildWideTree(tree, 600);
        }
        fixture::FaultyFileSystem slow;
        slow.listDelayMs = 10; // a full scan takes seconds
        Scanner scanner = nodeModulesScanner(slow);
        std::atomic<bool> ended{false};
        std::atomic<int> lateCalls{0};
        std::atomic<int> lateProgress{0};
        auto stream = std::make_unique<FindingsStream>(
            scanner.scan(optionsFor({tree.path()}, tree.path()), [&](const fs::path &) {
                if (ended.load())
                    ++lateProgress;
            }));
        stream->setOnAvailable([&] {
            if (ended.load())
                ++lateCalls;
        });
        // 150 ms lets the scan get into the walk or the measurement before the stream is ended.
        QTest::qSleep(150);
        QElapsedTimer timer;
        timer.start();
        if (drop) {
            // Destroying the stream must stop the scan, with the same quick return as cancel.
            stream.reset();
        } else {
            stream->cancel();
            // After cancel, next() returns nothing at once instead of waiting for the scan.
            QVERIFY(!stream->next());
            QVERIFY(stream->atEnd());
            QVERIFY(stream->takeAvailable().empty());
        }
        // Set only after the call returned, so any callback that runs from now on is counted as
        // late.
        ended = true;
        // The 50 ms bound shows that neither path waited for the listing or measurement in
        // progress.
        QVERIFY2(timer.elapsed() < 50, qPrintable(QString::number(timer.elapsed())));
        QVERIFY(waitForScanThreads(1000));
        QCOMPARE(lateCalls.load(), 0);
        QCOMPARE(lateProgress.load(), 0);
        QCOMPARE(slow.opened("node_modules") + slow.opened("x"), 0); // every descriptor closed
    }

    void availableCallback()
    {
        Tree tree;
        buildWideTree(tree, 25);
        Scanner scanner = nodeModulesScanner();
        std::mutex mutex;
        std::condition_variable called;
        int calls = 0;
        FindingsStream stream = scanner.scan(optionsFor({tree.path()}, tree.path()));
        // The handler is set after the scan has started. The 100 ms bound on each wait keeps the
        // loop going if findings were queued before any call came.
        stream.setOnAvailable([&] {
            std::lock_guard lock(mutex);
            ++calls;
            called.notify_all();
        });
        std::size_t taken = 0;
        while (!stream.atEnd()) {
            std::unique_lock lock(mutex);
            called.wait_for(lock, std::chrono::milliseconds(100), [&] { return calls > 0; });
            // Reset while still holding the lock, so a call that arrives afterwards is seen by the
            // next wait.
            calls = 0;
            lock.unlock();
            // takeAvailable may return any number of findings, including none.
            taken += stream.takeAvailable().size();
        }
        QCOMPARE(taken, std::size_t(25));
    }

    void exitWhileScanning()
    {
        Tree tree;
        // 2000 folders at the child's 20 ms per listing would take about 40 s, so the child exits
        // long before the scan could finish.
        buildWideTree(tree, 2000);
        QProcess child;
        // If Qt cannot report the program's path, the `_` environment variable is used instead.
        child.start(QCoreApplication::applicationFilePath().isEmpty()
                        ? QString::fromLocal8Bit(qgetenv("_"))
                        : QCoreApplication::applicationFilePath(),
                    {"--exit-during-scan", QString::fromStdString(tree.path())});
        // The 10 s bound shows that the exit did not wait for the rest of the scan.
        QVERIFY(child.waitForFinished(10000));
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput());
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(out.contains("running 1"), qPrintable(out)); // the scan was still going
        QVERIFY2(out.contains("in flight at destruction: 0"), qPrintable(out));
    }

    // With few descriptors allowed, folders wait for a descriptor instead of being passed over
    // as unreadable: the findings and their sizes are those of an unconstrained scan.
    void fewDescriptors()
    {
        Tree tree;
        // Each of the 12 node_modules chains nests eight levels, with three files per level of
        // distinct sizes and a side folder, so measuring it holds many folders open.
        for (int p = 0; p < 12; ++p) {
            std::string folder = "w/p" + std::to_string(p) + "/node_modules";
            for (int depth = 0; depth < 8; ++depth) {
                for (int i = 0; i < 3; ++i)
                    tree.file(folder + "/f" + std::to_string(i), std::size_t(depth * 10 + i + 1));
                tree.dir(folder + "/side" + std::to_string(depth) + "/deeper");
                folder += "/d" + std::to_string(depth);
            }
        }
        // Wide: many folders with subfolders, which the walk reads ahead of its consumer.
        for (int i = 0; i < 400; ++i)
            tree.dir("wide/x" + std::to_string(1000 + i) + "/y/node_modules");
        // Counts the findings and sums their sizes. A missing size adds -1000000, so it cannot
        // hide in the total.
        const auto summary = [&] {
            Scanner scanner = nodeModulesScanner();
            scanner.setWorkerThreads(8);
            FindingsStream stream = scanner.scan(optionsFor({tree.path()}, tree.path()));
            std::int64_t count = 0, bytes = 0;
            while (std::optional<Finding> finding = stream.next()) {
                ++count;
                bytes += finding->size.value_or(-1000000);
            }
            return std::pair(count, bytes);
        };
        const auto expected = summary();
        // 12 chain folders plus 400 wide ones make 412; none of the nested folders is named
        // node_modules.
        QCOMPARE(expected.first, std::int64_t(412));
        // The limited scan runs in a forked child, so the lowered descriptor limit never touches
        // this test process.
        const pid_t pid = ::fork();
        if (pid == 0) {
            struct rlimit limit;
            // Both the soft and the hard limit are 128 open descriptors.
            limit.rlim_cur = limit.rlim_max = 128;
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                ::_exit(77);
            const auto got = summary();
            ::_exit(got == expected ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    // A tree thousands of levels deep is measured and walked without recursion trouble.
    void veryDeepTrees()
    {
        Tree tree;
        tree.dir("a/node_modules");
        tree.dir("b");
        const int levels = 3000;
        for (const char *start : {"a/node_modules", "b"}) {
            // Each level is made with openat relative to the previous folder, so no path given to
            // the kernel grows long; the full path runs past 6000 characters, above Linux's 4096
            // PATH_MAX.
            int fd = ::open((tree / start).c_str(), O_RDONLY | O_DIRECTORY);
            for (int i = 0; i < levels; ++i) {
                // Each level gets a one-byte file f, and folders add 0, so a/node_modules measures
                // exactly 3000 bytes.
                const int file = ::openat(fd, "f", O_WRONLY | O_CREAT, 0644);
                QCOMPARE(::write(file, "x", 1), ssize_t(1));
                ::close(file);
                QCOMPARE(::mkdirat(fd, "d", 0755), 0);
                const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
                ::close(fd);
                fd = next;
            }
            // The deepest folder of b gets p/node_modules, which gives the second, deeply nested
            // finding.
            QCOMPARE(::mkdirat(fd, "p", 0755), 0);
            QCOMPARE(::mkdirat(fd, "p/node_modules", 0755), 0);
            ::close(fd);
        }
        QCOMPARE(SizeCalculator::size(tree / "a/node_modules"), std::int64_t(levels));
        Scanner scanner = nodeModulesScanner();
        FindingsStream stream = scanner.scan(optionsFor({tree.path()}, tree.path()));
        // a/node_modules comes first and arrives measured.
        const std::optional<Finding> measured = stream.next();
        QVERIFY(measured);
        QCOMPARE(measured->size, std::optional<std::int64_t>(levels));
        const std::optional<Finding> deep = stream.next();
        QVERIFY(deep);
        std::string expected = (tree / "b").native();
        for (int i = 0; i < levels; ++i)
            expected += "/d";
        QCOMPARE(deep->url.native(), expected + "/p/node_modules");
        QVERIFY(!stream.next());
    }

    // A measurement stays on the found item's file system: a mount inside counts nothing.
    void mountPointsAreNotCrossed()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to mount a file system in a private mount namespace");
        Tree tree;
        tree.file("p/node_modules/a", 7);
        tree.dir("p/node_modules/mnt");
        const pid_t pid = ::fork();
        if (pid == 0) {
            // A new mount namespace with every mount made private keeps the tmpfs mount below
            // inside this child. Exit code 77 tells the parent to skip.
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                ::_exit(77);
            const std::string mnt = tree / "p/node_modules/mnt";
            // A 1 MiB tmpfs mounted on a folder inside the found item.
            if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0)
                ::_exit(77);
            const int fd = ::open((mnt + "/big").c_str(), O_WRONLY | O_CREAT, 0644);
            // ftruncate gives the file a size of 1000 bytes without writing any data.
            if (fd < 0 || ::ftruncate(fd, 1000) != 0)
                ::_exit(3);
            ::close(fd);
            const auto measured = SizeCalculator::size(tree / "p/node_modules");
            Scanner scanner = nodeModulesScanner();
            FindingsStream stream = scanner.scan(optionsFor({tree.path()}, tree.path()));
            const auto finding = stream.next();
            // The item measures only its own 7-byte file, while measuring the mount point itself
            // gives 1000.
            const bool ok =
                measured == 7 && finding && finding->size == 7 && SizeCalculator::size(mnt) == 1000;
            ::umount(mnt.c_str());
            ::_exit(ok ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(pid, &status, 0), pid);
        QVERIFY(WIFEXITED(status));
        if (WEXITSTATUS(status) == 77)
            QSKIP("cannot make a private mount namespace here");
        QCOMPARE(WEXITSTATUS(status), 0);
    }
};

int main(int argc, char **argv)
{
    // Child mode is checked before any application or test object exists, so the child runs only
    // the scan.
    if (argc == 3 && std::string(argv[1]) == "--exit-during-scan")
        return exitDuringScan(argv[2]);
    QCoreApplication app(argc, argv);
    TestFindingsStream test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_findingsstream.moc"
