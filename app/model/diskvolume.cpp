#include "diskvolume.h"

#include "directory.h"
#include "escapes.h"
#include "fileio.h"
#include "osrelease.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <pwd.h>
#include <set>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace quill {

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();

// clang-format off

// File systems that only the system uses: kernel interfaces, memory-backed scratch space,
// container layers, automount triggers, the desktop's own helper mounts. A desktop hides them
// wherever they are mounted.
constexpr std::array<std::string_view, 46> kSystemFileSystemTypes = {
    "adfs", "auto", "autofs", "autofs4", "binfmt_misc", "bpf", "cgroup", "cgroup2", "configfs",
    "cxfs", "debugfs", "devfs", "devpts", "devtmpfs", "ecryptfs", "efivarfs", "fdescfs",
    "fuse.gvfsd-fuse", "fuse.lxcfs", "fuse.portal", "fusectl", "hugetlbfs", "kernfs", "linprocfs",
    "linsysfs", "mfs", "mqueue", "nfsd", "nsfs", "nullfs", "overlay", "proc", "procfs", "pstore",
    "ptyfs", "ramfs", "rootfs", "rpc_pipefs", "securityfs", "selinuxfs", "squashfs", "sysfs",
    "tmpfs", "tracefs", "usbfs", "zfs_snapshot"};

// Sources that name no device a user would choose.
constexpr std::array<std::string_view, 6> kSystemSources = {
    "none", "sunrpc", "devpts", "nfsd", "/dev/loop", "/dev/vn"};

// The system's own folders: never a volume of the user's, whatever is mounted there.
constexpr std::array<std::string_view, 37> kSystemMountPaths = {
    "/", "/bin", "/boot", "/boot/efi", "/dev", "/efi", "/etc", "/home", "/lib", "/lib32", "/lib64",
    "/libexec", "/live/cow", "/live/image", "/media", "/mnt", "/net", "/opt", "/proc", "/rescue",
    "/root", "/run", "/sbin", "/snap", "/srv", "/sys", "/tmp", "/usr", "/usr/local", "/var",
    "/var/crash", "/var/lib", "/var/local", "/var/log", "/var/mail", "/var/run", "/var/tmp"};

// Mount points below these are system-internal.
constexpr std::array<std::string_view, 3> kSystemMountPrefixes = {"/dev", "/proc", "/sys"};

// Network file systems, and FUSE file systems that reach a server.
constexpr std::array<std::string_view, 29> kNetworkFileSystemTypes = {
    "9p", "afs", "ceph", "cifs", "coda", "davfs", "fuse.cephfs", "fuse.curlftpfs", "fuse.davfs2",
    "fuse.gcsfuse", "fuse.glusterfs", "fuse.goofys", "fuse.juicefs", "fuse.rclone", "fuse.s3fs",
    "fuse.smbnetfs", "fuse.sshfs", "gfs", "gfs2", "glusterfs", "gpfs", "lustre", "ncpfs", "nfs",
    "nfs4", "ocfs2", "smb3", "smbfs", "sshfs"};

// clang-format on

// Names whose presence at a volume's root marks a Time Machine volume, tried in this order.
constexpr std::array<std::string_view, 3> kTimeMachineMarkers = {
    "Backups.backupdb", ".com.apple.timemachine.donotpresent", ".timemachine"};

template<std::size_t N>
bool contains(const std::array<std::string_view, N> &list, std::string_view value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

std::string trimmed(std::string text)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (!text.empty() && isSpace(text.back()))
        text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && isSpace(text[start]))
        ++start;
    return text.substr(start);
}

