// The view model's stored state: what it reads from the settings file, how assignments notify
// and write, and SidebarItem.
#include "modeltestsupport.h"
#include "scanviewmodel.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <functional>

using namespace quill;
using namespace quill::test;

namespace {

// Renders a list as bracketed, comma-joined text with no quoting, so readProperty's result
// compares directly with the expected column; for example {"/b","/a/"} becomes "[/b,/a/]".
QString joined(const QStringList &list)
{
    return "[" + list.join(',') + "]";
}

// QVariantMap is a QMap, so iteration and output follow sorted key order regardless of the order
// in the settings file; for example {"b":1,"a":3} becomes "{a:3,b:1}". Values go through
// QVariant::toString, so 3 becomes "3".
QString joined(const QVariantMap &map)
{
    QStringList items;
    for (auto it = map.begin(); it != map.end(); ++it)
        items << it.key() + ":" + it.value().toString();
    return "{" + items.join(',') + "}";
}

// A property of the model as text, through its QML form.
QString readProperty(const ScanViewModel &model, const QString &name)
{
    // Reads through the meta-object property system, the same route QML takes, so the test sees
    // the property's QML form and not only the C++ accessor.
    const QVariant value = model.property(name.toUtf8().constData());
    // lastScanDate is formatted through the C++ accessor and formatIsoDate instead, so a fraction
    // of .5 shows with six digits; an empty optional reads as "absent".
    if (name == "lastScanDate") {
        return model.lastScanDate() ? QString::fromStdString(formatIsoDate(*model.lastScanDate()))
                                    : QStringLiteral("absent");
    }
    // String lists and maps have no useful toString form, so they go through the joined overloads
    // above.
    if (value.metaType().id() == QMetaType::QStringList)
        return joined(value.toStringList());
    if (value.metaType().id() == QMetaType::QVariantMap)
        return joined(value.toMap());
    // Every other property falls back to QVariant::toString: ints print as digits and bools as
    // "true" or "false".
    return value.toString();
}

using Assignment = std::function<void(ScanViewModel &)>;

// Only the url and rule id are filled in, which is all findingsAlwaysNotify needs to give two
// findings different paths.
Finding finding(const std::string &path)
{
    Finding f;
    f.url = path;
    f.rule.id = "test.rule";
    return f;
}

} // namespace

// Lets QTest::addColumn and QFETCH carry the std::function assignments in assignmentRule's data
// rows.
Q_DECLARE_METATYPE(Assignment)

