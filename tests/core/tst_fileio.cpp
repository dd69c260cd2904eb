/*
 * Tests reading, atomic writing and folder creation through a FileSystem subclass that can fail
 * one chosen step or split and interrupt calls, with all other calls passed to the real
 * implementation. Each failure case injects an errno and checks that the same value comes back,
 * that the old file is unchanged and that no temporary file is left. Success cases check the
 * written bytes, the single entry left in the folder and the file mode.
 */
#include "fileio.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace quill;

namespace {

// Each value names one step of an atomic write that FaultyFileSystem makes fail; writeHalf lets
// the first write succeed with half the data before failing.
enum class Step { none, openFolder, openTemp, write, writeHalf, sync, close, rename };

// Fails one step of an atomic write, the way a full disk, a failing device or a read-only
// folder would; every other call is the real one. Short writes and EINTR can be switched on to
// show that the writer copes with them.
class FaultyFileSystem : public FileSystem
{
public:
    Step failing = Step::none;
    // The errno that fail() sets; each test row picks a distinct value so the returned error shows
    // it was passed through.
    int error = EIO;
    bool shortWrites = false;
    // Shared by write and read: whichever is called first uses it up, so only one call is
    // interrupted.
    bool interruptOnce = false;
    // Compared with m_reads, which counts read calls; with 1, the first read succeeds and the
    // second fails with EIO.
    int readFailsAfter = -1; // fail the read call with this index (0-based); -1: never

    int openAt(int dirFd, const char *path, int flags, mode_t mode) override
    {
        // Folder and temporary-file opens are told apart only by their flags, O_DIRECTORY or
        // O_CREAT; an open with neither is never failed.
        if ((flags & O_DIRECTORY) && failing == Step::openFolder)
            return fail();
        if ((flags & O_CREAT) && failing == Step::openTemp)
            return fail();
        return FileSystem::openAt(dirFd, path, flags, mode);
    }
    long write(int fd, const void *buffer, std::size_t size) override
    {
        // EINTR is returned before anything is written, so the caller must retry the same call for
        // the test to pass.
        if (interruptOnce) {
            interruptOnce = false;
            errno = EINTR;
            return -1;
        }
        if (failing == Step::write)
            return fail();
        if (failing == Step::writeHalf) {
            // The first call writes part of the data; the next one finds the disk full.
            if (m_wrote)
                return fail();
            m_wrote = true;
            return FileSystem::write(fd, buffer, size / 2);
        }
        // Shrinks each write to about a third, such as 100000 bytes to 33334, so the caller must
        // loop over partial writes.
        if (shortWrites && size > 1)
            size = 1 + size / 3;
        return FileSystem::write(fd, buffer, size);
    }
    int sync(int fd) override
    {
        // Only a regular file's descriptor fails; a sync on any other descriptor, such as a
        // folder's, is passed to the real call.
        if (failing == Step::sync && isRegular(fd))
            return fail();
        return FileSystem::sync(fd);
    }
    int close(int fd) override
    {
        if (failing == Step::close && isRegular(fd)) {
            // The real close runs first so the descriptor is released, then failure is reported,
            // like a close that frees the descriptor but reports an error.
            FileSystem::close(fd);
            return fail();
        }
        return FileSystem::close(fd);
    }
    int renameAt(int oldDirFd, const char *oldPath, int newDirFd, const char *newPath,
                 unsigned flags) override
    {
        if (failing == Step::rename)
            return fail();
        return FileSystem::renameAt(oldDirFd, oldPath, newDirFd, newPath, flags);
    }
    long read(int fd, void *buffer, std::size_t size) override
    {
        if (interruptOnce) {
            interruptOnce = false;
            errno = EINTR;
            return -1;
        }
        if (readFailsAfter >= 0 && m_reads++ == readFailsAfter) {
            errno = EIO;
            return -1;
        }
        // Reads are capped at 4096 bytes, so a 10000-byte file needs several calls and
        // readFailsAfter can hit one in the middle.
        return FileSystem::read(fd, buffer, size < 4096 ? size : 4096);
    }

private:
    int fail()
    {
        errno = error;
        return -1;
    }
    // fstatat with an empty path and AT_EMPTY_PATH describes the descriptor itself.
    bool isRegular(int fd)
    {
        struct stat st
        {};
        return FileSystem::statAt(fd, "", &st, AT_EMPTY_PATH) == 0 && S_ISREG(st.st_mode);
    }
    bool m_wrote = false;
    int m_reads = 0;
};

// The "<missing>" result cannot equal any content a test expects, so a deleted target fails the
// comparison.
QByteArray contents(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll();
}

} // namespace

