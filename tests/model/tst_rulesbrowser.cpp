// The rules browser: match summaries, the search, presence labels, which rules and groups are
// shown, the switches and their saving, loading and resetting, and the rows it presents.
#include "modeltestsupport.h"
#include "rulejson.h"
#include "rulesbrowser.h"
#include "scanviewmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

#include <atomic>
#include <cstring>

using namespace quill;
using namespace quill::test;
using namespace Qt::StringLiterals;

namespace {

// Fails the writes and removals of files named rules.json when asked, and holds the reads of
// the user's rule file at a gate while it is closed; everything else is real.
class RuleFileFaults : public FakeFileSystem
{
public:
    // Each open of a path ending in "/data/Quillmore/rules.json" first passes the userFileReads
    // gate and only then does the real open. While the gate is closed, the thread reading the user
    // rule file blocks here. filesReadOffTheGuiThread and saveDuringAReload use this to hold a
    // reload halfway through its read.
    int openAt(int dirFd, const char *path, int flags, mode_t mode) override
    {
        // The test is on the path's end, not its file name. The bundle's copy at
        // "<root>/bundle/rules.json" never waits; only the user file under "<root>/data/Quillmore"
        // does.
        if (std::string_view(path).ends_with("/data/Quillmore/rules.json"))
            userFileReads.pass();
        return FakeFileSystem::openAt(dirFd, path, flags, mode);
    }
    int renameAt(int oldDirFd, const char *oldPath, int newDirFd, const char *newPath,
                 unsigned flags) override
    {
        // Only the destination name is checked. A save that writes elsewhere and renames onto
        // rules.json fails at that rename, and the existing file keeps its bytes, as
        // saveFailureStaysOnScreen checks with readBytes. The rename that keeps a damaged file
        // aside has a different destination name, so failWrites never blocks it.
        if (failWrites && isRuleFile(newPath)) {
            // The saved message is expected to contain "Permission denied", the system's text for
            // EACCES, so the error number must stay as it is.
            errno = EACCES;
            return -1;
        }
        return FakeFileSystem::renameAt(oldDirFd, oldPath, newDirFd, newPath, flags);
    }
    int unlinkAt(int dirFd, const char *path, int flags) override
    {
        // Lets resetFailureIsIgnored make the reset's removal of the user file fail. EBUSY is
        // returned with the file left on disk.
        if (failRemovals && isRuleFile(path)) {
            errno = EBUSY;
            return -1;
        }
        return FakeFileSystem::unlinkAt(dirFd, path, flags);
    }

    // The flags are atomic because the test thread sets them while worker threads may be inside
    // these overrides, reading the rule files.
    std::atomic<bool> failWrites = false;
    std::atomic<bool> failRemovals = false;
    // Closed and opened by the test thread. Waited on by whichever thread opens the user file.
    // waiting(), passed() and passedOnThisThread() let the test see where and when a read
    // happened.
    Gate userFileReads;

private:
    // Compares only the last path element. For example, "<root>/bundle/rules.json" matches, while
    // "rules.json.damaged-…" does not.
    static bool isRuleFile(const char *path) { return fs::path(path).filename() == "rules.json"; }
};

// Fields this helper does not set, such as the idle-day limits and project markers, keep the
// defaults of a value-initialised Rule.
Rule makeRule(std::string id, Category category, Match::Kind kind, std::string value, bool enabled,
              std::string description, RiskLevel risk)
{
    Rule rule;
    rule.id = std::move(id);
    rule.category = category;
    rule.match = {kind, std::move(value)};
    rule.enabled = enabled;
    rule.description = std::move(description);
    rule.riskLevel = risk;
    return rule;
}

// The built-in rules of these tests. Rules are listed out of category order on purpose: the
// browser groups by category and keeps file order within a group.
std::string builtInRules()
{
    using K = Match::Kind;
    // Eight rules in total: four aiTool (ai.logs off), two devLeftover (dev.tool off) and two
    // modelCache, with none in appRemnant. The tests count on these figures: ruleCount 8, 3 of 4
    // aiTool rules on, and no appRemnant group. model.gone points at an absolute path that is not
    // created, so it never counts as present by path.
    return encodeRules({
        makeRule("ai.chats", Category::aiTool, K::glob, "~/.chat/*.json", true,
                 "Old chats of the assistant", RiskLevel::risky),
        makeRule("dev.modules", Category::devLeftover, K::dirName, "node_modules", true,
                 "Dependencies of idle projects", RiskLevel::safe),
        makeRule("ai.cache", Category::aiTool, K::dirName, "ChatCache", true, "Chat cache",
                 RiskLevel::safe),
        makeRule("ai.folder", Category::aiTool, K::path, "~/.aitool/cache", true,
                 "AI tool download folder", RiskLevel::caution),
        makeRule("ai.logs", Category::aiTool, K::fileName, "session.log", false, "Session logs",
                 RiskLevel::caution),
        makeRule("dev.tool", Category::devLeftover, K::path, "~/.devtool", false, "Dev tool folder",
                 RiskLevel::safe),
        makeRule("model.ollama", Category::modelCache, K::structure, "ollamaStore", true,
                 "Local models", RiskLevel::caution),
        makeRule("model.gone", Category::modelCache, K::path, "/nonexistent/quillmore/models", true,
                 "Models elsewhere", RiskLevel::caution),
    });
}

// Waits for the reload under way to deliver.
bool loaded(const RulesBrowser &browser)
{
    // qWaitFor keeps the event loop turning, so a result queued from the reading thread can be
    // delivered. It gives up after 20 seconds and then returns false.
    return QTest::qWaitFor([&] { return !browser.isLoading(); }, 20000);
}

// Each test gets a fresh temporary home. The fixture writes the built-in rule file into
// "<root>/bundle" and places the user file at "<root>/data/Quillmore/rules.json". Every read and
// write of the model, the volumes and the rule store goes through the one fault-injecting file
// system. Browsers are built on the model, so they share its rule store.
class Fixture
{
public:
    Fixture()
    {
        bundle = home.root / "bundle";
        userFile = home.root / "data" / "Quillmore" / "rules.json";
        // Written before any browser exists. Tests that later overwrite this file (presence,
        // pathExpansion, loadFailureKeepsTheList) still see their content, because the files are
        // read on reload, not here.
        writeBytes(bundle / "rules.json", builtInRules());
        auto environment = home.environment();
        // Both the environment's and the volumes' file system point at the faults object, so a
        // switch or a gate affects every file access of the model, not only the store's.
        environment.fileSystem = &faults;
        environment.volumes.fileSystem = &faults;
        // The store is given the bundle folder, the user file path and the faulting file system.
        // The model is built from this environment, which is what sharesTheScansRuleStore compares
        // against.
        environment.ruleStore =
            std::make_shared<const RuleStore>(ResourceBundle({bundle}), userFile, faults);
        model = std::make_unique<ScanViewModel>(environment);
    }

