// Mounted volumes that the user can choose as scan locations.
//
// The list is built from the kernel's mount table (/proc/self/mountinfo) with the rules a Linux
// desktop uses to decide which mounts to show in its file manager, and enriched from sysfs and
// udev's /dev/disk links:
//
//   * shown: mounts below /media/, below /run/media/<user>/ (any user's when running as root) and
//     below the home folder; hidden: pseudo and system file-system types, the system's own folders,
//     any mount point with a component that begins with a dot, everything else (/mnt included);
//   * left out as well: the startup volume "/", read-only mounts (per-mount or super-block "ro"),
//     loop devices (mounted disk images), and volumes holding a Time Machine marker at their root;
//   * id: the file system's UUID from /dev/disk/by-uuid (the link whose block device is the
//     mount's), only when the whole file system is mounted (a bind mount of a folder is not the
//     volume); else "path:" and the mount point as text;
//   * name: the file system's label from /dev/disk/by-label, else the last component of the
//     mount point; the startup volume without a label is named after the system (os-release);
//   * capacities: statvfs of the mount point; network: the file-system type (nfs, cifs, sshfs...)
//     or a "host:/path" or "//host/share" source; internal: the block device's disk is not
//     removable and is not attached through USB, according to sysfs.
//
// Everything that touches a mounted file system itself (statvfs, the Time Machine markers, the
// access test) can block for as long as a network server does not answer, so listVolumes() is
// meant to run off the GUI thread and gives each such probe a deadline (see VolumeProber).
#pragma once

#include "displaytext.h"
#include "filesystem.h"
#include "mountinfo.h"
#include "paths.h"

#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quill {

// What the listing reads. The defaults read the running system; tests point them at fixtures.
// The file system must outlive every listing and probe started with these sources: a probe that
// hangs on a dead network mount keeps using it until the call returns.
struct VolumeSources
{
    fs::path mountInfo = "/proc/self/mountinfo";
    fs::path sysRoot = "/sys";
    fs::path devDiskRoot = "/dev/disk";
    fs::path mediaRoot = "/media";
    fs::path runMediaRoot = "/run/media";
    fs::path home;        // mounts below it are shown
    std::string userName; // mounts below runMediaRoot/<userName>/ are shown
    bool runningAsRoot = false;
    std::chrono::milliseconds probeTimeout{2000};
    FileSystem *fileSystem = &FileSystem::system();
    // The name of a startup disk whose file system has no label: the system's name (NAME of
    // os-release, which defaults to "Linux"), as the desktop's file managers name it.
    std::string systemName = "Linux";

    // The running system, for the user whose home folder is `home`.
    static VolumeSources system(const fs::path &home);
};

// The system's name in an os-release text: its NAME, "Linux" when there is none (as the format
// has it), invalid UTF-8 replaced.
std::string systemNameFromOsRelease(std::string_view osRelease);

class VolumeProber;

struct DiskVolume
{
    Q_GADGET
    QML_VALUE_TYPE(diskVolume)
    Q_PROPERTY(QString id READ qmlID)
    // The mount point as path text (pathToText): an identifier, lossless.
    Q_PROPERTY(QString path READ qmlPath)
    // The mount point for display (invalid bytes replaced).
    Q_PROPERTY(QString displayPath READ qmlDisplayPath)
    Q_PROPERTY(QString name READ qmlName)
    // Byte counts as numbers, undefined when the volume does not report them.
    Q_PROPERTY(QVariant totalBytes READ qmlTotalBytes)
    Q_PROPERTY(QVariant freeBytes READ qmlFreeBytes)
    Q_PROPERTY(bool isNetwork MEMBER isNetwork)
    Q_PROPERTY(bool isInternal MEMBER isInternal)

public:
    std::string id;   // UUID, or "path:" + the mount point as text
    fs::path url;     // the mount point, standardised
    std::string name; // valid UTF-8
    std::optional<std::int64_t> totalBytes;
    std::optional<std::int64_t> freeBytes; // available to the user
    bool isNetwork = false;
    bool isInternal = false;

    friend bool operator==(const DiskVolume &a, const DiskVolume &b)
    {
        // Paths compare as bytes: std::filesystem::path's own == compares element-wise and takes
        // "/a//b" for "/a/b".
        return a.id == b.id && a.url.native() == b.url.native() && a.name == b.name &&
               a.totalBytes == b.totalBytes && a.freeBytes == b.freeBytes &&
               a.isNetwork == b.isNetwork && a.isInternal == b.isInternal;
    }

