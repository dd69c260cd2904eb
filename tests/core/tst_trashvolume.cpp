// Items on a second volume: a tmpfs mounted inside a private mount namespace, which the test
// process enters before anything else runs (this needs root; without it every test here says it
// was skipped). Mounts made here vanish with the process and are never seen outside it.
#include "runasnobody.h"
#include "sizecalculator.h"
#include "trasher.h"
#include "trashformat.h"
#include "trashtestsupport.h"
#include "treeremoval.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <cstring>
#include <optional>
#include <sched.h>
#include <sys/mount.h>

using namespace quill;
using namespace quill::test;

namespace {

// Why there is no private mount namespace; empty when the process is in one.
QString g_noNamespace;

std::string uidText()
{
    return std::to_string(::geteuid());
}

std::string withUid(QString text)
{
    return text.replace(QLatin1String("UID"), QString::fromStdString(uidText())).toStdString();
}

mode_t modeOf(const fs::path &path)
{
    struct stat st
    {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

uid_t ownerOf(const fs::path &path)
{
    struct stat st
    {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// A result's error text.
std::optional<std::string> errorOf(std::string_view bytes)
{
    return std::string(bytes);
}

// What diskUsageAt() gives for `path`, and whether it passed over a mount point.
std::pair<std::int64_t, bool> diskUsage(const fs::path &path)
{
    UniqueFd parent(FileSystem::system(),
                    ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    bool holdsMountPoint = false;
    const std::int64_t size =
        diskUsageAt(FileSystem::system(), parent.get(), path.filename().native(), &holdsMountPoint);
    return {size, holdsMountPoint};
}

std::int64_t blocksOf(const fs::path &path)
{
    struct stat st
    {};
    return ::lstat(path.c_str(), &st) == 0 ? std::int64_t(st.st_blocks) * 512 : -1;
}

} // namespace

class TestTrashVolume : public QObject
{
    Q_OBJECT

    std::optional<ScratchDir> m_dir;
    fs::path m_root;
    fs::path m_vol;
    fs::path m_home;
    std::vector<fs::path> m_mounts;

    bool mountTmpfs(const fs::path &at, const char *options = "mode=0755,size=16m")
    {
        fs::create_directories(at);
        if (::mount("quilltest", at.c_str(), "tmpfs", 0, options) != 0)
            return false;
        m_mounts.push_back(at);
        return true;
    }

    TrashPlaces places() const
    {
        return TrashPlaces{m_home / ".local/share/Trash", "/proc/self/mountinfo", ::geteuid()};
    }

    std::vector<std::string> volumeTree() const { return treeLines(m_vol); }

    // Mounts the folder `from` at `at` (both existing).
    bool bindMount(const fs::path &from, const fs::path &at)
    {
        if (::mount(from.c_str(), at.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return false;
        m_mounts.push_back(at);
        return true;
    }

    void unmountLast()
    {
        QCOMPARE(::umount2(m_mounts.back().c_str(), 0), 0);
        m_mounts.pop_back();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!g_noNamespace.isEmpty())
            QSKIP(qPrintable(QStringLiteral("Skipped: a second volume needs a private mount "
                                            "namespace, which needs root: ") +
                             g_noNamespace));
    }
    void init()
    {
        // Below /tmp, which every user can reach: some tests run as nobody.
        m_dir.emplace("/tmp");
        QVERIFY(m_dir->isValid());
        m_root = m_dir->path();
        QCOMPARE(::chmod(m_root.c_str(), 0755), 0);
        m_home = m_root / "home";
        fs::create_directories(m_home);
        m_vol = m_root / "vol";
        QVERIFY(mountTmpfs(m_vol));
    }
    void cleanup()
    {
        while (!m_mounts.empty()) {
            // Detached, so that a test that failed half way cannot keep it busy.
            ::umount2(m_mounts.back().c_str(), MNT_DETACH);
            m_mounts.pop_back();
        }
        m_dir.reset();
    }

    // Which trash of the volume is used: $topdir/.Trash/$uid only when .Trash is a real folder
    // with the sticky bit and $uid is the user's own folder; else $topdir/.Trash-$uid when that
    // is the user's own folder; else none, and the item stays where it is.
    void volumeTrashes_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("expected"); // the trash relative to the volume, or "refused"
        QTest::newRow("no trash yet") << "none"
                                      << ".Trash-UID";
        QTest::newRow("shared .Trash") << "shared sticky"
                                       << ".Trash/UID";
        QTest::newRow("shared .Trash with own folder") << "shared with own"
                                                       << ".Trash/UID";
        QTest::newRow(".Trash without sticky bit") << "shared not sticky"
                                                   << ".Trash-UID";
        QTest::newRow(".Trash is a link") << "shared link"
                                          << ".Trash-UID";
        QTest::newRow(".Trash is a file") << "shared file"
                                          << ".Trash-UID";
        QTest::newRow(".Trash/$uid of another user") << "own foreign"
                                                     << ".Trash-UID";
        QTest::newRow(".Trash/$uid is a link") << "own link"
                                               << ".Trash-UID";
        QTest::newRow(".Trash-$uid exists") << "private exists"
                                            << ".Trash-UID";
        QTest::newRow(".Trash-$uid is a file") << "private file"
                                               << "refused";
        QTest::newRow(".Trash-$uid of another user") << "private foreign"
                                                     << "refused";
        QTest::newRow(".Trash-$uid is a link") << "private link"
                                               << "refused";
    }
    void volumeTrashes()
    {
        QFETCH(QString, setup);
        QFETCH(QString, expected);
        const std::string uid = uidText();
        const fs::path shared = m_vol / ".Trash";
        const fs::path privateTrash = m_vol / (".Trash-" + uid);
        if (setup.startsWith(QLatin1String("shared")) || setup.startsWith(QLatin1String("own"))) {
            if (setup == "shared link") {
                fs::create_directories(m_vol / "sticky");
                ::chmod((m_vol / "sticky").c_str(), 01777);
                fs::create_symlink("sticky", shared);
            } else if (setup == "shared file") {
                writeBytes(shared, "");
            } else {
                fs::create_directories(shared);
                ::chmod(shared.c_str(), setup == "shared not sticky" ? 0777 : 01777);
            }
            if (setup == "shared with own") {
                fs::create_directories(shared / uid);
                ::chmod((shared / uid).c_str(), 0700);
            } else if (setup == "own foreign") {
                fs::create_directories(shared / uid);
                QCOMPARE(::chown((shared / uid).c_str(), 4321, 4321), 0);
            } else if (setup == "own link") {
                fs::create_directories(m_vol / "elsewhere");
                fs::create_symlink("../elsewhere", shared / uid);
            }
        } else if (setup == "private exists") {
            fs::create_directories(privateTrash / "files");
        } else if (setup == "private file") {
            writeBytes(privateTrash, "");
        } else if (setup == "private foreign") {
            fs::create_directories(privateTrash);
            QCOMPARE(::chown(privateTrash.c_str(), 4321, 4321), 0);
        } else if (setup == "private link") {
            fs::create_directories(m_vol / "mine");
            fs::create_symlink("mine", privateTrash);
        }
        makeTree(m_vol, {"sub/my item|data"});
        const fs::path item = m_vol / "sub/my item";
        const auto before = volumeTree();

        Trasher trasher(FileSystem::system(), places());
        const auto results = trasher.moveToTrash({item});
        QCOMPARE(results.size(), std::size_t(1));
        // Nothing goes to the home trash from another volume.
        QVERIFY(!present(m_home / ".local"));

        if (expected == "refused") {
            QVERIFY(!results[0].success);
            QCOMPARE(results[0].error, std::optional(std::string(kNoUsableTrashText)));
            QVERIFY(!results[0].trashedURL);
            QCOMPARE(volumeTree(), before);
            return;
        }
        QVERIFY2(results[0].success, results[0].error.value_or("").c_str());
        const fs::path trash = m_vol / withUid(expected);
        QCOMPARE(results[0].trashedURL, std::optional(trash / "files/my item"));
        QCOMPARE(readBytes(trash / "files/my item"), std::string("data"));
        const std::string info = readBytes(trash / "info/my item.trashinfo");
        QVERIFY2(info.find("\nPath=sub/my%20item\n") != std::string::npos, info.c_str());
        // What the trash made is the user's alone; what was there keeps its mode.
        QCOMPARE(modeOf(trash / "info"), mode_t(0700));
        if (setup != "private exists")
            QCOMPARE(modeOf(trash / "files"), mode_t(0700));
        if (setup == "none" || setup == "shared sticky") {
            QCOMPARE(modeOf(trash), mode_t(0700));
            QCOMPARE(ownerOf(trash), ::geteuid());
        }
        // Links and other users' folders were left as they were.
        if (setup == "shared link")
            QVERIFY(entries(m_vol / "sticky").empty());
        if (setup == "own link")
            QVERIFY(entries(m_vol / "elsewhere").empty());
        if (setup == "own foreign")
            QVERIFY(entries(shared / uid).empty());

        QCOMPARE(trasher.putBack(results), std::vector<fs::path>{item});
        QCOMPARE(readBytes(item), std::string("data"));
        QVERIFY(entries(trash / "info").empty());
    }

    // Mount points whose paths the mount table escapes (space, tab, newline, backslash) are
    // recognised as the top folder of their volume.
    void escapedMountPoints_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("space") << QByteArray("my vol");
        QTest::newRow("tab") << QByteArray("tab\tvol");
        QTest::newRow("newline") << QByteArray("new\nline");
        QTest::newRow("backslash") << QByteArray("back\\slash");
        QTest::newRow("backslash and digits") << QByteArray("x\\040y");
    }
    void escapedMountPoints()
    {
        QFETCH(QByteArray, name);
        const fs::path top = m_root / toBytes(name);
        QVERIFY(mountTmpfs(top));
        writeBytes(top / "x", "1");
        const auto results = Trasher(FileSystem::system(), places()).moveToTrash({top / "x"});
        QVERIFY2(results.at(0).success, results[0].error.value_or("").c_str());
        const fs::path trash = top / (".Trash-" + uidText());
        QCOMPARE(results[0].trashedURL, std::optional(trash / "files/x"));
        QCOMPARE(trashformat::trashInfoPath(readBytes(trash / "info/x.trashinfo")),
                 std::optional(std::string("x")));
    }

    // A volume mounted inside another: the innermost one holds the item.
    void nestedVolumes()
    {
        QVERIFY(mountTmpfs(m_vol / "inner"));
        makeTree(m_vol, {"inner/d/x|1", "y|2"});
        const auto results =
            Trasher(FileSystem::system(), places()).moveToTrash({m_vol / "inner/d/x", m_vol / "y"});
        const std::string trashName = ".Trash-" + uidText();
        QCOMPARE(results.at(0).trashedURL, std::optional(m_vol / "inner" / trashName / "files/x"));
        QCOMPARE(results.at(1).trashedURL, std::optional(m_vol / trashName / "files/y"));
        QCOMPARE(
            trashformat::trashInfoPath(readBytes(m_vol / "inner" / trashName / "info/x.trashinfo")),
            std::optional(std::string("d/x")));
    }

    // The home trash may itself live on that volume: then it takes the volume's items, with
    // absolute paths.
    void homeTrashOnTheVolume()
    {
        TrashPlaces onVolume = places();
        onVolume.homeTrash = m_vol / "h/.local/share/Trash";
        writeBytes(m_vol / "x", "1");
        const auto results = Trasher(FileSystem::system(), onVolume).moveToTrash({m_vol / "x"});
        QCOMPARE(results.at(0).trashedURL, std::optional(onVolume.homeTrash / "files/x"));
        QCOMPARE(trashformat::trashInfoPath(readBytes(onVolume.homeTrash / "info/x.trashinfo")),
                 std::optional((m_vol / "x").native()));
        QVERIFY(!present(m_vol / (".Trash-" + uidText())));
    }

    // Where the mount table confirms no mount point (a btrfs subvolume, no /proc), the top folder
    // is the highest folder above the item on its device.
    void topFolderWithoutMountTable()
    {
        TrashPlaces blind = places();
        blind.mountInfo = m_root / "missing";
        makeTree(m_vol, {"sub/x|1"});
        const auto results = Trasher(FileSystem::system(), blind).moveToTrash({m_vol / "sub/x"});
        const fs::path trash = m_vol / (".Trash-" + uidText());
        QCOMPARE(results.at(0).trashedURL, std::optional(trash / "files/x"));
        QCOMPARE(trashformat::trashInfoPath(readBytes(trash / "info/x.trashinfo")),
                 std::optional(std::string("sub/x")));
    }

    // An item on a read-only file system can go to no trash, and the result says why: the file
    // system is read-only (not that the volume has no usable trash, nor that the home trash lies
    // across a mount). Nothing is made anywhere and the item stays.
    void readOnlyVolume_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("read-only volume without a trash") << "read-only";
        QTest::newRow("read-only volume with its trash") << "read-only with trash";
        QTest::newRow("read-only bind mount of the home volume") << "read-only bind";
        QTest::newRow("volume refusing writes without saying it is read-only") << "refusing";
    }
    void readOnlyVolume()
    {
        QFETCH(QString, setup);
        FaultyFileSystem fileSystem;
        fs::path item = m_vol / "sub/x";
        makeTree(m_vol, {"sub/x|1"});
        if (setup == "read-only with trash")
            makeTree(m_vol / (".Trash-" + uidText()), {"files/", "info/"});
        if (setup.startsWith(QLatin1String("read-only")) && setup != "read-only bind") {
            QCOMPARE(::mount("quilltest", m_vol.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                             "mode=0755,size=16m"),
                     0);
        } else if (setup == "read-only bind") {
            makeTree(m_root, {"src/x|1", "bind/"});
            QCOMPARE(::mount((m_root / "src").c_str(), (m_root / "bind").c_str(), nullptr, MS_BIND,
                             nullptr),
                     0);
            m_mounts.push_back(m_root / "bind");
            QCOMPARE(::mount(nullptr, (m_root / "bind").c_str(), nullptr,
                             MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr),
                     0);
            item = m_root / "bind/x";
        } else {
            // A network share exported read-only: the mount is read-write, the server refuses.
            fileSystem.fail(on(CallInfo::makeDirectoryAt), EROFS);
        }
        const auto volumeBefore = volumeTree();
        const auto rootBefore = treeLines(m_root);

        const auto results = Trasher(fileSystem, places()).moveToTrash({item});
        QCOMPARE(results.size(), std::size_t(1));
        QVERIFY(!results[0].success);
        QCOMPARE(results[0].error, std::optional(errorText(EROFS)));
        QVERIFY(!results[0].trashedURL);
        QCOMPARE(volumeTree(), volumeBefore);
        QCOMPARE(treeLines(m_root), rootBefore);
        QVERIFY(!present(m_home / ".local"));
    }

    // The same file system seen through a bind mount: the rename into the home trash crosses
    // mounts and fails. The item is reported and stays; nothing is copied.
    void crossDeviceRenameIsReported()
    {
        makeTree(m_root, {"src/x|1", "bind/"});
        QCOMPARE(
            ::mount((m_root / "src").c_str(), (m_root / "bind").c_str(), nullptr, MS_BIND, nullptr),
            0);
        m_mounts.push_back(m_root / "bind");
        const auto results =
            Trasher(FileSystem::system(), places()).moveToTrash({m_root / "bind/x"});
        QVERIFY(!results.at(0).success);
        QCOMPARE(results[0].error, std::optional(errorText(EXDEV)));
        QCOMPARE(readBytes(m_root / "src/x"), std::string("1"));
        QVERIFY(entries(m_home / ".local/share/Trash/files").empty());
        QVERIFY(entries(m_home / ".local/share/Trash/info").empty());
    }

    // Permanent deletion never enters another file system: a mount point inside is left with
    // what it holds, the rest goes, and the item is reported failed.
    void deletionLeavesMountsInside()
    {
        makeTree(m_root, {"item/a|1", "item/z/y|2"});
        QVERIFY(mountTmpfs(m_root / "item/mnt"));
        writeBytes(m_root / "item/mnt/data", "d");
        const auto results =
            Trasher(FileSystem::system(), places()).deletePermanently({m_root / "item"});
        QVERIFY(!results.at(0).success);
        QCOMPARE(results[0].error, errorOf(kMountInsideKeptText));
        QCOMPARE(treeLines(m_root / "item"), (std::vector<std::string>{"mnt/", "mnt/data|d"}));
    }

    // A mount point handed over as the item is neither emptied nor moved.
    void mountPointAsTheItem()
    {
        makeTree(m_vol, {"keep|k", "sub/x|1"});
        const auto tree = volumeTree();
        Trasher trasher(FileSystem::system(), places());
        const auto deleted = trasher.deletePermanently({m_vol});
        QCOMPARE(deleted.at(0).error, errorOf(kItemIsMountPointText));
        const auto trashed = trasher.moveToTrash({m_vol});
        QCOMPARE(trashed.at(0).error, errorOf(kItemIsMountPointText));
        QCOMPARE(volumeTree(), tree);
        QVERIFY(entries(m_home / ".local/share/Trash/info").empty());
    }

    // A mount point inside the item: a tmpfs, or a folder from outside the item bind-mounted
    // there, which lies on the same file system and so has the item's device number. What is
    // mounted there is never entered: deletion removes the rest of the item and leaves the mount
    // point with its files; the move to the Trash refuses the item, since the live mount would
    // go into the Trash with it (and emptying the Trash would delete its files); both
    // measurements count nothing of it.
    void mountInside_data()
    {
        QTest::addColumn<QString>("mount");
        QTest::addColumn<QString>("operation");
        for (const char *mount : {"bind", "tmpfs"}) {
            for (const char *operation :
                 {"delete", "trash", "trash without the mount table", "disk usage", "size"})
                QTest::addRow("%s, %s", operation, mount) << mount << operation;
        }
    }
    void mountInside()
    {
        QFETCH(QString, mount);
        QFETCH(QString, operation);
        makeTree(m_root, {"item/a|1", "item/z/y|22", "item/z/mnt/", "outside/keep|k",
                          "outside/sub/deep|d", "outside/big|" + std::string(100000, 'b')});
        const fs::path item = m_root / "item";
        const fs::path point = item / "z/mnt";
        const auto [usageWithout, holdsWithout] = diskUsage(item);
        QVERIFY(!holdsWithout);
        const std::int64_t pointBlocks = blocksOf(point);
        if (mount == "bind") {
            QVERIFY(bindMount(m_root / "outside", point));
        } else {
            QVERIFY(mountTmpfs(point));
            makeTree(point, {"keep|k", "sub/deep|d", "big|" + std::string(100000, 'b')});
        }
        const auto mounted = treeLines(point);
        const auto outside = treeLines(m_root / "outside");
        const auto before = treeLines(item);
        TrashPlaces where = places();
        if (operation == "trash without the mount table")
            where.mountInfo = m_root / "missing";
        Trasher trasher(FileSystem::system(), where);

        if (operation == "delete") {
            const auto results = trasher.deletePermanently({item});
            QCOMPARE(treeLines(m_root / "outside"), outside);
            QCOMPARE(treeLines(point), mounted);
            QVERIFY(!results.at(0).success);
            QCOMPARE(results[0].error, errorOf(kMountInsideKeptText));
            unmountLast();
            QCOMPARE(treeLines(item), (std::vector<std::string>{"z/", "z/mnt/"}));
        } else if (operation.startsWith(u"trash")) {
            const auto results = trasher.moveToTrash({item});
            QCOMPARE(treeLines(item), before);
            QVERIFY(!results.at(0).success);
            QCOMPARE(results[0].error, errorOf(kMountInsideText));
            QVERIFY(!results[0].trashedURL);
            QCOMPARE(treeLines(m_root / "outside"), outside);
            QVERIFY(entries(m_home / ".local/share/Trash/files").empty());
            QVERIFY(entries(m_home / ".local/share/Trash/info").empty());
        } else if (operation == "disk usage") {
            // The mount point's own folder is not entered, so not counted either.
            const auto [usage, holds] = diskUsage(item);
            QCOMPARE(usage, usageWithout - pointBlocks);
            QVERIFY(holds);
        } else {
            QCOMPARE(SizeCalculator::size(item), std::int64_t(3));
        }
    }

    // The item itself is where a folder from outside it is bind-mounted: nothing of that folder
    // is removed or moved.
    void bindMountAsTheItem_data()
    {
        QTest::addColumn<bool>("permanently");
        QTest::newRow("delete") << true;
        QTest::newRow("trash") << false;
    }
    void bindMountAsTheItem()
    {
        QFETCH(bool, permanently);
        makeTree(m_root, {"outside/keep|k", "outside/sub/deep|d", "item/"});
        QVERIFY(bindMount(m_root / "outside", m_root / "item"));
        const auto outside = treeLines(m_root / "outside");
        Trasher trasher(FileSystem::system(), places());
        const auto results = permanently ? trasher.deletePermanently({m_root / "item"})
                                         : trasher.moveToTrash({m_root / "item"});
        QCOMPARE(treeLines(m_root / "outside"), outside);
        QCOMPARE(treeLines(m_root / "item"), outside);
        QVERIFY(!results.at(0).success);
        QCOMPARE(results[0].error, errorOf(kItemIsMountPointText));
        QVERIFY(entries(m_home / ".local/share/Trash/info").empty());
    }

    // On kernels that tell mount points less: without statx's mount-root attribute (before Linux
    // 5.8) mount ids tell them apart; without statx at all, the mount ids of /proc/self/fdinfo.
    void mountDetectionOnOlderKernels_data()
    {
        QTest::addColumn<bool>("statx");
        QTest::newRow("mount ids from statx") << true;
        QTest::newRow("mount ids from /proc") << false;
    }
    void mountDetectionOnOlderKernels()
    {
        QFETCH(bool, statx);
        makeTree(m_root, {"item/a|1", "item/mnt/", "outside/keep|k", "outside/sub/deep|d"});
        QVERIFY(bindMount(m_root / "outside", m_root / "item/mnt"));
        const auto outside = treeLines(m_root / "outside");
        FaultyFileSystem fs;
        if (statx)
            fs.hideFromStatx(0, STATX_ATTR_MOUNT_ROOT);
        else
            fs.fail(on(CallInfo::statxAt), ENOSYS);
        Trasher trasher(fs, places());
        QCOMPARE(SizeCalculator::size(m_root / "item", fs), std::int64_t(1));
        const auto bindItem = trasher.deletePermanently({m_root / "item/mnt"});
        QCOMPARE(treeLines(m_root / "outside"), outside);
        QCOMPARE(bindItem.at(0).error, errorOf(kItemIsMountPointText));
        const auto deleted = trasher.deletePermanently({m_root / "item"});
        QCOMPARE(treeLines(m_root / "outside"), outside);
        QCOMPARE(deleted.at(0).error, errorOf(kMountInsideKeptText));
        const auto trashed = trasher.moveToTrash({m_root / "item"});
        QCOMPARE(trashed.at(0).error, errorOf(kMountInsideText));
        QCOMPARE(entries(m_root / "item"), std::vector<std::string>{"mnt"});
        QCOMPARE(treeLines(m_root / "item/mnt"), outside);
    }

    // trash-cli sees what we put in a volume's trash where it was, and restores it.
    void trashCliOnTheVolume()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("trash-list")).isEmpty())
            QSKIP("Skipped: trash-cli is not installed (tools/setup-deps --test installs it)");
        makeTree(m_vol, {"sub/a b#%.txt|data"});
        const fs::path item = m_vol / "sub/a b#%.txt";
        QVERIFY(Trasher(FileSystem::system(), places()).moveToTrash({item}).at(0).success);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), text(m_home));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), text(m_home / ".local/share"));
        QProcess list;
        list.setProcessEnvironment(environment);
        list.start(QStringLiteral("trash-list"), {});
        QVERIFY(list.waitForFinished(60000));
        const QStringList lines = QString::fromUtf8(list.readAllStandardOutput())
                                      .split(QLatin1Char('\n'))
                                      .filter(text(m_vol));
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].endsWith(QLatin1Char(' ') + text(item)), qPrintable(lines[0]));

        QProcess restore;
        restore.setProcessEnvironment(environment);
        restore.setWorkingDirectory(text(m_vol / "sub"));
        restore.start(QStringLiteral("trash-restore"), {});
        QVERIFY(restore.waitForStarted());
        restore.write("0\n");
        restore.closeWriteChannel();
        QVERIFY(restore.waitForFinished(60000));
        QCOMPARE(restore.exitCode(), 0);
        QCOMPARE(readBytes(item), std::string("data"));
        QVERIFY(entries(m_vol / (".Trash-" + uidText()) / "info").empty());
    }

    // As an ordinary user: the volume's trash is made when the user may, and belongs to the
    // user; otherwise the item is refused and stays.
    void asAnOrdinaryUser_data()
    {
        QTest::addColumn<int>("volumeMode");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("expected");
        QTest::newRow("writable volume") << 01777 << "none"
                                         << ".Trash-65534";
        QTest::newRow("read-only top folder") << 0755 << "none"
                                              << "refused";
        QTest::newRow("read-only top folder, shared .Trash") << 0755 << "shared"
                                                             << ".Trash/65534";
        QTest::newRow(".Trash-$uid made by root") << 01777 << "private by root"
                                                  << "refused";
    }
    void asAnOrdinaryUser()
    {
        if (const QString why = nobodyUnavailable(); !why.isEmpty())
            QSKIP(qPrintable(QStringLiteral("Skipped: ") + why));
        QFETCH(int, volumeMode);
        QFETCH(QString, setup);
        QFETCH(QString, expected);
        const fs::path helper = installHelper(m_root);
        const fs::path home = m_root / "nobody";
        fs::create_directories(home);
        QCOMPARE(::chown(home.c_str(), kNobody, kNobody), 0);
        QCOMPARE(::chmod(m_vol.c_str(), mode_t(volumeMode)), 0);
        if (setup == "shared") {
            fs::create_directories(m_vol / ".Trash");
            ::chmod((m_vol / ".Trash").c_str(), 01777);
        } else if (setup == "private by root") {
            fs::create_directories(m_vol / ".Trash-65534");
        }
        makeTree(m_vol, {"n/f|1"});
        QCOMPARE(::chown((m_vol / "n").c_str(), kNobody, kNobody), 0);
        QCOMPARE(::chown((m_vol / "n/f").c_str(), kNobody, kNobody), 0);
        const auto before = volumeTree();

        const auto lines =
            runAsNobody(helper, QStringLiteral("trash"), {text(m_vol / "n/f")}, home);
        if (expected == "refused") {
            QCOMPARE(lines, QStringList{QStringLiteral("fail\t") +
                                        QString::fromUtf8(kNoUsableTrashText.data(),
                                                          qsizetype(kNoUsableTrashText.size()))});
            QCOMPARE(volumeTree(), before);
            return;
        }
        const fs::path trash = m_vol / expected.toStdString();
        QCOMPARE(lines, QStringList{QStringLiteral("ok\t") + text(trash / "files/f")});
        QCOMPARE(ownerOf(trash), kNobody);
        QCOMPARE(modeOf(trash), mode_t(0700));
        QCOMPARE(readBytes(trash / "files/f"), std::string("1"));
        QVERIFY(!present(home / ".local"));
    }
};

int main(int argc, char **argv)
{
    // Before any thread exists: a process with threads cannot enter a new mount namespace.
    if (::unshare(CLONE_NEWNS) != 0) {
        g_noNamespace = QString::fromLocal8Bit(std::strerror(errno));
    } else if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        g_noNamespace = QString::fromLocal8Bit(std::strerror(errno));
    } else {
        // Some containers allow the namespace but not a tmpfs in it.
        ScratchDir probe("/tmp");
        if (::mount("quilltest", probe.path().c_str(), "tmpfs", 0, "size=1m") != 0)
            g_noNamespace =
                QStringLiteral("mounting a tmpfs: ") + QString::fromLocal8Bit(std::strerror(errno));
        else
            ::umount2(probe.path().c_str(), MNT_DETACH);
    }
    QCoreApplication app(argc, argv);
    TestTrashVolume test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_trashvolume.moc"