bool exists(FileSystem &fs, const fs::path &path, bool followLinks = false)
{
    struct stat st
    {};
    return fs.statAt(AT_FDCWD, path.c_str(), &st, followLinks ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

// The target of a symbolic link, resolved against the link's folder and normalised; empty when
// the path is not a readable link.
fs::path resolvedLink(FileSystem &fs, const fs::path &link)
{
    char buffer[4096];
    const long n = fs.readLinkAt(AT_FDCWD, link.c_str(), buffer, sizeof buffer);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer)
        return {};
    fs::path target(std::string(buffer, static_cast<std::size_t>(n)));
    if (target.is_relative())
        target = link.parent_path() / target;
    return standardized(target);
}

std::string readSmallFile(FileSystem &fs, const fs::path &path)
{
    // sysfs reports every attribute file as 4096 bytes long, whatever it holds.
    const FileReadResult read = readFile(fs, AT_FDCWD, path, 65536);
    return read.ok() ? trimmed(read.bytes) : std::string();
}

// The sysfs folder of the whole disk that holds a block device (the partition's parent), or empty.
fs::path sysDiskFolder(dev_t device, const VolumeSources &sources)
{
    FileSystem &fs = *sources.fileSystem;
    const fs::path link = sources.sysRoot / "dev" / "block" /
                          (std::to_string(major(device)) + ":" + std::to_string(minor(device)));
    fs::path folder = resolvedLink(fs, link);
    if (folder.empty())
        return {};
    if (exists(fs, folder / "partition"))
        folder = folder.parent_path();
    return folder;
}

bool isInternalDisk(const fs::path &diskFolder, const VolumeSources &sources, int depth)
{
    FileSystem &fs = *sources.fileSystem;
    // A device-mapper or RAID device (an encrypted volume, LVM) lives on the disks listed under
    // "slaves": it is internal when all of them are.
    const auto slaves = folderNames(fs, diskFolder / "slaves");
    if (!slaves.empty() && depth < 4) {
        for (const auto &slave : slaves) {
            fs::path slaveFolder = resolvedLink(fs, diskFolder / "slaves" / slave);
            if (slaveFolder.empty())
                return false;
            if (exists(fs, slaveFolder / "partition"))
                slaveFolder = slaveFolder.parent_path();
            if (!isInternalDisk(slaveFolder, sources, depth + 1))
                return false;
        }
        return true;
    }
    // Many USB hard disks report removable 0; their sysfs path runs through the USB bus.
    if (diskFolder.native().find("/usb") != std::string::npos)
        return false;
    return readSmallFile(fs, diskFolder / "removable") == "0";
}

// The device link among `folder`'s entries whose block device is `device`.
std::optional<std::string> linkNameFor(dev_t device, const fs::path &folder, FileSystem &fs)
{
    for (const auto &name : folderNames(fs, folder)) {
        struct stat st
        {};
        if (fs.statAt(AT_FDCWD, (folder / name).c_str(), &st, 0) == 0 && S_ISBLK(st.st_mode) &&
            st.st_rdev == device)
            return name;
    }
    return std::nullopt;
}

std::optional<std::int64_t> clampedBytes(unsigned long long blocks, unsigned long long size)
{
    if (size != 0 && blocks > static_cast<unsigned long long>(kInt64Max) / size)
        return kInt64Max;
    return static_cast<std::int64_t>(blocks * size);
}

VolumeProbe runProbe(const VolumeProbeRequest &request, FileSystem &fs)
{
    VolumeProbe probe;
    probe.answered = true;
    if (request.checkAccess)
        probe.accessible = fs.accessAt(AT_FDCWD, request.mountPoint.c_str(), R_OK | X_OK, 0) == 0;
    if (request.checkTimeMachine)
        probe.timeMachine = DiskVolume::isTimeMachineVolume(request.mountPoint, fs);
    // O_PATH opens without reading anything and works for a file bind mount as well.
    UniqueFd fd(fs, fs.openAt(AT_FDCWD, request.mountPoint.c_str(), O_PATH));
    struct statvfs st
    {};
    if (fd && fs.fileSystemStatus(fd.get(), &st) == 0) {
        const unsigned long long unit = st.f_frsize ? st.f_frsize : st.f_bsize;
        probe.totalBytes = clampedBytes(st.f_blocks, unit);
        probe.freeBytes = clampedBytes(st.f_bavail, unit);
    }
    return probe;
}

std::string composedName(const std::string &name)
{
    return QString::fromStdString(name).normalized(QString::NormalizationForm_C).toStdString();
}

} // namespace