    // A browser as the page makes it, loaded.
    std::unique_ptr<RulesBrowser> browser()
    {
        // Built the way the page builds it: from the model, then reloaded, then waited for, so
        // callers can read rules() at once.
        auto made = std::make_unique<RulesBrowser>(model.get());
        made->reload();
        // qFatal ends the whole test process rather than failing only the current function,
        // because every caller dereferences a loaded browser.
        if (!loaded(*made))
            qFatal("the rule files were not read");
        return made;
    }

    // Creates "path/file", which makes path itself an existing directory. A failing QVERIFY here
    // records the failure and returns only from this helper.
    void makePath(const fs::path &path) { QVERIFY(writeBytes(path / "file", "x")); }

    // Members are destroyed in reverse order: the model first, then the fake file system, and the
    // temporary home last, so nothing still uses the home while it is removed.
    TestHome home;
    RuleFileFaults faults;
    fs::path bundle;
    fs::path userFile;
    std::unique_ptr<ScanViewModel> model;
};

// shownRules gives indices into rules(), in the order shown for that category. They are mapped to
// ids so a test can compare them with a list of names.
QStringList ids(const RulesBrowser &browser, Category category)
{
    QStringList list;
    for (const std::size_t index : browser.shownRules(category))
        list << QString::fromStdString(browser.rules()[index].id);
    return list;
}

// Linear search by id. It returns rules.size() when no rule has that id; every id the tests ask
// for exists in the rule sets they load.
std::size_t indexOf(const RulesBrowser &browser, const std::string &id)
{
    const auto &rules = browser.rules();
    for (std::size_t i = 0; i < rules.size(); ++i) {
        if (rules[i].id == id)
            return i;
    }
    return rules.size();
}

// The presented rows as "category" or "category:rule id" texts.
QStringList rows(const RulesBrowser &browser)
{
    // Walks every presented row. Header rows (KindRole "category") give the bare category, and
    // rule rows give "category:id". For example, an open devLeftover gives "devLeftover",
    // "devLeftover:dev.modules", "devLeftover:dev.tool".
    QStringList list;
    for (int row = 0; row < browser.rowCount(); ++row) {
        const QModelIndex index = browser.index(row);
        const QString category = index.data(RulesBrowser::CategoryRole).toString();
        if (index.data(RulesBrowser::KindRole).toString() == u"category")
            list << category;
        else
            list << category + u':' + index.data(RulesBrowser::RuleIDRole).toString();
    }
    return list;
}

// Returns a role of the first header row of the named category.
QVariant headerValue(const RulesBrowser &browser, const QString &category, int role)
{
    for (int row = 0; row < browser.rowCount(); ++row) {
        const QModelIndex index = browser.index(row);
        if (index.data(RulesBrowser::KindRole).toString() == u"category" &&
            index.data(RulesBrowser::CategoryRole).toString() == category)
            return index.data(role);
    }
    // No header for the category gives an invalid QVariant, whose toInt() is 0 and toBool() false.
    return {};
}

// Decodes the user file as written, so a test can compare it field by field with the browser's
// rules() through Rule's equality.
std::vector<Rule> savedRules(const fs::path &file)
{
    return decodeRules(readBytes(file));
}

} // namespace

// Each _data slot fills a table that QtTest runs its like-named test over, once per row.
class TestRulesBrowser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchSummary_data();
    void matchSummary();
    void search_data();
    void search();
    void presence_data();
    void presence();
    void onlyPresentBeforeAnyScan();
    void shownRulesFilter_data();
    void shownRulesFilter();
    void categoryToggleActsOnShownRulesOnly();
    void rowsAndGroups();
    void presenceFollowsTheLastScan();
    void togglesAreSavedWhole();
    void saveFailureStaysOnScreen();
    void unreadableUserFileKeptAside_data();
    void unreadableUserFileKeptAside();
    void loadFailureKeepsTheList();
    void filesReadOffTheGuiThread();
    void saveDuringAReload();
    void resetToBuiltIn();
    void resetFailureIsIgnored();
    void pathExpansion_data();
    void pathExpansion();
    void sharesTheScansRuleStore();
};

