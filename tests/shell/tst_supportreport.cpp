// The diagnostic report, line by line, from the scan model's state; and the support mail that
// carries it, decoded back to its subject and body.
#include "../model/modeltestsupport.h"
#include "appinfo.h"
#include "supportreport.h"

#include <QTest>
#include <QTimeZone>
#include <QUrlQuery>

using namespace quill;
using namespace quill::test;
using namespace Qt::StringLiterals;

namespace {

// The rule id is the same for every finding; an empty size stands for a finding that was never
// measured.
Finding finding(const std::string &path, Category category, std::optional<std::int64_t> size)
{
    Finding f;
    f.url = path;
    f.rule.id = "test.rule";
    f.rule.category = category;
    f.size = size;
    return f;
}

// The volume's name repeats its id, so each volume stays distinct while only its count matters
// here.
DiskVolume volume(const std::string &id, const std::string &path)
{
    DiskVolume v;
    v.id = id;
    v.url = path;
    v.name = id;
    return v;
}

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

} // namespace

class TestSupportReport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void reportLines_data();
    void reportLines();
    void stateOfTheModel_data();
    void stateOfTheModel();
    void supportMailCarriesTheReport();
};

// Set as the default so that anything formatted with the default locale matches the English texts
// the rows expect.
void TestSupportReport::initTestCase()
{
    QLocale::setDefault(kEnglish);
}

void TestSupportReport::reportLines_data()
{
    QTest::addColumn<bool>("readable");
    QTest::addColumn<bool>("homeEnabled");
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("disks");
    QTest::addColumn<bool>("scanned");
    QTest::addColumn<QList<qint64>>("counts"); // per category
    QTest::addColumn<QList<qint64>>("bytes");
    // The report has 10 lines; this column holds the 8 after the version and OS lines, so lines[i]
    // is compared with got[2 + i].
    QTest::addColumn<QStringList>("lines"); // lines 3 to 10; line 5 "*" when a date is shown

    // Without lastScanDate the scan line reads "never", and every category shows 0 items and "0
    // bytes".
    QTest::addRow("before any scan")
        << false << true << 1 << 0 << false << QList<qint64>{0, 0, 0, 0}
        << QList<qint64>{0, 0, 0, 0}
        << QStringList{u"Full Disk Access: no/unknown"_s,
                       u"Scan locations: 1 active (home on, 0 disk(s) connected)"_s,
                       u"Last completed scan: never"_s,
                       u"Current results:"_s,
                       u"  AI Tools: 0 items, 0 bytes"_s,
                       u"  Dev Leftovers: 0 items, 0 bytes"_s,
                       u"  Models & Packages: 0 items, 0 bytes"_s,
                       u"  App Remnants: 0 items, 0 bytes"_s};
    // The byte values trace through formatBytes: 999 gives "999 bytes", 1500000 gives "1.5 MB" and
    // 3250000000 gives "3.25 GB". Disks are counted even with home off and no location active.
    QTest::addRow("no location on, disks still counted")
        << true << false << 0 << 3 << true << QList<qint64>{1, 2, 12345, 0}
        << QList<qint64>{999, 1500000, 3250000000, 0}
        << QStringList{u"Full Disk Access: yes"_s,
                       u"Scan locations: 0 active (home off, 3 disk(s) connected)"_s,
                       u"*"_s,
                       u"Current results:"_s,
                       u"  AI Tools: 1 items, 999 bytes"_s,
                       u"  Dev Leftovers: 2 items, 1.5 MB"_s,
                       u"  Models & Packages: 12345 items, 3.25 GB"_s,
                       u"  App Remnants: 0 items, 0 bytes"_s};
}

void TestSupportReport::reportLines()
{
    QFETCH(bool, readable);
    QFETCH(bool, homeEnabled);
    QFETCH(int, active);
    QFETCH(int, disks);
    QFETCH(bool, scanned);
    QFETCH(QList<qint64>, counts);
    QFETCH(QList<qint64>, bytes);
    QFETCH(QStringList, lines);

    DiagnosticReportInput input;
    input.version = u"2.1 (57)"_s;
    input.osLine = u"Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-13-amd64)"_s;
    input.mailFolderReadable = readable;
    input.activeLocations = active;
    input.homeEnabled = homeEnabled;
    input.connectedDisks = disks;
    // The system time zone keeps the local clock at 10:24, whichever zone the test machine is in.
    const QDateTime when(QDate(2026, 12, 17), QTime(10, 24), QTimeZone::systemTimeZone());
    if (scanned)
        input.lastScanDate = when;
    // Results are indexed in report order: AI Tools, Dev Leftovers, Models & Packages, App
    // Remnants.
    for (int i = 0; i < 4; ++i)
        input.results[std::size_t(i)] = {counts[i], bytes[i]};

    const QString report = diagnosticReport(input, kEnglish);
    // A trailing newline would make split produce an empty eleventh element and break the size
    // check.
    QVERIFY(!report.endsWith(u'\n'));
    const QStringList got = report.split(u'\n');
    QCOMPARE(got.size(), 10);
    QCOMPARE(got[0], u"Quillmore 2.1 (57)"_s);
    QCOMPARE(got[1], u"Debian GNU/Linux 12 (bookworm) (Linux 6.1.0-13-amd64)"_s);
    for (int i = 0; i < lines.size(); ++i) {
        if (lines[i] == u"*") {
            // The locale's numeric date and short time; the exact time separator varies.
            const QString line = got[2 + i];
            // The en_US numeric date and short time; only the start and the AM end are fixed,
            // because the space before AM differs between locale data versions.
            QVERIFY2(line.startsWith(u"Last completed scan: 12/17/26, 10:24"_s) &&
                         line.endsWith(u"AM"_s),
                     qPrintable(line));
            continue;
        }
        QCOMPARE(got[2 + i], lines[i]);
    }
}