VolumeSources VolumeSources::system(const fs::path &home)
{
    VolumeSources sources;
    sources.home = standardized(home);
    sources.runningAsRoot = ::getuid() == 0;
    // The account database may be slow (a directory service) or larger than a small buffer; it is
    // asked once, at start-up. Without an answer, the login name of the environment stands in.
    struct passwd entry
    {};
    struct passwd *result = nullptr;
    std::vector<char> buffer(65536);
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result &&
        result->pw_name)
        sources.userName = result->pw_name;
    else if (const char *user = std::getenv("USER"))
        sources.userName = user;
    sources.systemName = systemNameFromOsRelease(readOsRelease(*sources.fileSystem));
    return sources;
}

std::string systemNameFromOsRelease(std::string_view osRelease)
{
    const auto name = osReleaseValue(osRelease, "NAME");
    if (!name || name->empty())
        return "Linux";
    return displayText(std::string_view(*name));
}

// --- VolumeProber ---------------------------------------------------------------------------

struct VolumeProber::State
{
    std::mutex mutex;
    std::set<std::string> pending; // mount points whose probe has not returned
};

VolumeProber::VolumeProber()
    : m_state(std::make_shared<State>())
{}

std::vector<VolumeProbe> VolumeProber::probe(const std::vector<VolumeProbeRequest> &requests,
                                             FileSystem &fileSystem,
                                             std::chrono::steady_clock::time_point deadline) const
{
    // One batch per call, shared with its probe threads: a thread that returns after the deadline
    // writes into a batch nobody reads any more, which stays alive until that thread is done.
    struct Batch
    {
        std::mutex mutex;
        std::condition_variable done;
        std::vector<VolumeProbe> results;
        std::vector<bool> finished;
        std::size_t outstanding = 0;
    };
    auto batch = std::make_shared<Batch>();
    batch->results.resize(requests.size());
    batch->finished.assign(requests.size(), false);

    for (std::size_t i = 0; i < requests.size(); ++i) {
        const std::string key = requests[i].mountPoint.native();
        {
            std::lock_guard lock(m_state->mutex);
            if (!m_state->pending.insert(key).second)
                continue; // still hanging from an earlier listing: no answer
        }
        {
            std::lock_guard lock(batch->mutex);
            ++batch->outstanding;
        }
        try {
            std::thread([batch, state = m_state, request = requests[i], i, &fileSystem, key] {
                VolumeProbe result = runProbe(request, fileSystem);
                {
                    std::lock_guard lock(batch->mutex);
                    batch->results[i] = std::move(result);
                    batch->finished[i] = true;
                    --batch->outstanding;
                }
                batch->done.notify_all();
                std::lock_guard lock(state->mutex);
                state->pending.erase(key);
            }).detach();
        } catch (const std::system_error &) {
            // No thread to be had: this mount gives no answer this time.
            std::lock_guard lock(batch->mutex);
            --batch->outstanding;
            std::lock_guard stateLock(m_state->mutex);
            m_state->pending.erase(key);
        }
    }

    std::unique_lock lock(batch->mutex);
    batch->done.wait_until(lock, deadline, [&] { return batch->outstanding == 0; });
    std::vector<VolumeProbe> results(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (batch->finished[i])
            results[i] = batch->results[i];
    }
    return results;
}

// --- The rules ------------------------------------------------------------------------------

bool isSystemFileSystemType(std::string_view type)
{
    return contains(kSystemFileSystemTypes, type);
}

bool isDisplayedMount(const MountEntry &mount, const VolumeSources &sources)
{
    if (isSystemFileSystemType(mount.fileSystemType) || contains(kSystemSources, mount.source))
        return false;
    const fs::path &point = mount.mountPoint;
    const std::string &text = point.native();
    if (contains(kSystemMountPaths, text))
        return false;
    for (const auto prefix : kSystemMountPrefixes) {
        if (isInside(point, fs::path(prefix)))
            return false;
    }
    // A mount inside a dot folder was hidden on purpose.
    if (text.find("/.") != std::string::npos)
        return false;

    bool inMediaFolder = isInside(point, sources.mediaRoot);
    if (!inMediaFolder && isInside(point, sources.runMediaRoot)) {
        if (sources.runningAsRoot)
            inMediaFolder = true;
        else if (!sources.userName.empty())
            inMediaFolder = isInside(point, sources.runMediaRoot / sources.userName);
    }
    if (inMediaFolder) {
        // A mount in a folder of another user's (/media/alice/USB seen by bob) is not the user's.
        const fs::path parent = point.parent_path();
        if (isInside(parent, sources.mediaRoot) &&
            sources.fileSystem->accessAt(AT_FDCWD, parent.c_str(), R_OK | X_OK, 0) != 0)
            return false;
        return true;
    }
    return !sources.home.empty() && isInside(point, sources.home);
}

