#include "sizecalculator.h"

#include "mountinfo.h"

#include <cerrno>
#include <sys/sysmacros.h>

namespace quill {

namespace {

// Levels of a measurement that keep a full-size listing buffer; deeper ones use small buffers
// and give them back when left, so a pathologically deep tree costs little memory.
constexpr std::size_t kShallowLevels = 16;

// What the measurement needs to know of an entry.
struct EntryStatus
{
    mode_t mode = 0;
    std::int64_t size = 0;
    dev_t device = 0;
    enum { no, yes, unknown } mountPoint = unknown;
};

// Examines the entry `name` of the open folder `dirFd` without following a link: one statx,
// which tells a mount point with the size at no extra cost; fstatat where statx fails (a kernel
// without it, a sandbox that forbids it). False when neither can examine it.
bool examine(FileSystem &fs, int dirFd, const char *name, EntryStatus &status)
{
    struct statx stx;
    if (fs.statxAt(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE, &stx) == 0) {
        status.mode = stx.stx_mode;
        status.size = static_cast<std::int64_t>(stx.stx_size);
        status.device = makedev(stx.stx_dev_major, stx.stx_dev_minor);
        if (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
            status.mountPoint =
                (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) ? EntryStatus::yes : EntryStatus::no;
        return true;
    }
    struct stat st;
    if (fs.statAt(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    status.mode = st.st_mode;
    status.size = st.st_size;
    status.device = st.st_dev;
    return true;
}

} // namespace

std::int64_t TreeMeasurer::measure(int fd, dev_t device, const std::function<bool(int fd)> &handOff)
{
    // Depth first with an explicit stack (no recursion, whatever the depth). Level i of the
    // stack lists its folder into m_levels[i]; the folder of level 0 belongs to the caller.
    struct Level
    {
        int fd;
        std::size_t next;
    };
    std::vector<Level> stack;
    const auto enter = [&](int folder) {
        const std::size_t depth = stack.size();
        while (m_levels.size() <= depth)
            m_levels.emplace_back(m_levels.size() < kShallowLevels ? DirectoryListing::kDefaultChunk
                                                                   : DirectoryListing::kSmallChunk);
        // A read error keeps what was listed before it: an unreadable rest counts 0.
        m_levels[depth].read(m_fs, folder, m_cancel);
        stack.push_back({folder, 0});
    };
    std::int64_t total = 0;
    enter(fd);
    while (!stack.empty()) {
        const std::size_t depth = stack.size() - 1;
        Level &level = stack.back();
        DirectoryListing &listing = m_levels[depth];
        if (level.next == listing.size() ||
            (m_cancel && m_cancel->load(std::memory_order_relaxed))) {
            if (depth > 0)
                m_fs.close(level.fd); // read-only descriptor: a close error loses nothing
            if (depth >= kShallowLevels)
                listing.release();
            stack.pop_back();
            continue;
        }
        const DirectoryEntry entry = listing[level.next++];
        EntryStatus st;
        if (!examine(m_fs, level.fd, entry.name.data(), st))
            continue; // vanished or unreadable: counts 0
        if (!S_ISDIR(st.mode)) {
            total += st.size;
            continue;
        }
        // A mount point: what is mounted there is not this item's, even a folder of the same
        // file system (same device) bind-mounted from elsewhere.
        if (st.device != device || st.mountPoint == EntryStatus::yes ||
            (st.mountPoint == EntryStatus::unknown &&
             isMountPointAt(m_fs, level.fd, entry.name.data())))
            continue;
        const int child =
            openFolderAt(m_fs, level.fd, entry.name.data(), kOpenFolderFlags, m_cancel);
        if (child < 0)
            continue; // unreadable folder: passed over
        if (handOff && handOff(child))
            continue;
        enter(child); // `level` and `listing` may dangle from here on
    }
    return total;
}

namespace SizeCalculator {

std::int64_t fileSize(const fs::path &url, FileSystem &fileManager)
{
    struct stat st;
    if (statPath(fileManager, url, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    return st.st_size;
}

std::int64_t size(const fs::path &url, FileSystem &fileManager, const std::atomic<bool> *cancel)
{
    struct stat st;
    // The existence test follows a link: a link to a folder is measured as that folder.
    if (statPath(fileManager, url, &st, 0) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return fileSize(url, fileManager);
    UniqueFd fd(fileManager, openPath(fileManager, url, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
    if (!fd)
        return 0;
    struct stat self;
    if (fileManager.statAt(fd.get(), "", &self, AT_EMPTY_PATH) != 0)
        return 0;
    TreeMeasurer measurer(fileManager, cancel);
    return measurer.measure(fd.get(), self.st_dev);
}

} // namespace SizeCalculator

} // namespace quill
