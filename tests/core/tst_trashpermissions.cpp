// Removal and the home trash under real permissions: the operations run as the user nobody (root
// ignores permissions), on trees owned by nobody or by root.
#include "runasnobody.h"
#include "trasher.h"
#include "trashformat.h"
#include "trashtestsupport.h"

#include <QTest>

#include <optional>

using namespace quill;
using namespace quill::test;

class TestTrashPermissions : public QObject
{
    Q_OBJECT

    std::optional<ScratchDir> m_dir;
    fs::path m_root;
    fs::path m_home; // nobody's home
    fs::path m_helper;

    fs::path trash() const { return m_home / ".local/share/Trash"; }

    // Gives the tree below `path` (and `path`) to nobody.
    static void giveToNobody(const fs::path &path)
    {
        QVERIFY(::lchown(path.c_str(), kNobody, kNobody) == 0);
        if (!fs::is_directory(fs::symlink_status(path)))
            return;
        for (const auto &entry : fs::recursive_directory_iterator(path))
            QVERIFY(::lchown(entry.path().c_str(), kNobody, kNobody) == 0);
    }

    QStringList run(const QString &operation, const QStringList &arguments) const
    {
        return runAsNobody(m_helper, operation, arguments, m_home);
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (const QString why = nobodyUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("Skipped: ") + why));
    }
    void init()
    {
        // Below /tmp, which every user can reach.
        m_dir.emplace("/tmp");
        QVERIFY(m_dir->isValid());
        m_root = m_dir->path();
        QCOMPARE(::chmod(m_root.c_str(), 0755), 0);
        fs::create_directories(m_root / "bin");
        m_helper = installHelper(m_root / "bin");
        m_home = m_root / "home";
        fs::create_directories(m_home);
        giveToNobody(m_home);
    }
    void cleanup() { m_dir.reset(); }

    // Go's module cache: folders and files without write permission, owned by the user. They
    // are made writable for their owner and removed; the next item follows.
    void readOnlyFoldersOfTheUser()
    {
        const fs::path cache = m_home / "go/pkg/mod";
        makeTree(cache, {"golang.org/x/text@v0.3.0/a.go|a", "golang.org/x/text@v0.3.0/sub/b.go|b",
                         "cache/download/x.zip|z"});
        makeTree(m_home, {"after|x"});
        giveToNobody(m_home);
        for (const auto &entry : fs::recursive_directory_iterator(cache))
            ::chmod(entry.path().c_str(), entry.is_directory() ? 0555 : 0444);
        ::chmod(cache.c_str(), 0555);

        const auto lines =
            run(QStringLiteral("delete"), {text(m_home / "go"), text(m_home / "after")});
        QCOMPARE(lines, (QStringList{"ok\t-", "ok\t-"}));
        QVERIFY(!present(m_home / "go"));
        QVERIFY(!present(m_home / "after"));
    }

    // Folders of the user that the user cannot even read or search are made readable and
    // writable for their owner before they are opened, inside the item and as the item itself.
    void lockedFoldersOfTheUser_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("inside");
        for (const int mode : {0000, 0300, 0100}) {
            QTest::addRow("%04o inside", mode) << mode << true;
            QTest::addRow("%04o, the item", mode) << mode << false;
        }
    }
    void lockedFoldersOfTheUser()
    {
        QFETCH(int, mode);
        QFETCH(bool, inside);
        makeTree(m_home, {"item/a|1", "item/locked/b|2", "item/locked/deeper/c|3", "next|4"});
        giveToNobody(m_home);
        // Deepest first, so that each chmod can still reach its folder.
        for (const char *folder : {"item/locked/deeper", "item/locked"})
            QCOMPARE(::chmod((m_home / folder).c_str(), mode_t(mode)), 0);
        if (!inside)
            QCOMPARE(::chmod((m_home / "item").c_str(), mode_t(mode)), 0);

        const auto lines =
            run(QStringLiteral("delete"), {text(m_home / "item"), text(m_home / "next")});
        QCOMPARE(lines, (QStringList{"ok\t-", "ok\t-"}));
        QVERIFY(!present(m_home / "item"));
        QVERIFY(!present(m_home / "next"));
    }

    // A folder inside the item that belongs to someone else cannot be emptied: the item fails
    // with "Permission denied", everything else in it is removed, and the next item is too.
    void foreignFolderInside()
    {
        makeTree(m_home, {"item/a|1", "item/z/y|2", "next/x|3"});
        giveToNobody(m_home);
        makeTree(m_home, {"item/foreign/c|3"}); // root's, 0755
        const auto lines =
            run(QStringLiteral("delete"), {text(m_home / "item"), text(m_home / "next")});
        QCOMPARE(lines, (QStringList{"fail\tPermission denied", "ok\t-"}));
        QCOMPARE(treeLines(m_home / "item"), (std::vector<std::string>{"foreign/", "foreign/c|3"}));
        QVERIFY(!present(m_home / "next"));
    }

    // An item in a folder the user may not change stays, and leaves nothing in the trash.
    void itemInALockedFolder()
    {
        makeTree(m_root, {"locked/f|1"});
        QCOMPARE(::lchown((m_root / "locked/f").c_str(), kNobody, kNobody), 0);
        makeTree(m_home, {"mine|2"});
        giveToNobody(m_home);
        const auto lines =
            run(QStringLiteral("trash"), {text(m_root / "locked/f"), text(m_home / "mine")});
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], QStringLiteral("fail\tPermission denied"));
        QCOMPARE(lines[1], QStringLiteral("ok\t") + text(trash() / "files/mine"));
        QCOMPARE(readBytes(m_root / "locked/f"), std::string("1"));
        QCOMPARE(entries(trash() / "info"), std::vector<std::string>{"mine.trashinfo"});
    }

    // The home trash is made by the user, for the user alone.
    void homeTrashBelongsToTheUser()
    {
        makeTree(m_home, {"work/f|1"});
        giveToNobody(m_home);
        const auto lines = run(QStringLiteral("trash"), {text(m_home / "work/f")});
        QCOMPARE(lines, QStringList{QStringLiteral("ok\t") + text(trash() / "files/f")});
        for (const fs::path &folder : {m_home / ".local", m_home / ".local/share", trash(),
                                       trash() / "files", trash() / "info"}) {
            struct stat st
            {};
            QCOMPARE(::lstat(folder.c_str(), &st), 0);
            QCOMPARE(st.st_uid, kNobody);
            QCOMPARE(st.st_mode & 07777, mode_t(0700));
        }
        struct stat st
        {};
        QCOMPARE(::lstat((trash() / "info/f.trashinfo").c_str(), &st), 0);
        QCOMPARE(st.st_uid, kNobody);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
    }

    // Put back into a folder the user may no longer change: nothing moves, the entry stays
    // whole; once the folder is the user's again, it comes back.
    void putBackIntoALockedFolder()
    {
        makeTree(m_home, {"work/f|1"});
        giveToNobody(m_home);
        const auto lines = run(QStringLiteral("trash"), {text(m_home / "work/f")});
        QCOMPARE(lines.size(), 1);
        const QString trashed = lines[0].mid(3);
        QCOMPARE(::lchown((m_home / "work").c_str(), 0, 0), 0);

        const QStringList arguments{text(m_home / "work/f"), trashed};
        QCOMPARE(run(QStringLiteral("putback"), arguments), QStringList());
        QCOMPARE(readBytes(trash() / "files/f"), std::string("1"));
        QVERIFY(present(trash() / "info/f.trashinfo"));

        QCOMPARE(::lchown((m_home / "work").c_str(), kNobody, kNobody), 0);
        QCOMPARE(run(QStringLiteral("putback"), arguments),
                 QStringList{QStringLiteral("restored\t") + text(m_home / "work/f")});
        QCOMPARE(readBytes(m_home / "work/f"), std::string("1"));
        QVERIFY(entries(trash() / "info").empty());
    }
};

QTEST_GUILESS_MAIN(TestTrashPermissions)
#include "tst_trashpermissions.moc"
