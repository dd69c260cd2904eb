/*
 * Exercises RuleStore, which combines a rules.json resource found through a ResourceBundle with a
 * user overlay file, and ResourceBundle's lookup of that resource. Each test builds a Fixture that
 * lays out a temporary bundle folder and overlay path and constructs a fresh store over them.
 * Failures come from FaultyFileSystem, which the store and bundle receive in place of the system
 * FileSystem, so an errno can be forced at one step. The data-driven merge rows pin down how
 * built-in and user rules combine. Other tests cover which read errors are silent and which throw,
 * what save and resetToBuiltIn do on disk, where the default overlay lives, and how the engine
 * bundle is found beside the executable.
 */
#include "rulejson.h"
#include "rulestore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>

using namespace quill;

namespace {

// Fails the calls on one path with a chosen errno; everything else is the real call.
class FaultyFileSystem : public FileSystem
{
public:
    // Only openAt and unlinkAt compare this path; renameAt and makeDirectoryAt fail every call
    // while their flag is set.
    std::string failingPath; // compared with the path given to open, unlink, rename or mkdir
    int failingError = EACCES;
    bool failOpen = false, failRename = false, failUnlink = false, failMakeDirectory = false;
    std::string exePath;       // when set, what /proc/self/exe reads as
    bool failReadLink = false; // /proc/self/exe cannot be read

    // Fails only when the flag is set and the path matches exactly, so the bundle's rules.json and
    // the overlay can be failed independently.
    int openAt(int dirFd, const char *path, int flags, mode_t mode) override
    {
        if (failOpen && failingPath == path)
            return fail();
        return FileSystem::openAt(dirFd, path, flags, mode);
    }
    // Fails every rename, whatever the paths, which is how the save test makes the final replace
    // step fail.
    int renameAt(int oldDirFd, const char *oldPath, int newDirFd, const char *newPath,
                 unsigned flags) override
    {
        if (failRename)
            return fail();
        return FileSystem::renameAt(oldDirFd, oldPath, newDirFd, newPath, flags);
    }
    int unlinkAt(int dirFd, const char *path, int flags) override
    {
        if (failUnlink && failingPath == path)
            return fail();
        return FileSystem::unlinkAt(dirFd, path, flags);
    }
    // Fails every directory creation, so a save that must first create the overlay's folders fails
    // at that step.
    int makeDirectoryAt(int dirFd, const char *path, mode_t mode) override
    {
        if (failMakeDirectory)
            return fail();
        return FileSystem::makeDirectoryAt(dirFd, path, mode);
    }
    // Checked before the exePath fake, so failReadLink wins even when exePath is also set; the
    // engine bundle test depends on this for the unknown-executable row.
    long readLinkAt(int dirFd, const char *path, char *buffer, std::size_t size) override
    {
        if (failReadLink)
            return fail();
        if (!exePath.empty() && std::strcmp(path, "/proc/self/exe") == 0) {
            // Like readlink, copies at most size bytes with no terminating NUL and returns the
            // count, so a path longer than the buffer comes back cut short.
            const std::size_t n = std::min(size, exePath.size());
            std::memcpy(buffer, exePath.data(), n);
            return long(n);
        }
        return FileSystem::readLinkAt(dirFd, path, buffer, size);
    }

private:
    // Sets errno before returning -1 so callers see the injected error exactly as they would from
    // the real system call.
    int fail()
    {
        errno = failingError;
        return -1;
    }
};

// A built-in file with three rules, the second disabled.
const QByteArray kBuiltIn =
    R"([{"id":"cache.a","category":"aiTool","match":{"type":"dirName","value":"a"},)"
    R"("description":"built-in a","riskLevel":"safe"},)"
    R"({"id":"dev.b","category":"devLeftover","match":{"type":"dirName","value":"b"},)"
    R"("enabled":false,"description":"built-in b","riskLevel":"caution"},)"
    R"({"id":"dev.bunlock","category":"devLeftover","match":{"type":"fileName","value":"c"},)"
    R"("description":"built-in c","riskLevel":"safe"}])";

// Builds one user rule object whose match, category and glob are fixed; id and description are
// spliced in as given, and enabled and risk are the parts the merge tests vary.
QByteArray userRule(const QByteArray &id, bool enabled, const QByteArray &risk = "safe",
                    const QByteArray &description = "user")
{
    return R"({"id":")" + id +
           R"(","category":"appRemnant","match":{"type":"glob","value":"~/x"},)" + R"("enabled":)" +
           (enabled ? "true" : "false") + R"(,"description":")" + description +
           R"(","riskLevel":")" + risk + R"("})";
}

