// The settings store: lenient typed reads, tagged dates, whole atomic
// writes, and files that are corrupt or edited by hand.
#include "modeltestsupport.h"
#include "settingsstore.h"

#include <QDateTime>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <limits>

using namespace quill;
using namespace quill::test;

namespace {

// A file system whose atomic replace fails at the rename, as on a full or read-only disk.
class FailingRenameFileSystem : public FileSystem
{
public:
    // Overrides only the rename step of the base file system. While failing is set, it reports
    // failure as -1 with errno set to ENOSPC, so a store writing through this object gets far
    // enough to make its temporary file and then fails. With failing cleared, it passes every
    // argument unchanged to the base implementation.
    int renameAt(int oldDirFd, const char *oldPath, int newDirFd, const char *newPath,
                 unsigned flags) override
    {
        // errno is set before returning -1 so the caller can read the cause.
        // failedWriteLeavesFileAndRetries expects lastWriteError to equal ENOSPC, and
        // writeErrorTold expects the matching system text in the message.
        if (failing) {
            errno = ENOSPC;
            return -1;
        }
        return FileSystem::renameAt(oldDirFd, oldPath, newDirFd, newPath, flags);
    }
    // Starts true, so a store opened with this object fails from its very first write. Tests clear
    // it at the point where later writes should reach the real rename.
    bool failing = true;
};

// Gives the literal words true or false so Boolean results can be compared as text in the data
// table.
QString render(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// An empty optional reads as none, which the data rows use to mark a reader that refused the
// stored value.
QString render(const std::optional<bool> &value)
{
    return value ? render(*value) : QStringLiteral("none");
}

// What a typed reader gives for the key "k", as text.
QString readAs(const SettingsStore &store, const QString &reader)
{
    // Each branch turns one reader's result into a fixed text form. This lets a single column of
    // expected strings cover readers with different return types.
    if (reader == "integer")
        return QString::number(store.integer("k"));
    if (reader == "boolean")
        return render(store.boolean("k"));
    if (reader == "convertibleBoolean")
        return render(store.convertibleBoolean("k"));
    if (reader == "stringArray") {
        // An empty optional means the reader rejected the value. An accepted array is joined with
        // commas inside brackets, so an empty array gives [].
        const auto value = store.stringArray("k");
        if (!value)
            return QStringLiteral("none");
        QStringList items;
        for (const auto &s : *value)
            items << QString::fromStdString(s);
        return "[" + items.join(',') + "]";
    }
    if (reader == "integerMap") {
        const auto value = store.integerMap("k");
        if (!value)
            return QStringLiteral("none");
        QStringList items;
        // The row that stores b before a expects {a:3,b:4}, so the map this reader returns
        // iterates in key order, not in file order.
        for (const auto &[k, v] : *value)
            items << QString::fromStdString(k) + ":" + QString::number(v);
        return "{" + items.join(',') + "}";
    }
    if (reader == "stringMap") {
        const auto value = store.stringMap("k");
        if (!value)
            return QStringLiteral("none");
        QStringList items;
        for (const auto &[k, v] : *value)
            items << QString::fromStdString(k) + ":" + QString::fromStdString(v);
        return "{" + items.join(',') + "}";
    }
    if (reader == "date") {
        const auto value = store.date("k");
        // Accepted dates go through formatIsoDate, so every expected date text is in UTC with six
        // fraction digits and a trailing Z.
        return value ? QString::fromStdString(formatIsoDate(*value)) : QStringLiteral("none");
    }
    // A reader name that matches no branch yields text no row expects, so a misspelt reader fails
    // the comparison instead of passing.
    return QStringLiteral("unknown reader");
}

} // namespace

class TestSettingsStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typedReads_data()
    {
        // With an empty value, typedReads writes an empty object, which makes the key absent
        // rather than null.
        QTest::addColumn<QByteArray>("stored"); // the JSON value under "k"; empty: no key
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("expected");
        // These are the expected results for values outside signed 64-bit range: the integer
        // reader clamps to these bounds instead of wrapping or falling back to 0.
        const QString max = QString::number(std::numeric_limits<std::int64_t>::max());
        const QString min = QString::number(std::numeric_limits<std::int64_t>::min());