class TestModelState : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A TestHome with no settings file, so every value below is the model's built-in default.
    void defaultsWithoutSettings()
    {
        TestHome home;
        ScanViewModel model(home.environment());
        QCOMPARE(model.idleDays(), 30);
        QCOMPARE(model.chatIdleDays(), 90);
        QVERIFY(model.extraRoots().empty());
        QVERIFY(model.disabledRoots().empty());
        QVERIFY(model.homeEnabled());
        QVERIFY(!model.hasCompletedOnboarding());
        QVERIFY(model.lastScanCounts().empty());
        QVERIFY(!model.lastScanDate());
        QVERIFY(model.selectedVolumes().empty());
        QCOMPARE(model.sidebarSelection(), std::optional<SidebarItem>(SidebarItem::scan));
        QVERIFY(model.findings().empty());
        QVERIFY(!model.isScanning() && !model.hasScanned() && !model.isRemoving());
        QVERIFY(!model.lastError() && !model.currentPath());
        QCOMPARE(model.scanGeneration(), 0);
        QCOMPARE(model.homeURL(), home.home);
        // The file check runs only after the volume listing is in, so it covers all of startup and
        // not just the constructor.
        QVERIFY(waitForVolumes(model));
        // Construction reads and never writes.
        QVERIFY(!fs::exists(home.settingsFile));
    }

    // Each row writes a raw settings document, builds a model on it and reads one property as
    // text. idleDays must come out positive: 0 and -5 fall back to 30, 14.9 truncates to 14, true
    // reads as 1, "12" parses as 12, and a word falls back to 30. chatIdleDays follows the same
    // rule with 90 as its fallback.
    void readRules_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("expected");

        QTest::newRow("idle days 0") << QByteArray(R"({"idleDays":0})") << "idleDays"
                                     << "30";
        QTest::newRow("idle days -5") << QByteArray(R"({"idleDays":-5})") << "idleDays"
                                      << "30";
        QTest::newRow("idle days 45") << QByteArray(R"({"idleDays":45})") << "idleDays"
                                      << "45";
        QTest::newRow("idle days numeric string")
            << QByteArray(R"({"idleDays":"12"})") << "idleDays"
            << "12";
        QTest::newRow("idle days float") << QByteArray(R"({"idleDays":14.9})") << "idleDays"
                                         << "14";
        QTest::newRow("idle days true") << QByteArray(R"({"idleDays":true})") << "idleDays"
                                        << "1";
        QTest::newRow("idle days word") << QByteArray(R"({"idleDays":"soon"})") << "idleDays"
                                        << "30";
        QTest::newRow("chat days 0") << QByteArray(R"({"chatIdleDays":0})") << "chatIdleDays"
                                     << "90";
        QTest::newRow("chat days 7") << QByteArray(R"({"chatIdleDays":7})") << "chatIdleDays"
                                     << "7";

        // homeEnabled takes a bool or a number (0 is false, 2 is true). The string "false" and
        // null both leave the default, true.
        QTest::newRow("home string") << QByteArray(R"({"homeEnabled":"false"})") << "homeEnabled"
                                     << "true";
        QTest::newRow("home false") << QByteArray(R"({"homeEnabled":false})") << "homeEnabled"
                                    << "false";
        QTest::newRow("home 0") << QByteArray(R"({"homeEnabled":0})") << "homeEnabled"
                                << "false";
        QTest::newRow("home 2") << QByteArray(R"({"homeEnabled":2})") << "homeEnabled"
                                << "true";
        QTest::newRow("home null") << QByteArray(R"({"homeEnabled":null})") << "homeEnabled"
                                   << "true";

        // The string "YES" counts as true for onboarding, but a list holding true does not.
        QTest::newRow("onboarding true")
            << QByteArray(R"({"hasCompletedOnboarding":true})") << "hasCompletedOnboarding"
            << "true";
        QTest::newRow("onboarding YES")
            << QByteArray(R"({"hasCompletedOnboarding":"YES"})") << "hasCompletedOnboarding"
            << "true";
        QTest::newRow("onboarding list")
            << QByteArray(R"({"hasCompletedOnboarding":[true]})") << "hasCompletedOnboarding"
            << "false";

        // A map with even one value of the wrong type is dropped whole and reads as empty, not
        // filtered.
        QTest::newRow("counts") << QByteArray(R"({"lastScanCounts":{"a":3,"b":1}})")
                                << "lastScanCounts"
                                << "{a:3,b:1}";
        QTest::newRow("counts with a string")
            << QByteArray(R"({"lastScanCounts":{"a":3,"b":"x"}})") << "lastScanCounts"
            << "{}";
        QTest::newRow("volumes") << QByteArray(R"({"selectedVolumes":{"U1":"Disk"}})")
                                 << "selectedVolumes"
                                 << "{U1:Disk}";
        QTest::newRow("volumes with a number")
            << QByteArray(R"({"selectedVolumes":{"U1":"Disk","U2":5}})") << "selectedVolumes"
            << "{}";

        // Only the tagged {"$date": ...} object is read as a date. A bare ISO string leaves the
        // date absent.
        QTest::newRow("date tagged")
            << QByteArray(R"({"lastScanDate":{"$date":"2025-01-02T03:04:05.5Z"}})")
            << "lastScanDate"
            << "2025-01-02T03:04:05.500000Z";
        QTest::newRow("date as string")
            << QByteArray(R"({"lastScanDate":"2025-01-02T03:04:05Z"})") << "lastScanDate"
            << "absent";

        // Extra roots keep their file order and spelling, including trailing slashes and "..". One
        // non-string element drops the whole list. Empty, relative or malformed file-URL entries
        // are dropped one at a time. Disabled roots form a set, so duplicates collapse and the
        // order becomes sorted.
        QTest::newRow("extra folders in order, not standardised")
            << QByteArray(R"({"extraRoots":["/b","/a/","/c/../d"]})") << "extraRoots"
            << "[/b,/a/,/c/../d]";
        QTest::newRow("extra folders not all strings")
            << QByteArray(R"({"extraRoots":["/b",1]})") << "extraRoots"
            << "[]";
        QTest::newRow("extra folders that name no folder")
            << QByteArray("{\"extraRoots\":[\"\",\"relative\",\"/ok\",\"file:///bad%G0\"]}")
            << "extraRoots"
            << "[/ok]";
        QTest::newRow("disabled duplicates collapse")
            << QByteArray(R"({"disabledRoots":["/b","/a","/b"]})") << "disabledRoots"
            << "[/a,/b]";
    }
    void readRules()
    {
        QFETCH(QByteArray, settings);
        QFETCH(QString, property);
        QFETCH(QString, expected);
        TestHome home;
        // The file must exist before the model is constructed, because reading happens in the
        // constructor.
        home.writeSettings(settings.toStdString());
        ScanViewModel model(home.environment());
        QCOMPARE(readProperty(model, property), expected);
        // Startup is allowed to finish before the byte comparison below, so any late write would
        // show there.
        QVERIFY(waitForVolumes(model));
        // Whatever the read rules corrected, the file is as it was.
        QCOMPARE(readBytes(home.settingsFile), settings.toStdString());
    }

    // A corrected value stays in the file while other settings are written, and is replaced only
    // when its own property is assigned, even with the value it already reads as.
    void correctedValueNotWrittenBack()
    {
        TestHome home;
        // Both values are out of range, so the model reads them as 30 and 90.
        home.writeSettings(R"({"idleDays":0,"chatIdleDays":-1})");
        ScanViewModel model(home.environment());
        QVERIFY(waitForVolumes(model));
        QCOMPARE(model.idleDays(), 30);
        // Writing an unrelated key rewrites the document but keeps the stored 0 and -1, and
        // appends the new key last.
        model.settingsBinding().setHomeEnabled(false);
        QCOMPARE(home.settingsJson().dump(),
                 std::string(R"({"idleDays":0,"chatIdleDays":-1,"homeEnabled":false})"));

        // 30 equals what idleDays already reads as, so no signal is expected, yet the key is still
        // written with 30, replacing the stored 0.
        QSignalSpy changed(&model, &ScanViewModel::idleDaysChanged);
        model.settingsBinding().setIdleDays(30);
        QCOMPARE(changed.count(), 0);
        QCOMPARE(home.settingsJson().at("idleDays").dump(), std::string("30"));
        QCOMPARE(home.settingsJson().at("chatIdleDays").dump(), std::string("-1"));
    }

    // Every observed property: an equal value stores without a signal (and still writes a
    // persisted key); another value signals once and writes it.
    void assignmentRule_data()
    {
        // Each row names the change signal, one assignment of the value the model already holds,
        // one assignment of a different value, and the settings key with its expected JSON.
        QTest::addColumn<QByteArray>("signal");
        QTest::addColumn<Assignment>("assignSame");
        QTest::addColumn<Assignment>("assignOther");
        QTest::addColumn<QString>("key"); // empty: not persisted
        QTest::addColumn<QByteArray>("written");

        // Wraps QTest::newRow so each row fits in one call; signal names come from the SIGNAL
        // macro, which gives the string form that QSignalSpy accepts.
        const auto row = [](const char *name, const char *signal, Assignment same, Assignment other,
                            const char *key, const char *written) {
            QTest::newRow(name) << QByteArray(signal) << same << other << QString(key)
                                << QByteArray(written);
        };
        // The different value goes in as the double 45.7 through the QML property and is stored
        // truncated to 45.
        row(
            "idleDays", SIGNAL(idleDaysChanged()), [](auto &m) { m.setProperty("idleDays", 30); },
            [](auto &m) { m.setProperty("idleDays", 45.7); }, "idleDays", "45");
        row(
            "chatIdleDays", SIGNAL(chatIdleDaysChanged()),
            [](auto &m) { m.settingsBinding().setChatIdleDays(90); },
            [](auto &m) { m.settingsBinding().setChatIdleDays(7); }, "chatIdleDays", "7");
        row(
            "homeEnabled", SIGNAL(homeEnabledChanged()),
            [](auto &m) { m.setProperty("homeEnabled", true); },
            [](auto &m) { m.setProperty("homeEnabled", false); }, "homeEnabled", "false");
        row(
            "hasCompletedOnboarding", SIGNAL(hasCompletedOnboardingChanged()),
            [](auto &m) { m.setProperty("hasCompletedOnboarding", false); },
            [](auto &m) { m.setProperty("hasCompletedOnboarding", true); },
            "hasCompletedOnboarding", "true");
        // Unlike reading, assignment normalises paths: "/data/" is written as "/data". The two
        // entries are not merged, so the JSON holds "/data" twice.
        row(
            "extraRoots", SIGNAL(extraRootsChanged()),
            [](auto &m) { m.settingsBinding().setExtraRoots({}); },
            [](auto &m) {
                m.settingsBinding().setExtraRoots({"/data", "/data/"});
            },
            "extraRoots", R"(["/data","/data"])");
        row(
            "disabledRoots", SIGNAL(disabledRootsChanged()),
            [](auto &m) { m.settingsBinding().setDisabledRoots({}); },
            [](auto &m) { m.settingsBinding().setDisabledRoots({"/x"}); }, "disabledRoots",
            R"(["/x"])");
        row(
            "selectedVolumes", SIGNAL(selectedVolumesChanged()),
            [](auto &m) { m.settingsBinding().setSelectedVolumes({}); },
            [](auto &m) {
                m.settingsBinding().setSelectedVolumes({{"U", "Disk"}});
            },
            "selectedVolumes", R"({"U":"Disk"})");
        row(
            "lastScanCounts", SIGNAL(lastScanCountsChanged()),
            [](auto &m) { m.settingsBinding().setLastScanCounts({}); },
            [](auto &m) {
                m.settingsBinding().setLastScanCounts({{"r", 3}});
            },
            "lastScanCounts", R"({"r":3})");
        // Clearing the date removes the key. The distant past is written in the tagged form with
        // six fraction digits.
        row(
            "lastScanDate", SIGNAL(lastScanDateChanged()),
            [](auto &m) { m.settingsBinding().setLastScanDate(std::nullopt); },
            [](auto &m) { m.settingsBinding().setLastScanDate(kDistantPast); }, "lastScanDate",
            R"({"$date":"0001-01-01T00:00:00.000000Z"})");
        // Rows from here on have an empty key. They are not persisted, so assignmentRule checks
        // that no settings file appears. A sidebarSelection of -1 means no selection.
        row(
            "sidebarSelection", SIGNAL(sidebarSelectionChanged()),
            [](auto &m) { m.setProperty("sidebarSelection", int(sidebar::Scan)); },
            [](auto &m) { m.setProperty("sidebarSelection", -1); }, "", "");
        row(
            "isScanning", SIGNAL(isScanningChanged()),
            [](auto &m) { m.scanRun().setIsScanning(false); },
            [](auto &m) { m.scanRun().setIsScanning(true); }, "", "");
        // An empty error string differs from no error, so it signals.
        row(
            "lastError", SIGNAL(lastErrorChanged()), [](auto &m) { m.setLastError(std::nullopt); },
            [](auto &m) { m.setLastError(QStringLiteral("")); }, "", "");
        row(
            "selectedIDs", SIGNAL(selectedIDsChanged()),
            [](auto &m) { m.findingsSelection().setSelectedIDs({}); },
            [](auto &m) { m.findingsSelection().setSelectedIDs({"/a"}); }, "", "");
        row(
            "currentPath", SIGNAL(currentPathChanged()),
            [](auto &m) { m.scanRun().setCurrentPath(std::nullopt); },
            [](auto &m) { m.scanRun().setCurrentPath(fs::path("/a")); }, "", "");
        row(
            "hasScanned", SIGNAL(hasScannedChanged()),
            [](auto &m) { m.scanRun().setHasScanned(false); },
            [](auto &m) { m.scanRun().setHasScanned(true); }, "", "");
        row(
            "runningBundleIDs", SIGNAL(runningBundleIDsChanged()),
            [](auto &m) { m.findingsSelection().setRunningBundleIDs({}); },
            [](auto &m) { m.findingsSelection().setRunningBundleIDs({"org.example"}); }, "", "");
        row(
            "isRemoving", SIGNAL(isRemovingChanged()),
            [](auto &m) { m.removals().setIsRemoving(false); },
            [](auto &m) { m.removals().setIsRemoving(true); }, "", "");
        row(
            "volumes", SIGNAL(volumesChanged()), [](auto &m) { m.scanLocations().setVolumes({}); },
            [](auto &m) { m.scanLocations().setVolumes({volume("U", "/media/u", "U")}); }, "", "");
        row(
            "startupDisk", SIGNAL(startupDiskChanged()),
            [](auto &m) { m.scanLocations().setStartupDisk(std::nullopt); },
            [](auto &m) { m.scanLocations().setStartupDisk(volume("R", "/", "/")); }, "", "");
    }
    // The model starts on an empty home with no settings file. For each row it checks three steps:
    // an equal assignment gives no signal, a different assignment gives one, and repeating that
    // different assignment gives none.
    void assignmentRule()
    {
        QFETCH(QByteArray, signal);
        QFETCH(Assignment, assignSame);
        QFETCH(Assignment, assignOther);
        QFETCH(QString, key);
        QFETCH(QByteArray, written);

        TestHome home;
        ScanViewModel model(home.environment());
        QVERIFY(waitForVolumes(model));
        // The spy is built from the signal's string form. isValid catches a signal name that
        // matches no signal of the model.
        QSignalSpy spy(&model, signal.constData());
        QVERIFY(spy.isValid());

        assignSame(model);
        QCOMPARE(spy.count(), 0);
        // lastScanDate is exempt because its current value is absent, and absent is stored by
        // removing the key.
        if (!key.isEmpty())
            QVERIFY2(home.settingsJson().contains(key.toStdString()) ||
                         key == "lastScanDate", // absent is written by removing the key
                     "an equal value still writes its key");
        else
            QVERIFY(!fs::exists(home.settingsFile));

        assignOther(model);
        QCOMPARE(spy.count(), 1);
        // Both sides are parsed and dumped again, so spacing in the expected text does not matter.
        if (!key.isEmpty())
            QCOMPARE(home.settingsJson().at(key.toStdString()).dump(),
                     nlohmann::ordered_json::parse(written.toStdString()).dump());
        // The different value is now the current one, so repeating the assignment must not signal
        // again.
        assignOther(model);
        QCOMPARE(spy.count(), 1);
    }

    // The findings setter signals on every call, including an empty or unchanged list and a no-op
    // edit. The spy counts 1, 3 and then 4 at the checks below.
    void findingsAlwaysNotify()
    {
        TestHome home;
        ScanViewModel model(home.environment());
        QSignalSpy spy(&model, &ScanViewModel::findingsChanged);
        model.findingsSelection().setFindings({});
        QCOMPARE(spy.count(), 1);
        model.findingsSelection().setFindings({finding("/a"), finding("/b")});
        // Assigning back the model's own list still signals.
        model.findingsSelection().setFindings(model.findings());
        QCOMPARE(spy.count(), 3);
        model.findingsSelection().editFindings([](auto &) {});
        QCOMPARE(spy.count(), 4);
        // findingCount reads the two findings kept from the second assignment.
        QCOMPARE(model.property("findingCount").toInt(), 2);
    }

    // In-place changes notify even when nothing changes, and persisted ones write.
    void inPlaceChangesAlwaysNotify()
    {
        TestHome home;
        ScanViewModel model(home.environment());
        QVERIFY(waitForVolumes(model));
        QSignalSpy ids(&model, &ScanViewModel::selectedIDsChanged);
        // Erasing an identifier that was never selected changes nothing, yet still signals once.
        model.findingsSelection().editSelectedIDs([](auto &set) { set.erase("/not/there"); });
        QCOMPARE(ids.count(), 1);

        QSignalSpy counts(&model, &ScanViewModel::lastScanCountsChanged);
        // A no-op edit still signals, and it writes the key as an empty object even though nothing
        // was set before.
        model.settingsBinding().editLastScanCounts([](auto &) {});
        QCOMPARE(counts.count(), 1);
        QCOMPARE(home.settingsJson().at("lastScanCounts").dump(), std::string("{}"));

        QSignalSpy homeSpy(&model, &ScanViewModel::homeEnabledChanged);
        // homeEnabled defaults to true, so the toggle writes false.
        model.settingsBinding().toggleHomeEnabled();
        QCOMPARE(homeSpy.count(), 1);
        QCOMPARE(home.settingsJson().at("homeEnabled").dump(), std::string("false"));
    }

    void lastScanDateAbsentRemovesKey()
    {
        TestHome home;
        // The date is present in the file, and idleDays shows which keys survive the removal.
        home.writeSettings(R"({"lastScanDate":{"$date":"2025-01-02T03:04:05Z"},"idleDays":5})");
        ScanViewModel model(home.environment());
        QVERIFY(model.lastScanDate());
        QSignalSpy spy(&model, &ScanViewModel::lastScanDateChanged);
        // An absent date deletes the key instead of writing null, leaving the other keys as they
        // were.
        model.settingsBinding().setLastScanDate(std::nullopt);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(home.settingsJson().dump(), std::string(R"({"idleDays":5})"));
    }

    // Folders whose names are not UTF-8 survive a round trip through the file, and the file
    // stays valid JSON.
    void foldersThatAreNotUtf8RoundTrip()
    {
        TestHome home;
        // Both path components contain bytes that are not valid UTF-8.
        const fs::path odd = home.root / "data\xff\xfe" / "caf\xe9";
        std::error_code ignored;
        fs::create_directories(odd, ignored);
        // QTemporaryDir cannot remove names that are not UTF-8.
        const auto cleanup = qScopeGuard([&] { fs::remove_all(odd.parent_path(), ignored); });
        {
            // The first model lives only in this scope, so it has written and been destroyed
            // before a second model reads the file.
            ScanViewModel model(home.environment());
            QVERIFY(waitForVolumes(model));
            // The add is expected to return false here.
            QVERIFY(!model.scanLocations().addExtraRoot(odd));
            model.scanLocations().setRootEnabled(odd, false);
        }
        // The file must still parse as JSON after holding those bytes.
        QVERIFY(!home.settingsJson().is_null());
        ScanViewModel model(home.environment());
        QCOMPARE(model.extraRoots().size(), std::size_t(1));
        QCOMPARE(model.extraRoots().front().native(), odd.native());
        QCOMPARE(model.disabledRoots(), std::set<std::string>{odd.native()});
        // Home is enabled by default, and the added folder was disabled, so home is the only scan
        // root.
        QVERIFY(model.scanRoots().size() == 1 && model.scanRoots().front() == home.home);
    }

    // The model and the shell's appearance picker write one document.
    void settingsStoreIsShared()
    {
        TestHome home;
        ScanViewModel model(home.environment());
        QVERIFY(waitForVolumes(model));
        // Opening the same file gives back the very store the model holds; the comparison is by
        // pointer.
        const auto store = SettingsStore::open(home.settingsFile);
        QCOMPARE(store.get(), model.settings());
        // A key written through the store and one written through the binding end up in one
        // document, in write order.
        model.settings()->setValue(QStringLiteral("appearance"), QStringLiteral("dark"));
        model.settingsBinding().setIdleDays(12);
        QCOMPARE(home.settingsJson().dump(), std::string(R"({"appearance":"dark","idleDays":12})"));
    }

    // Matching uses exact display strings: case-sensitive, no trimming. "Overview" maps to scan,
    // while the case name "scan" is rejected.
    void sidebarItemFromString_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // -1: no item
        QTest::newRow("Overview") << "Overview" << int(SidebarItem::scan);
        QTest::newRow("Rules") << "Rules" << int(SidebarItem::rules);
        QTest::newRow("Settings") << "Settings" << int(SidebarItem::settings);
        QTest::newRow("Help") << "Help" << int(SidebarItem::help);
        QTest::newRow("lower case") << "help" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("trailing space") << "Help " << -1;
        QTest::newRow("case name") << "scan" << -1;
    }
    void sidebarItemFromString()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        const auto item = quill::sidebarItemFromString(text);
        QCOMPARE(item ? int(*item) : -1, expected);
        if (item) {
            // Each accepted string round-trips: stringValue gives back exactly the text that was
            // parsed.
            QCOMPARE(stringValue(*item), text);
            // An item hashes like its string value with the same seed, so items and their strings
            // can share hashed containers.
            QCOMPARE(qHash(*item, 7), qHash(text, 7));
        }
    }

    void sidebarItemCases()
    {
        QCOMPARE(kAllSidebarItems.size(), std::size_t(4));
        QCOMPARE(kAllSidebarItems.front(), SidebarItem::scan);
        TestHome home;
        ScanViewModel model(home.environment());
        // QML sees the items as ints in sidebar:: order.
        QCOMPARE(model.property("sidebarItems").toList(),
                 (QVariantList{int(sidebar::Scan), int(sidebar::Rules), int(sidebar::Settings),
                               int(sidebar::Help)}));
        QCOMPARE(model.sidebarItemTitle(sidebar::Help), QStringLiteral("Help"));
        // Index 4 is one past the last item, so its title is an empty string.
        QCOMPARE(model.sidebarItemTitle(4), QString());
        // An out-of-range index clears the selection instead of keeping the previous item.
        model.setProperty("sidebarSelection", 17);
        QCOMPARE(model.sidebarSelection(), std::nullopt);
    }
};

// Runs under QCoreApplication; the test needs no GUI.
QTEST_GUILESS_MAIN(TestModelState)
#include "tst_modelstate.moc"
