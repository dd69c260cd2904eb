#include "sizecalculator.h"

#include <cerrno>

namespace quill {

std::int64_t TreeMeasurer::measure(int fd, dev_t device, const std::function<bool(int fd)> &handOff)
{
    return measureAt(fd, device, 0, handOff);
}

std::int64_t TreeMeasurer::measureAt(int fd, dev_t device, std::size_t depth,
                                     const std::function<bool(int fd)> &handOff)
{
    if (m_levels.size() <= depth)
        m_levels.resize(depth + 1);
    // A read error keeps what was listed before it: an unreadable rest counts 0.
    m_levels[depth].read(m_fs, fd, m_cancel);
    std::int64_t total = 0;
    // The listing of this depth stays valid while deeper levels use their own.
    for (std::size_t i = 0; i < m_levels[depth].size(); ++i) {
        const DirectoryEntry entry = m_levels[depth][i];
        struct stat st;
        if (m_fs.statAt(fd, entry.name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue; // vanished or unreadable: counts 0
        if (!S_ISDIR(st.st_mode)) {
            total += st.st_size;
            continue;
        }
        if (st.st_dev != device)
            continue; // a mount point: another file system's bytes are not this item's
        if (m_cancel && m_cancel->load(std::memory_order_relaxed))
            break;
        const int child = openFolderAt(m_fs, fd, entry.name.data(), kOpenFolderFlags, m_cancel);
        if (child < 0)
            continue; // unreadable folder: passed over
        if (handOff && handOff(child))
            continue;
        total += measureAt(child, device, depth + 1, handOff);
        m_fs.close(child); // nothing to recover from a failed close of a read-only descriptor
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
