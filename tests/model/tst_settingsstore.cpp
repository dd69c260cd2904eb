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
    int renameAt(int oldDirFd, const char *oldPath, int newDirFd, const char *newPath,
                 unsigned flags) override
    {
        if (failing) {
            errno = ENOSPC;
            return -1;
        }
        return FileSystem::renameAt(oldDirFd, oldPath, newDirFd, newPath, flags);
    }
    bool failing = true;
};

QString render(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString render(const std::optional<bool> &value)
{
    return value ? render(*value) : QStringLiteral("none");
}

// What a typed reader gives for the key "k", as text.
QString readAs(const SettingsStore &store, const QString &reader)
{
    if (reader == "integer")
        return QString::number(store.integer("k"));
    if (reader == "boolean")
        return render(store.boolean("k"));
    if (reader == "convertibleBoolean")
        return render(store.convertibleBoolean("k"));
    if (reader == "stringArray") {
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
        return value ? QString::fromStdString(formatIsoDate(*value)) : QStringLiteral("none");
    }
    return QStringLiteral("unknown reader");
}

} // namespace

class TestSettingsStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void typedReads_data()
    {
        QTest::addColumn<QByteArray>("stored"); // the JSON value under "k"; empty: no key
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("expected");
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
        QTest::newRow("integer: float truncates") << QByteArray("12.9") << "integer"
                                                  << "12";
        QTest::newRow("integer: negative float") << QByteArray("-3.9") << "integer"
                                                 << "-3";
        QTest::newRow("integer: huge float") << QByteArray("1e30") << "integer" << max;
        QTest::newRow("integer: huge negative") << QByteArray("-1e30") << "integer" << min;
        QTest::newRow("integer: unsigned above range")
            << QByteArray("18446744073709551615") << "integer" << max;
        QTest::newRow("integer: numeric string") << QByteArray("\"45\"") << "integer"
                                                 << "45";
        QTest::newRow("integer: leading digits") << QByteArray("\" -7days\"") << "integer"
                                                 << "-7";
        QTest::newRow("integer: decimal string") << QByteArray("\"3.7\"") << "integer"
                                                 << "3";
        QTest::newRow("integer: word") << QByteArray("\"abc\"") << "integer"
                                       << "0";
        QTest::newRow("integer: long digit string")
            << QByteArray("\"99999999999999999999\"") << "integer" << max;
        QTest::newRow("integer: array") << QByteArray("[1]") << "integer"
                                        << "0";
        QTest::newRow("integer: null") << QByteArray("null") << "integer"
                                       << "0";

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
        QTest::newRow("boolean: object") << QByteArray("{}") << "boolean"
                                         << "false";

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

        QTest::newRow("strings: strings") << QByteArray("[\"a\",\"b\"]") << "stringArray"
                                          << "[a,b]";
        QTest::newRow("strings: empty") << QByteArray("[]") << "stringArray"
                                        << "[]";
        QTest::newRow("strings: one number") << QByteArray("[\"a\",1]") << "stringArray"
                                             << "none";
        QTest::newRow("strings: a string") << QByteArray("\"a\"") << "stringArray"
                                           << "none";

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
        QTest::newRow("counts: empty") << QByteArray("{}") << "integerMap"
                                       << "{}";
        QTest::newRow("counts: array") << QByteArray("[1]") << "integerMap"
                                       << "none";

        QTest::newRow("names: strings") << QByteArray("{\"u\":\"Disk\"}") << "stringMap"
                                        << "{u:Disk}";
        QTest::newRow("names: one number") << QByteArray("{\"u\":\"Disk\",\"v\":1}") << "stringMap"
                                           << "none";

        QTest::newRow("date: tagged")
            << QByteArray(R"({"$date":"2025-01-02T03:04:05.123456Z"})") << "date"
            << "2025-01-02T03:04:05.123456Z";
        QTest::newRow("date: tagged with offset")
            << QByteArray(R"({"$date":"2025-01-02T05:04:05+02:00"})") << "date"
            << "2025-01-02T03:04:05.000000Z";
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
        home.writeSettings(stored.isEmpty() ? std::string("{}")
                                            : "{\"k\":" + stored.toStdString() + "}");
        const auto store = SettingsStore::open(home.settingsFile);
        QCOMPARE(readAs(*store, reader), expected);
    }

    void defaultFile_data()
    {
        QTest::addColumn<QByteArray>("configHome"); // empty: unset
        QTest::addColumn<QString>("expected");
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
        const bool wasSet = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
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
        QCOMPARE(QString::fromStdString(SettingsStore::defaultFile("/home/alice").native()),
                 expected);
    }

    void isoDates_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: rejected
        QTest::newRow("whole seconds") << "2025-01-02T03:04:05Z"
                                       << "2025-01-02T03:04:05.000000Z";
        QTest::newRow("milliseconds") << "2025-01-02T03:04:05.120Z"
                                      << "2025-01-02T03:04:05.120000Z";
        QTest::newRow("nanoseconds dropped") << "2025-01-02T03:04:05.123456789Z"
                                             << "2025-01-02T03:04:05.123456Z";
        QTest::newRow("negative offset crosses a day") << "2024-12-31T23:30:00-01:00"
                                                       << "2025-01-01T00:30:00.000000Z";
        QTest::newRow("leap day") << "2024-02-29T00:00:00Z"
                                  << "2024-02-29T00:00:00.000000Z";
        QTest::newRow("earliest date") << "0001-01-01T00:00:00Z"
                                       << "0001-01-01T00:00:00.000000Z";
        QTest::newRow("no leap day") << "2023-02-29T00:00:00Z"
                                     << "";
        QTest::newRow("month 13") << "2025-13-01T00:00:00Z"
                                  << "";
        QTest::newRow("no zone") << "2025-01-02T03:04:05"
                                 << "";
        QTest::newRow("year zero") << "0000-01-01T00:00:00Z"
                                   << "";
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
        QCOMPARE(date.has_value(), !expected.isEmpty());
        if (date) {
            QCOMPARE(QString::fromStdString(formatIsoDate(*date)), expected);
            QCOMPARE(parseIsoDate(formatIsoDate(*date)), date);
        }
    }

    void distantPastRoundTrips()
    {
        QCOMPARE(parseIsoDate(formatIsoDate(kDistantPast)), std::optional<Date>(kDistantPast));
    }

    // A file the store cannot use reads as empty and stays byte for byte as it was until the
    // first write replaces it.
    void unusableFileUntouchedUntilWrite_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not JSON") << QByteArray("idleDays = 5\n");
        QTest::newRow("truncated") << QByteArray("{\"idleDays\": ");
        QTest::newRow("array") << QByteArray("[1, 2]");
        QTest::newRow("empty") << QByteArray("");
        QTest::newRow("NUL byte") << QByteArray("{\"a\":1}\0garbage", 16);
        QTest::newRow("invalid UTF-8") << QByteArray("{\"a\":\"\xff\"}");
    }
    void unusableFileUntouchedUntilWrite()
    {
        QFETCH(QByteArray, content);
        TestHome home;
        home.writeSettings(content.toStdString());
        {
            const auto store = SettingsStore::open(home.settingsFile);
            QVERIFY(!store->contains("a"));
            QCOMPARE(store->integer("idleDays"), 0);
            QCOMPARE(readBytes(home.settingsFile), content.toStdString());
            store->set("idleDays", 5);
            QCOMPARE(store->lastWriteError(), 0);
        }
        QCOMPARE(home.settingsJson().dump(), std::string(R"({"idleDays":5})"));
    }

    void unknownKeysKeptInOrder()
    {
        TestHome home;
        home.writeSettings(R"({"zeta":1,"idleDays":3,"alpha":{"x":[1,2.5,null]}})");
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
            store->set("chatIdleDays", 9);
            QCOMPARE(store->lastWriteError(), ENOSPC);
            QCOMPARE(store->integer("chatIdleDays"), 9);
            QCOMPARE(home.settingsJson().dump(), std::string(R"({"idleDays":3})"));
            // No temporary file is left beside the settings.
            QCOMPARE(std::distance(fs::directory_iterator(home.settingsFile.parent_path()),
                                   fs::directory_iterator()),
                     1);
            failing.failing = false;
            store->set("idleDays", 3);
            QCOMPARE(store->lastWriteError(), 0);
        }
        QCOMPARE(home.settingsJson().dump(), std::string(R"({"idleDays":3,"chatIdleDays":9})"));
    }

    void missingFolderIsCreated()
    {
        TestHome home;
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
        auto second = SettingsStore::open(home.settingsFile.parent_path() / "." / "settings.json");
        QCOMPARE(first.get(), second.get());

        QSignalSpy changed(first.get(), &SettingsStore::changed);
        second->set("appearance", "dark");
        QCOMPARE(changed.count(), 1);
        QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("appearance"));
        QCOMPARE(first->stringValue("appearance"), QStringLiteral("dark"));
        second->set("appearance", "dark");
        QCOMPARE(changed.count(), 1); // the same value: written, not a change
        second->remove("absent");
        QCOMPARE(changed.count(), 1);

        first.reset();
        second.reset();
        home.writeSettings(R"({"appearance":"system"})");
        QCOMPARE(SettingsStore::open(home.settingsFile)->stringValue("appearance"),
                 QStringLiteral("system"));
    }

    // What the shell and QML hand over arrives in the file with its JSON type.
    void qmlValues_data()
    {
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
        home.writeSettings(R"({"k":"before"})");
        const auto store = SettingsStore::open(home.settingsFile);
        store->setValue(QStringLiteral("k"), value);
        const auto json = home.settingsJson();
        if (stored.isEmpty()) {
            QVERIFY(!json.contains("k"));
            QVERIFY(!store->get(QStringLiteral("k")).isValid());
        } else {
            QCOMPARE(json.at("k").dump(),
                     nlohmann::ordered_json::parse(stored.toStdString()).dump());
            // And it reads back as it was given.
            QCOMPARE(store->get(QStringLiteral("k")), value);
        }
    }
};

QTEST_GUILESS_MAIN(TestSettingsStore)
#include "tst_settingsstore.moc"