// Needed so Step can be used as a QTest data column and fetched with QFETCH.
Q_DECLARE_METATYPE(Step)

class TestFileIo : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void atomicWriteFailure_data()
    {
        QTest::addColumn<Step>("step");
        QTest::addColumn<int>("error");
        QTest::newRow("folder cannot be opened") << Step::openFolder << EACCES;
        QTest::newRow("temporary file cannot be created") << Step::openTemp << EROFS;
        QTest::newRow("nothing can be written") << Step::write << ENOSPC;
        QTest::newRow("disk fills mid-write") << Step::writeHalf << ENOSPC;
        QTest::newRow("flush fails") << Step::sync << EIO;
        QTest::newRow("close fails") << Step::close << EDQUOT;
        QTest::newRow("rename fails") << Step::rename << EXDEV;
    }
    // The 200000-byte replacement cannot be written in one capped call, so the write and writeHalf
    // rows fail partway, after part of the data is already in the temporary file.
    void atomicWriteFailure()
    {
        QFETCH(Step, step);
        QFETCH(int, error);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath("rules.json");
        const QByteArray previous = "[\"previous content\"]";
        {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(previous);
        }

        FaultyFileSystem fs;
        fs.failing = step;
        fs.error = error;
        const std::string replacement(200000, 'n');
        // writeFileAtomically returns the errno of the failing step, 0 on success.
        QCOMPARE(writeFileAtomically(fs, target.toStdString(), replacement), error);

        // The previous file is whole and nothing else is left in the folder.
        QCOMPARE(contents(target), previous);
        // Only the target may remain, so a temporary file left behind by the failed write makes
        // this comparison fail.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"rules.json"});
    }

    void atomicWriteReplaces_data()
    {
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("shortWrites");
        QTest::addColumn<bool>("interrupted");
        QTest::addColumn<int>("size");
        QTest::newRow("new file") << false << false << false << 10;
        QTest::newRow("replaces") << true << false << false << 10;
        QTest::newRow("empty content") << true << false << false << 0;
        QTest::newRow("short writes") << true << true << false << 100000;
        QTest::newRow("interrupted write") << true << false << true << 1000;
    }
    // The expected mode is 0644 less the process umask: 022 gives 0644 and 077 gives 0600.
    void atomicWriteReplaces()
    {
        QFETCH(bool, existing);
        QFETCH(bool, shortWrites);
        QFETCH(bool, interrupted);
        QFETCH(int, size);
        QTemporaryDir dir;
        const QString target = dir.filePath("settings.json");
        if (existing) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(5000, 'o'));
        }
        FaultyFileSystem fs;
        fs.shortWrites = shortWrites;
        fs.interruptOnce = interrupted;
        std::string bytes;
        for (int i = 0; i < size; ++i)
            bytes.push_back(char('a' + i % 26));
        QCOMPARE(writeFileAtomically(fs, target.toStdString(), bytes), 0);
        QCOMPARE(contents(target), QByteArray::fromStdString(bytes));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"settings.json"});

        struct stat st
        {};
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        // The umask can only be read by setting it, so it is set to 0 and restored at once.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        QCOMPARE(st.st_mode & 0777, 0644u & ~mask);
    }

    void atomicWriteNonUtf8Name()
    {
        QTemporaryDir dir;
        // The byte 0xff is not valid UTF-8, so this checks that names are passed through as raw
        // bytes.
        const std::string target = QFile::encodeName(dir.path()).toStdString() + "/r\xff.json";
        QCOMPARE(writeFileAtomically(FileSystem::system(), target, "x"), 0);
        const FileReadResult read = quill::readFile(FileSystem::system(), AT_FDCWD, target);
        QVERIFY(read.ok());
        QCOMPARE(read.bytes, std::string("x"));
        // QTemporaryDir cannot remove a name that is not UTF-8.
        QCOMPARE(::unlink(target.c_str()), 0);
    }

    void readFile_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("readFailsAfter");
        QTest::addColumn<bool>("interrupted");
        QTest::addColumn<int>("error");
        QTest::newRow("whole") << 10000 << 20000 << -1 << false << 0;
        QTest::newRow("interrupted read is retried") << 10000 << 20000 << -1 << true << 0;
        QTest::newRow("one below the limit") << 9999 << 10000 << -1 << false << 0;
        // A file whose size equals the limit is refused with EFBIG, so the size must be strictly
        // below the limit, as in the row above.
        QTest::newRow("at the limit") << 10000 << 10000 << -1 << false << EFBIG;
        QTest::newRow("empty") << 0 << 10 << -1 << false << 0;
        // With 4096-byte reads, the first call succeeds and the second fails, so the error comes
        // after data has been read.
        QTest::newRow("read fails midway") << 10000 << 20000 << 1 << false << EIO;
    }
    void readFile()
    {
        QFETCH(int, size);
        QFETCH(int, limit);
        QFETCH(int, readFailsAfter);
        QFETCH(bool, interrupted);
        QFETCH(int, error);
        QTemporaryDir dir;
        const QString path = dir.filePath("f");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(size, 'z'));
        }
        FaultyFileSystem fs;
        fs.readFailsAfter = readFailsAfter;
        fs.interruptOnce = interrupted;
        const FileReadResult result =
            quill::readFile(fs, AT_FDCWD, path.toStdString(), std::size_t(limit));
        QCOMPARE(result.error, error);
        QCOMPARE(result.tooLarge, error == EFBIG);
        // On any error the result holds no bytes, even when part of the file was read before the
        // failure.
        QCOMPARE(result.bytes, error ? std::string() : std::string(std::size_t(size), 'z'));
    }

    void readFileRejectsNonFiles()
    {
        QTemporaryDir dir;
        QCOMPARE(quill::readFile(FileSystem::system(), AT_FDCWD, dir.path().toStdString()).error,
                 EISDIR);
        QCOMPARE(quill::readFile(FileSystem::system(), AT_FDCWD, dir.filePath("none").toStdString())
                     .error,
                 ENOENT);
        // A FIFO put where a file is expected is refused at once instead of waiting for a writer.
        const std::string fifo = dir.filePath("fifo").toStdString();
        QCOMPARE(::mkfifo(fifo.c_str(), 0644), 0);
        // Expects EINVAL for a FIFO, which a plain open for reading would block on until a writer
        // appeared.
        QCOMPARE(quill::readFile(FileSystem::system(), AT_FDCWD, fifo).error, EINVAL);
    }

    void makeDirectories()
    {
        QTemporaryDir dir;
        const std::string deep = dir.filePath("a/b/c").toStdString();
        QCOMPARE(quill::makeDirectories(FileSystem::system(), deep), 0);
        QVERIFY(QFileInfo(QString::fromStdString(deep)).isDir());
        // A second call on folders that already exist returns 0 as well.
        QCOMPARE(quill::makeDirectories(FileSystem::system(), deep), 0); // existing is fine
        QFile file(dir.filePath("plain"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // A path component that is a plain file yields ENOTDIR.
        QCOMPARE(
            quill::makeDirectories(FileSystem::system(), dir.filePath("plain/x").toStdString()),
            ENOTDIR);
    }
};

QTEST_APPLESS_MAIN(TestFileIo)
#include "tst_fileio.moc"