// Joins already-encoded JSON objects into a JSON array, e.g. {a, b} gives "[a,b]".
QByteArray array(const QList<QByteArray> &elements)
{
    return "[" + elements.join(',') + "]";
}

// Creates the parent folders first, so an overlay under data/Quillmore can be written without the
// store having made that folder.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Returns the sentinel "<missing>" when the file cannot be opened, which lets tests compare
// absence and contents with one QCOMPARE.
QByteArray readWhole(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// "id:enabled:risk:description" per rule, for compact expectations.
QStringList summary(const std::vector<Rule> &rules)
{
    QStringList lines;
    for (const Rule &rule : rules) {
        lines << QString::fromStdString(rule.id) + ":" + (rule.enabled ? "on" : "off") + ":" +
                     QString::fromUtf8(toString(rule.riskLevel)) + ":" +
                     QString::fromStdString(rule.description);
    }
    return lines;
}

// What load returns when no user setting applies: built-in order, dev.b still off from its own
// enabled:false.
const QStringList kBuiltInSummary = {"cache.a:on:safe:built-in a", "dev.b:off:caution:built-in b",
                                     "dev.bunlock:on:safe:built-in c"};

// A temporary bundle folder and data folder; the store's overlay lies in data/Quillmore.
struct Fixture
{
    QTemporaryDir dir;
    QString bundleFolder() const { return dir.filePath("bundle"); }
    QString overlay() const { return dir.filePath("data/Quillmore/rules.json"); }
    // Each call builds a new store over the same paths, so a second store sees whatever an earlier
    // one wrote.
    RuleStore store(FileSystem &fs = FileSystem::system()) const
    {
        return RuleStore(ResourceBundle({bundleFolder().toStdString()}), overlay().toStdString(),
                         fs);
    }
};

} // namespace

