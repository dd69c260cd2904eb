// Another program reads our home trash: trash-cli lists what we trashed at its original path and
// restores it. It runs with HOME and XDG_DATA_HOME pointing at the test's own home.
#include "trasher.h"
#include "trashtestsupport.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <optional>

using namespace quill;
using namespace quill::test;

// Checks with trash-cli, run in a throw-away home, that entries made by Trasher are listed at
// their original paths and restored, and that both programs can share one trash. Each test gets a
// fresh ScratchDir in init(), which cleanup() releases.
class TestTrashInterop : public QObject
{
    Q_OBJECT

    std::optional<ScratchDir> m_dir;
    // The test's home inside the scratch folder; trash() and environment() are derived from it, so
    // init() must set it before either is used.
    fs::path m_home;

    fs::path trash() const { return m_home / ".local/share/Trash"; }

    QProcessEnvironment environment() const
    {
        // Starting from the system environment keeps PATH able to find trash-cli. HOME and
        // XDG_DATA_HOME are then redirected so that trash-cli uses the same trash as trash().
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), QString::fromStdString(m_home.native()));
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           QString::fromStdString((m_home / ".local/share").native()));
        return environment;
    }

    // Runs a trash-cli command in `folder` with `input` on its standard input.
    QByteArray run(const QString &command, const QStringList &arguments, const fs::path &folder,
                   const QByteArray &input = {}) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(QString::fromStdString(folder.native()));
        process.start(command, arguments);
        // Failures come back as text starting with "not started" or "failed: ", which callers test
        // with startsWith instead of a separate status.
        if (!process.waitForStarted())
            return "not started";
        process.write(input);
        // Closing standard input lets trash-restore see the end of input after the answer instead
        // of waiting for more.
        process.closeWriteChannel();
        // The wait lasts at most 60 seconds; a timeout or a nonzero exit code returns the standard
        // error text.
        if (!process.waitForFinished(60000) || process.exitCode() != 0)
            return "failed: " + process.readAllStandardError();
        return process.readAllStandardOutput();
    }

    // Whether trash-list lists `path` (with its deletion date) exactly once.
    bool listed(const std::string &path) const
    {
        const QByteArray output = run(QStringLiteral("trash-list"), {}, m_home);
        // The pattern is a line of the form "YYYY-MM-DD hh:mm:ss <path>" ending in '\n'. The path
        // is escaped, so '?', '(', '$' and the like in names match literally.
        const QRegularExpression entry(
            QStringLiteral("(^|\n)\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d ") +
            QRegularExpression::escape(QString::fromStdString(path)) + QStringLiteral("\n"));
        // Requiring a count of exactly 1 also catches an entry that is listed twice.
        return QString::fromUtf8(output).count(entry) == 1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The whole test case is skipped when either tool is missing from PATH.
        if (QStandardPaths::findExecutable(QStringLiteral("trash-list")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("trash-restore")).isEmpty())
            QSKIP("Skipped: trash-cli is not installed (tools/setup-deps --test installs it)");
    }
    void init()
    {
        // emplace replaces the previous ScratchDir, so each test starts with an empty home.
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        m_home = m_dir->path() / "home";
        fs::create_directories(m_home / "work");
    }
    void cleanup() { m_dir.reset(); }

    void listAndRestore_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("folder");
        QTest::newRow("plain") << QByteArray("notes.txt") << false;
        QTest::newRow("spaces") << QByteArray("my  file .txt") << false;
        // If a reader decoded a literal percent, this name would come back as "pctA.txt", so this
        // row checks that both programs agree on %25.
        QTest::newRow("percent") << QByteArray("pct%41.txt") << false;
        QTest::newRow("percent at the end") << QByteArray("100%") << false;
        QTest::newRow("hash and question mark") << QByteArray("a#1?b") << false;
        QTest::newRow("newline") << QByteArray("two\nlines") << false;
        QTest::newRow("utf-8") << QByteArray("gr\xc3\xbc\xc3\x9f"
                                             "e \xe2\x9c\x93")
                               << false;
        QTest::newRow("reserved characters") << QByteArray("a+b;c=d&e,f@g:h'i!j$k(l)m*") << false;
        QTest::newRow("hidden") << QByteArray(".env") << false;
        QTest::newRow("folder") << QByteArray("node modules") << true;
    }
    void listAndRestore()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, folder);
        const fs::path work = m_home / "work";
        const fs::path item = work / toBytes(name);
        if (folder)
            makeTree(item, {"a|1", "sub/b|2"});
        else
            writeBytes(item, "data");
        const auto tree = treeLines(work);

        // Trasher learns where volumes begin from this process's mount table, and the effective
        // uid names the user whose trash it is.
        const auto results =
            Trasher(FileSystem::system(), TrashPlaces{trash(), "/proc/self/mountinfo", ::geteuid()})
                .moveToTrash({item});
        QVERIFY(results.at(0).success);
        // On failure, the message shows trash-list's full output.
        QVERIFY2(listed(item.native()), run(QStringLiteral("trash-list"), {}, m_home).constData());

        // trash-restore offers what was trashed below the folder it runs in and asks which.
        const QByteArray output = run(QStringLiteral("trash-restore"), {}, work, "0\n");
        QVERIFY2(!output.startsWith("failed") && !output.startsWith("not started"),
                 output.constData());
        // The restored tree, contents included, matches the one from before, and both trash
        // folders are left empty.
        QCOMPARE(treeLines(work), tree);
        QVERIFY(entries(trash() / "files").empty());
        QVERIFY(entries(trash() / "info").empty());
    }

    // Entries made by trash-cli and by us share the trash: a name taken by the other program
    // gets the next free one, both are listed where they came from, and each comes back.
    void sharedTrash()
    {
        // trash-put runs first, inside "one", so it takes the name a.txt in the trash; our entry
        // must then get a.2.txt.
        makeTree(m_home, {"one/a.txt|theirs", "two/a.txt|ours"});
        QVERIFY(!run(QStringLiteral("trash-put"), {QStringLiteral("a.txt")}, m_home / "one")
                     .startsWith("failed"));
        QVERIFY(present(trash() / "files/a.txt"));
        Trasher trasher(FileSystem::system(),
                        TrashPlaces{trash(), "/proc/self/mountinfo", ::geteuid()});
        const auto results = trasher.moveToTrash({m_home / "two/a.txt"});
        QCOMPARE(results.at(0).trashedURL, std::optional(trash() / "files/a.2.txt"));
        QVERIFY(listed((m_home / "one/a.txt").native()));
        QVERIFY(listed((m_home / "two/a.txt").native()));

        // putBack returns the paths it restored: only ours comes back, and trash-cli's entry stays
        // listed.
        QCOMPARE(trasher.putBack(results), std::vector<fs::path>{m_home / "two/a.txt"});
        QCOMPARE(readBytes(m_home / "two/a.txt"), std::string("ours"));
        QVERIFY(listed((m_home / "one/a.txt").native()));
        // Below "one" only trash-cli's entry remains, so the answer 0 restores it.
        run(QStringLiteral("trash-restore"), {}, m_home / "one", "0\n");
        QCOMPARE(readBytes(m_home / "one/a.txt"), std::string("theirs"));
        QVERIFY(entries(trash() / "info").empty());
    }
};

QTEST_GUILESS_MAIN(TestTrashInterop)
#include "tst_trashinterop.moc"