    QString qmlID() const { return QString::fromStdString(id); }
    QString qmlPath() const { return QString::fromStdString(pathToText(url)); }
    QString qmlDisplayPath() const { return pathForDisplay(url); }
    QString qmlName() const { return QString::fromStdString(name); }
    QVariant qmlTotalBytes() const
    {
        return totalBytes ? QVariant(double(*totalBytes)) : QVariant();
    }
    QVariant qmlFreeBytes() const { return freeBytes ? QVariant(double(*freeBytes)) : QVariant(); }

    // The volumes to offer, sorted: listVolumes() without the startup disk. Blocks for up to the
    // probe deadline; run it off the GUI thread.
    static std::vector<DiskVolume> mounted(const VolumeSources &sources,
                                           const VolumeProber &prober);
    // True when one of "Backups.backupdb", ".com.apple.timemachine.donotpresent" or
    // ".timemachine" exists at the volume's root. May block on a network mount.
    static bool isTimeMachineVolume(const fs::path &mountPoint, FileSystem &fileSystem);
    // A mounted disk image: a loop device (major 7), or a partition of one (its disk has a
    // loop/backing_file in sysfs).
    static bool isDiskImage(const MountEntry &mount, const VolumeSources &sources);
};

struct VolumeListing
{
    std::optional<DiskVolume> startupDisk; // the volume mounted at "/"
    std::vector<DiskVolume> volumes;       // the volumes to offer, sorted
};

// The answer of one mounted file system to the calls that may block.
struct VolumeProbe
{
    bool answered = false;  // false: the deadline passed, or an earlier probe still hangs
    bool accessible = true; // the user may enter the mount point (asked for block devices only)
    bool timeMachine = false;
    std::optional<std::int64_t> totalBytes;
    std::optional<std::int64_t> freeBytes;
};

struct VolumeProbeRequest
{
    fs::path mountPoint;
    bool checkAccess = false;
    bool checkTimeMachine = false;
};

// Runs probes on threads of their own and waits for them until a deadline. A probe that does not
// come back in time is left running (a call blocked on a dead NFS server cannot be interrupted)
// and its mount point is not probed again until it has returned, so a dead mount costs one thread
// however often the volumes are listed. Copies share their state; safe to use from any thread.
class VolumeProber
{
public:
    VolumeProber();
    std::vector<VolumeProbe> probe(const std::vector<VolumeProbeRequest> &requests,
                                   FileSystem &fileSystem,
                                   std::chrono::steady_clock::time_point deadline) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// --- The listing --------------------------------------------------------------------------------

// The startup disk and the volumes to offer. Blocks for at most about sources.probeTimeout; run it
// off the GUI thread. A mount table that cannot be read gives an empty listing.
VolumeListing listVolumes(const VolumeSources &sources, const VolumeProber &prober);

// The record of the volume mounted at `mount`, given the answer of its probe (capacities absent
// when it did not answer). Applies none of the listing's filters.
DiskVolume makeDiskVolume(const MountEntry &mount, const VolumeProbe &probe,
                          const VolumeSources &sources);

// Sorts volumes local first, then by name in code-point order of the canonically composed names
// (so "Zeta" comes before "alpha"); stable, so equal names keep the listing order.
void sortVolumes(std::vector<DiskVolume> &volumes);

// --- The rules the listing applies, one by one ----------------------------------------------

// The desktop's display rules (the part that does not touch the mounted file system; a parent
// folder below the media root must be readable and searchable).
bool isDisplayedMount(const MountEntry &mount, const VolumeSources &sources);
// Kernel-internal and system file systems that a desktop never shows (proc, tmpfs, overlay...).
bool isSystemFileSystemType(std::string_view type);
bool isNetworkMount(const MountEntry &mount);
// The block device holding the mount's file system: the table's major:minor, or for file systems
// that report an anonymous device (btrfs), the device node named as the source.
std::optional<dev_t> blockDevice(const MountEntry &mount, const VolumeSources &sources);
// Not removable and not on USB; false when sysfs says nothing about the device.
bool isInternalDevice(dev_t device, const VolumeSources &sources);
std::optional<std::string> volumeUUID(dev_t device, const VolumeSources &sources);
std::optional<std::string> volumeLabel(dev_t device, const VolumeSources &sources);

} // namespace quill
