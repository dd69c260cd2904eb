#include "trasher.h"

#include "directory.h"
#include "mountinfo.h"
#include "safetylist.h"
#include "xdg.h"

#include "fileio.h"
#include "trashformat.h"
#include "treeremoval.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <map>
#include <new>
#include <pwd.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <variant>

namespace quill {

namespace {

constexpr const char *kDirectorySizes = "directorysizes";
constexpr std::string_view kInfoSuffix = ".trashinfo";
// A .trashinfo of ours is a few hundred bytes; anything far larger is not one.
constexpr std::size_t kMaxInfoBytes = 64 * 1024;
constexpr std::size_t kMaxDirectorySizesBytes = 16 << 20;
// How many names "stem.N.ext" are tried before a move to the Trash gives up.
constexpr int kMaxNameAttempts = 100000;

// A failure: an errno value, or (error 0) the item's volume has no usable trash, or a text of its
// own.
struct Failure
{
    int error = 0;
    std::string_view text = {};
};

TrashResult failed(const fs::path &url, const Failure &failure)
{
    TrashResult result;
    result.url = url;
    result.success = false;
    if (!failure.text.empty())
        result.error = std::string(failure.text);
    else
        result.error =
            failure.error != 0 ? errorText(failure.error) : std::string(kNoUsableTrashText);
    return result;
}

TrashResult refusedAsProtected(const fs::path &url)
{
    TrashResult result;
    result.url = url;
    result.success = false;
    result.error = std::string(kProtectedItemText);
    return result;
}

// The absolute, standardised form of a path handed over, or empty when it has no usable last
// component ("/", "..").
fs::path absoluteItemPath(const fs::path &url)
{
    std::error_code ignored; // an unknown working folder leaves a relative path, refused below
    const fs::path path = standardized(url.is_absolute() ? url : fs::absolute(url, ignored));
    const fs::path name = path.filename();
    if (!path.is_absolute() || name.empty() || name == "." || name == "..")
        return {};
    return path;
}

// The path of the open folder `fd` with every link resolved, as the kernel names it. Returns 0,
// or why that name is not to be had: no /proc, a path too long for it (ENAMETOOLONG), a folder
// deleted meanwhile (ENOENT).
int realPathOf(FileSystem &fs, int fd, fs::path &real)
{
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string buffer(8192, '\0');
    const long n = fs.readLinkAt(AT_FDCWD, link.c_str(), buffer.data(), buffer.size());
    if (n < 0)
        return errno;
    if (static_cast<std::size_t>(n) >= buffer.size())
        return ENAMETOOLONG;
    if (n == 0 || buffer[0] != '/')
        return ENOENT; // not a folder of this file system tree ("anon_inode:", a lazy unmount)
    buffer.resize(static_cast<std::size_t>(n));
    if (std::string_view(buffer).ends_with(" (deleted)"))
        return ENOENT;
    real = fs::path(std::move(buffer));
    return 0;
}

// The folder that holds an item, as a removal reaches it.
struct ItemFolder
{
    UniqueFd fd;   // opened with O_PATH
    fs::path real; // its path with every link resolved: where the item really lies
};

// Opens the folder that holds the item at `path` (absolute and standardised) one folder after
// another from "/", as the walk reaches folders, so that a path of any length is reached. A link
// on the way is followed (a scan root may be one, and a link to another disk is the user's own
// arrangement), and the path it leads to is read back from the folder it opened, so that `real`
// always names the folder actually opened, never the path as written. Returns 0 or the errno of
// the step that failed.
int openItemFolder(FileSystem &fs, const fs::path &path, ItemFolder &folder)
{
    UniqueFd current(fs, fs.openAt(AT_FDCWD, "/", O_PATH | O_DIRECTORY));
    if (!current)
        return errno;
    fs::path real = "/";
    for (const fs::path &component : path.parent_path().relative_path()) {
        UniqueFd next(
            fs, fs.openAt(current.get(), component.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW));
        if (next) {
            real /= component;
        } else {
            // A link gives ENOTDIR here (ELOOP without O_PATH); anything else that is not a
            // folder fails again below.
            if (errno != ENOTDIR && errno != ELOOP)
                return errno;
            next = UniqueFd(fs, fs.openAt(current.get(), component.c_str(), O_PATH | O_DIRECTORY));
            if (!next)
                return errno;
            // Where the link led cannot be known otherwise: without it the item is refused.
            if (const int error = realPathOf(fs, next.get(), real))
                return error;
        }
        current = std::move(next);
    }
    // The kernel's own name, when it has one, is the latest word (a folder on the way may have
    // moved while it was being reached); for a path too long for it, the one built on the way.
    fs::path named;
    folder.real = realPathOf(fs, current.get(), named) == 0 ? std::move(named) : std::move(real);
    folder.fd = std::move(current);
    return 0;
}

int statusOf(FileSystem &fs, int fd, struct stat &st)
{
    return fs.statAt(fd, "", &st, AT_EMPTY_PATH) == 0 ? 0 : errno;
}

// The access and modification times of a folder an item leaves or comes back to, read just
// before and set back just after: the scan takes a project folder's modification time for work
// on the project, and removing one of its findings is none (the project's other findings would
// vanish from every scan for the idle period).
class FolderTimes
{
public:
    // `fd` is the open folder (an O_PATH descriptor will do). Times that cannot be read are not
    // set back.
    FolderTimes(FileSystem &fs, int fd)
        : m_fs(fs)
        , m_fd(fd)
    {
        struct stat st
        {};
        m_known = statusOf(fs, fd, st) == 0;
        m_times[0] = st.st_atim;
        m_times[1] = st.st_mtim;
    }

