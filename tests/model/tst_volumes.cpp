// Mounted volumes: the mount table parser, the display rules, the records made from sysfs and
// /dev/disk, the listing's order, and a listing that must not wait for a mount that hangs.
#include "diskvolume.h"
#include "modeltestsupport.h"
#include "mountinfo.h"
#include "scanviewmodel.h"

#include <QSignalSpy>
#include <QTest>

#include <thread>

using namespace quill;
using namespace quill::test;

namespace {

// Reads from the data folder of the source tree, located through QUILLMORE_SOURCE_DIR, so the test
// does not depend on the build folder.
std::string fixture(const char *name)
{
    return readBytes(fs::path(QUILLMORE_SOURCE_DIR) / "tests" / "model" / "data" / name);
}

// Errors are ignored so that an existing folder or link does not stop the tree from being built.
// The parent folders are created before the link.
void makeLink(const fs::path &link, const std::string &target)
{
    std::error_code ignored;
    fs::create_directories(link.parent_path(), ignored);
    fs::create_symlink(target, link, ignored);
}

// sysfs and udev's /dev/disk for the desktop fixture: a SATA disk (sda), a USB disk that reports
// itself as not removable (sdb), a removable card (sdc), an NVMe disk, a partitioned loop device,
// and two encrypted volumes, one on sda and one on the USB disk.
void buildSystemTree(const fs::path &root)
{
    const fs::path sys = root / "sys";
    // Device folders under sys/devices use bus paths, so the listing can tell an ATA disk from a
    // USB disk by the folder its partition resolves to.
    const std::string ata = "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda";
    const std::string usb =
        "pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block/sdb";
    const std::string card = "pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sdc";
    const std::string nvme = "pci0000:00/0000:00:1d.0/0000:3d:00.0/nvme/nvme0/nvme0n1";
    // Writes the removable flag file with a trailing newline.
    const auto disk = [&](const std::string &folder, const char *removable) {
        writeBytes(sys / "devices" / folder / "removable", std::string(removable) + "\n");
    };
    // Each partition gets a partition number file and a sys/dev/block/major:minor link. The link
    // climbs two levels from sys/dev/block into devices.
    const auto partition = [&](const char *device, const std::string &folder) {
        writeBytes(sys / "devices" / folder / "partition", "1\n");
        makeLink(sys / "dev" / "block" / device, "../../devices/" + folder);
    };
    disk(ata, "0");
    disk(usb, "0");
    disk(card, "1");
    disk(nvme, "0");
    partition("8:2", ata + "/sda2");
    // sda3 gets a partition file but no dev/block link; it is reached only as the slave of dm-0,
    // and sdb2 likewise only as the slave of dm-1.
    writeBytes(sys / "devices" / ata / "sda3" / "partition", "3\n");
    partition("8:17", usb + "/sdb1");
    writeBytes(sys / "devices" / usb / "sdb2" / "partition", "2\n");
    partition("8:33", card + "/sdc1");
    partition("259:5", nvme + "/nvme0n1p5");
    // loop1 has a backing_file, and its partition loop1p1 is registered as 259:0. desktopListing
    // expects mounts of a loop device and of a loop partition to be left out.
    disk("virtual/block/loop1", "0");
    writeBytes(sys / "devices/virtual/block/loop1/loop/backing_file", "/home/alice/disk.img\n");
    partition("259:0", "virtual/block/loop1/loop1p1");
    // dm-0 and dm-1 are virtual block devices. Each has a slaves entry whose link climbs four
    // levels, from slaves up to devices, and then descends to the underlying partition. This lets
    // an encrypted volume be traced to its disk.
    for (const auto &[device, name, slave] :
         {std::tuple{"253:0", "dm-0", ata + "/sda3"}, std::tuple{"253:1", "dm-1", usb + "/sdb2"}}) {
        disk(std::string("virtual/block/") + name, "0");
        makeLink(sys / "devices/virtual/block" / name / "slaves" / fs::path(slave).filename(),
                 "../../../../" + slave);
        makeLink(sys / "dev" / "block" / device,
                 std::string("../../devices/virtual/block/") + name);
    }

    // The by-uuid links name their device through fakeblk-major-minor. 8-17, 8-2 and 253-0 match
    // dev/block entries built above.
    const fs::path disks = root / "dev" / "disk";
    makeLink(disks / "by-uuid" / "1111-AAAA", "../../fakeblk-8-17");
    makeLink(disks / "by-uuid" / "2222-BBBB", "../../fakeblk-8-2");
    makeLink(disks / "by-uuid" / "3333-CCCC", "../../fakeblk-8-145");
    makeLink(disks / "by-uuid" / "4444-DDDD", "../../fakeblk-253-0");
    makeLink(disks / "by-uuid" / "5555-EEEE", "../../fakeblk-8-129");
    // The label name escapes the space as \x20, and the listing shows it decoded as My Passport.
    makeLink(disks / "by-label" / "My\\x20Passport", "../../fakeblk-8-17");
}

// The desktop fixture in a test home, with every mount point present.
void installDesktop(TestHome &home)
{
    buildSystemTree(home.root);
    home.setMountInfo(fixture("mountinfo-desktop.txt"));
    // Mount points are created only inside the test root, so real system paths are never touched.
    for (const auto &entry : parseMountInfo(readBytes(home.root / "mountinfo"))) {
        std::error_code ignored;
        if (isInside(entry.mountPoint, home.root))
            fs::create_directories(entry.mountPoint, ignored);
    }
    // Places a Backups.backupdb folder inside one mount point; desktopListing expects that mount
    // to be left out.
    writeBytes(home.root / "media" / "TimeMachine" / "Backups.backupdb" / "x", "");
    // Denying access to media/locked hides the mount nested below it.
    home.fileSystem.deny(home.root / "media" / "locked");
    // desktopListing expects this mount's sizes as 500000 and 100000 bytes. The other mounts show
    // 4096000 and 1024000.
    home.fileSystem.setCapacity(home.root / "media" / "nvme", 500, 100);
}

QString describe(const DiskVolume &v)
{
    // Six fields separated by |, with - for a size the record does not have.
    return QStringLiteral("%1|%2|%3|%4|%5|%6")
        .arg(QString::fromStdString(v.id), QString::fromStdString(v.name),
             v.isNetwork ? "network" : "local", v.isInternal ? "internal" : "external",
             v.totalBytes ? QString::number(*v.totalBytes) : "-",
             v.freeBytes ? QString::number(*v.freeBytes) : "-");
}

MountEntry mount(const std::string &point, const std::string &type, const std::string &source)
{
    MountEntry entry;
    // Every helper-made entry has root /, so it is not treated as a bind mount of a subfolder.
    entry.root = "/";
    entry.mountPoint = point;
    entry.fileSystemType = type;
    entry.source = source;
    return entry;
}

DiskVolume named(const std::string &name, const std::string &id, bool network = false)
{
    DiskVolume v;
    v.id = id;
    // The URL is derived from the id, and sorting compares only the name, network flag and listing
    // order.
    v.url = "/media/" + id;
    v.name = name;
    v.isNetwork = network;
    return v;
}

} // namespace