// The four name-based kinds read "<kind>: <value>", with dirName shortened to "dir" and fileName
// to "file". Three structure values have their own sentence. Any other structure value, including
// a different spelling, falls back to "layout: <value>".
void TestRulesBrowser::matchSummary_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("summary");

    QTest::addRow("dirName") << u"dirName"_s << QByteArray("node_modules")
                             << u"dir: node_modules"_s;
    QTest::addRow("fileName") << u"fileName"_s << QByteArray(".DS_Store") << u"file: .DS_Store"_s;
    QTest::addRow("glob") << u"glob"_s << QByteArray("~/.cache/*") << u"glob: ~/.cache/*"_s;
    QTest::addRow("path") << u"path"_s << QByteArray("~/Library/Caches/x")
                          << u"path: ~/Library/Caches/x"_s;
    QTest::addRow("ollama") << u"structure"_s << QByteArray("ollamaStore")
                            << u"Ollama model stores, wherever they are"_s;
    QTest::addRow("diffusion")
        << u"structure"_s << QByteArray("diffusionModels")
        << u"ComfyUI / Stable Diffusion WebUI model folders, wherever they are"_s;
    QTest::addRow("hugging face") << u"structure"_s << QByteArray("huggingFaceRepo")
                                  << u"Hugging Face cached repos, wherever they are"_s;
    // "OllamaStore" differs from "ollamaStore" only in its first letter and still gets the
    // fallback. This shows the structure value is compared case-sensitively.
    QTest::addRow("structure compared exactly")
        << u"structure"_s << QByteArray("OllamaStore") << u"layout: OllamaStore"_s;
    QTest::addRow("other structure")
        << u"structure"_s << QByteArray("gitAnnex") << u"layout: gitAnnex"_s;
    // The byte 0xE9 alone is not valid UTF-8. The summary shows U+FFFD in its place rather than
    // failing or dropping the text.
    QTest::addRow("bytes that are not UTF-8")
        << u"path"_s << QByteArray("/data/caf\xe9") << u"path: /data/caf\uFFFD"_s;
}

void TestRulesBrowser::matchSummary()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, value);
    QFETCH(QString, summary);
    Match match;
    // Dereferenced without a check, since every kind in the table is a valid kind name.
    match.kind = *matchKindFromString(kind.toStdString());
    match.value = value.toStdString();
    QCOMPARE(quill::matchSummary(match), summary);
}

// Each row asks whether text contains search, ignoring case by the given locale's rules. Blanks
// count as typed and accents are kept. Canonically equivalent forms, such as é and e followed by
// U+0301, match each other.
void TestRulesBrowser::search_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("locale");
    QTest::addColumn<bool>("contains");

    QTest::addRow("plain") << u"Old chats"_s << u"chats"_s << u"en_US"_s << true;
    QTest::addRow("case ignored") << u"Old Chats"_s << u"oLD cH"_s << u"en_US"_s << true;
    QTest::addRow("blank as typed") << u"Old chats"_s << u"d c"_s << u"en_US"_s << true;
    QTest::addRow("not trimmed") << u"Old chats"_s << u" Old"_s << u"en_US"_s << false;
    // "é" and "e" are different letters here, so "Café" does not contain "cafe".
    QTest::addRow("accents count") << u"Café caches"_s << u"cafe"_s << u"en_US"_s << false;
    QTest::addRow("composed text, decomposed search")
        << u"Caf\u00e9 caches"_s << u"cafe\u0301"_s << u"en_US"_s << true;
    QTest::addRow("decomposed text, composed search")
        << u"Cafe\u0301 caches"_s << u"CAF\u00c9"_s << u"en_US"_s << true;
    QTest::addRow("Turkish dotted capital I") << u"\u0130ZMIR"_s << u"izm"_s << u"tr_TR"_s << true;
    // Under tr_TR, "DIŞ" lowers to "dış", so the search is found.
    QTest::addRow("Turkish dotless i") << u"DIŞ"_s << u"dış"_s << u"tr_TR"_s << true;
    // An empty search is reported as not contained, even though every text trivially contains the
    // empty string.
    QTest::addRow("empty search") << u"Old chats"_s << QString() << u"en_US"_s << false;
    QTest::addRow("longer than text") << u"chat"_s << u"chats"_s << u"en_US"_s << false;
}

void TestRulesBrowser::search()
{
    QFETCH(QString, text);
    QFETCH(QString, search);
    QFETCH(QString, locale);
    QFETCH(bool, contains);
    // The locale is passed explicitly, so the Turkish rows do not depend on the machine's locale.
    QCOMPARE(localizedCaseInsensitiveContains(text, search, QLocale(locale)), contains);
}

// The rows trace the presence rule. An existing path gives "On this computer", whether or not the
// rule is on or a scan ran. A path rule whose path is missing gives "Not present", even with a
// count. Otherwise, no scan or a rule that is off gives "Not scanned yet". A missing or zero count
// gives "None in last scan", and n gives "n in last scan". Only the first and last of these are
// prominent.
void TestRulesBrowser::presence_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("pathExists");
    QTest::addColumn<bool>("scanned");
    QTest::addColumn<int>("count"); // -1: no entry in the last scan's counts
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("prominent");

    QTest::addRow("path there") << u"path"_s << true << true << false << -1 << u"On this computer"_s
                                << true;
    QTest::addRow("path there, rule off, scanned")
        << u"path"_s << false << true << true << 0 << u"On this computer"_s << true;
    // The count of 5 is ignored: for a path rule, the state of the path decides.
    QTest::addRow("path missing, counted in scan")
        << u"path"_s << true << false << true << 5 << u"Not present"_s << false;
    QTest::addRow("never scanned")
        << u"dirName"_s << true << false << false << 3 << u"Not scanned yet"_s << false;
    // Switched off, the count of 3 from the last scan is not shown.
    QTest::addRow("rule off") << u"glob"_s << false << false << true << 3 << u"Not scanned yet"_s
                              << false;
    QTest::addRow("no entry") << u"dirName"_s << true << false << true << -1
                              << u"None in last scan"_s << false;
    QTest::addRow("zero") << u"fileName"_s << true << false << true << 0 << u"None in last scan"_s
                          << false;
    QTest::addRow("one") << u"structure"_s << true << false << true << 1 << u"1 in last scan"_s
                         << true;
    // 12345 is printed without thousands separators.
    QTest::addRow("many, no grouping")
        << u"glob"_s << true << false << true << 12345 << u"12345 in last scan"_s << true;
}

