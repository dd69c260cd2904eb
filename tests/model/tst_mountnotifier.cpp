// Mount changes reach the model through the notifier on the kernel's mount table. Needs root: the
// test moves into a private mount namespace of its own before anything else runs, bind-mounts a
// folder of an ordinary file system under the test's media folder, and watches `volumes` follow
// the mount and the unmount without being asked to refresh. (A tmpfs or a loop image would not
// do: the display rules rightly leave both out.)
#include "diskvolume.h"
#include "modeltestsupport.h"
#include "mountinfo.h"
#include "scanviewmodel.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <sched.h>
#include <sys/mount.h>

using namespace quill;
using namespace quill::test;

namespace {

// errno of the failed step of entering the private namespace; 0 when it worked, -1 when not root.
int namespaceError = -1;

void enterPrivateMountNamespace()
{
    if (::geteuid() != 0)
        return;
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        namespaceError = errno;
        return;
    }
    namespaceError = 0;
}

// The mount that holds `path`: the last one in the table whose mount point is the path or one of
// its parents, the longest such.
std::optional<MountEntry> mountHolding(const fs::path &path)
{
    std::optional<MountEntry> best;
    for (const auto &entry : parseMountInfo(readBytes("/proc/self/mountinfo"))) {
        const bool holds = entry.mountPoint == path || isInside(path, entry.mountPoint);
        if (holds &&
            (!best || entry.mountPoint.native().size() >= best->mountPoint.native().size()))
            best = entry;
    }
    return best;
}

bool visible(const ScanViewModel &model, const fs::path &point)
{
    return std::any_of(model.volumes().begin(), model.volumes().end(),
                       [&](const DiskVolume &v) { return v.url == point; });
}

} // namespace

class TestMountNotifier : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bindMountShowsUp()
    {
        if (namespaceError == -1)
            QSKIP("Mounting needs root; run as root to follow a real mount.");
        if (namespaceError != 0)
            QSKIP(qPrintable(QStringLiteral("No private mount namespace here (%1).")
                                 .arg(QString::fromStdString(errorText(namespaceError)))));

        TestHome home;
        QVERIFY(home.isValid());
        VolumeSources sources = home.volumeSources();
        sources.fileSystem = &FileSystem::system();
        sources.sysRoot = "/sys";
        sources.devDiskRoot = "/dev/disk";

        // A folder on a file system the desktop shows: the build tree's or the temporary one's.
        fs::path source;
        QStringList seen;
        for (const fs::path &candidate :
             {fs::path(QUILLMORE_BINARY_DIR) / "test-scratch", home.root}) {
            const auto holder = mountHolding(fs::canonical(candidate));
            if (!holder)
                continue;
            seen << QString::fromStdString(holder->fileSystemType);
            if (!isSystemFileSystemType(holder->fileSystemType) && !holder->isReadOnly() &&
                !DiskVolume::isDiskImage(*holder, sources)) {
                source = fs::canonical(candidate) / ("notifier-source-" + std::to_string(getpid()));
                break;
            }
        }
        if (source.empty())
            QSKIP(qPrintable("No writable folder on a file system the desktop would show (found " +
                             seen.join(", ") + ")."));
        fs::create_directories(source);
        const auto removeSource = qScopeGuard([&] { fs::remove_all(source); });
        const fs::path point = home.root / "media" / "Bound";
        fs::create_directories(point);

        ModelEnvironment environment = home.environment();
        environment.fileSystem = &FileSystem::system();
        environment.volumes = sources;
        environment.volumes.mountInfo = "/proc/self/mountinfo";
        environment.watchMounts = true;
        ScanViewModel model(environment);
        QVERIFY(waitForVolumes(model));
        QVERIFY(model.scanLocations().isWatchingMounts());
        QVERIFY(!visible(model, point));
        QSignalSpy changed(&model, &ScanViewModel::volumesChanged);

        QVERIFY2(::mount(source.c_str(), point.c_str(), nullptr, MS_BIND, nullptr) == 0,
                 errorText(errno).c_str());
        const auto unmount = qScopeGuard([&] { ::umount2(point.c_str(), MNT_DETACH); });
        QTRY_VERIFY_WITH_TIMEOUT(visible(model, point), 15000);
        QVERIFY(changed.count() >= 1);
        const DiskVolume &bound =
            *std::find_if(model.volumes().begin(), model.volumes().end(),
                          [&](const DiskVolume &v) { return v.url == point; });
        // A folder of a file system, not the whole of it: known by its mount point.
        QCOMPARE(bound.id, "path:" + pathToText(point));
        QCOMPARE(bound.name, std::string("Bound"));
        QVERIFY(bound.totalBytes && *bound.totalBytes > 0);

        QVERIFY2(::umount2(point.c_str(), 0) == 0, errorText(errno).c_str());
        QTRY_VERIFY_WITH_TIMEOUT(!visible(model, point), 15000);
    }
};

int main(int argc, char **argv)
{
    // Before any thread exists: the namespace belongs to the thread that enters it, and the
    // threads started later inherit it.
    enterPrivateMountNamespace();
    QCoreApplication app(argc, argv);
    TestMountNotifier test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mountnotifier.moc"