class TestVolumes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseFixture_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("mountID");
        QTest::addColumn<QString>("device");
        QTest::addColumn<QByteArray>("root");
        QTest::addColumn<QByteArray>("mountPoint");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("readOnly");

        // Each row gives the expected fields of the entry at its position in the parse result.
        QTest::newRow("proc") << 0 << 22 << "0:21" << QByteArray("/") << QByteArray("/proc")
                              << "proc" << QByteArray("proc") << false;
        QTest::newRow("two optional fields, escaped space")
            << 2 << 61 << "8:17" << QByteArray("/") << QByteArray("/media/alice/My Disk") << "ext4"
            << QByteArray("/dev/sdb1") << false;
        QTest::newRow("tab, line feed and backslash")
            << 3 << 62 << "8:18" << QByteArray("/")
            << QByteArray("/media/alice/tab\tand\nline\\slash") << "vfat" << QByteArray("/dev/sdb2")
            << false;
        QTest::newRow("btrfs subvolume")
            << 4 << 63 << "0:45" << QByteArray("/@home") << QByteArray("/home") << "btrfs"
            << QByteArray("/dev/nvme0n1p2") << false;
        QTest::newRow("bind mount of a folder")
            << 5 << 64 << "8:2" << QByteArray("/srv/data") << QByteArray("/media/bound") << "ext4"
            << QByteArray("/dev/sda2") << false;
        QTest::newRow("network source with a space")
            << 6 << 65 << "0:50" << QByteArray("/") << QByteArray("/mnt/nas") << "nfs4"
            << QByteArray("server:/export share") << false;
        QTest::newRow("loop device")
            << 7 << 66 << "7:0" << QByteArray("/") << QByteArray("/media/image") << "ext4"
            << QByteArray("/dev/loop0") << false;
        // ro appears only in the super options after the separator, and isReadOnly still reports
        // true.
        QTest::newRow("read-only in the super options only")
            << 8 << 67 << "8:33" << QByteArray("/") << QByteArray("/media/photos") << "ext4"
            << QByteArray("/dev/sdc1") << true;
        QTest::newRow("no super options")
            << 9 << 70 << "0:51" << QByteArray("/") << QByteArray("/media/nosuper") << "fuse.sshfs"
            << QByteArray("me@host:/home") << false;
        QTest::newRow("empty source")
            << 10 << 71 << "0:52" << QByteArray("/") << QByteArray("/media/empty source") << "tmpfs"
            << QByteArray("") << false;
        // \777 is 511 in octal, above one byte, so it is not decoded and stays as the four
        // characters.
        QTest::newRow("escape beyond a byte stays")
            << 11 << 72 << "8:65" << QByteArray("/") << QByteArray("/media/\\777odd") << "ext4"
            << QByteArray("/dev/sdf1") << false;
    }
    void parseFixture()
    {
        QFETCH(int, index);
        QFETCH(int, mountID);
        QFETCH(QString, device);
        QFETCH(QByteArray, root);
        QFETCH(QByteArray, mountPoint);
        QFETCH(QString, type);
        QFETCH(QByteArray, source);
        QFETCH(bool, readOnly);

        const auto entries = parseMountInfo(fixture("mountinfo-parse.txt"));
        // The garbage line, the relative mount point, the bad device number and the line
        // without a separator are passed over.
        QCOMPARE(entries.size(), std::size_t(12));
        // at() throws on a bad index instead of reading past the end, should the count above
        // change.
        const MountEntry &e = entries.at(std::size_t(index));
        QCOMPARE(e.mountID, mountID);
        // The device number is compared in the major:minor form that mountinfo uses.
        QCOMPARE(QStringLiteral("%1:%2").arg(e.major).arg(e.minor), device);
        QCOMPARE(QByteArray::fromStdString(e.root.native()), root);
        QCOMPARE(QByteArray::fromStdString(e.mountPoint.native()), mountPoint);
        QCOMPARE(QString::fromStdString(e.fileSystemType), type);
        QCOMPARE(QByteArray::fromStdString(e.source), source);
        QCOMPARE(e.isReadOnly(), readOnly);
    }

    void mountOptions_data()
    {
        QTest::addColumn<QString>("options");
        QTest::addColumn<bool>("readOnly");
        // Options match only as whole comma-separated items: errors=remount-ro and rox do not
        // count as ro.
        QTest::newRow("first") << "ro,relatime" << true;
        QTest::newRow("last") << "relatime,ro" << true;
        QTest::newRow("alone") << "ro" << true;
        QTest::newRow("rw") << "rw,relatime" << false;
        QTest::newRow("longer option") << "rw,errors=remount-ro,rox" << false;
        QTest::newRow("empty") << "" << false;
    }
    void mountOptions()
    {
        QFETCH(QString, options);
        QFETCH(bool, readOnly);
        QCOMPARE(hasMountOption(options.toStdString(), "ro"), readOnly);
    }

    void displayRules_data()
    {
        QTest::addColumn<QString>("mountPoint"); // @MEDIA@, @RUNMEDIA@ and @HOME@ replaced
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("asRoot");
        QTest::addColumn<bool>("shown");
        // Shown are mounts below media, below the user's own run media folder, and below home.
        // Hidden are the roots themselves, dot folders, mnt and system folders, and tmpfs,
        // overlay, sources of none, and parents that cannot be entered.
        QTest::newRow("below media") << "@MEDIA@/USB"
                                     << "ext4"
                                     << "/dev/sdb1" << false << true;
        QTest::newRow("media itself") << "@MEDIA@"
                                      << "ext4"
                                      << "/dev/sdb1" << false << false;
        QTest::newRow("user's run media") << "@RUNMEDIA@/alice/USB"
                                          << "vfat"
                                          << "/dev/sdb1" << false << true;
        QTest::newRow("another user's run media") << "@RUNMEDIA@/bob/USB"
                                                  << "vfat"
                                                  << "/dev/sdb1" << false << false;
        // Running as root shows other users' run media, and even a user folder directly under run
        // media.
        QTest::newRow("another user's, seen by root") << "@RUNMEDIA@/bob/USB"
                                                      << "vfat"
                                                      << "/dev/sdb1" << true << true;
        QTest::newRow("run media itself, root") << "@RUNMEDIA@/bob"
                                                << "vfat"
                                                << "/dev/sdb1" << true << true;
        QTest::newRow("below home") << "@HOME@/remote"
                                    << "fuse.sshfs"
                                    << "me@host:/" << false << true;
        QTest::newRow("home itself") << "@HOME@"
                                     << "ext4"
                                     << "/dev/sda3" << false << false;
        QTest::newRow("dot folder in home") << "@HOME@/.cache/doc"
                                            << "fuse.x"
                                            << "x" << false << false;
        QTest::newRow("dot folder in media") << "@MEDIA@/.snapshots/1"
                                             << "ext4"
                                             << "/dev/sdb1" << false << false;
        QTest::newRow("mnt") << "/mnt/data"
                             << "ext4"
                             << "/dev/sdb1" << false << false;
        QTest::newRow("system folder") << "/boot/efi"
                                       << "vfat"
                                       << "/dev/sda1" << false << false;
        // Mounts below proc stay hidden even as root.
        QTest::newRow("below proc") << "/proc/sys/fs/binfmt_misc"
                                    << "binfmt_misc"
                                    << "binfmt_misc" << true << false;
        QTest::newRow("tmpfs in media") << "@MEDIA@/ram"
                                        << "tmpfs"
                                        << "tmpfs" << false << false;
        QTest::newRow("overlay in home") << "@HOME@/merged"
                                         << "overlay"
                                         << "overlay" << false << false;
        QTest::newRow("no device") << "@MEDIA@/x"
                                   << "ext4"
                                   << "none" << false << false;
        QTest::newRow("parent not accessible") << "@MEDIA@/locked/USB"
                                               << "ext4"
                                               << "/dev/sdb1" << false << false;
    }
    void displayRules()
    {
        QFETCH(QString, mountPoint);
        QFETCH(QString, type);
        QFETCH(QString, source);
        QFETCH(bool, asRoot);
        QFETCH(bool, shown);
        TestHome home;
        VolumeSources sources = home.volumeSources();
        sources.runningAsRoot = asRoot;
        // Denying media/locked makes the parent not accessible for the last row.
        home.fileSystem.deny(home.root / "media" / "locked");
        std::string point = mountPoint.toStdString();
        // @RUNMEDIA@ must be replaced before @MEDIA@, because @MEDIA@ is a substring of @RUNMEDIA@
        // and would otherwise be replaced inside it.
        TestHome::replaceAll(point, "@RUNMEDIA@", sources.runMediaRoot.native());
        TestHome::replaceAll(point, "@MEDIA@", sources.mediaRoot.native());
        TestHome::replaceAll(point, "@HOME@", sources.home.native());
        QCOMPARE(isDisplayedMount(mount(point, type.toStdString(), source.toStdString()), sources),
                 shown);
    }

    void desktopListing_data()
    {
        QTest::addColumn<QString>("mountPoint"); // relative to the test root
        QTest::addColumn<QString>("expected");   // describe(), or empty when left out
        // The id is either the by-uuid name or path: followed by the mount point. The name comes
        // from the label if there is one, otherwise from the mount point's last component.
        QTest::newRow("usb disk with label and uuid")
            << "run/media/alice/My Disk"
            << "1111-AAAA|My Passport|local|external|4096000|1024000";
        QTest::newRow("removable card without uuid")
            << "run/media/alice/Backup"
            << "path:@ROOT@/run/media/alice/Backup|Backup|local|external|4096000|1024000";
        // A second mount of the same file system gets a path id; the first mount keeps the UUID.
        QTest::newRow("same file system mounted again")
            << "media/again"
            << "path:@ROOT@/media/again|My Passport|local|external|4096000|1024000";
        // Of two mounts on one point, the later one is listed.
        QTest::newRow("later mount on the same point")
            << "media/Dup"
            << "3333-CCCC|Dup|local|external|4096000|1024000";
        QTest::newRow("bind mount of a system folder")
            << "media/bound"
            << "path:@ROOT@/media/bound|bound|local|internal|4096000|1024000";
        QTest::newRow("nvme with its own capacity")
            << "media/nvme"
            << "path:@ROOT@/media/nvme|nvme|local|internal|500000|100000";
        // An encrypted volume on the SATA disk counts as internal, traced through its slaves link.
        QTest::newRow("encrypted on an internal disk")
            << "media/crypt"
            << "4444-DDDD|crypt|local|internal|4096000|1024000";
        // An encrypted volume on the USB disk counts as external, although that disk reports
        // removable 0.
        QTest::newRow("encrypted on a usb disk")
            << "media/cryptusb"
            << "path:@ROOT@/media/cryptusb|cryptusb|local|external|4096000|1024000";
        QTest::newRow("nfs") << "media/nas"
                             << "path:@ROOT@/media/nas|nas|network|external|4096000|1024000";
        QTest::newRow("cifs") << "media/share"
                              << "path:@ROOT@/media/share|share|network|external|4096000|1024000";
        QTest::newRow("sshfs in home")
            << "home/alice/remote"
            << "path:@ROOT@/home/alice/remote|remote|network|external|4096000|1024000";
        // These mounts are left out of the listing, each for the reason its row name gives.
        QTest::newRow("another user's disk") << "run/media/bob/Stick"
                                             << "";
        QTest::newRow("read-only") << "media/Archive"
                                   << "";
        QTest::newRow("read-only file system") << "media/Photos"
                                               << "";
        QTest::newRow("loop device") << "media/image"
                                     << "";
        QTest::newRow("partition of a loop device") << "media/imagepart"
                                                    << "";
        QTest::newRow("tmpfs") << "media/scratch"
                               << "";
        QTest::newRow("dot folder") << "media/.hidden"
                                    << "";
        QTest::newRow("time machine") << "media/TimeMachine"
                                      << "";
        QTest::newRow("parent not accessible") << "media/locked/Inner"
                                               << "";
        QTest::newRow("home itself") << "home/alice"
                                     << "";
    }
    void desktopListing()
    {
        QFETCH(QString, mountPoint);
        QFETCH(QString, expected);
        TestHome home;
        installDesktop(home);
        // A default VolumeProber probes the mount points for real.
        const VolumeListing listing = listVolumes(home.volumeSources(), VolumeProber());
        const fs::path point = home.root / mountPoint.toStdString();
        // Volumes are found by URL, so a missing mount gives an empty description.
        const auto it = std::find_if(listing.volumes.begin(), listing.volumes.end(),
                                     [&](const DiskVolume &v) { return v.url == point; });
        QString description = it == listing.volumes.end() ? QString() : describe(*it);
        // The test root is replaced with @ROOT@ so that the expectations do not depend on the
        // temporary folder.
        description.replace(QString::fromStdString(home.root.native()), QStringLiteral("@ROOT@"));
        QCOMPARE(description, expected);
    }

    void desktopListingOrderAndStartupDisk()
    {
        TestHome home;
        installDesktop(home);
        const VolumeListing listing = listVolumes(home.volumeSources(), VolumeProber());
        QStringList order;
        for (const auto &v : listing.volumes)
            order << QString::fromStdString(v.name) + (v.isNetwork ? "*" : "");
        // Local volumes come first and network ones last, each group ordered by name, with
        // uppercase before lowercase. The startup disk is not in this list.
        QCOMPARE(order, (QStringList{"Backup", "Dup", "My Passport", "My Passport", "bound",
                                     "crypt", "cryptusb", "nvme", "nas*", "remote*", "share*"}));
        // Of the two mounts of one file system, the first keeps the UUID.
        QCOMPARE(listing.volumes[2].id, std::string("1111-AAAA"));

        QVERIFY(listing.startupDisk);
        // Its file system has no label: it is named after the system.
        QCOMPARE(describe(*listing.startupDisk),
                 QStringLiteral("2222-BBBB|Linux|local|internal|4096000|1024000"));
        // The startup disk's URL is / itself, even though the fixture lives under the test root.
        QCOMPARE(listing.startupDisk->url, fs::path("/"));
        VolumeSources named = home.volumeSources();
        named.systemName = "Debian GNU/Linux";
        // A systemName in the sources overrides the default name of the startup disk.
        QCOMPARE(listVolumes(named, VolumeProber()).startupDisk->name,
                 std::string("Debian GNU/Linux"));
    }

    void systemName_data()
    {
        QTest::addColumn<QByteArray>("osRelease");
        QTest::addColumn<QString>("name");
        // The name comes from NAME. Quotes and surrounding blanks are stripped, and the last
        // assignment wins. Comment lines and PRETTY_NAME alone are ignored.
        QTest::newRow("quoted") << QByteArray("PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                                              "NAME=\"Debian GNU/Linux\"\nID=debian\n")
                                << QStringLiteral("Debian GNU/Linux");
        QTest::newRow("unquoted") << QByteArray("NAME=Fedora\n") << QStringLiteral("Fedora");
        QTest::newRow("single quotes, blanks around")
            << QByteArray("  NAME='openSUSE Tumbleweed'  \n")
            << QStringLiteral("openSUSE Tumbleweed");
        QTest::newRow("the last assignment")
            << QByteArray("NAME=One\nNAME=Two\n") << QStringLiteral("Two");
        QTest::newRow("commented out") << QByteArray("#NAME=No\nID=x\n") << QStringLiteral("Linux");
        QTest::newRow("only PRETTY_NAME")
            << QByteArray("PRETTY_NAME=Arch\n") << QStringLiteral("Linux");
        // An empty name or a missing file falls back to Linux. Invalid UTF-8 is replaced with
        // U+FFFD.
        QTest::newRow("empty") << QByteArray("NAME=\"\"\n") << QStringLiteral("Linux");
        QTest::newRow("no file") << QByteArray() << QStringLiteral("Linux");
        QTest::newRow("not UTF-8") << QByteArray("NAME=Caf\xe9\n") << QStringLiteral("Caf\ufffd");
    }
    void systemName()
    {
        QFETCH(QByteArray, osRelease);
        QFETCH(QString, name);
        // The string_view carries the explicit size, so the bytes are passed exactly as stored.
        const std::string result = systemNameFromOsRelease(
            std::string_view(osRelease.constData(), std::size_t(osRelease.size())));
        QCOMPARE(QString::fromStdString(result), name);
    }

    void recordFallbacks()
    {
        TestHome home;
        const VolumeSources sources = home.volumeSources();
        VolumeProbe silent;
        // A probe that reports nothing still yields a record: the id falls back to path:/, / is
        // named Linux, there are no sizes, and the volume is neither network nor internal.
        const DiskVolume root = makeDiskVolume(mount("/", "ext4", "/dev/vda"), silent, sources);
        QCOMPARE(root.id, std::string("path:/"));
        QCOMPARE(root.name, std::string("Linux"));
        QVERIFY(!root.totalBytes && !root.freeBytes);
        QVERIFY(!root.isNetwork && !root.isInternal);

        // The mount point holds byte 0xE9, which is not valid UTF-8. The id then uses a file URL
        // with that byte percent-encoded, and the name replaces the byte with U+FFFD, encoded as
        // EF BF BD.
        MountEntry odd = mount("/media/caf\xe9", "ext4", "/dev/sdz1");
        const DiskVolume v = makeDiskVolume(odd, silent, sources);
        QCOMPARE(v.id, std::string("path:file:///media/caf%E9"));
        QCOMPARE(v.name, std::string("caf\xef\xbf\xbd"));
    }

    void unreadableMountTable()
    {
        TestHome home;
        VolumeSources sources = home.volumeSources();
        // When the mount table cannot be read, the result is an empty listing with no startup
        // disk, not an error.
        sources.mountInfo = home.root / "missing";
        const VolumeListing listing = listVolumes(sources, VolumeProber());
        QVERIFY(!listing.startupDisk);
        QVERIFY(listing.volumes.empty());
    }

    void sorting_data()
    {
        QTest::addColumn<QStringList>("input"); // name|id, "*" after the id for network
        QTest::addColumn<QStringList>("expected");
        // Each input is name|id, with * after the id marking a network volume.
        QTest::newRow("local before network")
            << QStringList{"Archive|a*", "Zeta|z"} << QStringList{"z", "a"};
        // Names compare by code point, so Alpha and Zeta come before beta.
        QTest::newRow("code points")
            << QStringList{"beta|b", "Alpha|a", "Zeta|z"} << QStringList{"a", "z", "b"};
        // The sort is stable: equal names keep listing order within the local group and within the
        // network group.
        QTest::newRow("equal names keep listing order")
            << QStringList{"Backup|2", "Backup|1", "Backup|3*", "Backup|0*"}
            << QStringList{"2", "1", "3", "0"};
        // The decomposed and the precomposed é compare as equal, so listing order decides.
        QTest::newRow("composed and decomposed are equal")
            << QStringList{QString::fromUtf8("e\xcc\x81|d"), QString::fromUtf8("\xc3\xa9|c")}
            << QStringList{"d", "c"};
        // An accented first letter sorts after z.
        QTest::newRow("accented after plain letters")
            << QStringList{QString::fromUtf8("\xc3\xa9t\xc3\xa9|e"), "zoo|z"}
            << QStringList{"z", "e"};
    }
    void sorting()
    {
        QFETCH(QStringList, input);
        QFETCH(QStringList, expected);
        std::vector<DiskVolume> volumes;
        for (const QString &item : input) {
            const QStringList parts = item.split('|');
            QString id = parts[1];
            // The trailing * marks a network volume and is removed from the id.
            const bool network = id.endsWith('*');
            id.remove('*');
            volumes.push_back(named(parts[0].toStdString(), id.toStdString(), network));
        }
        sortVolumes(volumes);
        QStringList order;
        for (const auto &v : volumes)
            order << QString::fromStdString(v.id);
        QCOMPARE(order, expected);
    }

    void equality()
    {
        DiskVolume a = named("Disk", "U");
        // freeBytes is part of equality, so a listing whose sizes change compares as different.
        a.freeBytes = 10;
        DiskVolume b = a;
        QVERIFY(a == b);
        b.freeBytes = 11;
        QVERIFY(!(a == b));
        b = a;
        b.url = "/media//U";
        // URLs compare byte for byte, so a doubled slash makes two volumes unequal.
        QVERIFY(!(a == b)); // paths compare as bytes
    }

    // A mount that does not answer costs the listing its deadline and one thread, however often
    // the volumes are listed, and never holds up the model's thread.
    void hangingMountDoesNotBlock()
    {
        TestHome home;
        // The mount table lists the root and a single NFS mount, and the fake file system makes
        // the NFS path hang.
        home.setMountInfo("28 1 8:2 / / rw - ext4 /dev/sda2 rw\n"
                          "57 28 0:50 / @MEDIA@/nas rw - nfs4 server:/export rw\n");
        const fs::path nas = home.root / "media" / "nas";
        fs::create_directories(nas);
        home.fileSystem.hang(nas);
        // Should the model ever wait for the probe, this lets the test end instead of hanging.
        std::jthread watchdog([&](std::stop_token stop) {
            // Waits at most 300 × 100 ms, about 30 s, then releases the hang so that a stuck test
            // can still end.
            for (int i = 0; i < 300 && !stop.stop_requested(); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            home.fileSystem.release();
        });
        // Guards are destroyed in reverse order, so this release runs first. Then the jthread
        // destructor requests a stop and joins the watchdog.
        const auto releaseAtEnd = qScopeGuard([&] { home.fileSystem.release(); });

        ModelEnvironment environment = home.environment();
        // The probe waits 300 ms for a mount before listing it without capacities.
        environment.volumes.probeTimeout = std::chrono::milliseconds(300);
        ScanViewModel model(environment);
        // The constructor returns while the listing is still in progress.
        QVERIFY(model.scanLocations().isListingVolumes()); // the constructor did not wait
        QVERIFY(waitForVolumes(model));
        // Exactly one thread remains stuck in the hanging mount.
        QTRY_COMPARE(home.fileSystem.hangingNow(), 1);
        // Listed all the same, without capacities.
        QCOMPARE(model.volumes().size(), std::size_t(1));
        QVERIFY(model.volumes()[0].isNetwork);
        QVERIFY(!model.volumes()[0].totalBytes);
        QVERIFY(model.startupDisk());

        // The two refreshes produce one further listing. That listing does not probe the hanging
        // path again, so its status is still called only once.
        model.refreshVolumes();
        model.refreshVolumes(); // collapses into one more listing
        QVERIFY(waitForVolumes(model));
        QCOMPARE(home.fileSystem.statusCalls(nas), 1);

        home.fileSystem.release();
        QTRY_COMPARE(home.fileSystem.hangingNow(), 0);
        QSignalSpy changed(&model, &ScanViewModel::volumesChanged);
        // Refreshes repeat until capacities appear. The lambda is invoked immediately on each
        // retry.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                model.refreshVolumes();
                return waitForVolumes(model) && model.volumes()[0].totalBytes.has_value();
            }(),
            10000);
        // Listings equal to the previous one emit nothing, so only the listing that gained
        // capacities counts as a change.
        QCOMPARE(changed.count(), 1);
    }

    // A listing that arrives after the model is gone goes nowhere.
    void listingAfterModelIsGone()
    {
        TestHome home;
        home.setMountInfo("57 28 0:50 / @MEDIA@/nas rw - nfs4 server:/export rw\n");
        const fs::path nas = home.root / "media" / "nas";
        fs::create_directories(nas);
        home.fileSystem.hang(nas);
        const auto releaseAtEnd = qScopeGuard([&] { home.fileSystem.release(); });
        {
            ModelEnvironment environment = home.environment();
            // The model is destroyed while its listing thread is blocked on the hanging mount.
            environment.volumes.probeTimeout = std::chrono::milliseconds(200);
            ScanViewModel model(environment);
            QVERIFY(model.scanLocations().isListingVolumes());
        }
        home.fileSystem.release();
        // After the release, the worker finishes and must deliver nothing to the destroyed model;
        // the test passes if nothing crashes.
        QTest::qWait(400); // the listing thread finishes and finds nobody to deliver to
        QTRY_COMPARE(home.fileSystem.hangingNow(), 0);
    }

    // The refresh through the mount table reconciles the selection: a selected volume's name is
    // refreshed, and an extra folder that is a volume's root becomes a selection of the volume.
    void refreshThroughMountTable()
    {
        TestHome home;
        installDesktop(home);
        const std::string backup = (home.root / "run/media/alice/Backup").native();
        // Settings hold a stale name for one UUID, a volume that is not mounted, and an extra root
        // that is the Backup mount point with a trailing slash.
        home.writeSettings(R"({"selectedVolumes":{"1111-AAAA":"Old name","9999":"Gone"},)"
                           R"("extraRoots":[")" +
                           backup + R"(/"]})");
        ScanViewModel model(home.environment());
        QVERIFY(waitForVolumes(model));
        QCOMPARE(model.volumes().size(), std::size_t(11));
        const std::map<std::string, std::string> expected{
            {"1111-AAAA", "My Passport"}, {"9999", "Gone"}, {"path:" + backup, "Backup"}};
        // The stale name is refreshed and the unmounted volume keeps its stored name. The extra
        // root becomes a path: selection without the trailing slash.
        QCOMPARE(model.selectedVolumes(), expected);
        QVERIFY(model.extraRoots().empty());
        // The reconciled selection and the emptied extra roots are written back to the file.
        QCOMPARE(home.settingsJson().at("selectedVolumes").size(), std::size_t(3));
        QCOMPARE(home.settingsJson().at("extraRoots").dump(), std::string("[]"));
    }
};

// Runs the slots under a QCoreApplication; the model's threads deliver through its event loop.
QTEST_GUILESS_MAIN(TestVolumes)
#include "tst_volumes.moc"