// Builds a one-rule bundle so presence() sees exactly the row's case. setLastScanDate marks
// "scanned", and a count of -1 leaves the counts without an entry for the rule.
void TestRulesBrowser::presence()
{
    QFETCH(QString, kind);
    QFETCH(bool, enabled);
    QFETCH(bool, pathExists);
    QFETCH(bool, scanned);
    QFETCH(int, count);
    QFETCH(QString, text);
    QFETCH(bool, prominent);

    Fixture fixture;
    const fs::path folder = fixture.home.home / ".probe";
    if (pathExists)
        fixture.makePath(folder);
    Rule rule;
    rule.id = "test.rule";
    rule.match.kind = *matchKindFromString(kind.toStdString());
    // Only a path rule names "~/.probe", which is the folder the row may create. Other kinds get a
    // bare name, which no lookup on disk checks.
    rule.match.value = kind == u"path" ? "~/.probe" : "probe";
    rule.enabled = enabled;
    rule.description = "Probe";
    const std::string builtIn = encodeRules({rule});
    // Overwrites the eight built-in rules the fixture wrote. The browser reads the files only at
    // reload, so it sees just this rule.
    QVERIFY(writeBytes(fixture.bundle / "rules.json", builtIn));
    if (scanned)
        fixture.model->settingsBinding().setLastScanDate(quill::now());
    if (count >= 0)
        fixture.model->settingsBinding().setLastScanCounts({{"test.rule", count}});

    const auto browser = fixture.browser();
    QCOMPARE(browser->ruleCount(), 1);
    // presence is asked of the loaded copy, so the enabled flag is the one written to the bundle.
    const RulePresence presence = browser->presence(browser->rules()[0]);
    QCOMPARE(presence.text(), text);
    QCOMPARE(presence.isProminent(), prominent);
}

void TestRulesBrowser::onlyPresentBeforeAnyScan()
{
    Fixture fixture;
    fixture.makePath(fixture.home.home / ".aitool" / "cache");
    fixture.makePath(fixture.home.home / ".devtool");
    const auto browser = fixture.browser();
    // Applied after loading. The filter works on the list already in memory, without another read.
    browser->setOnlyPresent(true);
    // Only path rules whose path exists, enabled or not.
    QCOMPARE(ids(*browser, Category::aiTool), QStringList{u"ai.folder"_s});
    QCOMPARE(ids(*browser, Category::devLeftover), QStringList{u"dev.tool"_s});
    QCOMPARE(ids(*browser, Category::modelCache), QStringList());
    // Only headers appear because groups start closed. modelCache has no shown rule, so its header
    // is dropped too.
    QCOMPARE(rows(*browser), (QStringList{u"aiTool"_s, u"devLeftover"_s}));
}

void TestRulesBrowser::shownRulesFilter_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("onlyPresent");
    QTest::addColumn<QStringList>("aiTool");
    QTest::addColumn<QStringList>("devLeftover");
    QTest::addColumn<QStringList>("modelCache");

    const QStringList allAi{u"ai.chats"_s, u"ai.cache"_s, u"ai.folder"_s, u"ai.logs"_s};
    QTest::addRow("everything") << QString() << false << allAi
                                << QStringList{u"dev.modules"_s, u"dev.tool"_s}
                                << QStringList{u"model.ollama"_s, u"model.gone"_s};
    // ai.logs is not found: its summary is "file: session.log" and its description "Session logs",
    // and neither contains "chat".
    QTest::addRow("description") << u"CHAT"_s << false << QStringList{u"ai.chats"_s, u"ai.cache"_s}
                                 << QStringList() << QStringList();
    QTest::addRow("summary prefix finds the kind")
        << u"glob"_s << false << QStringList{u"ai.chats"_s} << QStringList() << QStringList();
    QTest::addRow("summary value") << u"node_mod"_s << false << QStringList()
                                   << QStringList{u"dev.modules"_s} << QStringList();
    QTest::addRow("structure sentence") << u"wherever"_s << false << QStringList() << QStringList()
                                        << QStringList{u"model.ollama"_s};
    // The search "ai.logs" finds no rule, ai.logs included, because ids are not searched.
    QTest::addRow("id is not searched")
        << u"ai.logs"_s << false << QStringList() << QStringList() << QStringList();
    QTest::addRow("no match") << u"zzz"_s << false << QStringList() << QStringList()
                              << QStringList();
    // The scan found chats and dependencies; the switch keeps those and the existing path.
    QTest::addRow("only present") << QString() << true << QStringList{u"ai.chats"_s, u"ai.folder"_s}
                                  << QStringList{u"dev.modules"_s} << QStringList();
    // "folder" also matches dev.tool's "Dev tool folder", but dev.tool is off, has no count and
    // its path is not made here, so only-present drops it.
    QTest::addRow("only present and search")
        << u"folder"_s << true << QStringList{u"ai.folder"_s} << QStringList() << QStringList();
}

void TestRulesBrowser::shownRulesFilter()
{
    QFETCH(QString, search);
    QFETCH(bool, onlyPresent);
    QFETCH(QStringList, aiTool);
    QFETCH(QStringList, devLeftover);
    QFETCH(QStringList, modelCache);

    Fixture fixture;
    fixture.makePath(fixture.home.home / ".aitool" / "cache");
    fixture.model->settingsBinding().setLastScanDate(quill::now());
    // ai.logs is off: its count is from before it was switched off and does not count.
    fixture.model->settingsBinding().setLastScanCounts(
        {{"ai.chats", 4}, {"dev.modules", 2}, {"ai.cache", 0}, {"ai.logs", 7}});
    // Only ~/.aitool/cache is made, so ai.folder is the one path rule present. ai.cache's count of
    // 0 does not make it present.
    const auto browser = fixture.browser();
    browser->setSearchText(search);
    browser->setOnlyPresent(onlyPresent);
    QCOMPARE(ids(*browser, Category::aiTool), aiTool);
    QCOMPARE(ids(*browser, Category::devLeftover), devLeftover);
    QCOMPARE(ids(*browser, Category::modelCache), modelCache);
    QCOMPARE(ids(*browser, Category::appRemnant), QStringList());
}