        QTest::newRow("integer: absent") << QByteArray() << "integer"
                                         << "0";
        QTest::newRow("integer: integer") << QByteArray("42") << "integer"
                                          << "42";
        QTest::newRow("integer: negative") << QByteArray("-5") << "integer"
                                           << "-5";
        QTest::newRow("integer: true") << QByteArray("true") << "integer"
                                       << "1";
        // Floats go toward zero, so 12.9 gives 12 and -3.9 gives -3, not -4.
        QTest::newRow("integer: float truncates") << QByteArray("12.9") << "integer"
                                                  << "12";
        QTest::newRow("integer: negative float") << QByteArray("-3.9") << "integer"
                                                 << "-3";
        // 1e30 lies far above the int64 maximum of about 9.2e18 and reads as max; -1e30 reads as
        // min.
        QTest::newRow("integer: huge float") << QByteArray("1e30") << "integer" << max;
        QTest::newRow("integer: huge negative") << QByteArray("-1e30") << "integer" << min;
        // 18446744073709551615 is 2^64-1. It fits an unsigned 64-bit integer but not a signed one,
        // and it clamps to max.
        QTest::newRow("integer: unsigned above range")
            << QByteArray("18446744073709551615") << "integer" << max;
        QTest::newRow("integer: numeric string") << QByteArray("\"45\"") << "integer"
                                                 << "45";
        // Strings are read from their leading number after blanks. " -7days" gives -7, "3.7" stops
        // at the dot and gives 3, and "abc" gives 0.
        QTest::newRow("integer: leading digits") << QByteArray("\" -7days\"") << "integer"
                                                 << "-7";
        QTest::newRow("integer: decimal string") << QByteArray("\"3.7\"") << "integer"
                                                 << "3";
        QTest::newRow("integer: word") << QByteArray("\"abc\"") << "integer"
                                       << "0";
        // A 20-digit string overflows while parsing and clamps to max, just as the numeric cases
        // do.
        QTest::newRow("integer: long digit string")
            << QByteArray("\"99999999999999999999\"") << "integer" << max;
        // Arrays and null fall back to 0, the same as an absent key.
        QTest::newRow("integer: array") << QByteArray("[1]") << "integer"
                                        << "0";
        QTest::newRow("integer: null") << QByteArray("null") << "integer"
                                       << "0";

        // boolean never reports absence: a missing or unconvertible value reads as false. A
        // non-zero number is true, so 0.5 counts as true.
        QTest::newRow("boolean: absent") << QByteArray() << "boolean"
                                         << "false";
        QTest::newRow("boolean: true") << QByteArray("true") << "boolean"
                                       << "true";
        QTest::newRow("boolean: zero") << QByteArray("0") << "boolean"
                                       << "false";
        QTest::newRow("boolean: two") << QByteArray("2") << "boolean"
                                      << "true";
        QTest::newRow("boolean: half") << QByteArray("0.5") << "boolean"
                                       << "true";
        // The strings YES and true read as true. So does "  +0001", whose blanks and sign are
        // passed over to leave the number 1. The strings no, false and 0 read as false.
        QTest::newRow("boolean: YES") << QByteArray("\"YES\"") << "boolean"
                                      << "true";
        QTest::newRow("boolean: true string") << QByteArray("\"true\"") << "boolean"
                                              << "true";
        QTest::newRow("boolean: padded one") << QByteArray("\"  +0001\"") << "boolean"
                                             << "true";
        QTest::newRow("boolean: no") << QByteArray("\"no\"") << "boolean"
                                     << "false";
        QTest::newRow("boolean: false string") << QByteArray("\"false\"") << "boolean"
                                               << "false";
        QTest::newRow("boolean: zero string") << QByteArray("\"0\"") << "boolean"
                                              << "false";
        // An object is not convertible and reads as false.
        QTest::newRow("boolean: object") << QByteArray("{}") << "boolean"
                                         << "false";

        // convertibleBoolean accepts only JSON true or false and the numbers 0 and 1, with 1.0
        // counting as 1. Anything else gives none, including 2, the string false, null and an
        // absent key.
        QTest::newRow("convertible: true") << QByteArray("true") << "convertibleBoolean"
                                           << "true";
        QTest::newRow("convertible: false") << QByteArray("false") << "convertibleBoolean"
                                            << "false";
        QTest::newRow("convertible: 0") << QByteArray("0") << "convertibleBoolean"
                                        << "false";
        QTest::newRow("convertible: 1.0") << QByteArray("1.0") << "convertibleBoolean"
                                          << "true";
        QTest::newRow("convertible: 2") << QByteArray("2") << "convertibleBoolean"
                                        << "none";
        QTest::newRow("convertible: string false")
            << QByteArray("\"false\"") << "convertibleBoolean"
            << "none";
        QTest::newRow("convertible: null") << QByteArray("null") << "convertibleBoolean"
                                           << "none";
        QTest::newRow("convertible: absent") << QByteArray() << "convertibleBoolean"
                                             << "none";

