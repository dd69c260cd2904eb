// The Full Disk Access probes: the settings page's (a missing mail folder counts as access) and
// the diagnostic report's (only a readable one does).
#include "fulldiskaccess.h"
#include "modeltestsupport.h"

#include <QTest>

using namespace quill;
using namespace quill::test;

class TestFullDiskAccess : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void probes_data();
    void probes();
    void probeObjectUsesTheModelsHome();
};

void TestFullDiskAccess::probes_data()
{
    QTest::addColumn<QString>("mail");  // what is at Library/Mail: "", "folder", "file", "link"
    QTest::addColumn<bool>("readable"); // access(R_OK) succeeds
    QTest::addColumn<bool>("settingsAccess");
    QTest::addColumn<bool>("reportReadable");

    QTest::addRow("no mail folder") << QString() << true << true << false;
    QTest::addRow("readable folder") << "folder" << true << true << true;
    QTest::addRow("unreadable folder") << "folder" << false << false << false;
    QTest::addRow("unreadable file") << "file" << false << false << false;
    QTest::addRow("dangling link") << "link" << true << true << false;
}

void TestFullDiskAccess::probes()
{
    QFETCH(QString, mail);
    QFETCH(bool, readable);
    QFETCH(bool, settingsAccess);
    QFETCH(bool, reportReadable);

    TestHome home;
    const fs::path path = fullDiskAccessProbePath(home.home);
    QCOMPARE(path, home.home / "Library" / "Mail");
    fs::create_directories(path.parent_path());
    if (mail == "folder")
        fs::create_directories(path);
    else if (mail == "file")
        QVERIFY(writeBytes(path, "x"));
    else if (mail == "link")
        fs::create_directory_symlink(home.root / "nowhere", path);
    // CI runs as root, which reads everything: the denial is injected.
    if (!readable)
        home.fileSystem.deny(path);

    QCOMPARE(hasFullDiskAccess(home.home, home.fileSystem), settingsAccess);
    QCOMPARE(isMailFolderReadable(home.home, home.fileSystem), reportReadable);
}

void TestFullDiskAccess::probeObjectUsesTheModelsHome()
{
    TestHome home;
    ScanViewModel model(home.environment());
    FullDiskAccessProbe probe;
    // Without a model nothing can be asked: no notice, and no claim of access in the report.
    QVERIFY(probe.hasFullDiskAccess());
    QVERIFY(!probe.isMailFolderReadable());

    probe.setViewModel(&model);
    const fs::path mail = fullDiskAccessProbePath(home.home);
    fs::create_directories(mail);
    QVERIFY(probe.isMailFolderReadable());
    home.fileSystem.deny(mail);
    QVERIFY(!probe.hasFullDiskAccess());
    QVERIFY(!probe.isMailFolderReadable());
}

QTEST_GUILESS_MAIN(TestFullDiskAccess)
#include "tst_fulldiskaccess.moc"