// Under a search, the category switch changes only the shown rules. The header's EnabledCountRole
// and ShownCountRole count shown rules only. The tester checks the model's signals and indices
// stay consistent across each change.
void TestRulesBrowser::categoryToggleActsOnShownRulesOnly()
{
    Fixture fixture;
    const auto browser = fixture.browser();
    QAbstractItemModelTester tester(browser.get(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    browser->setSearchText(u"chat"_s);
    // "chat" shows ai.chats and ai.cache, both on, so the header reads 2 on of 2 shown.
    QCOMPARE(ids(*browser, Category::aiTool), (QStringList{u"ai.chats"_s, u"ai.cache"_s}));
    QCOMPARE(headerValue(*browser, u"aiTool"_s, RulesBrowser::EnabledCountRole).toInt(), 2);
    QCOMPARE(headerValue(*browser, u"aiTool"_s, RulesBrowser::ShownCountRole).toInt(), 2);

    // Only ai.chats and ai.cache change. ai.folder stays on and ai.logs was already off.
    // ShownCountRole stays 2, because switching a rule off does not hide it.
    browser->setCategoryEnabled(u"aiTool"_s, false);
    QCOMPARE(headerValue(*browser, u"aiTool"_s, RulesBrowser::EnabledCountRole).toInt(), 0);
    QCOMPARE(headerValue(*browser, u"aiTool"_s, RulesBrowser::ShownCountRole).toInt(), 2);
    // The hidden rules of the category kept their state, in memory and in the file.
    const auto &rules = browser->rules();
    QVERIFY(!rules[indexOf(*browser, "ai.chats")].enabled);
    QVERIFY(!rules[indexOf(*browser, "ai.cache")].enabled);
    QVERIFY(rules[indexOf(*browser, "ai.folder")].enabled);
    QVERIFY(!rules[indexOf(*browser, "ai.logs")].enabled);
    // The switch saved the whole list, hidden rules included, as the next lines compare.
    const auto saved = savedRules(fixture.userFile);
    QCOMPARE(saved.size(), rules.size());
    QCOMPARE(saved, rules);

    // Some shown rules on, some off: the toggle reads off; turning it on enables all shown.
    browser->setRuleEnabled(int(indexOf(*browser, "ai.cache")), true);
    // Of the two shown rules only ai.cache is on, so the count is 1 and the category reads off.
    QCOMPARE(headerValue(*browser, u"aiTool"_s, RulesBrowser::EnabledCountRole).toInt(), 1);
    // This overload takes the Category value, where the call above took its name as text. Both act
    // on the shown rules alone, so ai.logs, which "chat" hides, stays off.
    browser->setCategoryEnabled(Category::aiTool, true);
    QCOMPARE(headerValue(*browser, u"aiTool"_s, RulesBrowser::EnabledCountRole).toInt(), 2);
    QVERIFY(!browser->rules()[indexOf(*browser, "ai.logs")].enabled);

    // Without a search the whole category is shown: 2 of the 4 are on.
    browser->setSearchText(QString());
    // The whole category is shown: ai.chats, ai.cache and ai.folder are on and ai.logs is off, so
    // 3 of 4.
    QCOMPARE(headerValue(*browser, u"aiTool"_s, RulesBrowser::EnabledCountRole).toInt(), 3);
    QCOMPARE(headerValue(*browser, u"aiTool"_s, RulesBrowser::ShownCountRole).toInt(), 4);
}

void TestRulesBrowser::rowsAndGroups()
{
    Fixture fixture;
    const auto browser = fixture.browser();
    QAbstractItemModelTester tester(browser.get(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Every group closed; no appRemnant rules, so no group for them.
    QCOMPARE(rows(*browser), (QStringList{u"aiTool"_s, u"devLeftover"_s, u"modelCache"_s}));

    // The spies show that opening and closing groups insert or remove rows rather than reset the
    // model, which would lose the view's state.
    QSignalSpy inserted(browser.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(browser.get(), &QAbstractItemModel::modelReset);
    browser->setExpanded(u"devLeftover"_s, true);
    QCOMPARE(rows(*browser),
             (QStringList{u"aiTool"_s, u"devLeftover"_s, u"devLeftover:dev.modules"_s,
                          u"devLeftover:dev.tool"_s, u"modelCache"_s}));
    // Both rule rows of devLeftover arrive in one contiguous insertion.
    QCOMPARE(inserted.count(), 1); // one run
    QCOMPARE(reset.count(), 0);

    // While searching every listed group reads open; closing one changes nothing on screen.
    browser->setSearchText(u"o"_s);
    // While the search text is not empty, isOpen reads true for every listed group, whatever was
    // set.
    QVERIFY(browser->isOpen(Category::aiTool));
    // The change is recorded but not shown while searching. It takes effect once the search is
    // cleared.
    browser->setExpanded(Category::aiTool, false);
    QVERIFY(browser->isOpen(Category::aiTool));
    browser->setExpanded(Category::devLeftover, false);
    QVERIFY(browser->isOpen(Category::devLeftover));
    QVERIFY(rows(*browser).contains(u"devLeftover:dev.modules"_s));
    // Once the search is empty again, the groups closed while searching show closed.
    browser->setSearchText(QString());
    // aiTool and devLeftover were closed during the search and modelCache was never opened, so
    // only headers remain.
    QCOMPARE(rows(*browser), (QStringList{u"aiTool"_s, u"devLeftover"_s, u"modelCache"_s}));
    QCOMPARE(headerValue(*browser, u"aiTool"_s, RulesBrowser::IsOpenRole).toBool(), false);

    // A search no rule matches leaves no group at all.
    browser->setSearchText(u"nothing matches this"_s);
    // The rows are removed without a model reset, as reset.count() confirms.
    QCOMPARE(browser->count(), 0);
    QCOMPARE(reset.count(), 0);
}

// The browser follows the settings' last scan counts and date as they change, without a reload,
// and reports dataChanged for the rows it updates.
void TestRulesBrowser::presenceFollowsTheLastScan()
{
    Fixture fixture;
    const auto browser = fixture.browser();
    QAbstractItemModelTester tester(browser.get(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    browser->setExpanded(Category::aiTool, true);
    browser->setOnlyPresent(true);
    // No scan date yet and no rule path made, so with only-present on nothing is shown.
    QCOMPARE(rows(*browser), QStringList());

    QSignalSpy changed(browser.get(), &QAbstractItemModel::dataChanged);
    // The counts are set before the date. The rows are read only after both are set, so the 2
    // chats show as present.
    fixture.model->settingsBinding().setLastScanCounts({{"ai.chats", 2}});
    fixture.model->settingsBinding().setLastScanDate(quill::now());
    QCOMPARE(rows(*browser), (QStringList{u"aiTool"_s, u"aiTool:ai.chats"_s}));
    // Row 0 is the aiTool header; row 1 is its only shown rule.
    const QModelIndex chats = browser->index(1);
    QCOMPARE(chats.data(RulesBrowser::PresenceTextRole).toString(), u"2 in last scan"_s);
    QVERIFY(changed.count() > 0);

    // Switching the rule off hides it while the switch is on: off rules take no part in scans.
    browser->setRuleEnabled(int(indexOf(*browser, "ai.chats")), false);
    // Once ai.chats is off its count no longer counts, so the group has no shown rule and its
    // header goes as well.
    QCOMPARE(rows(*browser), QStringList());
}

// No user file exists until the first switch. Each switch then writes the complete list, and a
// second browser made from the same fixture reads it back.
void TestRulesBrowser::togglesAreSavedWhole()
{
    Fixture fixture;
    {
        const auto browser = fixture.browser();
        // Loading alone writes nothing.
        QVERIFY(!fs::exists(fixture.userFile));
        browser->setRuleEnabled(int(indexOf(*browser, "dev.modules")), false);
        // The whole set is written, every field as loaded.
        const auto saved = savedRules(fixture.userFile);
        // A full equality, not just the changed flag: every field of every rule is as loaded.
        QCOMPARE(saved, browser->rules());
        QVERIFY(browser->errorMessage().isEmpty());
    }
    // A new page (a new store) loads the change.
    const auto again = fixture.browser();
    // Only dev.modules changed; ai.chats keeps its built-in state.
    QVERIFY(!again->rules()[indexOf(*again, "dev.modules")].enabled);
    QVERIFY(again->rules()[indexOf(*again, "ai.chats")].enabled);
}

// A failed save leaves the switch in memory but the file unchanged, and it sets errorMessage. A
// later good save keeps the message; only a successful reload clears it.
void TestRulesBrowser::saveFailureStaysOnScreen()
{
    Fixture fixture;
    const auto browser = fixture.browser();
    browser->setRuleEnabled(int(indexOf(*browser, "ai.chats")), false);
    // The first switch creates the user file, so there are bytes to compare after the failure.
    const std::string before = readBytes(fixture.userFile);

    // From now on, the rename onto rules.json fails with EACCES.
    fixture.faults.failWrites = true;
    browser->setRuleEnabled(int(indexOf(*browser, "ai.cache")), false);
    const QString message = browser->errorMessage();
    // QVERIFY2 prints the actual message if it lacks the expected words.
    QVERIFY2(message.contains(u"couldn’t be saved"_s), qPrintable(message));
    QVERIFY(message.contains(u"Permission denied"_s));
    // The switch keeps its new position; the file its previous content.
    QVERIFY(!browser->rules()[indexOf(*browser, "ai.cache")].enabled);
    // Unchanged file content shows the failed save replaced nothing.
    QCOMPARE(readBytes(fixture.userFile), before);

    // A later successful save does not clear the line; a successful reload does.
    fixture.faults.failWrites = false;
    browser->setRuleEnabled(int(indexOf(*browser, "ai.cache")), true);
    // The save succeeds, but errorMessage keeps the earlier text.
    QCOMPARE(browser->errorMessage(), message);
    browser->reload();
    QVERIFY(loaded(*browser));
    // A successful reload clears the message.
    QVERIFY(browser->errorMessage().isEmpty());
}

// A user rule file that cannot be read counts as absent, as for every load, but the page, which
// writes the file, first keeps it aside and says where; no switch then writes over it.
void TestRulesBrowser::unreadableUserFileKeptAside_data()
{
    // Every row holds the same dev.modules rule with enabled false. If the file were accepted,
    // dev.modules would show off, which the test rules out.
    QTest::addColumn<QByteArray>("content");
    const QByteArray rule = R"({"id":"dev.modules","category":"devLeftover",)"
                            R"("match":{"type":"dirName","value":"node_modules"},)"
                            R"("description":"Mine","riskLevel":"safe",)";
    // The closing "]" is missing.
    QTest::newRow("not JSON") << QByteArray("[" + rule + "\"enabled\": false}");
    // The number 0 stands where the value must be true or false.
    QTest::newRow("one value of the wrong type") << QByteArray("[" + rule + "\"enabled\": 0}]");
    // A single object where a list of rules is expected.
    QTest::newRow("not a list") << QByteArray(rule + "\"enabled\": false}");
    // The byte 0xFF inside a string is not valid UTF-8.
    QTest::newRow("not UTF-8") << QByteArray("[" + rule + "\"enabled\": false, \"x\": \"\xff\"}]");
}

// ruleStore().load() reads but never moves the file. The browser's reload renames it to
// "rules.json.damaged-…" in the same folder, shows the built-in rules and gives the full kept path
// in the message. The next switch writes a fresh rules.json beside the kept copy.
void TestRulesBrowser::unreadableUserFileKeptAside()
{
    QFETCH(QByteArray, content);
    Fixture fixture;
    QVERIFY(writeBytes(fixture.userFile, content.toStdString()));
    // A scan only reads the file: it stays where it is.
    QCOMPARE(fixture.model->ruleStore().load().size(), 8u);
    QCOMPARE(readBytes(fixture.userFile), content.toStdString());

    const auto browser = fixture.browser();
    // The browser's load took the file away, so no save can write over it.
    QVERIFY(!fs::exists(fixture.userFile));
    const fs::path folder = fixture.userFile.parent_path();
    std::vector<fs::path> kept;
    for (const auto &entry : fs::directory_iterator(folder))
        kept.push_back(entry.path());
    QCOMPARE(kept.size(), 1u);
    // Only the prefix is fixed; the rest of the name is not checked.
    QVERIFY(kept[0].filename().native().starts_with("rules.json.damaged-"));
    QCOMPARE(readBytes(kept[0]), content.toStdString());
    // The message quotes the kept file's full path between curly quotes.
    QCOMPARE(browser->errorMessage(),
             u"The user rule file couldn’t be read, so the built-in rules are shown. It was kept "
             u"as “"_s +
                 QString::fromStdString(kept[0].native()) + u"”."_s);
    // dev.modules is on, as built in, not off as the damaged file had it.
    QVERIFY(browser->rules()[indexOf(*browser, "dev.modules")].enabled);

    // A switch writes a new file; the kept copy stays as it was.
    browser->setRuleEnabled(int(indexOf(*browser, "ai.chats")), false);
    // The browser's index is used in the saved list, since the file keeps the browser's order.
    QVERIFY(!savedRules(fixture.userFile)[indexOf(*browser, "ai.chats")].enabled);
    QCOMPARE(readBytes(kept[0]), content.toStdString());
    // A page that finds nothing wrong says nothing.
    QVERIFY(fixture.browser()->errorMessage().isEmpty());
}

// A failed reload keeps the list on screen unchanged and sets the error, with no model reset. A
// new browser whose first load fails shows no rules and no rows, with the same message.
void TestRulesBrowser::loadFailureKeepsTheList()
{
    Fixture fixture;
    const auto browser = fixture.browser();
    QCOMPARE(browser->ruleCount(), 8);
    QSignalSpy reset(browser.get(), &QAbstractItemModel::modelReset);

    // The id is a number and the closing "]" is missing, so the bundle cannot be decoded.
    QVERIFY(writeBytes(fixture.bundle / "rules.json", "[{\"id\": 3}"));
    browser->reload();
    QVERIFY(loaded(*browser));
    QVERIFY(!browser->errorMessage().isEmpty());
    // Still the eight rules of the earlier load.
    QCOMPARE(browser->ruleCount(), 8);
    QCOMPARE(reset.count(), 0);

    // A fresh page that cannot load shows nothing but the error.
    RulesBrowser fresh(fixture.model.get());
    // This first load reads the damaged bundle.
    fresh.reload();
    QVERIFY(loaded(fresh));
    // With no earlier list to keep, nothing is shown.
    QCOMPARE(fresh.ruleCount(), 0);
    QCOMPARE(fresh.count(), 0);
    // Both browsers read the same damaged file and report the same error.
    QCOMPARE(fresh.errorMessage(), browser->errorMessage());
}

// The rule files are read, as the scans read them, off the GUI thread: the page answers while a
// slow or large user file is read, and a page left meanwhile receives nothing.
void TestRulesBrowser::filesReadOffTheGuiThread()
{
    // The first browser saves a user file with ai.chats off. It is destroyed at the end of the
    // block so the next read has a real file to open.
    Fixture fixture;
    {
        const auto browser = fixture.browser();
        browser->setRuleEnabled(int(indexOf(*browser, "ai.chats")), false);
    }
    // Any thread that now opens the user file waits in openAt.
    fixture.faults.userFileReads.close();
    RulesBrowser browser(fixture.model.get());
    QSignalSpy loading(&browser, &RulesBrowser::isLoadingChanged);
    // reload returns at once; the reading is left on another thread, blocked at the gate.
    browser.reload();
    QVERIFY(browser.isLoading());
    // A thread has reached the gate, which proves the read is under way.
    QVERIFY(QTest::qWaitFor([&] { return fixture.faults.userFileReads.waiting() > 0; }, 20000));
    // The page takes input while its read is blocked.
    browser.setSearchText(u"chat"_s);
    // Nothing is delivered yet.
    QCOMPARE(browser.ruleCount(), 0);
    {
        // Destroyed at the end of this block while its read still waits. Its result, when the read
        // finishes, reaches no browser.
        RulesBrowser left(fixture.model.get());
        left.reload();
        QVERIFY(QTest::qWaitFor([&] { return fixture.faults.userFileReads.waiting() > 1; }, 20000));
    }

    // Both blocked reads may now go on.
    fixture.faults.userFileReads.open();
    QVERIFY(loaded(browser));
    // Once to true at reload and once to false at delivery.
    QCOMPARE(loading.count(), 2);
    QCOMPARE(browser.ruleCount(), 8);
    QVERIFY(!browser.rules()[indexOf(browser, "ai.chats")].enabled);
    // The search "chat" set during the load still filters the new list. Searching shows the group
    // open, so both matching rules appear under their header.
    QCOMPARE(rows(browser), (QStringList{u"aiTool"_s, u"aiTool:ai.chats"_s, u"aiTool:ai.cache"_s}));
    QVERIFY(fixture.faults.userFileReads.passed());
    // The gate was passed only on another thread, never on the GUI thread.
    QVERIFY(!fixture.faults.userFileReads.passedOnThisThread());
    // Waits until no scan thread is left, including the one for the destroyed browser, before the
    // fixture and its file system go away at the end of the function.
    QVERIFY(QTest::qWaitFor([] { return ScanThreads::running() == 0; }, 20000));
}

// A switch changed while a reload reads saves the list shown, which the reading then does not
// replace.
void TestRulesBrowser::saveDuringAReload()
{
    // A switch during a reload saves the list shown and ends the loading state. The result of the
    // read that was already under way is then not applied.
    Fixture fixture;
    const auto browser = fixture.browser();
    // Holds the next reload's read of the user file.
    fixture.faults.userFileReads.close();
    browser->reload();
    QVERIFY(QTest::qWaitFor([&] { return fixture.faults.userFileReads.waiting() > 0; }, 20000));
    // Saved at once from the list in memory, with dev.modules off.
    browser->setRuleEnabled(int(indexOf(*browser, "dev.modules")), false);
    // The switch ends the loading state even though the read has not returned.
    QVERIFY(!browser->isLoading());
    fixture.faults.userFileReads.open();
    // Lets the held read finish.
    QVERIFY(QTest::qWaitFor([] { return ScanThreads::running() == 0; }, 20000));
    // Delivers whatever the finished read queued back to the GUI thread.
    QCoreApplication::processEvents();
    // The delivered read does not switch dev.modules back on.
    QVERIFY(!browser->rules()[indexOf(*browser, "dev.modules")].enabled);
    QCOMPARE(savedRules(fixture.userFile), browser->rules());
}

// Removing the user file and reloading brings back the built-in states: ai.chats on, ai.logs off
// as built in, so 3 of 4 aiTool rules on. With no user file, the reset only reloads and reports
// nothing.
void TestRulesBrowser::resetToBuiltIn()
{
    Fixture fixture;
    const auto browser = fixture.browser();
    browser->setExpanded(Category::aiTool, true);
    // This switch writes the user file, with all four aiTool rules off.
    browser->setCategoryEnabled(Category::aiTool, false);
    QVERIFY(fs::exists(fixture.userFile));

    // The reset runs a reload, so it has to be waited for like one.
    browser->resetToBuiltIn();
    QVERIFY(loaded(*browser));
    // The user file was removed.
    QVERIFY(!fs::exists(fixture.userFile));
    QVERIFY(browser->rules()[indexOf(*browser, "ai.chats")].enabled);
    QVERIFY(!browser->rules()[indexOf(*browser, "ai.logs")].enabled);
    // 3 of the 4 aiTool rules are on again, as in the bundle.
    QCOMPARE(headerValue(*browser, u"aiTool"_s, RulesBrowser::EnabledCountRole).toInt(), 3);

    // Without a user file it only reloads.
    browser->resetToBuiltIn();
    // No file to remove; the reload alone runs, with no error.
    QVERIFY(loaded(*browser));
    QVERIFY(browser->errorMessage().isEmpty());
    QCOMPARE(browser->ruleCount(), 8);
}

// A reset whose removal fails shows no error. The reload that follows reads the file still there.
void TestRulesBrowser::resetFailureIsIgnored()
{
    Fixture fixture;
    const auto browser = fixture.browser();
    browser->setRuleEnabled(int(indexOf(*browser, "ai.chats")), false);
    // The removal of the user file now fails with EBUSY.
    fixture.faults.failRemovals = true;
    browser->resetToBuiltIn();
    QVERIFY(loaded(*browser));
    // The file stays, and the reload that follows shows what it holds.
    QVERIFY(fs::exists(fixture.userFile));
    // The failed removal leaves no message on screen.
    QVERIFY(browser->errorMessage().isEmpty());
    // The reload shows the file's content: ai.chats off.
    QVERIFY(!browser->rules()[indexOf(*browser, "ai.chats")].enabled);
}

// A rule path counts as existing only where "~/" begins it and the home folder replaces the tilde.
// Files count as well as folders. A name that is not UTF-8 is matched byte for byte.
void TestRulesBrowser::pathExpansion_data()
{
    QTest::addColumn<QByteArray>("rulePath");
    // An empty value means nothing is created for that row.
    QTest::addColumn<QByteArray>("made"); // relative to the home folder; empty: nothing made
    QTest::addColumn<bool>("exists");

    QTest::addRow("tilde slash") << QByteArray("~/.tool/cache") << QByteArray(".tool/cache")
                                 << true;
    QTest::addRow("tilde slash, missing") << QByteArray("~/.tool/cache") << QByteArray() << false;
    // Only the tilde is replaced: "~.tool" names "<home>.tool", beside the home folder.
    QTest::addRow("tilde without slash") << QByteArray("~.tool") << QByteArray(".tool") << false;
    // A file is made at "<home>/.tool", yet "~alice/.tool" does not find it.
    QTest::addRow("tilde and a user name")
        << QByteArray("~alice/.tool") << QByteArray(".tool") << false;
    // A file, not a folder, counts as existing.
    QTest::addRow("a file") << QByteArray("~/notes.txt") << QByteArray("notes.txt") << true;
    // 0xE9 alone is not UTF-8; the name is created and found by its raw bytes.
    QTest::addRow("name that is not UTF-8")
        << QByteArray("~/caf\xe9") << QByteArray("caf\xe9") << true;
}

void TestRulesBrowser::pathExpansion()
{
    QFETCH(QByteArray, rulePath);
    QFETCH(QByteArray, made);
    QFETCH(bool, exists);

    Fixture fixture;
    // Each row has its own fixture, so the home starts empty.
    if (!made.isEmpty()) {
        // Made with the bytes as they are (a QString path would not keep them).
        const fs::path path = fixture.home.home / made.toStdString();
        fs::create_directories(path.parent_path());
        // O_EXCL makes the call fail if the name already exists. Here it creates a new empty file
        // with the raw bytes as its name.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
    }
    Rule rule;
    rule.id = "test.path";
    rule.match = {Match::Kind::path, rulePath.toStdString()};
    rule.description = "Probe";
    QVERIFY(writeBytes(fixture.bundle / "rules.json", encodeRules({rule})));
    const auto browser = fixture.browser();
    QCOMPARE(browser->ruleCount(), 1);
    // existingPathRuleIDs holds the ids of path rules whose expanded path exists.
    QCOMPARE(browser->existingPathRuleIDs().count("test.path") == 1, exists);
}

// The page reads and writes through the very store the scans load from: the one the environment
// gave the model.
void TestRulesBrowser::sharesTheScansRuleStore()
{
    // The browser and the model use one rule store, so a switch saved on the page is what the next
    // scan loads.
    Fixture fixture;
    const auto browser = fixture.browser();
    // The addresses are compared, so this checks they are the same object, not equal copies.
    QCOMPARE(browser->ruleStore(), &fixture.model->ruleStore());
}

// Runs the tests with a QCoreApplication and no GUI. The .moc include is needed because the
// Q_OBJECT classes are declared in this file.
QTEST_GUILESS_MAIN(TestRulesBrowser)
#include "tst_rulesbrowser.moc"
