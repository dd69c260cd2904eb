// Moving to the home trash and putting back, with the real file system and with injected
// failures. Every test works in its own temporary home; nothing touches the real Trash.
#include "trasher.h"
#include "trashformat.h"
#include "trashtestsupport.h"

#include <QDateTime>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <optional>
#include <set>

using namespace quill;
using namespace quill::test;

Q_DECLARE_METATYPE(std::string)

namespace {

// Something the test does to a trashed item before putting it back.
enum class Meanwhile {
    nothing,
    formerPathTaken,
    formerPathDanglingLink,
    trashedItemDeleted,
    trashEntryEmptied,
    parentFolderGone,
    entryReusedForOtherPath,
    infoMissing,
    resultFailed,
    resultWithoutTrashedURL,
};

} // namespace

Q_DECLARE_METATYPE(Meanwhile)
Q_DECLARE_METATYPE(CallInfo::Kind)

class TestTrasher : public QObject
{
    Q_OBJECT

    std::optional<ScratchDir> m_dir;
    fs::path m_root;  // the temporary folder
    fs::path m_work;  // where the items live
    fs::path m_trash; // the home trash
    TrashPlaces m_places;

    fs::path files() const { return m_trash / "files"; }
    fs::path info() const { return m_trash / "info"; }

    std::string infoText(const std::string &entry) const
    {
        return readBytes(info() / (entry + ".trashinfo"));
    }

    // The Path key the home trash must hold for `path`, encoded by hand here.
    static std::string encoded(const std::string &path)
    {
        std::string text;
        for (const unsigned char c : path) {
            if (std::isalnum(c) && c < 0x80)
                text += char(c);
            else if (c == '-' || c == '.' || c == '_' || c == '~' || c == '/')
                text += char(c);
            else
                text += QStringLiteral("%%1")
                            .arg(int(c), 2, 16, QLatin1Char('0'))
                            .toUpper()
                            .toStdString();
        }
        return text;
    }

private Q_SLOTS:
    void init()
    {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        m_root = m_dir->path();
        m_work = m_root / "work";
        fs::create_directories(m_work);
        fs::create_directories(m_root / "home");
        m_trash = m_root / "home/.local/share/Trash";
        m_places = TrashPlaces{m_trash, "/proc/self/mountinfo", ::geteuid()};
    }
    void cleanup() { m_dir.reset(); }