bool isNetworkMount(const MountEntry &mount)
{
    if (contains(kNetworkFileSystemTypes, mount.fileSystemType))
        return true;
    const std::string &source = mount.source;
    if (source.starts_with("//"))
        return true;
    // "server:/export" or "user@host:/path"; a device path never holds ":/" before its first "/".
    const std::size_t colon = source.find(":/");
    return colon != std::string::npos && colon > 0 && source.find('/') > colon;
}

std::optional<dev_t> blockDevice(const MountEntry &mount, const VolumeSources &sources)
{
    if (mount.major != 0)
        return makedev(mount.major, mount.minor);
    // btrfs and some others report an anonymous device (major 0) in the table; the source names
    // the real one.
    if (!mount.source.starts_with("/dev/"))
        return std::nullopt;
    struct stat st
    {};
    if (sources.fileSystem->statAt(AT_FDCWD, mount.source.c_str(), &st, 0) != 0 ||
        !S_ISBLK(st.st_mode))
        return std::nullopt;
    return st.st_rdev;
}

bool DiskVolume::isDiskImage(const MountEntry &mount, const VolumeSources &sources)
{
    const auto device = blockDevice(mount, sources);
    if (!device)
        return false;
    if (major(*device) == 7)
        return true;
    // A partition of a loop device has the extended major (259); its disk is the loop device.
    const fs::path disk = sysDiskFolder(*device, sources);
    return !disk.empty() && disk.filename().native().starts_with("loop") &&
           exists(*sources.fileSystem, disk / "loop" / "backing_file");
}

bool isInternalDevice(dev_t device, const VolumeSources &sources)
{
    const fs::path disk = sysDiskFolder(device, sources);
    return !disk.empty() && isInternalDisk(disk, sources, 0);
}

std::optional<std::string> volumeUUID(dev_t device, const VolumeSources &sources)
{
    return linkNameFor(device, sources.devDiskRoot / "by-uuid", *sources.fileSystem);
}

std::optional<std::string> volumeLabel(dev_t device, const VolumeSources &sources)
{
    const auto name = linkNameFor(device, sources.devDiskRoot / "by-label", *sources.fileSystem);
    if (!name)
        return std::nullopt;
    // udev escapes link names in /dev/disk ("\x20" for a space).
    std::string label = displayText(std::string_view(unescapeHexEscapes(*name)));
    if (label.empty())
        return std::nullopt;
    return label;
}

bool DiskVolume::isTimeMachineVolume(const fs::path &mountPoint, FileSystem &fileSystem)
{
    for (const auto marker : kTimeMachineMarkers) {
        // Links are followed, as an existence test does: a dangling link marks nothing.
        if (exists(fileSystem, mountPoint / marker, /*followLinks=*/true))
            return true;
    }
    return false;
}

// --- Records and the listing ----------------------------------------------------------------

DiskVolume makeDiskVolume(const MountEntry &mount, const VolumeProbe &probe,
                          const VolumeSources &sources)
{
    DiskVolume volume;
    const auto device = blockDevice(mount, sources);
    std::optional<std::string> uuid;
    // The UUID names the whole file system; a bind mount of one of its folders is another place.
    if (device && mount.root.native() == "/")
        uuid = volumeUUID(*device, sources);
    // The id is stored as text; a link name that is not UTF-8 is no UUID of any file system.
    if (uuid && (uuid->empty() || !isValidUtf8(*uuid)))
        uuid.reset();
    volume.id = uuid ? *uuid : "path:" + pathToText(mount.mountPoint);
    volume.url = standardized(mount.mountPoint);
    std::optional<std::string> label;
    if (device)
        label = volumeLabel(*device, sources);
    if (label) {
        volume.name = *label;
    } else {
        // The last component; the root folder itself has none and takes the system's name.
        const fs::path name = volume.url.filename();
        volume.name = name.empty() ? sources.systemName : displayText(name);
    }
    volume.totalBytes = probe.totalBytes;
    volume.freeBytes = probe.freeBytes;
    volume.isNetwork = isNetworkMount(mount);
    volume.isInternal = device && isInternalDevice(*device, sources);
    return volume;
}