        // A string array is all-or-nothing: one non-string element makes the whole read none, and
        // a bare string is not taken as a one-element array.
        QTest::newRow("strings: strings") << QByteArray("[\"a\",\"b\"]") << "stringArray"
                                          << "[a,b]";
        QTest::newRow("strings: empty") << QByteArray("[]") << "stringArray"
                                        << "[]";
        QTest::newRow("strings: one number") << QByteArray("[\"a\",1]") << "stringArray"
                                             << "none";
        QTest::newRow("strings: a string") << QByteArray("\"a\"") << "stringArray"
                                           << "none";

        // Every value must be integral for the map to be accepted. 3.0 reads as 3 and true as 1,
        // while 3.5, a string, or a number above int64 range rejects the whole map.
        QTest::newRow("counts: integers") << QByteArray("{\"b\":4,\"a\":3}") << "integerMap"
                                          << "{a:3,b:4}";
        QTest::newRow("counts: one string") << QByteArray("{\"a\":3,\"b\":\"x\"}") << "integerMap"
                                            << "none";
        QTest::newRow("counts: integral float") << QByteArray("{\"a\":3.0}") << "integerMap"
                                                << "{a:3}";
        QTest::newRow("counts: fraction") << QByteArray("{\"a\":3.5}") << "integerMap"
                                          << "none";
        QTest::newRow("counts: Boolean") << QByteArray("{\"a\":true}") << "integerMap"
                                         << "{a:1}";
        QTest::newRow("counts: beyond range")
            << QByteArray("{\"a\":18446744073709551615}") << "integerMap"
            << "none";
        // An empty object gives an empty map, not none, while an array gives none.
        QTest::newRow("counts: empty") << QByteArray("{}") << "integerMap"
                                       << "{}";
        QTest::newRow("counts: array") << QByteArray("[1]") << "integerMap"
                                       << "none";

        // Every value must be a string; a single number makes the map read as none.
        QTest::newRow("names: strings") << QByteArray("{\"u\":\"Disk\"}") << "stringMap"
                                        << "{u:Disk}";
        QTest::newRow("names: one number") << QByteArray("{\"u\":\"Disk\",\"v\":1}") << "stringMap"
                                           << "none";

        // Dates are stored as an object whose only key is $date, holding ISO text. The read
        // normalises to UTC, so an offset of +02:00 moves the hour back by two and a missing
        // fraction becomes six zeros.
        QTest::newRow("date: tagged")
            << QByteArray(R"({"$date":"2025-01-02T03:04:05.123456Z"})") << "date"
            << "2025-01-02T03:04:05.123456Z";
        QTest::newRow("date: tagged with offset")
            << QByteArray(R"({"$date":"2025-01-02T05:04:05+02:00"})") << "date"
            << "2025-01-02T03:04:05.000000Z";
        // An untagged ISO string, unparsable text under the tag, an extra key beside $date, and a
        // bare number all read as none.
        QTest::newRow("date: plain string") << QByteArray("\"2025-01-02T03:04:05Z\"") << "date"
                                            << "none";
        QTest::newRow("date: bad text") << QByteArray(R"({"$date":"yesterday"})") << "date"
                                        << "none";
        QTest::newRow("date: extra key")
            << QByteArray(R"({"$date":"2025-01-02T03:04:05Z","x":1})") << "date"
            << "none";
        QTest::newRow("date: number") << QByteArray("1735787045") << "date"
                                      << "none";
    }
    void typedReads()
    {
        QFETCH(QByteArray, stored);
        QFETCH(QString, reader);
        QFETCH(QString, expected);
        TestHome home;
        QVERIFY(home.isValid());
        // An empty stored column writes an empty object, so the key is absent rather than null.
        home.writeSettings(stored.isEmpty() ? std::string("{}")
                                            : "{\"k\":" + stored.toStdString() + "}");
        // open reads the file once; after that, readAs queries only the store.
        const auto store = SettingsStore::open(home.settingsFile);
        QCOMPARE(readAs(*store, reader), expected);
    }