    // Names that need encoding, and names that are not UTF-8, go to the Trash with a Path that
    // reads back to their exact bytes, and come back with those bytes.
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("plain") << QByteArray("notes.txt");
        QTest::newRow("space") << QByteArray("my file.txt");
        QTest::newRow("percent") << QByteArray("pct%41.txt");
        QTest::newRow("hash") << QByteArray("a#1");
        QTest::newRow("newline") << QByteArray("two\nlines");
        QTest::newRow("tab and cr") << QByteArray("a\tb\r");
        QTest::newRow("utf-8") << QByteArray("gr\xc3\xbc\xc3\x9f"
                                             "e \xe2\x9c\x93");
        QTest::newRow("not utf-8") << QByteArray("latin1-\xe9t\xe9");
        QTest::newRow("lone continuation bytes") << QByteArray("\x80\xbf\xff");
        QTest::newRow("hidden") << QByteArray(".cache");
        QTest::newRow("reserved characters") << QByteArray("a+b;c=d&e,f@g:h'i!j$k(l)m*n[o]");
        QTest::newRow("backslash") << QByteArray("back\\slash");
    }
    void roundTrip()
    {
        QFETCH(QByteArray, name);
        const std::string bytes = toBytes(name);
        const fs::path item = m_work / bytes;
        writeBytes(item, "content of " + bytes);

        Trasher trasher(FileSystem::system(), m_places);
        const auto results = trasher.moveToTrash({item});
        QCOMPARE(results.size(), std::size_t(1));
        QVERIFY2(results[0].success, results[0].error.value_or("").c_str());
        QVERIFY(!results[0].error);
        QCOMPARE(results[0].url, item);
        QCOMPARE(results[0].trashedURL, std::optional(files() / bytes));
        QVERIFY(!present(item));
        QCOMPARE(readBytes(files() / bytes), "content of " + bytes);

        const std::string text = infoText(bytes);
        const std::string path = (m_work / bytes).native();
        const QRegularExpression layout(
            QStringLiteral("^\\[Trash Info\\]\nPath=([^\n]*)\nDeletionDate="
                           "(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d)\n$"));
        const auto match = layout.match(QString::fromLatin1(text.data(), qsizetype(text.size())));
        QVERIFY2(match.hasMatch(), qPrintable(show(text)));
        QCOMPARE(match.captured(1).toStdString(), encoded(path));
        QCOMPARE(trashformat::trashInfoPath(text), std::optional(path));

        const auto restored = trasher.putBack(results);
        QCOMPARE(restored, std::vector<fs::path>{item});
        QCOMPARE(readBytes(item), "content of " + bytes);
        QVERIFY(entries(files()).empty());
        QVERIFY(entries(info()).empty());
    }

    void deletionDateIsLocalTimeNow()
    {
        const fs::path item = m_work / "a";
        writeBytes(item, "");
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        const auto results = Trasher(FileSystem::system(), m_places).moveToTrash({item});
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        QVERIFY(results.at(0).success);
        const std::string text = infoText("a");
        const auto at = text.find("DeletionDate=");
        QVERIFY(at != std::string::npos);
        const QDateTime stamp =
            QDateTime::fromString(QString::fromStdString(text.substr(at + 13, 19)),
                                  QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        QVERIFY2(stamp.isValid(), text.c_str());
        QVERIFY(stamp >= before.addMSecs(-before.time().msec()) && stamp <= after);
    }

    // A folder moves whole, gets its directorysizes line (size measured before the move, as
    // du -B1 counts), and loses it again when put back.
    void folderAndDirectorySizes()
    {
        const fs::path item = m_work / "node modules";
        makeTree(item, {"a.js|" + std::string(10000, 'a'), "sub/b.js|b", "sub/deeper/", ".hidden|h",
                        "link -> ../elsewhere"});
        const auto tree = treeLines(item);
        QProcess du;
        du.start(QStringLiteral("du"), {QStringLiteral("-s"), QStringLiteral("-B1"),
                                        QStringLiteral("-P"), QString::fromStdString(item)});
        QVERIFY(du.waitForFinished());
        const QByteArray usage = du.readAllStandardOutput().split('\t').value(0);
        QVERIFY(!usage.isEmpty());

        // An unrelated line already there is kept.
        fs::create_directories(m_trash);
        writeBytes(m_trash / "directorysizes", "123 456 other\n");

        Trasher trasher(FileSystem::system(), m_places);
        const auto results = trasher.moveToTrash({item});
        QVERIFY(results.at(0).success);
        QCOMPARE(treeLines(files() / "node modules"), tree);

        struct stat st
        {};
        QCOMPARE(::stat((info() / "node modules.trashinfo").c_str(), &st), 0);
        QCOMPARE(readBytes(m_trash / "directorysizes"),
                 "123 456 other\n" + usage.toStdString() + " " + std::to_string(st.st_mtim.tv_sec) +
                     " node%20modules\n");

        QCOMPARE(trasher.putBack(results).size(), std::size_t(1));
        QCOMPARE(treeLines(item), tree);
        QCOMPARE(readBytes(m_trash / "directorysizes"), std::string("123 456 other\n"));
        // No temporary file is left beside it.
        QCOMPARE(entries(m_trash), (std::vector<std::string>{"directorysizes", "files", "info"}));
    }

    // An item whose path is longer than PATH_MAX, which the scan reaches folder after folder, is
    // reached the same way: it goes to the Trash (recording its whole path), comes back there,
    // and is deleted.
    void beyondPathMax_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("to the Trash") << "trash";
        QTest::newRow("put back") << "put back";
        QTest::newRow("permanently") << "delete";
    }
    void beyondPathMax()
    {
        QFETCH(QString, operation);
        // 25 folders of 200-byte names, built through descriptors: no path to their end fits.
        const std::string longName(200, 'd');
        UniqueFd folder(FileSystem::system(), ::open(m_work.c_str(), O_RDONLY | O_DIRECTORY));
        QVERIFY(folder);
        fs::path item = m_work;
        for (int i = 0; i < 25; ++i) {
            QCOMPARE(::mkdirat(folder.get(), longName.c_str(), 0755), 0);
            folder = UniqueFd(FileSystem::system(),
                              ::openat(folder.get(), longName.c_str(), O_RDONLY | O_DIRECTORY));
            QVERIFY(folder);
            item /= longName;
        }
        item /= "node_modules";
        QVERIFY(item.native().size() > PATH_MAX);
        QCOMPARE(::mkdirat(folder.get(), "node_modules", 0755), 0);
        {
            UniqueFd file(FileSystem::system(), ::openat(folder.get(), "node_modules/index.js",
                                                         O_WRONLY | O_CREAT, 0644));
            QVERIFY(file);
        }
        struct stat st
        {};
        const Trasher trasher(FileSystem::system(), m_places);

        if (operation == u"delete") {
            const auto results = trasher.deletePermanently({item});
            QVERIFY2(results.at(0).success, results.at(0).error.value_or("").c_str());
            QCOMPARE(::fstatat(folder.get(), "node_modules", &st, AT_SYMLINK_NOFOLLOW), -1);
            QCOMPARE(errno, ENOENT);
        } else {
            const auto results = trasher.moveToTrash({item});
            QVERIFY2(results.at(0).success, results.at(0).error.value_or("").c_str());
            QCOMPARE(results.at(0).trashedURL, std::optional(files() / "node_modules"));
            QVERIFY(present(files() / "node_modules/index.js"));
            QCOMPARE(trashformat::trashInfoPath(infoText("node_modules")),
                     std::optional(item.native()));
            QCOMPARE(::fstatat(folder.get(), "node_modules", &st, AT_SYMLINK_NOFOLLOW), -1);
            if (operation == u"put back") {
                QCOMPARE(trasher.putBack(results), std::vector<fs::path>{item});
                QCOMPARE(::fstatat(folder.get(), "node_modules/index.js", &st, AT_SYMLINK_NOFOLLOW),
                         0);
                QVERIFY(entries(files()).empty());
                QVERIFY(entries(info()).empty());
            }
        }
    }

    // A file gets no directorysizes line.
    void fileHasNoDirectorySize()
    {
        writeBytes(m_work / "f", "x");
        QVERIFY(Trasher(FileSystem::system(), m_places).moveToTrash({m_work / "f"}).at(0).success);
        QVERIFY(!present(m_trash / "directorysizes"));
    }

    // The trash and its folders are made 0700 when missing, below a data folder that is made
    // too; an existing trash keeps its modes.
    void createsTrashFolders()
    {
        writeBytes(m_work / "f", "x");
        QVERIFY(Trasher(FileSystem::system(), m_places).moveToTrash({m_work / "f"}).at(0).success);
        for (const fs::path &folder : {m_trash, files(), info(), m_trash.parent_path()}) {
            struct stat st
            {};
            QCOMPARE(::lstat(folder.c_str(), &st), 0);
            QVERIFY(S_ISDIR(st.st_mode));
            QCOMPARE(st.st_mode & 07777, mode_t(0700));
        }
        ::chmod(m_trash.c_str(), 0755);
        writeBytes(m_work / "g", "y");
        QVERIFY(Trasher(FileSystem::system(), m_places).moveToTrash({m_work / "g"}).at(0).success);
        struct stat st
        {};
        QCOMPARE(::lstat(m_trash.c_str(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0755));
        // The info file is readable by its owner only.
        QCOMPARE(::lstat((info() / "g.trashinfo").c_str(), &st), 0);
        QCOMPARE(st.st_mode & 07777, mode_t(0600));
    }

    // A trash whose files/ is a link to another place on the same file system is used through
    // the link.
    void trashFilesFolderMayBeALink()
    {
        fs::create_directories(m_trash);
        fs::create_directories(m_root / "real-files");
        fs::create_symlink(m_root / "real-files", files());
        writeBytes(m_work / "f", "x");
        const auto results = Trasher(FileSystem::system(), m_places).moveToTrash({m_work / "f"});
        QVERIFY(results.at(0).success);
        QCOMPARE(readBytes(m_root / "real-files/f"), std::string("x"));
    }

    // Names already taken in info/ or files/ (by any program) give "stem.N.ext"; a name taken
    // only in files/ leaves no info file behind for it.
    void collisions_data()
    {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("info taken")
            << QStringList{"info/a.txt.trashinfo"} << QByteArray("a.txt") << QByteArray("a.2.txt");
        QTest::newRow("files taken")
            << QStringList{"files/a.txt"} << QByteArray("a.txt") << QByteArray("a.2.txt");
        QTest::newRow("files taken by a dangling link")
            << QStringList{"files/a.txt -> /nonexistent"} << QByteArray("a.txt")
            << QByteArray("a.2.txt");
        QTest::newRow("several taken")
            << QStringList{"info/archive.tar.gz.trashinfo", "files/archive.2.tar.gz",
                           "info/archive.3.tar.gz.trashinfo"}
            << QByteArray("archive.tar.gz") << QByteArray("archive.4.tar.gz");
        QTest::newRow("hidden") << QStringList{"files/.env"} << QByteArray(".env")
                                << QByteArray(".env.2");
        QTest::newRow("numbered name")
            << QStringList{"files/x.2"} << QByteArray("x.2") << QByteArray("x.2.2");
    }
    void collisions()
    {
        QFETCH(QStringList, taken);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, expected);
        std::vector<std::string> lines{"files/", "info/"};
        for (const QString &line : taken)
            lines.push_back(line.toStdString());
        makeTree(m_trash, lines);
        const auto before = treeLines(m_trash);
        const fs::path item = m_work / toBytes(name);
        writeBytes(item, "mine");

        const auto results = Trasher(FileSystem::system(), m_places).moveToTrash({item});
        QVERIFY(results.at(0).success);
        QCOMPARE(results[0].trashedURL, std::optional(files() / toBytes(expected)));
        QCOMPARE(readBytes(files() / toBytes(expected)), std::string("mine"));
        // Exactly the new entry was added: nothing else changed or was left over.
        auto after = treeLines(m_trash);
        std::vector<std::string> added;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                            std::back_inserter(added));
        QCOMPARE(added.size(), std::size_t(2));
        QVERIFY(std::includes(after.begin(), after.end(), before.begin(), before.end()));
        QVERIFY(present(info() / (toBytes(expected) + ".trashinfo")));
    }

    // Many items of one name in one call, and in a second call, get distinct names.
    void manyOfOneName()
    {
        std::vector<fs::path> items;
        for (int i = 0; i < 5; ++i) {
            const fs::path folder = m_work / std::to_string(i);
            makeTree(folder, {"node_modules/x|" + std::to_string(i)});
            items.push_back(folder / "node_modules");
        }
        Trasher trasher(FileSystem::system(), m_places);
        auto results = trasher.moveToTrash({items[0], items[1], items[2]});
        const auto more = trasher.moveToTrash({items[3], items[4]});
        results.insert(results.end(), more.begin(), more.end());
        const char *expected[] = {"node_modules", "node_modules.2", "node_modules.3",
                                  "node_modules.4", "node_modules.5"};
        for (int i = 0; i < 5; ++i) {
            QVERIFY(results[i].success);
            QCOMPARE(results[i].trashedURL, std::optional(files() / expected[i]));
            QCOMPARE(readBytes(files() / expected[i] / "x"), std::to_string(i));
        }
        // One directorysizes line each, gathered over both calls.
        const std::string sizes = readBytes(m_trash / "directorysizes");
        for (const char *name : expected) {
            QVERIFY2(sizes.find(" " + std::string(name) + "\n") != std::string::npos,
                     sizes.c_str());
        }
        QCOMPARE(std::count(sizes.begin(), sizes.end(), '\n'), 5);
        // Each comes back to its own folder, and the lines go.
        QCOMPARE(trasher.putBack(results), items);
        QCOMPARE(readBytes(m_trash / "directorysizes"), std::string());
        for (int i = 0; i < 5; ++i)
            QCOMPARE(readBytes(items[i] / "x"), std::to_string(i));
    }

    // A batch, called once per item as a removal calls it, resumes each name's search for a
    // free "stem.N.ext" where the last one ended: one exclusive create per item, plus one per
    // name a create finds taken, however many entries of the name the trash already holds (they
    // are learnt from one listing of info/). Names another program takes meanwhile, between
    // calls or between the listing and the create, are passed over and left as they are; every
    // entry's info file is in place, whole, before its item moves.
    void batchNameSearch()
    {
        std::vector<std::string> lines{"files/", "info/"};
        for (int n = 1; n <= 300; ++n) {
            lines.push_back("info/" + trashformat::entryName("node_modules", n) +
                            ".trashinfo|[Trash Info]\nPath=/old/" + std::to_string(n) + "\n");
        }
        lines.push_back("files/node_modules.301/"); // an item whose info file is gone
        makeTree(m_trash, lines);
        std::vector<fs::path> items;
        for (int i = 0; i < 20; ++i) {
            const fs::path folder = m_work / std::to_string(i);
            makeTree(folder, {"node_modules/x|" + std::to_string(i)});
            items.push_back(folder / "node_modules");
        }

        FaultyFileSystem fs;
        // Another program takes node_modules.303 just before this batch would.
        bool raced = false;
        fs.hook(on(CallInfo::openAt, "node_modules.303.trashinfo"), [&](const CallInfo &) {
            if (!std::exchange(raced, true))
                writeBytes(info() / "node_modules.303.trashinfo", "theirs");
        });
        // When an item moves, its info file must be there, naming it.
        std::vector<std::string> unreserved;
        fs.hook(
            [](const CallInfo &call) {
                return call.kind == CallInfo::renameAt && call.name == "node_modules";
            },
            [&](const CallInfo &call) {
                const std::string text = infoText(call.otherName);
                const auto path = trashformat::trashInfoPath(text);
                // The item has not moved yet: the Path names where it is.
                if (!path || fs::path(*path).filename() != "node_modules" ||
                    !present(fs::path(*path) / "x"))
                    unreserved.push_back(call.otherName);
            });

        Trasher trasher(fs, m_places);
        TrashBatch batch(trasher);
        std::vector<TrashResult> results;
        for (int i = 0; i < 20; ++i) {
            if (i == 5) {
                // Between two calls: one name taken in info/, the next in files/ only.
                writeBytes(info() / "node_modules.308.trashinfo", "theirs too");
                fs::create_directory(files() / "node_modules.309");
            }
            const auto result = batch.moveToTrash({items[i]});
            QCOMPARE(result.size(), std::size_t(1));
            results.push_back(result[0]);
        }
        batch.writeDirectorySizes();

        std::vector<int> expected{302, 304, 305, 306, 307};
        for (int n = 310; n <= 324; ++n)
            expected.push_back(n);
        for (int i = 0; i < 20; ++i) {
            const std::string entry = "node_modules." + std::to_string(expected[i]);
            QVERIFY2(results[i].success, results[i].error.value_or("").c_str());
            QCOMPARE(results[i].trashedURL, std::optional(files() / entry));
            QCOMPARE(readBytes(files() / entry / "x"), std::to_string(i));
            QCOMPARE(trashformat::trashInfoPath(infoText(entry)), std::optional(items[i].native()));
        }
        QVERIFY2(unreserved.empty(), qPrintable(show(unreserved)));
        // What the other program made is as it made it, and no info file of ours is left beside
        // an item that is not ours.
        QCOMPARE(infoText("node_modules.303"), std::string("theirs"));
        QCOMPARE(infoText("node_modules.308"), std::string("theirs too"));
        QVERIFY(entries(files() / "node_modules.301").empty());
        QVERIFY(entries(files() / "node_modules.309").empty());
        QVERIFY(!present(info() / "node_modules.301.trashinfo"));
        QVERIFY(!present(info() / "node_modules.309.trashinfo"));
        QCOMPARE(entries(info()).size(), std::size_t(300 + 2 + 20));

        // 20 items, and five names a create found taken: node_modules (which set off the one
        // listing), .301 and .309 (taken in files/ only), .303 and .308.
        int creates = 0;
        for (const CallInfo &call : fs.log()) {
            if (call.kind == CallInfo::openAt && (call.flags & O_CREAT) &&
                call.name.ends_with(".trashinfo"))
                ++creates;
        }
        QCOMPARE(creates, 20 + 5);
    }

    // Items expected by a batch have their entries reserved ahead, and each info file is made
    // durable before its item moves. A reservation is used only for the item it was made for,
    // still at its path: an item passed by, or replaced meanwhile, or moved away inside a folder
    // trashed before it, loses its reservation (the replaced one is moved the usual way, the
    // one inside the Trash stays there). No info file is left without its item.
    void batchReservesAhead()
    {
        std::vector<fs::path> items;
        for (int i = 0; i < 10; ++i) {
            const fs::path folder = m_work / std::to_string(i);
            makeTree(folder, {"node_modules/x|" + std::to_string(i), "node_modules/inner/y|y"});
            items.push_back(folder / "node_modules");
        }
        std::vector<fs::path> expected = items;
        expected.insert(expected.begin() + 9, items[8] / "inner");
        expected.push_back(m_work / "never handed over");
        makeTree(m_work, {"never handed over|z"});

        FaultyFileSystem fs;
        Trasher trasher(fs, m_places);
        TrashBatch batch(trasher);
        batch.expect(expected);
        std::vector<TrashResult> results;
        for (std::size_t i = 0; i < expected.size() - 1; ++i) {
            if (i == 3)
                continue; // passed by
            if (i == 7) {
                fs::remove_all(items[7]);
                makeTree(items[7], {"x|again"});
            }
            const auto result = batch.moveToTrash({expected[i]});
            QCOMPARE(result.size(), std::size_t(1));
            results.push_back(result[0]);
        }
        batch.forgetExpected();

        QCOMPARE(results.size(), std::size_t(10));
        for (std::size_t i = 0; i < results.size(); ++i) {
            const bool inner = results[i].url == items[8] / "inner";
            QCOMPARE(results[i].success, !inner);
            if (inner)
                continue;
            const std::string entry = results[i].trashedURL->filename().native();
            QCOMPARE(trashformat::trashInfoPath(infoText(entry)),
                     std::optional(results[i].url.native()));
            QVERIFY(!present(results[i].url));
        }
        QCOMPARE(readBytes(items[3] / "x"), std::string("3"));
        QCOMPARE(readBytes(m_work / "never handed over"), std::string("z"));
        const auto replaced = std::find_if(results.begin(), results.end(),
                                           [&](const TrashResult &r) { return r.url == items[7]; });
        QVERIFY(replaced != results.end() && replaced->trashedURL);
        QCOMPARE(readBytes(*replaced->trashedURL / "x"), std::string("again"));
        // The trash holds exactly the entries of the items moved, each with its info file.
        std::vector<std::string> infos;
        for (const std::string &name : entries(info()))
            infos.push_back(name.substr(0, name.size() - std::string(".trashinfo").size()));
        std::sort(infos.begin(), infos.end());
        QCOMPARE(show(infos), show(entries(files())));
        QCOMPARE(infos.size(), std::size_t(9));

        // Every item moved after its info file was flushed; several were flushed before the
        // first move.
        std::set<std::string> flushed;
        std::size_t flushedBeforeFirstMove = 0;
        bool moved = false;
        for (const CallInfo &call : fs.log()) {
            if (call.kind == CallInfo::sync && call.name.ends_with(".trashinfo")) {
                flushed.insert(call.name.substr(0, call.name.size() - 10));
                flushedBeforeFirstMove += moved ? 0 : 1;
            }
            if (call.kind == CallInfo::renameAt && call.name == "node_modules") {
                moved = true;
                QVERIFY2(flushed.count(call.otherName), call.otherName.c_str());
            }
        }
        QVERIFY(flushedBeforeFirstMove > 1);
    }

    // A batch's moves leave directorysizes alone; writeDirectorySizes() then writes it once: a
    // line for each folder moved (the size du -B1 gives, its info file's time), none for a file
    // or for a folder put back meanwhile, the lines already there kept. Written lines are not
    // written again, and a batch told to stop writes nothing.
    void batchDirectorySizes()
    {
        fs::create_directories(m_trash);
        writeBytes(m_trash / "directorysizes", "123 456 other\n");
        for (const char *name : {"a", "b", "c"})
            makeTree(m_work / name, {"x|" + std::string(5000, 'x'), "sub/y|y", "sub/deeper/"});
        writeBytes(m_work / "f", "file");

        FaultyFileSystem fs;
        Trasher trasher(fs, m_places);
        TrashBatch batch(trasher);
        std::vector<TrashResult> results;
        for (const char *name : {"a", "f", "b", "c"}) {
            const auto result = batch.moveToTrash({m_work / name});
            QVERIFY(result.at(0).success);
            results.push_back(result[0]);
        }
        QCOMPARE(readBytes(m_trash / "directorysizes"), std::string("123 456 other\n"));
        QCOMPARE(trasher.putBack({results[3]}), std::vector<fs::path>{m_work / "c"});

        const auto rewrites = [&] {
            const auto calls = fs.log();
            return std::count_if(calls.begin(), calls.end(), [](const CallInfo &call) {
                return call.kind == CallInfo::renameAt && call.otherName == "directorysizes";
            });
        };
        batch.writeDirectorySizes();
        QCOMPARE(rewrites(), 1);
        std::string expected = "123 456 other\n";
        for (const char *name : {"a", "b"}) {
            QProcess du;
            du.start(QStringLiteral("du"),
                     {QStringLiteral("-s"), QStringLiteral("-B1"), QStringLiteral("-P"),
                      QString::fromStdString(files() / name)});
            QVERIFY(du.waitForFinished());
            const QByteArray usage = du.readAllStandardOutput().split('\t').value(0);
            QVERIFY(!usage.isEmpty());
            struct stat st
            {};
            QCOMPARE(::stat((info() / (std::string(name) + ".trashinfo")).c_str(), &st), 0);
            expected +=
                usage.toStdString() + " " + std::to_string(st.st_mtim.tv_sec) + " " + name + "\n";
        }
        QCOMPARE(readBytes(m_trash / "directorysizes"), expected);
        batch.writeDirectorySizes();
        QCOMPARE(rewrites(), 1);

        makeTree(m_work / "d", {"x|x"});
        TrashBatch stopped(trasher);
        QVERIFY(stopped.moveToTrash({m_work / "d"}).at(0).success);
        const std::atomic<bool> stop{true};
        stopped.writeDirectorySizes(&stop);
        QCOMPARE(readBytes(m_trash / "directorysizes"), expected);
        QCOMPARE(rewrites(), 1);
    }

    // A name as long as a file name may be still fits the trash: the entry is shortened so that
    // its info file's name fits too, and the Path keeps the whole name.
    void longestName()
    {
        const std::string name = std::string(250, 'n') + ".txt";
        const fs::path item = m_work / name;
        writeBytes(item, "long");
        Trasher trasher(FileSystem::system(), m_places);
        const auto results = trasher.moveToTrash({item});
        QVERIFY2(results.at(0).success, results[0].error.value_or("").c_str());
        const std::string entry = std::string(241, 'n') + ".txt";
        QCOMPARE(results[0].trashedURL, std::optional(files() / entry));
        QCOMPARE(trashformat::trashInfoPath(infoText(entry)), std::optional(item.native()));
        QCOMPARE(trasher.putBack(results), std::vector<fs::path>{item});
        QCOMPARE(readBytes(item), std::string("long"));
    }

    // A symbolic link is moved as itself; its target stays.
    void linkMovesAsItself()
    {
        makeTree(m_root, {"target/keep|k", "work/link -> ../target"});
        Trasher trasher(FileSystem::system(), m_places);
        const auto results = trasher.moveToTrash({m_work / "link"});
        QVERIFY(results.at(0).success);
        QVERIFY(fs::is_symlink(files() / "link"));
        QCOMPARE(readBytes(m_root / "target/keep"), std::string("k"));
        QCOMPARE(trasher.putBack(results).size(), std::size_t(1));
        QVERIFY(fs::is_symlink(m_work / "link"));
    }

    // The path handed over is kept as it was in the result; a path with "." and ".." parts and
    // a trailing slash names the same item.
    void urlKeptAsHanded()
    {
        makeTree(m_work, {"sub/", "item|x"});
        const fs::path given = m_work / "sub/../item/";
        Trasher trasher(FileSystem::system(), m_places);
        const auto results = trasher.moveToTrash({given});
        QVERIFY(results.at(0).success);
        QCOMPARE(results[0].url, given);
        QVERIFY(infoText("item").find("Path=" + encoded((m_work / "item").native()) + "\n") !=
                std::string::npos);
        QCOMPARE(trasher.putBack(results), std::vector<fs::path>{given});
        QCOMPARE(readBytes(m_work / "item"), std::string("x"));
    }

    // The Path recorded is the item's real location, with links of its folders resolved.
    void pathThroughLinkedFolder()
    {
        makeTree(m_root, {"real/item|x", "work/alias -> ../real"});
        const auto results =
            Trasher(FileSystem::system(), m_places).moveToTrash({m_work / "alias/item"});
        QVERIFY(results.at(0).success);
        QCOMPARE(trashformat::trashInfoPath(infoText("item")),
                 std::optional((m_root / "real/item").native()));
    }

    void edgeCases()
    {
        Trasher trasher(FileSystem::system(), m_places);
        QVERIFY(trasher.moveToTrash({}).empty());
        QVERIFY(trasher.deletePermanently({}).empty());
        QVERIFY(trasher.putBack({}).empty());

        for (const fs::path &bad : {fs::path("/"), fs::path("/.."), fs::path()}) {
            const auto results = trasher.moveToTrash({bad});
            QCOMPARE(results.size(), std::size_t(1));
            QVERIFY(!results[0].success);
            QCOMPARE(results[0].error, std::optional(std::string("Invalid argument")));
        }
    }

    // Of three items whose second cannot be removed, the first and third are, and the results
    // say so in order: for both operations.
    void secondOfThreeFails_data()
    {
        QTest::addColumn<bool>("permanently");
        QTest::newRow("move to trash") << false;
        QTest::newRow("delete permanently") << true;
    }
    void secondOfThreeFails()
    {
        QFETCH(bool, permanently);
        makeTree(m_work, {"one|1", "three/x|3"});
        const std::vector<fs::path> urls{m_work / "one", m_work / "two", m_work / "three"};
        Trasher trasher(FileSystem::system(), m_places);
        const auto results =
            permanently ? trasher.deletePermanently(urls) : trasher.moveToTrash(urls);
        QCOMPARE(results.size(), std::size_t(3));
        for (int i = 0; i < 3; ++i)
            QCOMPARE(results[i].url, urls[i]);
        QVERIFY(results[0].success && !results[0].error);
        QVERIFY(!results[1].success);
        QCOMPARE(results[1].error, std::optional(std::string("No such file or directory")));
        QVERIFY(!results[1].trashedURL);
        QVERIFY(results[2].success && !results[2].error);
        QVERIFY(!present(urls[0]) && !present(urls[2]));
        QCOMPARE(results[0].trashedURL.has_value(), !permanently);
        QCOMPARE(results[2].trashedURL.has_value(), !permanently);
        if (permanently)
            QVERIFY(!present(m_trash));
        else
            QCOMPARE(entries(files()), (std::vector<std::string>{"one", "three"}));
    }

    // What can have happened to a trashed item before Undo, and whether it comes back.
    void putBackCases_data()
    {
        QTest::addColumn<Meanwhile>("meanwhile");
        QTest::addColumn<bool>("restored");
        QTest::newRow("nothing") << Meanwhile::nothing << true;
        QTest::newRow("former path taken") << Meanwhile::formerPathTaken << false;
        QTest::newRow("former path a dangling link") << Meanwhile::formerPathDanglingLink << false;
        QTest::newRow("trashed item deleted") << Meanwhile::trashedItemDeleted << false;
        QTest::newRow("trash emptied") << Meanwhile::trashEntryEmptied << false;
        QTest::newRow("parent folder gone") << Meanwhile::parentFolderGone << false;
        QTest::newRow("entry reused for another item")
            << Meanwhile::entryReusedForOtherPath << false;
        QTest::newRow("info missing") << Meanwhile::infoMissing << false;
        QTest::newRow("failed result") << Meanwhile::resultFailed << false;
        QTest::newRow("result without trashedURL") << Meanwhile::resultWithoutTrashedURL << false;
    }
    void putBackCases()
    {
        QFETCH(Meanwhile, meanwhile);
        QFETCH(bool, restored);
        const fs::path item = m_work / "folder/item";
        makeTree(m_work, {"folder/item|old", "before|b", "after|a"});
        Trasher trasher(FileSystem::system(), m_places);
        auto results = trasher.moveToTrash({m_work / "before", item, m_work / "after"});
        for (const auto &result : results)
            QVERIFY(result.success);
        const fs::path trashed = *results[1].trashedURL;

        switch (meanwhile) {
        case Meanwhile::nothing:
            break;
        case Meanwhile::formerPathTaken:
            writeBytes(item, "new");
            break;
        case Meanwhile::formerPathDanglingLink:
            fs::create_symlink(m_root / "nonexistent", item);
            break;
        case Meanwhile::trashedItemDeleted:
            fs::remove_all(trashed);
            break;
        case Meanwhile::trashEntryEmptied:
            fs::remove_all(trashed);
            fs::remove(info() / "item.trashinfo");
            break;
        case Meanwhile::parentFolderGone:
            fs::remove(m_work / "folder");
            break;
        case Meanwhile::entryReusedForOtherPath:
            // Another program restored it and trashed a different "item" under the same name.
            fs::rename(trashed, item);
            fs::remove(info() / "item.trashinfo");
            makeTree(m_root, {"other/item|other"});
            QVERIFY(trasher.moveToTrash({m_root / "other/item"}).at(0).success);
            fs::remove_all(item);
            break;
        case Meanwhile::infoMissing:
            fs::remove(info() / "item.trashinfo");
            break;
        case Meanwhile::resultFailed:
            results[1].success = false;
            results[1].error = "Permission denied";
            break;
        case Meanwhile::resultWithoutTrashedURL:
            results[1].trashedURL.reset();
            break;
        }
        const auto trashBefore = treeLines(m_trash);
        const auto workBefore = treeLines(m_work);

        const auto back = trasher.putBack(results);
        // The other two always come back, in input order.
        const std::vector<fs::path> expected =
            restored ? std::vector<fs::path>{m_work / "before", item, m_work / "after"}
                     : std::vector<fs::path>{m_work / "before", m_work / "after"};
        QCOMPARE(back, expected);
        QCOMPARE(readBytes(m_work / "before"), std::string("b"));
        QCOMPARE(readBytes(m_work / "after"), std::string("a"));
        if (restored) {
            QCOMPARE(readBytes(item), std::string("old"));
            QVERIFY(entries(files()).empty());
            QVERIFY(entries(info()).empty());
            return;
        }
        // Not restored: the item's entry in the Trash and whatever is at its former location
        // are exactly as they were.
        auto trashAfter = treeLines(m_trash);
        auto workAfter = treeLines(m_work);
        const auto without = [](std::vector<std::string> lines, const std::string &prefix) {
            std::erase_if(lines, [&](const std::string &line) { return line.starts_with(prefix); });
            return lines;
        };
        for (const char *name : {"before", "after"}) {
            trashAfter = without(trashAfter, std::string("files/") + name);
            trashAfter = without(trashAfter, std::string("info/") + name);
            workAfter = without(workAfter, name);
        }
        auto trashExpected = trashBefore;
        auto workExpected = workBefore;
        // An info whose item is gone from the Trash goes too.
        if (meanwhile == Meanwhile::trashedItemDeleted)
            trashExpected = without(trashExpected, "info/item.trashinfo");
        for (const char *name : {"before", "after"}) {
            trashExpected = without(trashExpected, std::string("files/") + name);
            trashExpected = without(trashExpected, std::string("info/") + name);
            workExpected = without(workExpected, name);
        }
        QCOMPARE(trashAfter, trashExpected);
        QCOMPARE(workAfter, workExpected);
    }

    // A failed step while moving to the Trash: the item stays where it was, the result tells
    // the step's error, and the trash holds no stray info file (unless even removing it failed).
    void moveFailures_data()
    {
        QTest::addColumn<CallInfo::Kind>("kind");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("folder");
        QTest::addColumn<QByteArray>("cleanupFails");
        QTest::addColumn<QString>("text");

        const auto row = [](const char *tag, CallInfo::Kind kind, const char *name, int error,
                            bool folder, const char *cleanup = "") {
            QTest::newRow(tag) << kind << QByteArray(name) << error << folder << QByteArray(cleanup)
                               << QString::fromStdString(errorText(error));
        };
        row("open folder", CallInfo::openAt, "work", EACCES, false);
        row("examine item", CallInfo::statAt, "item", EIO, false);
        row("make trash", CallInfo::makeDirectoryAt, "Trash", EACCES, false);
        row("make files", CallInfo::makeDirectoryAt, "files", EROFS, false);
        row("make info", CallInfo::makeDirectoryAt, "info", ENOSPC, false);
        row("open info folder", CallInfo::openAt, "info", EMFILE, false);
        row("reserve info", CallInfo::openAt, "item.trashinfo", EDQUOT, false);
        row("check name in files", CallInfo::statAt, "item", EIO, true);
        row("write info", CallInfo::write, "item.trashinfo", ENOSPC, false);
        row("flush info", CallInfo::sync, "item.trashinfo", EIO, false);
        row("rename into trash", CallInfo::renameAt, "item", EXDEV, false);
        row("rename folder into trash", CallInfo::renameAt, "item", EBUSY, true);
        row("rename, cleanup fails", CallInfo::renameAt, "item", EPERM, false, "item.trashinfo");
        row("write, cleanup fails", CallInfo::write, "item.trashinfo", EIO, false,
            "item.trashinfo");
    }
    void moveFailures()
    {
        QFETCH(CallInfo::Kind, kind);
        QFETCH(QByteArray, name);
        QFETCH(int, error);
        QFETCH(bool, folder);
        QFETCH(QByteArray, cleanupFails);
        QFETCH(QString, text);

        const fs::path item = m_work / "item";
        if (folder)
            makeTree(item, {"a|1", "sub/b|2"});
        else
            writeBytes(item, "data");
        const auto tree = treeLines(m_work);

        FaultyFileSystem fs;
        if (QByteArray(QTest::currentDataTag()) == "check name in files") {
            // The item itself is examined before its name is looked up in files/ (a folder is
            // measured only once it lies in the Trash).
            fs.fail(
                [](const CallInfo &call) {
                    return call.kind == CallInfo::statAt && call.name == "item" &&
                           call.flags == AT_SYMLINK_NOFOLLOW;
                },
                error, 1);
        } else {
            fs.fail(on(kind, toBytes(name)), error);
        }
        if (!cleanupFails.isEmpty())
            fs.fail(
                [&](const CallInfo &call) {
                    return call.kind == CallInfo::unlinkAt && call.name == toBytes(cleanupFails);
                },
                EIO);

        const auto results = Trasher(fs, m_places).moveToTrash({item});
        QCOMPARE(results.size(), std::size_t(1));
        QVERIFY(!results[0].success);
        QCOMPARE(QString::fromStdString(results[0].error.value_or("")), text);
        QVERIFY(!results[0].trashedURL);
        QCOMPARE(treeLines(m_work), tree);
        QVERIFY(entries(files()).empty());
        const auto infos = entries(info());
        if (cleanupFails.isEmpty()) {
            QVERIFY2(infos.empty(), qPrintable(show(infos)));
        } else {
            // Removing the reserved info failed too: it stays, as an entry without item.
            QCOMPARE(infos, std::vector<std::string>{"item.trashinfo"});
        }
        QVERIFY(!present(m_trash / "directorysizes"));
    }

    // Steps that only tidy up, or that have a fallback, do not fail the move.
    void moveSurvives_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("directorysizes temporary file") << "temporary";
        QTest::newRow("directorysizes rename") << "rename";
        QTest::newRow("directorysizes unreadable") << "read";
        QTest::newRow("no /proc to resolve the folder") << "readlink";
        QTest::newRow("rename without RENAME_NOREPLACE") << "noreplace";
        QTest::newRow("short writes") << "short";
        QTest::newRow("interrupted write") << "eintr";
    }
    void moveSurvives()
    {
        QFETCH(QString, step);
        const fs::path item = m_work / "item";
        makeTree(item, {"a|1"});
        fs::create_directories(m_trash);
        writeBytes(m_trash / "directorysizes", "1 2 old\n");

        FaultyFileSystem fs;
        if (step == "temporary")
            fs.fail(onPrefix(CallInfo::openAt, ".directorysizes"), EDQUOT);
        else if (step == "rename")
            fs.fail(on(CallInfo::renameAt, "directorysizes"), EIO);
        else if (step == "read")
            fs.fail(on(CallInfo::openAt, "directorysizes"), EACCES);
        else if (step == "readlink")
            fs.fail(on(CallInfo::readLinkAt), ENOENT);
        else if (step == "noreplace")
            fs.fail(
                [](const CallInfo &call) {
                    return call.kind == CallInfo::renameAt && call.flags != 0;
                },
                EINVAL);
        else if (step == "short")
            fs.setShortWrites(true);
        else if (step == "eintr")
            fs.fail(on(CallInfo::write, "item.trashinfo"), EINTR, 0, 1);

        Trasher trasher(fs, m_places);
        const auto results = trasher.moveToTrash({item});
        QVERIFY2(results.at(0).success, results[0].error.value_or("").c_str());
        QCOMPARE(readBytes(files() / "item/a"), std::string("1"));
        QCOMPARE(trashformat::trashInfoPath(infoText("item")), std::optional(item.native()));
        const std::string sizes = readBytes(m_trash / "directorysizes");
        const bool sizesFailed = step == "temporary" || step == "rename" || step == "read";
        QCOMPARE(sizes == "1 2 old\n", sizesFailed);
        QCOMPARE(entries(m_trash), (std::vector<std::string>{"directorysizes", "files", "info"}));

        // And it comes back through the same file system.
        QCOMPARE(trasher.putBack(results).size(), std::size_t(1));
        QCOMPARE(readBytes(item / "a"), std::string("1"));
    }

    // A failed step while putting back: the item stays in the Trash with its info when the move
    // back failed; once it is back, failures to tidy the trash do not matter.
    void putBackFailures_data()
    {
        QTest::addColumn<CallInfo::Kind>("kind");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("error");
        QTest::addColumn<bool>("restored");
        QTest::newRow("rename back") << CallInfo::renameAt << QByteArray("item") << EACCES << false;
        QTest::newRow("read info")
            << CallInfo::read << QByteArray("item.trashinfo") << EIO << false;
        QTest::newRow("open trash") << CallInfo::openAt << QByteArray("Trash") << EMFILE << false;
        QTest::newRow("remove info")
            << CallInfo::unlinkAt << QByteArray("item.trashinfo") << EIO << true;
        QTest::newRow("rewrite directorysizes")
            << CallInfo::renameAt << QByteArray("directorysizes") << ENOSPC << true;
    }
    void putBackFailures()
    {
        QFETCH(CallInfo::Kind, kind);
        QFETCH(QByteArray, name);
        QFETCH(int, error);
        QFETCH(bool, restored);
        const fs::path item = m_work / "item";
        makeTree(item, {"a|1"});
        const auto results = Trasher(FileSystem::system(), m_places).moveToTrash({item});
        QVERIFY(results.at(0).success);
        const std::string sizes = readBytes(m_trash / "directorysizes");
        QVERIFY(!sizes.empty());

        FaultyFileSystem fs;
        fs.fail(on(kind, toBytes(name)), error);
        const auto back = Trasher(fs, m_places).putBack(results);
        QCOMPARE(back.empty(), !restored);
        QCOMPARE(present(item / "a"), restored);
        QCOMPARE(present(files() / "item/a"), !restored);
        const bool infoKept = !restored || name == "item.trashinfo";
        QCOMPARE(present(info() / "item.trashinfo"), infoKept);
        const bool lineKept = !restored || name == "directorysizes";
        QCOMPARE(readBytes(m_trash / "directorysizes") == sizes, lineKept);
        QCOMPARE(entries(m_trash), (std::vector<std::string>{"directorysizes", "files", "info"}));
    }

    // Removing a finding is no work on its project: the folder that held it keeps its access and
    // modification times (to the nanosecond), which tell the scan whether the project is idle.
    // Where the kernel refuses to set times through the folder's descriptor alone, they are set
    // through its /proc name.
    void parentTimesKept_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("emptyPathRefused");
        for (const char *operation : {"move to trash", "delete permanently", "put back"}) {
            QTest::addRow("%s", operation) << QString::fromLatin1(operation) << false;
            QTest::addRow("%s, without AT_EMPTY_PATH", operation)
                << QString::fromLatin1(operation) << true;
        }
    }
    void parentTimesKept()
    {
        QFETCH(QString, operation);
        QFETCH(bool, emptyPathRefused);
        const fs::path project = m_work / "project";
        makeTree(project, {"node_modules/a/index.js|x", ".venv/bin/python|p", "package.json|{}"});
        const fs::path item = project / "node_modules";
        FaultyFileSystem fs;
        if (emptyPathRefused)
            fs.fail(
                [](const CallInfo &call) {
                    return call.kind == CallInfo::setTimesAt && (call.flags & AT_EMPTY_PATH);
                },
                EINVAL);
        Trasher trasher(fs, m_places);
        std::vector<TrashResult> trashed;
        if (operation == "put back") {
            trashed = trasher.moveToTrash({item});
            QVERIFY(trashed.at(0).success);
        }
        const struct timespec old[2] = {{978307200, 123456789}, {978393600, 987654321}};
        QCOMPARE(::utimensat(AT_FDCWD, project.c_str(), old, 0), 0);

        if (operation == "move to trash") {
            QVERIFY(trasher.moveToTrash({item}).at(0).success);
            QVERIFY(!present(item));
        } else if (operation == "delete permanently") {
            QVERIFY(trasher.deletePermanently({item}).at(0).success);
            QVERIFY(!present(item));
        } else {
            QCOMPARE(trasher.putBack(trashed), std::vector<fs::path>{item});
            QCOMPARE(readBytes(item / "a/index.js"), std::string("x"));
        }
        struct stat st
        {};
        QCOMPARE(::stat(project.c_str(), &st), 0);
        QCOMPARE(st.st_atim.tv_sec, old[0].tv_sec);
        QCOMPARE(st.st_atim.tv_nsec, old[0].tv_nsec);
        QCOMPARE(st.st_mtim.tv_sec, old[1].tv_sec);
        QCOMPARE(st.st_mtim.tv_nsec, old[1].tv_nsec);
    }

    // A put back that fails because the item is gone from the Trash (removed by hand, or by a
    // program that left its info behind) removes the info, which would otherwise show in file
    // managers as an entry that cannot be restored, and its directorysizes line. Only a files/
    // entry that is truly absent counts: on any other failure the info stays.
    void putBackRemovesInfoOfVanishedItem_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("itemDeleted");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("infoKept");
        QTest::newRow("file gone") << false << true << "" << false;
        QTest::newRow("folder gone") << true << true << "" << false;
        QTest::newRow("gone, without RENAME_NOREPLACE") << true << true << "noreplace" << false;
        QTest::newRow("gone, but its entry cannot be examined")
            << true << true << "examine" << true;
        QTest::newRow("there, but the rename says it is missing")
            << true << false << "rename" << true;
        QTest::newRow("there, the rename fails otherwise") << true << false << "denied" << true;
    }
    void putBackRemovesInfoOfVanishedItem()
    {
        QFETCH(bool, folder);
        QFETCH(bool, itemDeleted);
        QFETCH(QString, fault);
        QFETCH(bool, infoKept);
        const fs::path item = m_work / "item";
        if (folder)
            makeTree(item, {"a|1"});
        else
            writeBytes(item, "1");
        fs::create_directories(m_trash);
        writeBytes(m_trash / "directorysizes", "1 2 other\n");
        Trasher trasher(FileSystem::system(), m_places);
        const auto results = trasher.moveToTrash({item});
        QVERIFY(results.at(0).success);
        const std::string sizes = readBytes(m_trash / "directorysizes");
        if (itemDeleted)
            fs::remove_all(files() / "item");

        FaultyFileSystem fs;
        if (fault == "noreplace")
            fs.fail(
                [](const CallInfo &call) {
                    return call.kind == CallInfo::renameAt && call.flags != 0;
                },
                EINVAL);
        else if (fault == "examine")
            fs.fail(on(CallInfo::statAt, "item"), EACCES);
        else if (fault == "rename")
            fs.fail(on(CallInfo::renameAt, "item"), ENOENT);
        else if (fault == "denied")
            fs.fail(on(CallInfo::renameAt, "item"), EACCES);
        QVERIFY(Trasher(fs, m_places).putBack(results).empty());

        QVERIFY(!present(item));
        QCOMPARE(present(files() / "item"), !itemDeleted);
        QCOMPARE(present(info() / "item.trashinfo"), infoKept);
        QCOMPARE(readBytes(m_trash / "directorysizes"),
                 infoKept ? sizes : std::string("1 2 other\n"));
    }

    // Putting back where RENAME_NOREPLACE is not supported still never overwrites.
    void putBackWithoutNoReplace()
    {
        FaultyFileSystem fs;
        fs.fail(
            [](const CallInfo &call) { return call.kind == CallInfo::renameAt && call.flags != 0; },
            EINVAL);
        makeTree(m_work, {"a|1", "b|2"});
        Trasher trasher(fs, m_places);
        const auto results = trasher.moveToTrash({m_work / "a", m_work / "b"});
        writeBytes(m_work / "b", "new");
        QCOMPARE(trasher.putBack(results), std::vector<fs::path>{m_work / "a"});
        QCOMPARE(readBytes(m_work / "a"), std::string("1"));
        QCOMPARE(readBytes(m_work / "b"), std::string("new"));
        QCOMPARE(readBytes(files() / "b"), std::string("2"));
    }

    // Where the home trash is, from the environment.
    void placesFromEnvironment_data()
    {
        QTest::addColumn<QByteArray>("home");
        QTest::addColumn<QByteArray>("dataHome");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("data home set")
            << QByteArray("/h") << QByteArray("/d/share") << QByteArray("/d/share/Trash");
        QTest::newRow("data home relative")
            << QByteArray("/h") << QByteArray("rel/share") << QByteArray("/h/.local/share/Trash");
        QTest::newRow("data home empty")
            << QByteArray("/h") << QByteArray("") << QByteArray("/h/.local/share/Trash");
        QTest::newRow("data home with slashes")
            << QByteArray("/h") << QByteArray("/d//x/") << QByteArray("/d/x/Trash");
    }
    void placesFromEnvironment()
    {
        QFETCH(QByteArray, home);
        QFETCH(QByteArray, dataHome);
        QFETCH(QByteArray, expected);
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldData = qgetenv("XDG_DATA_HOME");
        qputenv("HOME", home);
        qputenv("XDG_DATA_HOME", dataHome);
        const TrashPlaces places = TrashPlaces::current();
        qputenv("HOME", oldHome);
        qputenv("XDG_DATA_HOME", oldData);
        QCOMPARE(places.homeTrash.native(), toBytes(expected));
        QCOMPARE(places.uid, ::geteuid());
        QCOMPARE(places.mountInfo, fs::path("/proc/self/mountinfo"));
    }
};

QTEST_GUILESS_MAIN(TestTrasher)
#include "tst_trasher.moc"
