/*
 * Tests SafetyList's fixed table of protected paths and its isProtected check against a home
 * folder. The rows cover entries matched only under home, names matched anywhere, nesting depth,
 * look-alike prefixes and suffixes, case, .. segments, Unicode equivalence and bytes that are not
 * UTF-8. Each isProtected row runs twice, with and without a trailing slash on home.
 */
#include "safetylist.h"

#include <QTest>

using namespace quill;

class TestSafetyList : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tables()
    {
        // Pins the table's length and both of its ends, so adding or removing entries, or
        // reordering the ends, fails here until these values are updated.
        QCOMPARE(SafetyList::protectedPaths.size(), std::size_t(41));
        QCOMPARE(SafetyList::protectedPaths.front(), std::string_view("Library/Keychains"));
        QCOMPARE(SafetyList::protectedPaths.back(), std::string_view("Library/Weather"));
    }

    void isProtected_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<bool>("expected");
        // home is /home/u in every row
        QTest::newRow("desktop") << QByteArray("/home/u/Desktop") << true;
        QTest::newRow("inside desktop") << QByteArray("/home/u/Desktop/x/y") << true;
        // Desktop2 shares only a prefix with Desktop, so matching works on whole path segments.
        QTest::newRow("desktop with suffix") << QByteArray("/home/u/Desktop2") << false;
        QTest::newRow("apple container")
            << QByteArray("/home/u/Library/Containers/com.apple.mail") << true;
        QTest::newRow("inside apple container")
            << QByteArray("/home/u/Library/Containers/com.apple.mail/Data") << true;
        // Containers itself is not protected; the next row shows that names under it need
        // com.apple followed by a dot.
        QTest::newRow("containers itself") << QByteArray("/home/u/Library/Containers") << false;
        QTest::newRow("com.apple without dot")
            << QByteArray("/home/u/Library/Containers/com.applex") << false;
        // .git is protected by name anywhere, outside home too, whether it is a file or a folder;
        // .gitignore is a different name.
        QTest::newRow(".git outside home") << QByteArray("/media/disk/p/.git") << true;
        QTest::newRow(".git file") << QByteArray("/home/u/p/.git") << true;
        QTest::newRow(".gitignore") << QByteArray("/home/u/p/.gitignore") << false;
        QTest::newRow("home itself") << QByteArray("/home/u") << false;
        QTest::newRow("sibling of home") << QByteArray("/home/u2/Desktop") << false;
        // Matching is case-sensitive: library does not match Library.
        QTest::newRow("case differs") << QByteArray("/home/u/library/mail") << false;
        QTest::newRow("mail") << QByteArray("/home/u/Library/Mail") << true;
        // The .. segment is resolved before matching, so this path lands in Library/Keychains.
        QTest::newRow("dot dot into keychains")
            << QByteArray("/home/u/Documents/../Library/Keychains/login") << true;
        // Some entries are three segments deep, while their parent Application Support alone is
        // not protected.
        QTest::newRow("three levels")
            << QByteArray("/home/u/Library/Application Support/MobileSync/b") << true;
        QTest::newRow("application support")
            << QByteArray("/home/u/Library/Application Support") << false;
        QTest::newRow("keyrings") << QByteArray("/home/u/.local/share/keyrings/login.keyring")
                                  << true;
        QTest::newRow("home trash") << QByteArray("/home/u/.local/share/Trash/files") << true;
        QTest::newRow(".local/share") << QByteArray("/home/u/.local/share") << false;
        // Trash folders on volumes match as .Trash or .Trash- with a suffix, but other names that
        // merely start with .Trash do not.
        QTest::newRow("volume trash") << QByteArray("/media/disk/.Trash-1000") << true;
        QTest::newRow("volume .Trash") << QByteArray("/media/disk/.Trash") << true;
        QTest::newRow(".Trashy") << QByteArray("/media/disk/.Trashy") << false;
        QTest::newRow("mozilla") << QByteArray("/home/u/.mozilla/firefox") << true;
        QTest::newRow("not utf-8 beside") << QByteArray("/home/u/\xff/.ssh") << false;
        QTest::newRow("ssh") << QByteArray("/home/u/.ssh/id_ed25519") << true;
    }
    void isProtected()
    {
        QFETCH(QByteArray, item);
        QFETCH(bool, expected);
        // Home with and without a trailing slash must give the same answer.
        QCOMPARE(SafetyList::isProtected(item.toStdString(), "/home/u"), expected);
        QCOMPARE(SafetyList::isProtected(item.toStdString(), "/home/u/"), expected);
    }

    // Paths and the home folder are compared as text: canonically equivalent forms are equal;
    // bytes that are not UTF-8 compare as bytes.
    void equivalentForms_data()
    {
        QTest::addColumn<QByteArray>("item");
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<bool>("expected");
        // Each row pairs the two Unicode forms named in its label, and equivalent forms must
        // compare equal.
        QTest::newRow("home decomposed, item composed")
            << QByteArray("/home/jos\xc3\xa9/.ssh/id") << QByteArray("/home/jose\xcc\x81") << true;
        QTest::newRow("home composed, item decomposed")
            << QByteArray("/home/jose\xcc\x81/Desktop") << QByteArray("/home/jos\xc3\xa9") << true;
        QTest::newRow("a Kelvin sign for the K of Keychains")
            << QByteArray("/home/u/Library/\xe2\x84\xaa"
                          "eychains/login")
            << QByteArray("/home/u") << true;
        // A combining accent added after Desktop forms a different name, not an equivalent form of
        // Desktop.
        QTest::newRow("a combining accent makes another name")
            << QByteArray("/home/u/Desktope\xcc\x81") << QByteArray("/home/u") << false;
        QTest::newRow("a home that is not UTF-8")
            << QByteArray("/home/\xff/.ssh") << QByteArray("/home/\xff") << true;
        // Bytes that are not UTF-8 compare only as raw bytes, so a valid UTF-8 sequence does not
        // match the invalid home byte.
        QTest::newRow("not the UTF-8 look-alike of a home that is not UTF-8")
            << QByteArray("/home/\xc3\xbf/.ssh") << QByteArray("/home/\xff") << false;
    }
    void equivalentForms()
    {
        QFETCH(QByteArray, item);
        QFETCH(QByteArray, home);
        QFETCH(bool, expected);
        QCOMPARE(SafetyList::isProtected(item.toStdString(), home.toStdString()), expected);
    }

    // With home at the root, home-relative entries such as Desktop do not apply, while name rules
    // such as .git still do.
    void rootHomeProtectsOnlyByName()
    {
        QVERIFY(!SafetyList::isProtected("/Desktop", "/"));
        QVERIFY(SafetyList::isProtected("/x/.git", "/"));
    }
};

// Runs the tests without creating any application object.
QTEST_APPLESS_MAIN(TestSafetyList)
#include "tst_safetylist.moc"