std::vector<DiskVolume> DiskVolume::mounted(const VolumeSources &sources,
                                            const VolumeProber &prober)
{
    return listVolumes(sources, prober).volumes;
}

void sortVolumes(std::vector<DiskVolume> &volumes)
{
    std::vector<std::pair<std::string, DiskVolume>> keyed;
    keyed.reserve(volumes.size());
    for (auto &volume : volumes)
        keyed.emplace_back(composedName(volume.name), std::move(volume));
    // UTF-8 bytes compare in code-point order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        if (a.second.isNetwork != b.second.isNetwork)
            return !a.second.isNetwork;
        return a.first < b.first;
    });
    volumes.clear();
    for (auto &[key, volume] : keyed)
        volumes.push_back(std::move(volume));
}

VolumeListing listVolumes(const VolumeSources &sources, const VolumeProber &prober)
{
    const auto deadline = std::chrono::steady_clock::now() + sources.probeTimeout;
    VolumeListing listing;
    FileSystem &fs = *sources.fileSystem;
    const FileReadResult table = readFile(fs, AT_FDCWD, sources.mountInfo);
    if (!table.ok())
        return listing;

    // A later mount on the same point hides the earlier ones: keep the last of each, in table
    // order. (Container hosts have thousands of mounts, hence no quadratic search.)
    std::vector<MountEntry> all = parseMountInfo(table.bytes);
    std::vector<MountEntry> mounts;
    std::set<std::string> seen;
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (seen.insert(it->mountPoint.native()).second)
            mounts.push_back(std::move(*it));
    }
    std::reverse(mounts.begin(), mounts.end());

    std::optional<MountEntry> startup;
    std::vector<MountEntry> candidates;
    for (const auto &mount : mounts) {
        const std::string &point = mount.mountPoint.native();
        if (point == "/") {
            startup = mount;
            continue;
        }
        if (point.starts_with("/System/Volumes"))
            continue;
        if (!isDisplayedMount(mount, sources) || mount.isReadOnly() ||
            DiskVolume::isDiskImage(mount, sources))
            continue;
        candidates.push_back(mount);
    }

    std::vector<VolumeProbeRequest> requests;
    for (const auto &mount : candidates) {
        VolumeProbeRequest request;
        request.mountPoint = mount.mountPoint;
        request.checkAccess = blockDevice(mount, sources).has_value();
        request.checkTimeMachine = true;
        requests.push_back(std::move(request));
    }
    if (startup)
        requests.push_back(VolumeProbeRequest{startup->mountPoint, false, false});
    const auto probes = prober.probe(requests, fs, deadline);

    if (startup)
        listing.startupDisk = makeDiskVolume(*startup, probes.back(), sources);
    std::set<std::string> ids;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const VolumeProbe &probe = probes[i];
        // A mount that does not answer in time is offered all the same, without capacities: it is
        // most likely a network volume whose server is slow or gone, and the user should see it.
        if (probe.answered && (!probe.accessible || probe.timeMachine))
            continue;
        DiskVolume volume = makeDiskVolume(candidates[i], probe, sources);
        // The same file system mounted twice: the first mount keeps the UUID, so that ids stay
        // unique in the list.
        if (!ids.insert(volume.id).second) {
            volume.id = "path:" + pathToText(candidates[i].mountPoint);
            ids.insert(volume.id);
        }
        listing.volumes.push_back(std::move(volume));
    }
    sortVolumes(listing.volumes);
    return listing;
}

} // namespace quill