    void defaultFile_data()
    {
        QTest::addColumn<QByteArray>("configHome"); // empty: unset
        QTest::addColumn<QString>("expected");
        // XDG_CONFIG_HOME is honoured only when it is an absolute path. When unset or relative,
        // the file goes under .config in the given home. A trailing slash on the variable does not
        // produce a doubled separator.
        QTest::newRow("unset") << QByteArray() << "/home/alice/.config/Quillmore/settings.json";
        QTest::newRow("absolute") << QByteArray("/srv/conf/")
                                  << "/srv/conf/Quillmore/settings.json";
        QTest::newRow("relative is ignored")
            << QByteArray("conf") << "/home/alice/.config/Quillmore/settings.json";
    }
    void defaultFile()
    {
        QFETCH(QByteArray, configHome);
        QFETCH(QString, expected);
        // The test saves whether the variable was set, as well as its value, so the guard can
        // restore the exact previous environment even when a failing QCOMPARE returns early.
        const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        // The scope guard runs on every exit from this function, including the early return of a
        // failed comparison.
        const auto restore = qScopeGuard([&] {
            if (wasSet)
                qputenv("XDG_CONFIG_HOME", saved);
            else
                qunsetenv("XDG_CONFIG_HOME");
        });
        if (configHome.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", configHome);
        // defaultFile receives the home folder explicitly, so only the environment variable
        // decides between the rows.
        QCOMPARE(QString::fromStdString(SettingsStore::defaultFile("/home/alice").native()),
                 expected);
    }

    void isoDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: rejected
        // Parsing needs a full date and time with Z or a numeric offset. Formatting always writes
        // UTC with six fraction digits, so .120 becomes .120000, and nine digits are cut to six
        // rather than rounded: 123456789 gives 123456, not 123457.
        QTest::newRow("whole seconds") << "2025-01-02T03:04:05Z"
                                       << "2025-01-02T03:04:05.000000Z";
        QTest::newRow("milliseconds") << "2025-01-02T03:04:05.120Z"
                                      << "2025-01-02T03:04:05.120000Z";
        QTest::newRow("nanoseconds dropped") << "2025-01-02T03:04:05.123456789Z"
                                             << "2025-01-02T03:04:05.123456Z";
        // An offset of -01:00 means local time is one hour behind UTC. One hour is added, and the
        // carry runs through the day, the month and the year.
        QTest::newRow("negative offset crosses a day") << "2024-12-31T23:30:00-01:00"
                                                       << "2025-01-01T00:30:00.000000Z";
        QTest::newRow("leap day") << "2024-02-29T00:00:00Z"
                                  << "2024-02-29T00:00:00.000000Z";
        // Year 1 is accepted but year 0 is rejected, as are February 29 in a non-leap year and
        // month 13.
        QTest::newRow("earliest date") << "0001-01-01T00:00:00Z"
                                       << "0001-01-01T00:00:00.000000Z";
        QTest::newRow("no leap day") << "2023-02-29T00:00:00Z"
                                     << "";
        QTest::newRow("month 13") << "2025-13-01T00:00:00Z"
                                  << "";
        // Text without a zone is rejected instead of being read as local or UTC time.
        QTest::newRow("no zone") << "2025-01-02T03:04:05"
                                 << "";
        QTest::newRow("year zero") << "0000-01-01T00:00:00Z"
                                   << "";
        // Parsing must consume the whole text. Anything after the zone fails, and so does a dot
        // with no digits after it.
        QTest::newRow("trailing text") << "2025-01-02T03:04:05Zx"
                                       << "";
        QTest::newRow("empty fraction") << "2025-01-02T03:04:05.Z"
                                        << "";
    }
    void isoDates()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const auto date = parseIsoDate(text.toStdString());
        // An empty expected value asserts rejection. Otherwise, the formatted text must match, and
        // parsing that text must give back the same Date, so format and parse round-trip.
        QCOMPARE(date.has_value(), !expected.isEmpty());
        if (date) {
            QCOMPARE(QString::fromStdString(formatIsoDate(*date)), expected);
            QCOMPARE(parseIsoDate(formatIsoDate(*date)), date);
        }
    }

    void distantPastRoundTrips()
    {
        // kDistantPast must survive formatting and then parsing unchanged, so that when this value
        // is written to a file it reads back as equal.
        QCOMPARE(parseIsoDate(formatIsoDate(kDistantPast)), std::optional<Date>(kDistantPast));
    }

    // A file that exists but cannot be read as settings reads as empty and stays byte for byte
    // as it was until the first write, which first moves it aside, once, beside the settings.
    void damagedFileKeptAsideBeforeFirstWrite_data()
    {
        // Each row is content the store must refuse: text that is not JSON, JSON cut off midway, a
        // top level that is not an object, an empty file, a NUL byte, invalid UTF-8, a file above
        // the size bound, and an array longer than kMaxJsonEntries.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("idleDays = 5\n");
        QTest::newRow("truncated")
            << QByteArray("{\"idleDays\": 3, \"extraRoots\": [\"/data/models\", \"/srv/ca");
        QTest::newRow("wrong top-level type") << QByteArray(R"([{"idleDays": 3}])");
        QTest::newRow("empty") << QByteArray("");
        // The explicit length keeps the embedded NUL and the bytes after it. The pointer-only
        // constructor would stop at the first NUL.
        QTest::newRow("NUL byte") << QByteArray("{\"a\":1}\0garbage", 16);
        QTest::newRow("invalid UTF-8") << QByteArray("{\"a\":\"\xff\"}");
        // 8 << 20 is 8388608 bytes of x inside a single string value; this row expects such a file
        // to be refused as too large.
        QTest::newRow("over the size bound")
            << QByteArray("{\"a\":\"") + QByteArray(8 << 20, 'x') + QByteArray("\"}");
        QByteArray longList = "{\"extraRoots\":[";
        // i runs from 0 to kMaxJsonEntries inclusive, which gives kMaxJsonEntries + 1 strings, one
        // over the bound. Only the first item is written without a leading comma.
        for (std::size_t i = 0; i <= kMaxJsonEntries; ++i)
            longList += (i ? ",\"/d/" : "\"/d/") + QByteArray::number(qulonglong(i)) + '"';
        QTest::newRow("a list over the entry bound") << longList + "]}";
    }
    void damagedFileKeptAsideBeforeFirstWrite()
    {
        QFETCH(QByteArray, content);
        TestHome home;
        home.writeSettings(content.toStdString());
        const fs::path folder = home.settingsFile.parent_path();
        {
            const auto store = SettingsStore::open(home.settingsFile);
            // Nothing from the bad content is visible: neither key is present, and integer falls
            // back to 0.
            QVERIFY(!store->contains("a"));
            QVERIFY(!store->contains("extraRoots"));
            QCOMPARE(store->integer("idleDays"), 0);
            // Opening and reading leave the file untouched and make no copy yet.
            QCOMPARE(readBytes(home.settingsFile), content.toStdString());
            QVERIFY(!store->damagedCopy());

            // The first write moves the old content aside before replacing the file.
            store->set("idleDays", 5);
            QCOMPARE(store->lastWriteError(), 0);
            QVERIFY(store->damagedCopy());
            // The copy goes into the settings folder, under the file's name followed by .damaged-
            // and a suffix, and it keeps the bytes exactly as they were.
            QCOMPARE(store->damagedCopy()->parent_path(), folder);
            QVERIFY(
                store->damagedCopy()->filename().native().starts_with("settings.json.damaged-"));
            QCOMPARE(readBytes(*store->damagedCopy()), content.toStdString());
            // A second write makes no further copy, and the folder count below checks this.
            store->set("idleDays", 6);
        }
        // Once the store is gone, the file holds only the written key; the damaged content
        // survives only in the copy.
        QCOMPARE(home.settingsJson().dump(), std::string(R"({"idleDays":6})"));
        // The settings and the one copy, nothing else.
        QCOMPARE(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
    }

    // A copy kept earlier is never replaced: a second damaged file gets a name of its own.
    void keptCopiesNeverReplaced()
    {
        TestHome home;
        std::set<fs::path> copies;
        // Each pass writes new damaged content and opens a fresh store. The previous store is
        // destroyed at the end of the loop body, so the second open reads the file again.
        for (const char *content : {"first {", "second ["}) {
            home.writeSettings(content);
            const auto store = SettingsStore::open(home.settingsFile);
            store->set("idleDays", 5);
            QVERIFY(store->damagedCopy());
            QCOMPARE(readBytes(*store->damagedCopy()), std::string(content));
            copies.insert(*store->damagedCopy());
        }
        // Two distinct paths show that the second copy did not reuse the first one's name. The
        // expected concatenation relies on the set ordering the first copy's path before the
        // second's.
        QCOMPARE(copies.size(), 2u);
        QCOMPARE(readBytes(*copies.begin()) + readBytes(*copies.rbegin()),
                 std::string("first {second ["));
    }

    // A settings file that is a symbolic link, as dotfile managers make them, stays one: the write
    // replaces its target, atomically, in the target's folder.
    void linkedFileWrittenThroughTheLink_data()
    {
        // @ROOT@ in these columns is replaced with the test root by resolve.
        QTest::addColumn<QString>("link");    // what settings.json points to
        QTest::addColumn<QString>("chained"); // when not empty, that is a link to this
        QTest::addColumn<bool>("targetExists");
        const QString target = "@ROOT@/dotfiles/quillmore/settings.json";
        QTest::newRow("absolute link") << target << "" << true;
        // A relative link is resolved from the settings file's folder, which sits two levels below
        // the test root.
        QTest::newRow("relative link") << "../../dotfiles/quillmore/settings.json"
                                       << "" << true;
        QTest::newRow("link to a link") << "@ROOT@/dotfiles/current.json"
                                        << "quillmore/settings.json" << true;
        // The link points to a file that does not exist yet, and the write must create the target
        // rather than the link.
        QTest::newRow("link to a file not made yet") << target << "" << false;
        QTest::newRow("damaged target") << target << "" << true;
    }
    void linkedFileWrittenThroughTheLink()
    {
        QFETCH(QString, link);
        QFETCH(QString, chained);
        QFETCH(bool, targetExists);
        TestHome home;
        // text is taken by value, so replace changes only this copy and not the fetched data.
        const auto resolve = [&](QString text) {
            return fs::path(
                text.replace("@ROOT@", QString::fromStdString(home.root.native())).toStdString());
        };
        const fs::path target = home.root / "dotfiles/quillmore/settings.json";
        // The damaged case is chosen by its data tag rather than by a column, so renaming that row
        // changes what the test does.
        const bool damaged = QByteArray(QTest::currentDataTag()) == "damaged target";
        fs::create_directories(target.parent_path());
        if (targetExists)
            QVERIFY(writeBytes(target, damaged ? "{\"idle" : R"({"appearance":"dark"})"));
        fs::create_directories(home.settingsFile.parent_path());
        // settings.json is made a link to the resolved text. In the chained case, that path is
        // then made a link to chained; create_symlink does not need its target to exist, so this
        // order works.
        fs::create_symlink(resolve(link), home.settingsFile);
        if (!chained.isEmpty())
            fs::create_symlink(chained.toStdString(), resolve(link));

        {
            const auto store = SettingsStore::open(home.settingsFile);
            // The value is empty when the target is missing or damaged, because in either case
            // nothing was read.
            QCOMPARE(store->stringValue("appearance"),
                     targetExists && !damaged ? QStringLiteral("dark") : QString());
            store->set("idleDays", 5);
            QCOMPARE(store->lastWriteError(), 0);
            if (damaged)
                QCOMPARE(store->damagedCopy()->parent_path(), target.parent_path());
        }
        // The link itself survives the write. The link text is checked too, so a relative link
        // stays relative.
        QVERIFY(fs::is_symlink(home.settingsFile));
        QCOMPARE(fs::read_symlink(home.settingsFile), resolve(link));
        // The file is written with two-space indentation and a final newline. Existing keys come
        // first, and the new key is appended after them.
        QCOMPARE(readBytes(target),
                 std::string(targetExists && !damaged ? "{\n  \"appearance\": \"dark\",\n  "
                                                        "\"idleDays\": 5\n}\n"
                                                      : "{\n  \"idleDays\": 5\n}\n"));
        // No temporary file is left in either folder.
        QCOMPARE(std::distance(fs::directory_iterator(home.settingsFile.parent_path()),
                               fs::directory_iterator()),
                 1);
        // Only the damaged case leaves a second entry in the target folder, and that entry is the
        // kept copy.
        QCOMPARE(
            std::distance(fs::directory_iterator(target.parent_path()), fs::directory_iterator()),
            damaged ? 2 : 1);
    }

    // What a write killed between creating its temporary file and renaming it left behind goes at
    // the next write; a younger temporary file may be another process's write under way and
    // stays, as does anything that is not a temporary file of this file.
    void staleTemporaryFilesRemoved_data()
    {
        // A stray file is removed only when it matches this file's temporary name exactly and is
        // older than the threshold. 61 seconds passes that threshold and 0 does not. A different
        // base name, an uppercase suffix, or a name without the leading dot is always left alone.
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("removed");
        QTest::newRow("left by a killed write") << ".settings.json.tmp-k3x9q0ab" << 3600 << true;
        QTest::newRow("just past the age") << ".settings.json.tmp-aaaaaaaa" << 61 << true;
        QTest::newRow("a write under way") << ".settings.json.tmp-zz00zz00" << 0 << false;
        QTest::newRow("another file's") << ".appearance.json.tmp-k3x9q0ab" << 3600 << false;
        QTest::newRow("not our name") << ".settings.json.tmp-K3X9Q0AB" << 3600 << false;
        QTest::newRow("the user's backup") << "settings.json.tmp-k3x9q0ab" << 3600 << false;
    }
    void staleTemporaryFilesRemoved()
    {
        QFETCH(QString, name);
        QFETCH(int, ageSeconds);
        QFETCH(bool, removed);
        TestHome home;
        home.writeSettings(R"({"idleDays":3})");
        // The stray goes in the same folder as the settings, which is where the store looks for
        // leftovers.
        const fs::path stray = home.settingsFile.parent_path() / name.toStdString();
        QVERIFY(writeBytes(stray, "{\"half"));
        // Both the access time and the modification time are set back by ageSeconds.
        // AT_SYMLINK_NOFOLLOW applies the times to the path itself.
        const auto when = std::chrono::system_clock::now() - std::chrono::seconds(ageSeconds);
        struct timespec times[2];
        times[0].tv_sec = times[1].tv_sec = std::chrono::system_clock::to_time_t(when);
        times[0].tv_nsec = times[1].tv_nsec = 0;
        QCOMPARE(::utimensat(AT_FDCWD, stray.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);

        // One write triggers the cleanup. The temporary store is released when the statement ends.
        SettingsStore::open(home.settingsFile)->set("idleDays", 4);
        QCOMPARE(fs::exists(stray), !removed);
        // The write succeeds whether or not the stray was removed.
        QCOMPARE(home.settingsJson().dump(), std::string(R"({"idleDays":4})"));
    }

    void unknownKeysKeptInOrder()
    {
        TestHome home;
        home.writeSettings(R"({"zeta":1,"idleDays":3,"alpha":{"x":[1,2.5,null]}})");
        // Only idleDays changes. Unknown keys keep their place in file order, and nested values
        // such as 2.5 and null are written back unchanged.
        SettingsStore::open(home.settingsFile)->set("idleDays", 7);
        QCOMPARE(home.settingsJson().dump(),
                 std::string(R"({"zeta":1,"idleDays":7,"alpha":{"x":[1,2.5,null]}})"));
    }

    void failedWriteLeavesFileAndRetries()
    {
        TestHome home;
        home.writeSettings(R"({"idleDays":3})");
        FailingRenameFileSystem failing;
        {
            const auto store = SettingsStore::open(home.settingsFile, failing);
            // The rename fails, so the file is left unchanged. The new value stays readable in
            // memory, and the temporary file is removed.
            store->set("chatIdleDays", 9);
            QCOMPARE(store->lastWriteError(), ENOSPC);
            QCOMPARE(store->integer("chatIdleDays"), 9);
            QCOMPARE(home.settingsJson().dump(), std::string(R"({"idleDays":3})"));
            // No temporary file is left beside the settings.
            QCOMPARE(std::distance(fs::directory_iterator(home.settingsFile.parent_path()),
                                   fs::directory_iterator()),
                     1);
            // With the rename working again, setting an unchanged value still writes. That write
            // also carries the earlier unsaved chatIdleDays to disk.
            failing.failing = false;
            store->set("idleDays", 3);
            QCOMPARE(store->lastWriteError(), 0);
        }
        // New keys are appended after the existing ones, in the order they were first set.
        QCOMPARE(home.settingsJson().dump(), std::string(R"({"idleDays":3,"chatIdleDays":9})"));
    }

    // A write that fails is told once, in words, until a write succeeds again; the values stay in
    // the store meanwhile.
    void writeErrorTold()
    {
        TestHome home;
        FailingRenameFileSystem failing;
        const auto store = SettingsStore::open(home.settingsFile, failing);
        // The spy counts changes to the error text, not failed writes.
        QSignalSpy told(store.get(), &SettingsStore::writeErrorChanged);
        QVERIFY(store->writeErrorText().isEmpty());
        // Two failing writes in a row produce a single notification, because the error text stays
        // the same.
        store->set("hasCompletedOnboarding", true);
        store->set("idleDays", 9);
        QCOMPARE(told.count(), 1);
        // The message quotes the settings path in curly quotes and includes the system's text for
        // ENOSPC.
        QCOMPARE(store->writeErrorText(),
                 QStringLiteral("Settings couldn’t be saved to “") +
                     QString::fromStdString(home.settingsFile.native()) +
                     QStringLiteral("”: No space left on device. Your changes are kept until "
                                    "Quillmore quits."));
        // The same text is exposed as the writeErrorText property so QML bindings can read it.
        QCOMPARE(store->property("writeErrorText").toString(), store->writeErrorText());
        QVERIFY(store->boolean("hasCompletedOnboarding"));
        QCOMPARE(store->integer("idleDays"), 9);
        // Every rename failed, so the file was never created, yet both values are still readable
        // from the store.
        QVERIFY(!fs::exists(home.settingsFile));

        failing.failing = false;
        // The first successful write clears the text and notifies again, which brings the count to
        // two.
        store->set("idleDays", 10);
        QCOMPARE(told.count(), 2);
        QVERIFY(store->writeErrorText().isEmpty());
        QCOMPARE(home.settingsJson().dump(),
                 std::string(R"({"hasCompletedOnboarding":true,"idleDays":10})"));
    }

    void missingFolderIsCreated()
    {
        TestHome home;
        // This removes the folder above the settings folder as well, so the write has to create
        // two levels of folders.
        fs::remove_all(home.settingsFile.parent_path().parent_path());
        SettingsStore::open(home.settingsFile)->set("appearance", "dark");
        QCOMPARE(home.settingsJson().dump(), std::string(R"({"appearance":"dark"})"));
    }

    // Two users of one file in one process share the store, see each other's values and hear of
    // changes; once both are gone, a new store reads the file again.
    void oneStorePerFile()
    {
        TestHome home;
        home.writeSettings(R"({"appearance":"light"})");
        auto first = SettingsStore::open(home.settingsFile);
        // A path with a . component names the same file, and open returns the same object for it.
        auto second = SettingsStore::open(home.settingsFile.parent_path() / "." / "settings.json");
        QCOMPARE(first.get(), second.get());

        // The spy watches first while writes go through second, which shows both handles share a
        // single object.
        QSignalSpy changed(first.get(), &SettingsStore::changed);
        second->set("appearance", "dark");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("appearance"));
        QCOMPARE(first->stringValue("appearance"), QStringLiteral("dark"));
        // Setting the same value and removing an absent key both leave the count at one: changed
        // fires only when a value actually differs.
        second->set("appearance", "dark");
        QCOMPARE(changed.count(), 1); // the same value: written, not a change
        second->remove("absent");
        QCOMPARE(changed.count(), 1);

        // Once both handles are released, the next open reads the file again and sees the
        // rewritten content.
        first.reset();
        second.reset();
        home.writeSettings(R"({"appearance":"system"})");
        QCOMPARE(SettingsStore::open(home.settingsFile)->stringValue("appearance"),
                 QStringLiteral("system"));
    }

    // What the shell and QML hand over arrives in the file with its JSON type.
    void qmlValues_data()
    {
        // A whole double such as 3.0 is stored as the integer 3, and 2.5 stays a fraction. A
        // QDateTime becomes the tagged $date object. An invalid QVariant or a nullptr removes the
        // key.
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("stored"); // empty: the key is removed
        QTest::newRow("string") << QVariant(QStringLiteral("dark")) << QByteArray("\"dark\"");
        QTest::newRow("whole double") << QVariant(3.0) << QByteArray("3");
        QTest::newRow("fraction") << QVariant(2.5) << QByteArray("2.5");
        QTest::newRow("Boolean") << QVariant(true) << QByteArray("true");
        QTest::newRow("list") << QVariant(QVariantList{1, QStringLiteral("a")})
                              << QByteArray("[1,\"a\"]");
        QTest::newRow("map") << QVariant(QVariantMap{{QStringLiteral("u"), QStringLiteral("D")}})
                             << QByteArray("{\"u\":\"D\"}");
        // A UTC QDateTime built from milliseconds is stored with six fraction digits, the
        // milliseconds padded with three zeros.
        QTest::newRow("date") << QVariant(QDateTime::fromMSecsSinceEpoch(1735787045120, Qt::UTC))
                              << QByteArray(R"({"$date":"2025-01-02T03:04:05.120000Z"})");
        QTest::newRow("undefined removes") << QVariant() << QByteArray();
        QTest::newRow("null removes") << QVariant::fromValue(nullptr) << QByteArray();
    }
    void qmlValues()
    {
        QFETCH(QVariant, value);
        QFETCH(QByteArray, stored);
        TestHome home;
        // The key starts out holding a value, so the removal rows show it really disappears.
        home.writeSettings(R"({"k":"before"})");
        const auto store = SettingsStore::open(home.settingsFile);
        store->setValue(QStringLiteral("k"), value);
        const auto json = home.settingsJson();
        if (stored.isEmpty()) {
            QVERIFY(!json.contains("k"));
            QVERIFY(!store->get(QStringLiteral("k")).isValid());
        } else {
            // Both sides are dumped from parsed JSON, so formatting differences do not matter;
            // only the JSON values must agree.
            QCOMPARE(json.at("k").dump(),
                     nlohmann::ordered_json::parse(stored.toStdString()).dump());
            // And it reads back as it was given.
            QCOMPARE(store->get(QStringLiteral("k")), value);
        }
    }
};

// Runs the slots under a QCoreApplication with no GUI; QSignalSpy needs only that.
QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