// Test slots run in declaration order; each builds its own temporary folders, so no state carries
// between them.
class TestRuleStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each row gives the bundle's rules.json, the overlay's bytes and the expected summary lines
    // after load.
    void merge_data()
    {
        QTest::addColumn<QByteArray>("builtIn"); // null: no resource in the bundle
        QTest::addColumn<QByteArray>("user");    // null: no user file
        QTest::addColumn<QStringList>("expected");

        // Rows expecting this show that the user file was ignored as a whole, never partly
        // applied.
        const QStringList same = kBuiltInSummary;
        QTest::newRow("no user file") << kBuiltIn << QByteArray() << same;
        // A truncated file is a decoding failure, which load swallows rather than throwing.
        QTest::newRow("user file not JSON") << kBuiltIn << QByteArray("[{\"id\":") << same;
        // This entry lacks description and riskLevel; that rejects the whole file, so its
        // enabled:false for cache.a is not applied.
        QTest::newRow("user rule without description")
            << kBuiltIn
            << QByteArray(R"([{"id":"cache.a","category":"aiTool","enabled":false,)"
                          R"("match":{"type":"dirName","value":"a"}}])")
            << same;
        // The first element alone would disable cache.a, but the empty object fails decoding and
        // takes the good element down with it.
        QTest::newRow("one bad rule voids the whole user file")
            << kBuiltIn << array({userRule("cache.a", false), "{}"}) << same;
        QTest::newRow("user file holds an object") << kBuiltIn << QByteArray("{}") << same;
        QTest::newRow("user file empty list") << kBuiltIn << QByteArray("[]") << same;
        // The user's risk "risky" and description "changed" are dropped; cache.a keeps safe and
        // "built-in a" and only turns off.
        QTest::newRow("only enabled is taken from a built-in id")
            << kBuiltIn << array({userRule("cache.a", false, "risky", "changed")})
            << QStringList{"cache.a:off:safe:built-in a", "dev.b:off:caution:built-in b",
                           "dev.bunlock:on:safe:built-in c"};
        // With two entries for dev.b, the later one (enabled) overrides both the earlier one and
        // the built-in's own enabled:false.
        QTest::newRow("last duplicate wins: enabled")
            << kBuiltIn << array({userRule("dev.b", false), userRule("dev.b", true)})
            << QStringList{"cache.a:on:safe:built-in a", "dev.b:on:caution:built-in b",
                           "dev.bunlock:on:safe:built-in c"};
        QTest::newRow("last duplicate wins: disabled")
            << kBuiltIn << array({userRule("cache.a", true), userRule("cache.a", false)})
            << QStringList{"cache.a:off:safe:built-in a", "dev.b:off:caution:built-in b",
                           "dev.bunlock:on:safe:built-in c"};
        // The file says safe, yet the merged rule is risky: rules not backed by a built-in always
        // get the risky level.
        QTest::newRow("user-only rule appended as risky")
            << kBuiltIn << array({userRule("my.rule", true, "safe")})
            << same + QStringList{"my.rule:on:risky:user"};
        // cache.a is consumed as a built-in override, so only z.one and a.two are appended, in
        // file order rather than sorted, and a.two's caution also becomes risky.
        QTest::newRow("user-only rules keep file order, after the built-ins")
            << kBuiltIn
            << array({userRule("z.one", false), userRule("cache.a", false),
                      userRule("a.two", true, "caution")})
            << QStringList{"cache.a:off:safe:built-in a", "dev.b:off:caution:built-in b",
                           "dev.bunlock:on:safe:built-in c", "z.one:off:risky:user",
                           "a.two:on:risky:user"};
        // Duplicates are collapsed only for built-in ids; a user-only id given twice yields two
        // separate rules, each with its own enabled and description.
        QTest::newRow("user-only id twice gives two rules")
            << kBuiltIn
            << array({userRule("my.rule", true), userRule("my.rule", false, "safe", "2")})
            << same + QStringList{"my.rule:on:risky:user", "my.rule:off:risky:2"};
        // With an empty built-in list, the dev.bunlock entry is dropped instead of becoming a
        // user-only rule, while x.y still appears.
        QTest::newRow("retired id is not taken as a rule of its own")
            << QByteArray("[]") << array({userRule("dev.bunlock", true), userRule("x.y", true)})
            << QStringList{"x.y:on:risky:user"};
        // When the bundle still defines dev.bunlock, its user entry is applied like any other
        // built-in override.
        QTest::newRow("retired id that is built in takes enabled")
            << kBuiltIn << array({userRule("dev.bunlock", false)})
            << QStringList{"cache.a:on:safe:built-in a", "dev.b:off:caution:built-in b",
                           "dev.bunlock:off:safe:built-in c"};
        // A bundle without rules.json is not an error: load returns just the user rules, each
        // forced to risky.
        QTest::newRow("no built-in resource")
            << QByteArray()
            << array({userRule("a", true), userRule("b", false), userRule("c", true)})
            << QStringList{"a:on:risky:user", "b:off:risky:user", "c:on:risky:user"};
        // No resource and no user file give an empty list without throwing.
        QTest::newRow("nothing at all") << QByteArray() << QByteArray() << QStringList{};
    }
    // Runs once per merge_data row, each with fresh temporary folders.
    void merge()
    {
        QFETCH(QByteArray, builtIn);
        QFETCH(QByteArray, user);
        QFETCH(QStringList, expected);
        Fixture fixture;
        // The bundle folder exists even in rows without a resource, so "no built-in resource"
        // means a missing file, not a missing folder.
        QDir().mkpath(fixture.bundleFolder());
        if (!builtIn.isNull())
            writeFile(fixture.bundleFolder() + "/rules.json", builtIn);
        if (!user.isNull())
            writeFile(fixture.overlay(), user);
        // A new store per row; load reads from disk on each call, which the second comparison
        // below relies on.
        const RuleStore store = fixture.store();
        QCOMPARE(summary(store.load()), expected);
        // Without a user file, load must equal builtInRules field for field, not only in the
        // summarised fields.
        if (user.isNull())
            QVERIFY(store.load() == store.builtInRules());
    }

    // Only `enabled` of a built-in rule comes from the user's file: match, category and the
    // conditions stay as built in.
    void builtInFieldsKept()
    {
        Fixture fixture;
        writeFile(fixture.bundleFolder() + "/rules.json", kBuiltIn);
        // The user entry changes category, match type and value, and adds requireItemIdleDays and
        // projectMarkers, yet load must still equal the pure built-in list.
        writeFile(fixture.overlay(),
                  R"([{"id":"cache.a","category":"appRemnant","match":{"type":"path","value":"/"},)"
                  R"("requireItemIdleDays":1,"projectMarkers":[],"description":"x"}])");
        // Two separate stores over the same files; builtInRules ignores the overlay, so it gives
        // the reference list.
        const std::vector<Rule> builtIns = fixture.store().builtInRules();
        std::vector<Rule> expected = builtIns;
        QVERIFY(fixture.store().load() == expected);
    }

    void userFileUnreadable_data()
    {
        QTest::addColumn<int>("error");
        QTest::newRow("permission") << EACCES;
        QTest::newRow("device") << EIO;
    }
    // Only the overlay's open fails; load must fall back to the built-ins without throwing, for
    // both permission and I/O errors.
    void userFileUnreadable()
    {
        QFETCH(int, error);
        Fixture fixture;
        writeFile(fixture.bundleFolder() + "/rules.json", kBuiltIn);
        writeFile(fixture.overlay(), array({userRule("cache.a", false), userRule("n.x", true)}));
        FaultyFileSystem fs;
        fs.failOpen = true;
        fs.failingPath = fixture.overlay().toStdString();
        fs.failingError = error;
        QCOMPARE(summary(fixture.store(fs).load()), kBuiltInSummary);
    }

    // Neither a folder in the overlay's place nor an oversized overlay makes load throw; both
    // leave the built-ins untouched.
    void userFileIsFolderOrTooLarge()
    {
        Fixture fixture;
        writeFile(fixture.bundleFolder() + "/rules.json", kBuiltIn);
        // Creates a directory at the overlay path itself, so opening it as a file fails.
        QDir().mkpath(fixture.overlay());
        QCOMPARE(summary(fixture.store().load()), kBuiltInSummary);

        QDir(fixture.overlay()).removeRecursively();
        QByteArray big = array({userRule("cache.a", false)});
        // Trailing spaces keep the JSON valid, so only the size, now above maxFileBytes, can cause
        // the rejection.
        big.append(QByteArray(int(RuleStore::maxFileBytes), ' '));
        writeFile(fixture.overlay(), big);
        QCOMPARE(summary(fixture.store().load()), kBuiltInSummary);
    }

    // Unlike the user file, a broken built-in file is an error that must reach the caller.
    void brokenBuiltInThrows_data()
    {
        QTest::addColumn<QByteArray>("builtIn");
        QTest::addColumn<int>("readError"); // injected; 0: none
        QTest::addColumn<bool>("decoding"); // DecodingError expected, else RuleFileError
        QTest::newRow("not JSON") << QByteArray("[") << 0 << true;
        QTest::newRow("bad rule") << QByteArray("[{\"id\":\"x\"}]") << 0 << true;
        QTest::newRow("unreadable") << kBuiltIn << EACCES << false;
        // Exactly maxFileBytes bytes is already rejected as too large, reported with EFBIG.
        QTest::newRow("too large") << QByteArray(int(RuleStore::maxFileBytes), ' ') << 0 << false;
    }
    // Checks that the error type separates decoding problems from file problems, and that a read
    // RuleFileError names the built-in path and errno.
    void brokenBuiltInThrows()
    {
        QFETCH(QByteArray, builtIn);
        QFETCH(int, readError);
        QFETCH(bool, decoding);
        Fixture fixture;
        const QString path = fixture.bundleFolder() + "/rules.json";
        writeFile(path, builtIn);
        // A valid overlay, so any throw can only come from the built-in file.
        writeFile(fixture.overlay(), array({userRule("fine", true)})); // a good user file
        FaultyFileSystem fs;
        if (readError) {
            fs.failOpen = true;
            fs.failingPath = path.toStdString();
            fs.failingError = readError;
        }
        const RuleStore store = fixture.store(fs);
        // Call 0 uses load and call 1 builtInRules; both must throw the same kind of error for the
        // same row.
        for (int call = 0; call < 2; ++call) {
            try {
                // The returned list is discarded; reaching QFAIL means the call returned instead
                // of throwing.
                call == 0 ? store.load() : store.builtInRules();
                QFAIL("no error");
            } catch (const DecodingError &) {
                QVERIFY(decoding);
            } catch (const RuleFileError &error) {
                QVERIFY(!decoding);
                QCOMPARE(error.operation(), RuleFileError::Operation::read);
                QCOMPARE(error.path().native(), path.toStdString());
                // Rows without an injected errno reach this branch only through the size limit,
                // whose message must contain the EFBIG text.
                const std::string reason = errorText(readError ? readError : EFBIG);
                QVERIFY2(std::string(error.what()).find(reason) != std::string::npos, error.what());
            }
        }
    }

    // Save must create the missing data/Quillmore folders, write the full list given, and a reload
    // must give it back.
    void saveCreatesFolderAndRoundTrips()
    {
        Fixture fixture;
        writeFile(fixture.bundleFolder() + "/rules.json", kBuiltIn);
        const RuleStore store = fixture.store();
        // Constructing the store and loading must not create the data folder; only save does.
        QVERIFY(!QFileInfo::exists(fixture.dir.filePath("data")));

        std::vector<Rule> rules = store.load();
        rules[0].enabled = false;
        // A copy of dev.b under a new id becomes a user-only rule once saved, unlike the edited
        // built-in cache.a.
        Rule extra = rules[1];
        extra.id = "user.own";
        extra.riskLevel = RiskLevel::safe;
        rules.push_back(extra);
        store.save(rules);
        QVERIFY(QFileInfo(fixture.overlay()).isFile());
        // The file is the compact encoding of exactly the list given.
        QCOMPARE(readWhole(fixture.overlay()), QByteArray::fromStdString(encodeRules(rules)));

        // Reloading merges the saved file against the built-ins again, so cache.a stays off and
        // user.own is appended last.
        const std::vector<Rule> loaded = store.load();
        rules.back().riskLevel = RiskLevel::risky; // user-only rules come back risky
        QVERIFY(loaded == rules);
        // Saving what load returned and loading again must give the same list, so the round trip
        // is stable.
        store.save(loaded);
        QVERIFY(store.load() == loaded);
    }

    void saveFailureKeepsPreviousFile_data()
    {
        QTest::addColumn<int>("step"); // 0: folder creation, 1: rename, 2: encoding
        QTest::addColumn<int>("error");
        QTest::newRow("folder cannot be created") << 0 << EACCES;
        QTest::newRow("disk full at rename") << 1 << ENOSPC;
        QTest::newRow("rule cannot be encoded") << 2 << 0;
    }
    // In each failing case the overlay on disk must end exactly as before the save: still absent,
    // or byte-identical to previous.
    void saveFailureKeepsPreviousFile()
    {
        QFETCH(int, step);
        QFETCH(int, error);
        Fixture fixture;
        writeFile(fixture.bundleFolder() + "/rules.json", kBuiltIn);
        const QByteArray previous = array({userRule("cache.a", false)});
        // For the folder-creation row no overlay exists, so the data folder is absent and save has
        // to create it.
        if (step != 0)
            writeFile(fixture.overlay(), previous);
        FaultyFileSystem fs;
        // In the encoding row no failure flag is set, so this errno of 0 is never injected and the
        // error comes from encoding alone.
        fs.failingError = error;
        fs.failMakeDirectory = step == 0;
        fs.failRename = step == 1;
        const RuleStore store = fixture.store(fs);
        std::vector<Rule> rules = store.load();
        // A lone 0xff byte is not valid UTF-8, so encoding this description must fail with
        // EncodingError.
        if (step == 2)
            rules[0].description = "\xff";
        try {
            store.save(rules);
            QFAIL("saved");
        } catch (const RuleFileError &e) {
            // An encoding failure must not be wrapped as a RuleFileError; the RuleFileError cases
            // report write and carry the injected errno.
            QVERIFY(step != 2);
            QCOMPARE(e.operation(), RuleFileError::Operation::write);
            QCOMPARE(e.error(), error);
            QVERIFY(std::string(e.what()).find(errorText(error)) != std::string::npos);
        } catch (const EncodingError &) {
            QCOMPARE(step, 2);
        }
        // Even when rename fails, the previous file content must be unchanged.
        QCOMPARE(readWhole(fixture.overlay()), step == 0 ? QByteArray("<missing>") : previous);
    }

    // load gives 4 rules here: the three built-ins plus the user-only n.x.
    void reset()
    {
        Fixture fixture;
        writeFile(fixture.bundleFolder() + "/rules.json", kBuiltIn);
        writeFile(fixture.overlay(), array({userRule("cache.a", false), userRule("n.x", true)}));
        const RuleStore store = fixture.store();
        QCOMPARE(store.load().size(), std::size_t(4));
        store.resetToBuiltIn();
        // Reset removes only the overlay file, after which load matches the built-in list again.
        QVERIFY(!QFileInfo::exists(fixture.overlay()));
        QVERIFY(store.load() == store.builtInRules());
        store.resetToBuiltIn(); // nothing there: nothing happens
        // The data/Quillmore folder is left in place; only the file is removed.
        QVERIFY(QFileInfo(fixture.dir.filePath("data/Quillmore")).isDir());
    }

    // An unlink failure must throw with the remove operation and the errno, and must leave the
    // overlay where it was.
    void resetFailure()
    {
        Fixture fixture;
        // No bundle resource is written, so resetting needs no built-in rules.
        writeFile(fixture.overlay(), "[]");
        FaultyFileSystem fs;
        fs.failUnlink = true;
        fs.failingPath = fixture.overlay().toStdString();
        fs.failingError = EBUSY;
        try {
            fixture.store(fs).resetToBuiltIn();
            QFAIL("removed");
        } catch (const RuleFileError &e) {
            QCOMPARE(e.operation(), RuleFileError::Operation::remove);
            QCOMPARE(e.error(), EBUSY);
        }
        QVERIFY(QFileInfo::exists(fixture.overlay()));
    }

    // HOME points at a fresh temporary folder; XDG_DATA_HOME is used only when set, non-empty and
    // absolute.
    void defaultOverlay_data()
    {
        QTest::addColumn<QByteArray>("dataHome"); // null: unset
        QTest::addColumn<QString>("expected");    // relative to the fake home when not absolute
        QTest::newRow("unset") << QByteArray() << ".local/share/Quillmore/rules.json";
        QTest::newRow("empty") << QByteArray("") << ".local/share/Quillmore/rules.json";
        QTest::newRow("relative is ignored")
            << QByteArray("rel/data") << ".local/share/Quillmore/rules.json";
        // The trailing slash in the value gives no doubled slash in the result.
        QTest::newRow("absolute") << QByteArray("/srv/xdg/data/")
                                  << "/srv/xdg/data/Quillmore/rules.json";
    }
    // Both the static default and a store built with only a bundle must give the same overlay
    // path.
    void defaultOverlay()
    {
        QFETCH(QByteArray, dataHome);
        QFETCH(QString, expected);
        QTemporaryDir home;
        const QByteArray savedHome = qgetenv("HOME");
        const QByteArray savedData = qgetenv("XDG_DATA_HOME");
        const bool hadData = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        qputenv("HOME", QFile::encodeName(home.path()));
        if (dataHome.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", dataHome);
        const fs::path overlay = RuleStore::defaultOverlayURL();
        // The store is built while the test environment is active; since overlayURL is read after
        // HOME is restored, the store must keep the path it resolved at construction.
        const RuleStore store(ResourceBundle{});
        // Restores the environment before any QCOMPARE, so a failing comparison cannot leave HOME
        // or XDG_DATA_HOME changed for the tests that follow.
        qputenv("HOME", savedHome);
        // Unsets XDG_DATA_HOME if it was unset before, instead of leaving it set to an empty
        // value.
        hadData ? void(qputenv("XDG_DATA_HOME", savedData)) : void(qunsetenv("XDG_DATA_HOME"));

        const QString want = expected.startsWith('/') ? expected : home.filePath(expected);
        QCOMPARE(QString::fromStdString(overlay.native()), want);
        QCOMPARE(QString::fromStdString(store.overlayURL().native()), want);
    }

    // Folders are searched in the order given; first does not exist, and second wins over third
    // although both hold rules.json.
    void bundleSearchOrder()
    {
        QTemporaryDir dir;
        writeFile(dir.filePath("second/rules.json"), "[]");
        writeFile(dir.filePath("third/rules.json"), "[]");
        const ResourceBundle bundle({dir.filePath("first").toStdString(),
                                     dir.filePath("second").toStdString(),
                                     dir.filePath("third").toStdString()});
        const auto path = bundle.pathForResource("rules", "json", FileSystem::system());
        QVERIFY(path);
        QCOMPARE(QString::fromStdString(path->native()), dir.filePath("second/rules.json"));
        QVERIFY(!bundle.pathForResource("other", "json", FileSystem::system()));
        // A bundle with no folders finds nothing.
        QVERIFY(!ResourceBundle().pathForResource("rules", "json", FileSystem::system()));
    }

    // The engine's bundle is the data folder beside the running executable and nothing else: an
    // installed program never falls back to the build tree's copy, and a moved install still
    // finds its own. The build tree is laid out like an install.
    void engineBundle_data()
    {
        QTest::addColumn<QString>("exe");       // relative to a temporary folder; empty: unknown
        QTest::addColumn<QString>("installed"); // a rule file written there, relative; or none
        QTest::addColumn<QString>("expected");  // the rule file found, relative; empty: none
        QTest::newRow("installed") << "prefix/bin/quillmore"
                                   << "prefix/share/quillmore/rules.json"
                                   << "prefix/share/quillmore/rules.json";
        QTest::newRow("install moved elsewhere") << "moved/usr/bin/quillmore"
                                                 << "moved/usr/share/quillmore/rules.json"
                                                 << "moved/usr/share/quillmore/rules.json";
        QTest::newRow("nothing installed beside it") << "prefix/bin/quillmore"
                                                     << ""
                                                     << "";
        QTest::newRow("rules in another folder of the prefix") << "prefix/bin/quillmore"
                                                               << "prefix/share/rules.json"
                                                               << "";
        QTest::newRow("executable unknown") << ""
                                            << "prefix/share/quillmore/rules.json"
                                            << "";
        QTest::newRow("build tree")
            << QStringLiteral(QUILLMORE_BINARY_DIR "/bin/quillmore") << ""
            << QStringLiteral(QUILLMORE_BINARY_DIR "/share/quillmore/rules.json");
    }
    // The engine bundle is derived from the link read from /proc/self/exe, so faking that link
    // places the program anywhere in a temporary tree.
    void engineBundle()
    {
        QFETCH(QString, exe);
        QFETCH(QString, installed);
        QFETCH(QString, expected);
        // The build tree's copy exists in every row; only the build tree's own program reads it.
        QVERIFY(QFile::exists(QStringLiteral(QUILLMORE_BINARY_DIR "/share/quillmore/rules.json")));
        QTemporaryDir temporary;
        // QDir::filePath returns an absolute argument unchanged, which is how the build-tree row's
        // absolute paths pass through.
        const QDir dir(temporary.path()); // takes the build tree's absolute paths as they are
        FaultyFileSystem fs;
        // An empty exe makes the link read fail; the exePath set on the next line is then never
        // used, because the failure is checked first.
        fs.failReadLink = exe.isEmpty();
        fs.exePath = dir.filePath(exe).toStdString();
        if (!installed.isEmpty())
            writeFile(dir.filePath(installed), "[]");

        // The same faked FileSystem is used for both resolving the executable and testing for the
        // resource.
        const auto found = ResourceBundle::engine(fs).pathForResource("rules", "json", fs);
        if (expected.isEmpty()) {
            // On an unexpected hit, the found path is shown in the failure message.
            QVERIFY2(!found, found ? found->c_str() : "");
        } else {
            QVERIFY(found);
            QCOMPARE(QString::fromStdString(found->native()), dir.filePath(expected));
        }
    }
};

// Runs the tests without creating an application object.
QTEST_APPLESS_MAIN(TestRuleStore)
#include "tst_rulestore.moc"