void TestSupportReport::stateOfTheModel_data()
{
    QTest::addColumn<bool>("homeEnabled");
    // Each root is joined to the parent of the temporary home, so "alice/src" lies inside the home
    // and "shared" lies beside it.
    QTest::addColumn<QStringList>("extraRoots"); // relative to the home folder's parent
    QTest::addColumn<int>("active");

    QTest::addRow("home only") << true << QStringList() << 1;
    // A folder inside home adds nothing to the active count, so the count stays 1; a folder beside
    // home raises it to 2.
    QTest::addRow("folder inside home counted once") << true << QStringList{u"alice/src"_s} << 1;
    QTest::addRow("folder beside home") << true << QStringList{u"shared"_s} << 2;
    QTest::addRow("nothing on") << false << QStringList() << 0;
}

void TestSupportReport::stateOfTheModel()
{
    QFETCH(bool, homeEnabled);
    QFETCH(QStringList, extraRoots);
    QFETCH(int, active);

    TestHome home;
    ScanViewModel model(home.environment());
    QVERIFY(waitForVolumes(model));
    model.settingsBinding().setHomeEnabled(homeEnabled);
    for (const QString &root : extraRoots)
        QVERIFY(!model.scanLocations().addExtraRoot(home.home.parent_path() / root.toStdString()));
    // Two volumes are set, so connectedDisks is 2 in every row, whether home is on or off.
    model.scanLocations().setVolumes(
        {volume("one", "/media/alice/One"), volume("two", "/media/alice/Two")});
    // /b has no size, so the AI Tools total is 2 items but only 1000 bytes.
    model.findingsSelection().setFindings({finding("/a", Category::aiTool, 1000),
                                           finding("/b", Category::aiTool, {}),
                                           finding("/c", Category::appRemnant, 5)});

    const DiagnosticReportInput input = DiagnosticReportInput::from(model);
    QCOMPARE(input.activeLocations, active);
    QCOMPARE(input.homeEnabled, homeEnabled);
    QCOMPARE(input.connectedDisks, 2);
    QVERIFY(!input.lastScanDate.isValid());
    // An unmeasured finding counts as an item of 0 bytes.
    QCOMPARE(input.results[0].count, 2);
    QCOMPARE(input.results[0].bytes, 1000);
    QCOMPARE(input.results[1].count, 0);
    QCOMPARE(input.results[3].count, 1);
    QCOMPARE(input.results[3].bytes, 5);
    QCOMPARE(input.version, AppInfo().versionString());
    // No mail folder in the temporary home.
    QVERIFY(!input.mailFolderReadable);
    // Creating Library/Mail in the temporary home is enough for a fresh input to report the folder
    // as readable.
    fs::create_directories(home.home / "Library" / "Mail");
    QVERIFY(DiagnosticReportInput::from(model).mailFolderReadable);
}

void TestSupportReport::supportMailCarriesTheReport()
{
    const QString report = u"Quillmore 2.1 (57)\nDebian 12 (Linux 6.1)\n"
                           u"  Models & Packages: 1 items, 2 MB"_s;
    const QUrl url = supportMailURL(u"support@quillmore.example.org"_s, u"2.1 (57)"_s, report);
    QVERIFY(url.isValid());
    QCOMPARE(url.scheme(), u"mailto"_s);
    QCOMPARE(url.path(), u"support@quillmore.example.org"_s);
    const QUrlQuery query(url);
    const auto items = query.queryItems(QUrl::FullyDecoded);
    QCOMPARE(items.size(), 2);
    QCOMPARE(items[0].first, u"subject"_s);
    QCOMPARE(items[0].second, u"Quillmore 2.1 (57) support"_s);
    QCOMPARE(items[1].first, u"body"_s);
    // The body is a prompt, two blank lines, an em dash line as a separator, and then the report
    // unchanged.
    QCOMPARE(items[1].second, u"Describe what happened:\n\n\n\u2014\n"_s + report);
    // Nothing in the encoded form can be taken for a query delimiter or a blank.
    const QByteArray encoded = url.toEncoded();
    // The only '&' may be the one between subject and body, so the '&' in "Models & Packages" has
    // to be percent-encoded. No '+' may appear, because some mail clients decode '+' as a space.
    QCOMPARE(encoded.count('&'), 1);
    QVERIFY(!encoded.contains('+'));

    // An empty address makes the URL invalid.
    QVERIFY(!supportMailURL(QString(), u"1"_s, report).isValid());
}

QTEST_GUILESS_MAIN(TestSupportReport)
#include "tst_supportreport.moc"
