#include "trasher.h"

#include "mountinfo.h"
#include "xdg.h"

#include "fileio.h"
#include "trashformat.h"
#include "treeremoval.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <new>
#include <pwd.h>
#include <unistd.h>
#include <unordered_map>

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

// The path of the open folder `fd` with every link resolved, as the kernel names it; `fallback`
// when that name is not to be had (no /proc, a folder deleted meanwhile, a path too long).
fs::path resolvedFolder(FileSystem &fs, int fd, const fs::path &fallback)
{
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    std::string buffer(8192, '\0');
    const long n = fs.readLinkAt(AT_FDCWD, link.c_str(), buffer.data(), buffer.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buffer.size() || buffer[0] != '/')
        return fallback;
    buffer.resize(static_cast<std::size_t>(n));
    if (std::string_view(buffer).ends_with(" (deleted)"))
        return fallback;
    return fs::path(std::move(buffer));
}

int statusOf(FileSystem &fs, int fd, struct stat &st)
{
    return fs.statAt(fd, "", &st, AT_EMPTY_PATH) == 0 ? 0 : errno;
}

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
// `device` owned by `uid`. Created 0700 when missing.
std::optional<TrashFolder> userTrashIn(FileSystem &fs, int parentFd, const fs::path &parentPath,
                                       const std::string &name, dev_t device, uid_t uid)
{
    if (fs.makeDirectoryAt(parentFd, name.c_str(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    TrashFolder trash;
    trash.folder =
        UniqueFd(fs, fs.openAt(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    struct stat st
    {};
    if (!trash.folder || statusOf(fs, trash.folder.get(), st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != uid || st.st_dev != device)
        return std::nullopt;
    if (openTrashParts(fs, trash, device, false) != 0)
        return std::nullopt;
    trash.path = parentPath / name;
    return trash;
}

// The trash of the volume whose top folder is `topFolder`: $topdir/.Trash/$uid when .Trash is a
// real folder (not a link) with the sticky bit, else $topdir/.Trash-$uid.
std::optional<TrashFolder> volumeTrash(FileSystem &fs, const fs::path &topFolder, dev_t device,
                                       uid_t uid)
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
                userTrashIn(fs, shared.get(), topFolder / ".Trash", uidText, device, uid)) {
            trash->topFolder = topFolder;
            return trash;
        }
    }
    if (auto trash = userTrashIn(fs, top.get(), topFolder, ".Trash-" + uidText, device, uid)) {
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

} // namespace

// What one call gathers as it goes.
struct Trasher::Batch
{
    // Where the search for a free "stem.N.ext" resumes for each name, so that trashing many items
    // of one name (hundreds of node_modules) does not retry every taken number each time.
    std::unordered_map<std::string, int> nextNumber;
    // The directorysizes changes of each trash folder, applied once when the call ends: one
    // rewrite per trash however many folders moved. The file is a cache that readers complete
    // themselves, so an interruption before then costs nothing but a recount.
    std::map<fs::path, SizeChanges> sizes;

    void flush(FileSystem &fs)
    {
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
    : Trasher(fileManager, TrashPlaces::current())
{}

Trasher::Trasher(FileSystem &fileManager, TrashPlaces places)
    : m_fileManager(fileManager)
    , m_places(std::move(places))
{}

std::vector<TrashResult> Trasher::moveToTrash(const std::vector<fs::path> &urls) const
{
    std::vector<TrashResult> results;
    results.reserve(urls.size());
    Batch batch;
    for (const fs::path &url : urls) {
        try {
            results.push_back(trashOne(url, batch));
        } catch (const std::bad_alloc &) {
            results.push_back(failed(url, {ENOMEM}));
        }
    }
    try {
        batch.flush(m_fileManager);
    } catch (const std::bad_alloc &) {
        // The folder sizes cache stays as it was; readers measure what it lacks.
    }
    return results;
}

TrashResult Trasher::trashOne(const fs::path &url, Batch &batch) const
{
    FileSystem &fs = m_fileManager;
    const fs::path path = absoluteItemPath(url);
    if (path.empty())
        return failed(url, {EINVAL});
    const std::string name = path.filename().native();

    UniqueFd parent(fs, fs.openAt(AT_FDCWD, path.parent_path().c_str(), O_PATH | O_DIRECTORY));
    if (!parent)
        return failed(url, {errno});
    struct stat item
    {};
    if (fs.statAt(parent.get(), name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0)
        return failed(url, {errno});
    if (isMountPointAt(fs, parent.get(), name.c_str()))
        return failed(url, {0, kItemIsMountPointText});
    struct stat parentStatus
    {};
    if (const int error = statusOf(fs, parent.get(), parentStatus))
        return failed(url, {error});
    const dev_t device = parentStatus.st_dev;
    const fs::path folder = resolvedFolder(fs, parent.get(), path.parent_path());

    // The trash: the home trash for an item on its file system, else the volume's own.
    int error = 0;
    std::optional<TrashFolder> trash = homeTrash(fs, m_places.homeTrash, device, error);
    if (error != 0)
        return failed(url, {error});
    if (!trash) {
        if (const auto top = topFolderOf(fs, m_places.mountInfo, folder, device))
            trash = volumeTrash(fs, *top, device, m_places.uid);
    }
    if (!trash)
        return failed(url, {0});

    // The original location: absolute in the home trash, relative to the top folder in a
    // volume's trash (so that it stays right wherever the volume is mounted next time).
    std::string original = (folder / name).native();
    if (!trash->topFolder.empty()) {
        const std::string &top = trash->topFolder.native();
        original.erase(0, top == "/" ? 1 : top.size() + 1);
    }

    // Measured before the move, as the freedesktop.org Trash standard asks for directorysizes.
    // The same walk finds mount points inside, which would move into the Trash with the item:
    // emptying the Trash would then delete what is mounted there, from wherever it comes.
    const bool isFolder = S_ISDIR(item.st_mode);
    bool holdsMountPoint = false;
    const std::int64_t size = isFolder ? diskUsageAt(fs, parent.get(), name, &holdsMountPoint) : 0;
    if (holdsMountPoint)
        return failed(url, {0, kMountInsideText});

    // Reserve the entry: its info file is created exclusively under a name free in files/ too.
    int &number = batch.nextNumber.try_emplace(name, 1).first->second;
    std::string entry;
    std::string infoName;
    UniqueFd info;
    for (int attempts = 0; !info; ++attempts, ++number) {
        if (attempts == kMaxNameAttempts)
            return failed(url, {EEXIST});
        entry = trashformat::entryName(name, number);
        infoName = entry + std::string(kInfoSuffix);
        info = UniqueFd(fs, fs.openAt(trash->info.get(), infoName.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
        if (!info) {
            if (errno != EEXIST)
                return failed(url, {errno});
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
        }
    }

    // Write the info whole and durably before the item moves: a crash in between leaves an info
    // file without item (which readers pass over), never an item without its info.
    const std::time_t when = std::time(nullptr);
    const std::string text = trashformat::trashInfo(original, when);
    struct stat infoStatus
    {};
    error = writeAll(fs, info.get(), text);
    if (error == 0 && fs.sync(info.get()) != 0)
        error = errno;
    if (error == 0)
        error = statusOf(fs, info.get(), infoStatus);
    info.reset();
    if (error == 0)
        error = renameNoReplace(fs, parent.get(), name.c_str(), trash->files.get(), entry.c_str());
    if (error != 0) {
        // Best effort: if the info file cannot be removed it stays as an entry without item,
        // which readers pass over; the error reported is the one that stopped the move.
        fs.unlinkAt(trash->info.get(), infoName.c_str(), 0);
        return failed(url, {error});
    }

    if (isFolder) {
        batch.sizes[trash->path].emplace_back(
            entry, trashformat::directorySizesLine(size, infoStatus.st_mtim.tv_sec, entry));
    }

    TrashResult result;
    result.url = url;
    result.success = true;
    result.trashedURL = trash->path / "files" / entry;
    return result;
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
    UniqueFd parent(fs, fs.openAt(AT_FDCWD, path.parent_path().c_str(), O_PATH | O_DIRECTORY));
    if (!parent)
        return failed(url, {errno});
    const std::string name = path.filename().native();
    if (isMountPointAt(fs, parent.get(), name.c_str()))
        return failed(url, {0, kItemIsMountPointText});
    bool leftMountPoint = false;
    if (const int error = removeItemAt(fs, parent.get(), name, m_places.uid, &leftMountPoint)) {
        if (leftMountPoint && error == EBUSY)
            return failed(url, {0, kMountInsideKeptText});
        return failed(url, {error});
    }
    TrashResult result;
    result.url = url;
    result.success = true;
    return result;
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
        batch.flush(m_fileManager);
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

    // Something at the former location (a link counts by its target) keeps the item in the Trash.
    struct stat st
    {};
    if (fs.statAt(AT_FDCWD, path.c_str(), &st, 0) == 0)
        return false;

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
    UniqueFd parent(fs, fs.openAt(AT_FDCWD, path.parent_path().c_str(), O_PATH | O_DIRECTORY));
    if (!parent)
        return false;
    if (standardized(expected) != resolvedFolder(fs, parent.get(), path.parent_path()) / name)
        return false;

    if (renameNoReplace(fs, files.get(), entry.c_str(), parent.get(), name.c_str()) != 0)
        return false;
    // The item is back: what follows only tidies the trash. An info file that cannot be removed
    // stays as an entry without item, which readers pass over; a stale directorysizes line is
    // ignored by readers, as its info file is gone.
    fs.unlinkAt(info.get(), infoName.c_str(), 0);
    batch.sizes[trashPath].emplace_back(entry, std::nullopt);
    return true;
}

} // namespace quill