    void restore() const
    {
        // Best effort throughout: a folder whose times cannot be set (another user's, a file
        // system without them) keeps the new ones, and the removal itself stands.
        if (!m_known || m_fs.setTimesAt(m_fd, "", m_times, AT_EMPTY_PATH) == 0 || errno != EINVAL)
            return;
        // A kernel that refuses AT_EMPTY_PATH here reaches the folder through its /proc name.
        const std::string link = "/proc/self/fd/" + std::to_string(m_fd);
        m_fs.setTimesAt(AT_FDCWD, link.c_str(), m_times, 0);
    }

private:
    FileSystem &m_fs;
    int m_fd;
    bool m_known = false;
    struct timespec m_times[2]{};
};

// An open trash folder: the folder itself and its files/ and info/ folders.
struct TrashFolder
{
    fs::path path;
    fs::path topFolder; // the volume's top folder; empty for the home trash (absolute Path keys)
    UniqueFd folder, files, info;
};

// Opens (creating them 0700 when missing) the files/ and info/ folders of the open trash folder
// `trash.folder`; both must lie on `device`. `follow` allows them to be links (only in the home
// trash, which belongs to the user alone).
int openTrashParts(FileSystem &fs, TrashFolder &trash, dev_t device, bool follow)
{
    const int flags = O_RDONLY | O_DIRECTORY | (follow ? 0 : O_NOFOLLOW);
    for (const char *part : {"files", "info"}) {
        if (fs.makeDirectoryAt(trash.folder.get(), part, 0700) != 0 && errno != EEXIST)
            return errno;
        UniqueFd fd(fs, fs.openAt(trash.folder.get(), part, flags));
        if (!fd)
            return errno;
        struct stat st
        {};
        if (const int error = statusOf(fs, fd.get(), st))
            return error;
        if (st.st_dev != device)
            return EXDEV;
        (part[0] == 'f' ? trash.files : trash.info) = std::move(fd);
    }
    return 0;
}

// A volume trash folder `name` in the open top folder: usable when it is a folder (not a link) on
// `device` owned by `uid`. Created 0700 when missing. When a folder of it cannot be made,
// `error` is set to the reason.
std::optional<TrashFolder> userTrashIn(FileSystem &fs, int parentFd, const fs::path &parentPath,
                                       const std::string &name, dev_t device, uid_t uid, int &error)
{
    if (fs.makeDirectoryAt(parentFd, name.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errno;
        return std::nullopt;
    }
    TrashFolder trash;
    trash.folder =
        UniqueFd(fs, fs.openAt(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    struct stat st
    {};
    if (!trash.folder || statusOf(fs, trash.folder.get(), st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != uid || st.st_dev != device)
        return std::nullopt;
    if (const int partsError = openTrashParts(fs, trash, device, false)) {
        error = partsError;
        return std::nullopt;
    }
    trash.path = parentPath / name;
    return trash;
}

// The trash of the volume whose top folder is `topFolder`: $topdir/.Trash/$uid when .Trash is a
// real folder (not a link) with the sticky bit, else $topdir/.Trash-$uid. When there is none,
// `error` holds why the last one tried could not be made (0 when none could be tried).
std::optional<TrashFolder> volumeTrash(FileSystem &fs, const fs::path &topFolder, dev_t device,
                                       uid_t uid, int &error)
{
    UniqueFd top(fs, fs.openAt(AT_FDCWD, topFolder.c_str(), O_PATH | O_DIRECTORY));
    struct stat st
    {};
    if (!top || statusOf(fs, top.get(), st) != 0 || st.st_dev != device)
        return std::nullopt;
    const std::string uidText = std::to_string(uid);

    UniqueFd shared(fs, fs.openAt(top.get(), ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW));
    if (shared && statusOf(fs, shared.get(), st) == 0 && S_ISDIR(st.st_mode) &&
        (st.st_mode & S_ISVTX) && st.st_dev == device) {
        if (auto trash =
                userTrashIn(fs, shared.get(), topFolder / ".Trash", uidText, device, uid, error)) {
            trash->topFolder = topFolder;
            return trash;
        }
    }
    if (auto trash =
            userTrashIn(fs, top.get(), topFolder, ".Trash-" + uidText, device, uid, error)) {
        trash->topFolder = topFolder;
        return trash;
    }
    return std::nullopt;
}

// The top folder of the file system that holds the folder `folder` (a resolved path) whose
// device is `device`: the longest mount point at or above it whose device matches. Where the
// mount table confirms none (a btrfs subvolume has a device of its own without being mounted;
// a missing /proc), the highest folder above it that is still on `device`.
std::optional<fs::path> topFolderOf(FileSystem &fs, const fs::path &mountInfo,
                                    const fs::path &folder, dev_t device)
{
    const FileReadResult table = readFile(fs, AT_FDCWD, mountInfo);
    std::vector<fs::path> candidates;
    for (const MountEntry &entry : parseMountInfo(table.ok() ? table.bytes : std::string())) {
        fs::path point = standardized(entry.mountPoint);
        if (point == folder || isInside(folder, point))
            candidates.push_back(std::move(point));
    }
    // Longest first; among equal ones the later mount (which hides the earlier) first.
    std::reverse(candidates.begin(), candidates.end());
    std::stable_sort(
        candidates.begin(), candidates.end(),
        [](const fs::path &a, const fs::path &b) { return a.native().size() > b.native().size(); });
    for (const fs::path &point : candidates) {
        struct stat st
        {};
        if (fs.statAt(AT_FDCWD, point.c_str(), &st, 0) == 0 && st.st_dev == device)
            return point;
    }
    if (!folder.is_absolute())
        return std::nullopt;
    fs::path top = folder;
    while (top.has_relative_path()) {
        struct stat st
        {};
        const fs::path parent = top.parent_path();
        if (fs.statAt(AT_FDCWD, parent.c_str(), &st, 0) != 0 || st.st_dev != device)
            break;
        top = parent;
    }
    return top;
}

// Whether something is mounted below the folder whose real path is `item`, as the mount table
// says: one read of the table, where a walk of the folder would visit every entry in it. Nothing
// when the table cannot be read.
std::optional<bool> mountedInside(FileSystem &fs, const fs::path &mountInfo, const fs::path &item)
{
    const FileReadResult table = readFile(fs, AT_FDCWD, mountInfo);
    if (!table.ok())
        return std::nullopt;
    for (const MountEntry &entry : parseMountInfo(table.bytes)) {
        if (isInside(standardized(entry.mountPoint), item))
            return true;
    }
    return false;
}

// The home trash, when the folder holding the item (on `device`) lies on its file system.
// Returns the trash, nothing when it is on another file system, or an error when it should be
// used but cannot be set up.
std::optional<TrashFolder> homeTrash(FileSystem &fs, const fs::path &path, dev_t device, int &error)
{
    error = 0;
    if (path.empty())
        return std::nullopt;
    // Compare with what exists of it, without creating anything for an item of another volume.
    fs::path existing = path;
    struct stat st
    {};
    while (fs.statAt(AT_FDCWD, existing.c_str(), &st, 0) != 0) {
        if (errno != ENOENT || !existing.has_relative_path())
            return std::nullopt;
        existing = existing.parent_path();
    }
    if (st.st_dev != device)
        return std::nullopt;
    if ((error = makeDirectories(fs, path, 0700)) != 0)
        return std::nullopt;
    TrashFolder trash;
    trash.path = path;
    trash.folder = UniqueFd(fs, fs.openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY));
    if (!trash.folder) {
        error = errno;
        return std::nullopt;
    }
    if ((error = statusOf(fs, trash.folder.get(), st)) != 0)
        return std::nullopt;
    // The trash folder (or its files/ or info/) links to another file system: it cannot take
    // this item, which then goes to its volume's own trash.
    if (st.st_dev != device)
        return std::nullopt;
    if ((error = openTrashParts(fs, trash, device, true)) != 0) {
        if (error == EXDEV)
            error = 0;
        return std::nullopt;
    }
    return trash;
}

using SizeChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Rewrites the directorysizes of the trash folder `trash` with the lines of the changed entries
// replaced (or removed when a change has no line). A directorysizes that exists but cannot be
// read is left alone rather than replaced by a shorter one. Returns 0 or the errno of the failed
// step.
int updateDirectorySizes(FileSystem &fs, const fs::path &trash, const SizeChanges &changes)
{
    UniqueFd folder(fs, fs.openAt(AT_FDCWD, trash.c_str(), O_RDONLY | O_DIRECTORY));
    if (!folder)
        return errno;
    const FileReadResult current =
        readFile(fs, folder.get(), kDirectorySizes, kMaxDirectorySizesBytes);
    if (!current.ok() && current.error != ENOENT)
        return current.error;
    std::string updated = current.bytes;
    for (const auto &[name, line] : changes)
        updated = trashformat::directorySizesWith(updated, name, line);
    if (current.ok() ? updated == current.bytes : updated.empty())
        return 0;
    return writeFileAtomicallyAt(fs, folder.get(), kDirectorySizes, updated);
}

// The file system of a walk that must end early once `stop` turns true: from then on every
// lookup fails with ECANCELED (a walk counts what it cannot read as 0, and ends at once), while
// descriptors are still closed. Everything else goes to `base` as it is.
class StoppableFileSystem final : public FileSystem
{
public:
    StoppableFileSystem(FileSystem &base, const std::atomic<bool> *stop)
        : m_base(base)
        , m_stop(stop)
    {}

    bool stopped() const { return m_stop && m_stop->load(std::memory_order_relaxed); }

    int openAt(int dirFd, const char *path, int flags, mode_t mode) override
    {
        return stopped() ? cancelled() : m_base.openAt(dirFd, path, flags, mode);
    }
    int close(int fd) override { return m_base.close(fd); }
    int statAt(int dirFd, const char *path, struct stat *st, int flags) override
    {
        return stopped() ? cancelled() : m_base.statAt(dirFd, path, st, flags);
    }
    long readDirectory(int dirFd, void *buffer, std::size_t size) override
    {
        return stopped() ? cancelled() : m_base.readDirectory(dirFd, buffer, size);
    }
    int renameAt(int oldDirFd, const char *oldPath, int newDirFd, const char *newPath,
                 unsigned flags) override
    {
        return m_base.renameAt(oldDirFd, oldPath, newDirFd, newPath, flags);
    }
    int unlinkAt(int dirFd, const char *path, int flags) override
    {
        return m_base.unlinkAt(dirFd, path, flags);
    }
    int makeDirectoryAt(int dirFd, const char *path, mode_t mode) override
    {
        return m_base.makeDirectoryAt(dirFd, path, mode);
    }
    long read(int fd, void *buffer, std::size_t size) override
    {
        return m_base.read(fd, buffer, size);
    }
    long write(int fd, const void *buffer, std::size_t size) override
    {
        return m_base.write(fd, buffer, size);
    }
    int sync(int fd) override { return m_base.sync(fd); }
    int changeMode(int fd, mode_t mode) override { return m_base.changeMode(fd, mode); }
    long readLinkAt(int dirFd, const char *path, char *buffer, std::size_t size) override
    {
        return m_base.readLinkAt(dirFd, path, buffer, size);
    }
    int accessAt(int dirFd, const char *path, int mode, int flags) override
    {
        return m_base.accessAt(dirFd, path, mode, flags);
    }
    int fileSystemStatus(int fd, struct statvfs *st) override
    {
        return m_base.fileSystemStatus(fd, st);
    }
    long seek(int fd, long offset, int whence) override { return m_base.seek(fd, offset, whence); }
    int setTimesAt(int dirFd, const char *path, const struct timespec times[2], int flags) override
    {
        return m_base.setTimesAt(dirFd, path, times, flags);
    }

private:
    static int cancelled()
    {
        errno = ECANCELED;
        return -1;
    }

    FileSystem &m_base;
    const std::atomic<bool> *m_stop;
};

// A trash folder as a batch knows it, from its first use in the batch on.
struct KnownTrash
{
    fs::path path;
    // Of the first move into it: where its moved folders are measured and their info files
    // checked, whatever becomes of the paths meanwhile.
    UniqueFd files, info;
    // Whether info/ was listed into `taken`: at most once, when a first name is found taken.
    bool listed = false;
    // Entry names known to be taken: listed, found taken, or made by this batch. Skipped without
    // a call; a name missing here is still only ever taken by an exclusive create.
    std::unordered_set<std::string> taken;
    // Per item name, the number its search for a free "stem.N.ext" resumes at.
    std::unordered_map<std::string, int> nextNumber;
    // The folders moved in and still waiting for their directorysizes line.
    struct Moved
    {
        std::string entry;
        std::int64_t infoModified = 0; // whole seconds, as the line records it
    };
    std::vector<Moved> folders;
};

// Adds the entry names of info/ (its info files' names without ".trashinfo") to `taken`. A
// listing that fails part way adds what was read: any name left out is found by the exclusive
// create instead.
void addListedNames(FileSystem &fs, int infoFd, std::unordered_set<std::string> &taken)
{
    UniqueFd folder(fs, fs.openAt(infoFd, ".", O_RDONLY | O_DIRECTORY));
    if (!folder)
        return;
    DirectoryListing listing;
    listing.read(fs, folder.get());
    taken.reserve(taken.size() + listing.size());
    for (const DirectoryEntry &entry : listing) {
        if (entry.name.size() > kInfoSuffix.size() && entry.name.ends_with(kInfoSuffix))
            taken.emplace(entry.name.substr(0, entry.name.size() - kInfoSuffix.size()));
    }
}

// How many items a batch reserves ahead at most: the info files of at most this many items
// can be left without their item by a crash (readers pass over them), and each holds three
// descriptors until its item moves.
constexpr std::size_t kReserveAhead = 64;
// How many threads flush those info files at once: the file system commits the flushes that
// wait together in one go.
constexpr std::size_t kFlushThreads = 16;

} // namespace

// An entry reserved for an item, its info file written but not yet moved into: what the move
// needs. The descriptors are the item's folder, the trash folder's parts and the info file
// (closed once it is durable).
struct Trasher::Pending
{
    fs::path url;
    std::string name;
    struct stat item
    {};
    struct stat parent
    {};
    fs::path folder; // where the item's folder really lies
    UniqueFd parentFd;
    TrashFolder trash;
    std::pair<dev_t, ino_t> trashKey;
    std::string entry, infoName;
    UniqueFd info;
    std::int64_t infoModified = 0; // once durable
};

// What one batch gathers as it goes.
struct Trasher::Batch
{
    // The trash folders used so far, by the device and inode of their info/ folder: a trash
    // emptied and made again meanwhile is a new one.
    std::map<std::pair<dev_t, ino_t>, KnownTrash> trashes;
    // The directorysizes changes of each trash folder, applied by flush(): one rewrite per trash
    // however many items moved. The file is a cache that readers complete themselves, so an
    // interruption before then costs nothing but a recount.
    std::map<fs::path, SizeChanges> sizes;
    // The items the caller said it would hand over, in order, and the first not yet reserved.
    std::vector<fs::path> expected;
    std::size_t nextExpected = 0;
    // Where the last reservation ahead began: the items from there to nextExpected were tried.
    std::size_t windowStart = 0;
    // Entries reserved ahead, durable, for items among `expected`, in their order.
    std::deque<Pending> ahead;

    // Removes the info file of a reservation whose item will not move into it.
    static void drop(FileSystem &fs, Pending &pending)
    {
        pending.info.reset();
        // Best effort: an info file that cannot be removed stays as an entry without item, which
        // readers pass over.
        fs.unlinkAt(pending.trash.info.get(), pending.infoName.c_str(), 0);
    }
    void dropAhead(FileSystem &fs, std::size_t count)
    {
        for (std::size_t i = 0; i < count && !ahead.empty(); ++i) {
            drop(fs, ahead.front());
            ahead.pop_front();
        }
    }

    // Measures the moved folders (until `stop`) and applies the changes.
    void flush(FileSystem &fs, const std::atomic<bool> *stop)
    {
        StoppableFileSystem measuring(fs, stop);
        for (auto &[identity, known] : trashes) {
            for (const KnownTrash::Moved &moved : known.folders) {
                if (measuring.stopped())
                    break;
                // Only while the entry is still the one this batch made: its info file is ours,
                // unchanged. (A folder put back meanwhile, its name reused, gets no line.)
                const std::string infoName = moved.entry + std::string(kInfoSuffix);
                struct stat st
                {};
                if (fs.statAt(known.info.get(), infoName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISREG(st.st_mode) || st.st_mtim.tv_sec != moved.infoModified)
                    continue;
                const std::int64_t size = diskUsageAt(measuring, known.files.get(), moved.entry);
                if (measuring.stopped())
                    break;
                sizes[known.path].emplace_back(
                    moved.entry,
                    trashformat::directorySizesLine(size, moved.infoModified, moved.entry));
            }
            known.folders.clear();
        }
        if (measuring.stopped()) {
            sizes.clear();
            return;
        }
        for (const auto &[trash, changes] : sizes) {
            // A failure leaves the cache as it was, which readers correct by measuring.
            updateDirectorySizes(fs, trash, changes);
        }
        sizes.clear();
    }
};

TrashPlaces TrashPlaces::current()
{
    TrashPlaces places;
    places.uid = ::geteuid();
    const fs::path home = xdg::homeFolder();
    places.homeTrash = xdg::dataHome(xdg::environmentValue("XDG_DATA_HOME"), home) / "Trash";
    return places;
}

Trasher::Trasher(FileSystem &fileManager)
    : Trasher(fileManager, TrashPlaces::current(), xdg::homeFolder())
{}

Trasher::Trasher(FileSystem &fileManager, TrashPlaces places, fs::path home)
    : m_fileManager(fileManager)
    , m_places(std::move(places))
    , m_home(std::move(home))
{}

std::vector<TrashResult> Trasher::moveToTrash(const std::vector<fs::path> &urls) const
{
    TrashBatch batch(*this);
    std::vector<TrashResult> results = batch.moveToTrash(urls);
    batch.writeDirectorySizes();
    return results;
}

TrashBatch::TrashBatch(const Trasher &trasher)
    : m_trasher(trasher)
    , m_batch(std::make_unique<Trasher::Batch>())
{}

TrashBatch::~TrashBatch()
{
    forgetExpected();
}

void TrashBatch::expect(std::vector<fs::path> urls)
{
    forgetExpected();
    m_batch->expected = std::move(urls);
}

void TrashBatch::forgetExpected()
{
    m_batch->dropAhead(m_trasher.fileManager(), m_batch->ahead.size());
    m_batch->expected.clear();
    m_batch->nextExpected = 0;
    m_batch->windowStart = 0;
}

std::vector<TrashResult> TrashBatch::moveToTrash(const std::vector<fs::path> &urls)
{
    std::vector<TrashResult> results;
    results.reserve(urls.size());
    for (const fs::path &url : urls) {
        try {
            results.push_back(m_trasher.trashExpected(url, *m_batch));
        } catch (const std::bad_alloc &) {
            results.push_back(failed(url, {ENOMEM}));
        }
    }
    return results;
}

void TrashBatch::writeDirectorySizes(const std::atomic<bool> *stop)
{
    try {
        m_batch->flush(m_trasher.fileManager(), stop);
    } catch (const std::bad_alloc &) {
        // The folder sizes cache stays as it was; readers measure what it lacks.
        m_batch->sizes.clear();
        for (auto &[identity, known] : m_batch->trashes)
            known.folders.clear();
    }
}

TrashResult Trasher::trashOne(const fs::path &url, Batch &batch) const
{
    std::variant<TrashResult, Pending> reserved = reserveOne(url, batch);
    if (auto *result = std::get_if<TrashResult>(&reserved))
        return std::move(*result);
    return moveInto(std::get<Pending>(reserved), batch);
}

std::variant<TrashResult, Trasher::Pending> Trasher::reserveOne(const fs::path &url,
                                                                Batch &batch) const
{
    FileSystem &fs = m_fileManager;
    const fs::path path = absoluteItemPath(url);
    if (path.empty())
        return failed(url, {EINVAL});
    const std::string name = path.filename().native();

    ItemFolder parent;
    if (const int error = openItemFolder(fs, path, parent))
        return failed(url, {error});
    const fs::path &folder = parent.real;
    if (isProtectedItem(path, folder / name))
        return refusedAsProtected(url);
    struct stat item
    {};
    if (fs.statAt(parent.fd.get(), name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        return failed(url, {errno});
    if (isMountPointAt(fs, parent.fd.get(), name.c_str()))
        return failed(url, {0, kItemIsMountPointText});
    struct stat parentStatus
    {};
    if (const int error = statusOf(fs, parent.fd.get(), parentStatus))
        return failed(url, {error});
    const dev_t device = parentStatus.st_dev;

    // An item on a read-only file system (or mount) cannot leave its folder for any trash: that
    // is the reason to give, not a missing trash nor a home trash across a mount. Should the
    // status be unreadable, the steps below fail on their own.
    struct statvfs volume
    {};
    if (fs.fileSystemStatus(parent.fd.get(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0)
        return failed(url, {EROFS});

    // A mount inside a folder would move into the Trash with it, still live: emptying the Trash
    // would then delete what is mounted there, from wherever it comes. Without the mount table
    // the folder is walked for mount points instead.
    if (S_ISDIR(item.st_mode)) {
        std::optional<bool> holdsMountPoint = mountedInside(fs, m_places.mountInfo, folder / name);
        if (!holdsMountPoint) {
            bool found = false;
            diskUsageAt(fs, parent.fd.get(), name, &found);
            holdsMountPoint = found;
        }
        if (*holdsMountPoint)
            return failed(url, {0, kMountInsideText});
    }

    // The trash: the home trash for an item on its file system, else the volume's own.
    int error = 0;
    std::optional<TrashFolder> trash = homeTrash(fs, m_places.homeTrash, device, error);
    if (error != 0)
        return failed(url, {error});
    if (!trash) {
        if (const auto top = topFolderOf(fs, m_places.mountInfo, folder, device))
            trash = volumeTrash(fs, *top, device, m_places.uid, error);
    }
    // A volume that refuses writes while mounted read-write (a share exported read-only) is
    // read-only all the same.
    if (!trash)
        return failed(url, {error == EROFS ? EROFS : 0});

    // The original location: absolute in the home trash, relative to the top folder in a
    // volume's trash (so that it stays right wherever the volume is mounted next time).
    std::string original = (folder / name).native();
    if (!trash->topFolder.empty()) {
        const std::string &top = trash->topFolder.native();
        original.erase(0, top == "/" ? 1 : top.size() + 1);
    }

    // What the batch knows of this trash folder, from its first use in the batch on.
    struct stat infoFolder
    {};
    if (const int statusError = statusOf(fs, trash->info.get(), infoFolder))
        return failed(url, {statusError});
    auto [place, isNew] =
        batch.trashes.try_emplace(std::pair(infoFolder.st_dev, infoFolder.st_ino));
    KnownTrash &known = place->second;
    if (isNew) {
        known.path = trash->path;
        known.files = UniqueFd(fs, fs.openAt(trash->files.get(), ".", O_PATH | O_DIRECTORY));
        known.info = UniqueFd(fs, fs.openAt(trash->info.get(), ".", O_PATH | O_DIRECTORY));
        if (!known.files || !known.info) {
            const int openError = errno;
            batch.trashes.erase(place);
            return failed(url, {openError});
        }
    }

    // Reserve the entry: its info file is created exclusively under a name free in files/ too.
    // The search resumes where the batch's last search for this name ended and passes over the
    // names known to be taken without a call.
    int &number = known.nextNumber.try_emplace(name, 1).first->second;
    std::string entry;
    std::string infoName;
    UniqueFd info;
    for (int attempts = 0; !info; ++number) {
        entry = trashformat::entryName(name, number);
        if (known.taken.count(entry) != 0)
            continue;
        if (attempts++ == kMaxNameAttempts)
            return failed(url, {EEXIST});
        infoName = entry + std::string(kInfoSuffix);
        info = UniqueFd(fs, fs.openAt(trash->info.get(), infoName.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
        if (!info) {
            if (errno != EEXIST)
                return failed(url, {errno});
            known.taken.insert(entry);
            // The first name found taken: learn the others in one listing rather than one
            // failed create each.
            if (!known.listed) {
                known.listed = true;
                addListedNames(fs, trash->info.get(), known.taken);
            }
            continue;
        }
        struct stat taken
        {};
        const int found =
            fs.statAt(trash->files.get(), entry.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0 ? 0
                                                                                           : errno;
        if (found != ENOENT) {
            info.reset();
            // Ours, just created and still empty. Should removing it fail, an info file without
            // item remains, which readers pass over.
            fs.unlinkAt(trash->info.get(), infoName.c_str(), 0);
            if (found != 0)
                return failed(url, {found});
            known.taken.insert(entry);
        }
    }
    known.taken.insert(entry);

    // The info is written whole here; it is made durable before the item moves (moveInto()).
    const std::string text = trashformat::trashInfo(original, std::time(nullptr));
    if (const int writeError = writeAll(fs, info.get(), text)) {
        info.reset();
        // Best effort, as below: an info file left behind is an entry without item.
        fs.unlinkAt(trash->info.get(), infoName.c_str(), 0);
        return failed(url, {writeError});
    }
    Pending pending;
    pending.url = url;
    pending.name = name;
    pending.item = item;
    pending.parent = parentStatus;
    pending.folder = parent.real;
    pending.parentFd = std::move(parent.fd);
    pending.trash = std::move(*trash);
    pending.trash.folder.reset(); // its parts are all the move needs
    pending.trashKey = place->first;
    pending.entry = std::move(entry);
    pending.infoName = std::move(infoName);
    pending.info = std::move(info);
    return pending;
}

TrashResult Trasher::moveInto(Pending &pending, Batch &batch) const
{
    FileSystem &fs = m_fileManager;
    // The info must be durable before the item moves: a crash in between leaves an info file
    // without item (which readers pass over), never an item without its info. One reserved
    // ahead is durable already (its descriptor closed).
    int error = 0;
    if (pending.info) {
        struct stat infoStatus
        {};
        if (fs.sync(pending.info.get()) != 0)
            error = errno;
        if (error == 0)
            error = statusOf(fs, pending.info.get(), infoStatus);
        pending.infoModified = infoStatus.st_mtim.tv_sec;
        pending.info.reset();
    }
    if (error == 0) {
        const FolderTimes parentTimes(fs, pending.parentFd.get());
        error = renameNoReplace(fs, pending.parentFd.get(), pending.name.c_str(),
                                pending.trash.files.get(), pending.entry.c_str());
        if (error == 0)
            parentTimes.restore();
    }
    if (error != 0) {
        // Best effort: if the info file cannot be removed it stays as an entry without item,
        // which readers pass over; the error reported is the one that stopped the move.
        fs.unlinkAt(pending.trash.info.get(), pending.infoName.c_str(), 0);
        return failed(pending.url, {error});
    }

    // Its directorysizes line waits for the batch's writeDirectorySizes(): measuring a large
    // folder takes far longer than moving it.
    if (S_ISDIR(pending.item.st_mode)) {
        const auto known = batch.trashes.find(pending.trashKey);
        if (known != batch.trashes.end())
            known->second.folders.push_back({pending.entry, pending.infoModified});
    }

    TrashResult result;
    result.url = pending.url;
    result.success = true;
    result.trashedURL = pending.trash.path / "files" / pending.entry;
    return result;
}

void Trasher::reserveAhead(Batch &batch) const
{
    FileSystem &fs = m_fileManager;
    std::vector<Pending> reserved;
    batch.windowStart = batch.nextExpected;
    for (std::size_t tried = 0; tried < kReserveAhead && batch.nextExpected < batch.expected.size();
         ++tried) {
        std::variant<TrashResult, Pending> one =
            reserveOne(batch.expected[batch.nextExpected++], batch);
        // An item that cannot be reserved now is tried again, the usual way, when it comes.
        if (auto *pending = std::get_if<Pending>(&one))
            reserved.push_back(std::move(*pending));
    }
    // Flushed together, so that one commit of the file system serves many of them.
    std::vector<int> errors(reserved.size(), 0);
    std::atomic<std::size_t> next{0};
    const auto flush = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < reserved.size();) {
            struct stat st
            {};
            if (fs.sync(reserved[i].info.get()) != 0 || statusOf(fs, reserved[i].info.get(), st))
                errors[i] = errno != 0 ? errno : EIO;
            reserved[i].infoModified = st.st_mtim.tv_sec;
        }
    };
    std::vector<std::thread> threads;
    try {
        while (threads.size() + 1 < std::min(kFlushThreads, reserved.size()))
            threads.emplace_back(flush);
    } catch (const std::system_error &) {
        // No more threads to be had: those started, and this one, flush the rest.
    }
    flush();
    for (std::thread &thread : threads)
        thread.join();
    for (std::size_t i = 0; i < reserved.size(); ++i) {
        if (errors[i] != 0) {
            // Not durable: given up here; its item is moved the usual way when it comes.
            Batch::drop(fs, reserved[i]);
            continue;
        }
        reserved[i].info.reset();
        batch.ahead.push_back(std::move(reserved[i]));
    }
}

TrashResult Trasher::trashExpected(const fs::path &url, Batch &batch) const
{
    FileSystem &fs = m_fileManager;
    // Reserved ahead: the items before it were not handed over (the caller passed them by) and
    // their reservations go.
    auto found = std::find_if(batch.ahead.begin(), batch.ahead.end(),
                              [&](const Pending &pending) { return pending.url == url; });
    if (found == batch.ahead.end()) {
        // Tried in the last reservation ahead, which failed for it: moved the usual way (which
        // tells why it cannot be).
        const auto tried = batch.expected.begin() + std::ptrdiff_t(batch.windowStart);
        const auto untried = batch.expected.begin() + std::ptrdiff_t(batch.nextExpected);
        if (std::find(tried, untried, url) != untried)
            return trashOne(url, batch);
        const auto next = std::find(untried, batch.expected.end(), url);
        if (next == batch.expected.end())
            return trashOne(url, batch);
        batch.dropAhead(fs, batch.ahead.size());
        batch.nextExpected = std::size_t(next - batch.expected.begin());
        reserveAhead(batch);
        found = std::find_if(batch.ahead.begin(), batch.ahead.end(),
                             [&](const Pending &pending) { return pending.url == url; });
        if (found == batch.ahead.end())
            return trashOne(url, batch);
    }
    batch.dropAhead(fs, std::size_t(found - batch.ahead.begin()));
    Pending pending = std::move(batch.ahead.front());
    batch.ahead.pop_front();

    // Still the item it was reserved for, in the same folder at the same path (an item inside
    // a folder moved meanwhile is not to be taken out of the Trash). Otherwise its reservation
    // goes and it is moved the usual way.
    ItemFolder parent;
    struct stat parentNow
    {};
    struct stat itemNow
    {};
    if (openItemFolder(fs, absoluteItemPath(url), parent) != 0 || parent.real != pending.folder ||
        statusOf(fs, parent.fd.get(), parentNow) != 0 ||
        parentNow.st_dev != pending.parent.st_dev || parentNow.st_ino != pending.parent.st_ino ||
        fs.statAt(parent.fd.get(), pending.name.c_str(), &itemNow, AT_SYMLINK_NOFOLLOW) != 0 ||
        itemNow.st_dev != pending.item.st_dev || itemNow.st_ino != pending.item.st_ino ||
        (itemNow.st_mode & S_IFMT) != (pending.item.st_mode & S_IFMT)) {
        Batch::drop(fs, pending);
        return trashOne(url, batch);
    }
    return moveInto(pending, batch);
}

std::vector<TrashResult> Trasher::deletePermanently(const std::vector<fs::path> &urls) const
{
    std::vector<TrashResult> results;
    results.reserve(urls.size());
    for (const fs::path &url : urls) {
        try {
            results.push_back(deleteOne(url));
        } catch (const std::bad_alloc &) {
            results.push_back(failed(url, {ENOMEM}));
        }
    }
    return results;
}

TrashResult Trasher::deleteOne(const fs::path &url) const
{
    FileSystem &fs = m_fileManager;
    const fs::path path = absoluteItemPath(url);
    if (path.empty())
        return failed(url, {EINVAL});
    ItemFolder parent;
    if (const int error = openItemFolder(fs, path, parent))
        return failed(url, {error});
    const std::string name = path.filename().native();
    if (isProtectedItem(path, parent.real / name))
        return refusedAsProtected(url);
    if (isMountPointAt(fs, parent.fd.get(), name.c_str()))
        return failed(url, {0, kItemIsMountPointText});
    const FolderTimes parentTimes(fs, parent.fd.get());
    bool leftMountPoint = false;
    if (const int error = removeItemAt(fs, parent.fd.get(), name, m_places.uid, &leftMountPoint)) {
        if (leftMountPoint && error == EBUSY)
            return failed(url, {0, kMountInsideKeptText});
        return failed(url, {error});
    }
    parentTimes.restore();
    TrashResult result;
    result.url = url;
    result.success = true;
    return result;
}

bool Trasher::isProtectedItem(const fs::path &path, const fs::path &realPath) const
{
    // The name is the same in both paths; it is protected wherever it lies.
    if (SafetyList::isProtectedName(path.filename().native()))
        return true;
    const fs::path home = standardized(m_home);
    if (!home.is_absolute())
        return false;
    if (SafetyList::isProtected(path, home) || SafetyList::isProtected(realPath, home))
        return true;
    // The real path is judged against the home folder's own real path too: the home folder may
    // be reached through a link itself (/home -> /var/home).
    FileSystem &fs = m_fileManager;
    UniqueFd homeFolder(fs, openPath(fs, home, O_PATH | O_DIRECTORY));
    if (!homeFolder)
        return errno != ENOENT; // no home folder, nothing inside it; else unknown, so refused
    fs::path realHome;
    if (realPathOf(fs, homeFolder.get(), realHome) != 0)
        return true; // where the home folder lies is unknown, so the item is refused
    return realHome != home && SafetyList::isProtected(realPath, realHome);
}

std::vector<fs::path> Trasher::putBack(const std::vector<TrashResult> &results) const
{
    std::vector<fs::path> restored;
    Batch batch;
    for (const TrashResult &result : results) {
        try {
            if (putBackOne(result, batch))
                restored.push_back(result.url);
        } catch (const std::bad_alloc &) {
            // Out of memory: this item stays in the Trash, as with any other failure.
        }
    }
    try {
        batch.flush(m_fileManager, nullptr);
    } catch (const std::bad_alloc &) {
        // Stale lines stay; readers ignore a line whose info file is gone.
    }
    return restored;
}

bool Trasher::putBackOne(const TrashResult &result, Batch &batch) const
{
    if (!result.success || !result.trashedURL)
        return false;
    FileSystem &fs = m_fileManager;
    const fs::path trashed = standardized(*result.trashedURL);
    const fs::path filesPath = trashed.parent_path();
    const fs::path trashPath = filesPath.parent_path();
    const std::string entry = trashed.filename().native();
    if (!trashed.is_absolute() || filesPath.filename() != "files" || entry.empty())
        return false;
    const fs::path path = absoluteItemPath(result.url);
    if (path.empty())
        return false;
    const std::string name = path.filename().native();

    UniqueFd trash(fs, fs.openAt(AT_FDCWD, trashPath.c_str(), O_RDONLY | O_DIRECTORY));
    if (!trash)
        return false;
    UniqueFd files(fs, fs.openAt(trash.get(), "files", O_PATH | O_DIRECTORY));
    UniqueFd info(fs, fs.openAt(trash.get(), "info", O_PATH | O_DIRECTORY));
    if (!files || !info)
        return false;

    // The entry must still be the one this result made: its info names the former location. (It
    // may have been restored by another program since, and the name reused for another item.)
    const std::string infoName = entry + std::string(kInfoSuffix);
    const FileReadResult infoText = readFile(fs, info.get(), infoName, kMaxInfoBytes);
    if (!infoText.ok())
        return false;
    const std::optional<std::string> recorded = trashformat::trashInfoPath(infoText.bytes);
    if (!recorded || recorded->empty())
        return false;
    fs::path expected(*recorded);
    if (expected.is_relative()) {
        // A volume trash: $topdir/.Trash-$uid or $topdir/.Trash/$uid.
        const std::string trashName = trashPath.filename().native();
        fs::path top;
        if (trashName.starts_with(".Trash-"))
            top = trashPath.parent_path();
        else if (trashPath.parent_path().filename() == ".Trash")
            top = trashPath.parent_path().parent_path();
        else
            return false;
        expected = top / expected;
    }

    // A folder that held the item and is gone is not recreated: the item stays in the Trash.
    ItemFolder parent;
    if (openItemFolder(fs, path, parent) != 0)
        return false;
    if (standardized(expected) != parent.real / name)
        return false;
    // Something at the former location (a link counts by its target) keeps the item in the Trash.
    struct stat st
    {};
    if (fs.statAt(parent.fd.get(), name.c_str(), &st, 0) == 0)
        return false;

    const FolderTimes parentTimes(fs, parent.fd.get());
    if (const int error =
            renameNoReplace(fs, files.get(), entry.c_str(), parent.fd.get(), name.c_str());
        error != 0) {
        // The item is gone from the Trash (removed by a program that left its info): the info,
        // just read and naming this item's location, would show in file managers as an entry
        // that cannot be restored, so it goes, with its directorysizes line. Only when files/
        // truly has no such entry; any other failure keeps both. While the info is there its
        // name is reserved, so no other item can have taken the entry meanwhile.
        struct stat gone
        {};
        if (error == ENOENT &&
            fs.statAt(files.get(), entry.c_str(), &gone, AT_SYMLINK_NOFOLLOW) != 0 &&
            errno == ENOENT && fs.unlinkAt(info.get(), infoName.c_str(), 0) == 0)
            batch.sizes[trashPath].emplace_back(entry, std::nullopt);
        return false;
    }
    parentTimes.restore();
    // The item is back: what follows only tidies the trash. An info file that cannot be removed
    // stays as an entry without item, which readers pass over; a stale directorysizes line is
    // ignored by readers, as its info file is gone.
    fs.unlinkAt(info.get(), infoName.c_str(), 0);
    batch.sizes[trashPath].emplace_back(entry, std::nullopt);
    return true;
}

} // namespace quill
