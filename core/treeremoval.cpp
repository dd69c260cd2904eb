#include "treeremoval.h"

#include "mountinfo.h"

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <dirent.h>
#include <vector>

namespace quill {

namespace {

struct Entry
{
    std::string name;
    unsigned char type = DT_UNKNOWN;
};

// Reads the whole listing of the open folder `fd` (without "." and ".."). Returns 0, or the errno
// of a failed read; the entries read before the failure are kept.
int listFolder(FileSystem &fs, int fd, std::vector<Entry> &entries)
{
    alignas(8) char buffer[32768];
    for (;;) {
        const long n = fs.readDirectory(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return 0;
        for (long offset = 0; offset < n;) {
            // The records are struct dirent64 as getdents64(2) lays them out.
            const char *record = buffer + offset;
            unsigned short length;
            std::memcpy(&length, record + offsetof(struct dirent64, d_reclen), sizeof length);
            if (length == 0 || offset + length > n)
                return EIO;
            const unsigned char type =
                static_cast<unsigned char>(record[offsetof(struct dirent64, d_type)]);
            const char *name = record + offsetof(struct dirent64, d_name);
            const std::size_t nameLength =
                strnlen(name, length - offsetof(struct dirent64, d_name));
            offset += length;
            const std::string_view view(name, nameLength);
            if (view == "." || view == "..")
                continue;
            entries.push_back(Entry{std::string(view), type});
        }
    }
}

enum class LeafOutcome { done, isFolder };

// One folder the walk is in. `fd` may have been closed to bound the number of open descriptors;
// `device` and `inode` identify the folder when it is reopened.
struct Frame
{
    UniqueFd fd;
    dev_t device = 0;
    ino_t inode = 0;
    std::string name; // its name in the folder below it on the stack (or in the walk's parent)
    std::vector<Entry> entries;
    std::size_t next = 0;
    bool listed = false;
};

// Opens the folder `name` in `dirFd` without following a link and checks that it is the folder
// `expected` describes. Returns the descriptor, or -1 with errno set (EAGAIN when something else
// now stands there).
int openFolder(FileSystem &fs, int dirFd, const char *name, const struct stat &expected)
{
    UniqueFd fd(fs, fs.openAt(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NOCTTY));
    if (!fd)
        return -1;
    struct stat st
    {};
    if (fs.statAt(fd.get(), "", &st, AT_EMPTY_PATH) != 0)
        return -1;
    if (st.st_dev != expected.st_dev || st.st_ino != expected.st_ino) {
        errno = EAGAIN;
        return -1;
    }
    return fd.release();
}

// The walk shared by removal and measuring. `Visitor` provides:
//   void openingFolder(int dirFd, const char *name, const struct stat &st)
//                                                     the folder `name` of `dirFd`, no mount
//                                                     point, is about to be opened
//   void enterFolder(int fd, const struct stat &st)    a folder was opened (before its listing)
//   LeafOutcome leaf(int dirFd, const Entry &, const struct stat *st)
//                                                     an entry that is not a folder; `st` is null
//                                                     when only the listing's type is known, and
//                                                     isFolder sends the walk into it after all
//   void leaveFolder(int parentFd, const std::string &name)   everything inside was handled
//   void mountPoint()                                 a mount point was passed over
//   void otherDevice()                                a folder on another device that is no
//                                                     mount point (a btrfs subvolume) was passed
//                                                     over
//   void fail(int error)                              a step failed; the walk goes on
// The root is the folder `name` in `parentFd`, described by `rootStat`. A folder where something
// is mounted (a bind mount of the same file system has the same device) is never opened, the
// root included, nor one on another device.
template<class Visitor>
void walkTree(FileSystem &fs, int parentFd, const std::string &name, const struct stat &rootStat,
              Visitor &visitor)
{
    const dev_t device = rootStat.st_dev;
    std::vector<Frame> stack;

    const auto push = [&](int fd, const struct stat &st, std::string entryName) {
        visitor.enterFolder(fd, st);
        Frame frame;
        frame.fd = UniqueFd(fs, fd);
        frame.device = st.st_dev;
        frame.inode = st.st_ino;
        frame.name = std::move(entryName);
        stack.push_back(std::move(frame));
        // Keep the number of open folders bounded: the folders far below the current one are
        // reopened through ".." when the walk comes back to them.
        if (stack.size() > kTreeWalkOpenFolders)
            stack[stack.size() - 1 - kTreeWalkOpenFolders].fd.reset();
    };

    if (isMountPointAt(fs, parentFd, name.c_str())) {
        visitor.mountPoint();
        return;
    }
    {
        visitor.openingFolder(parentFd, name.c_str(), rootStat);
        const int fd = openFolder(fs, parentFd, name.c_str(), rootStat);
        if (fd < 0) {
            visitor.fail(errno);
            return;
        }
        push(fd, rootStat, name);
    }

    while (!stack.empty()) {
        Frame &top = stack.back();
        if (!top.listed) {
            top.listed = true;
            if (const int error = listFolder(fs, top.fd.get(), top.entries))
                visitor.fail(error);
        }
        if (top.next < top.entries.size()) {
            const Entry entry = std::move(top.entries[top.next++]);
            if (entry.type != DT_DIR && entry.type != DT_UNKNOWN &&
                visitor.leaf(top.fd.get(), entry, nullptr) == LeafOutcome::done)
                continue;
            struct stat st
            {};
            if (fs.statAt(top.fd.get(), entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
                // An entry that disappeared meanwhile needs nothing more.
                if (errno != ENOENT)
                    visitor.fail(errno);
                continue;
            }
            if (!S_ISDIR(st.st_mode)) {
                visitor.leaf(top.fd.get(), entry, &st);
                continue;
            }
            if (isMountPointAt(fs, top.fd.get(), entry.name.c_str())) {
                visitor.mountPoint();
                continue;
            }
            if (st.st_dev != device) {
                visitor.otherDevice();
                continue;
            }
            visitor.openingFolder(top.fd.get(), entry.name.c_str(), st);
            const int fd = openFolder(fs, top.fd.get(), entry.name.c_str(), st);
            if (fd < 0) {
                const int error = errno;
                // Replaced by a link or a file since it was examined: it is an entry of this
                // folder like any other, and is handled as one (never followed).
                if (error == ENOTDIR || error == ELOOP) {
                    struct stat now
                    {};
                    if (fs.statAt(top.fd.get(), entry.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) ==
                            0 &&
                        !S_ISDIR(now.st_mode)) {
                        visitor.leaf(top.fd.get(), entry, &now);
                        continue;
                    }
                }
                if (error != ENOENT)
                    visitor.fail(error);
                continue;
            }
            push(fd, st, entry.name);
            continue;
        }

        // Everything inside `top` is handled: leave it through its parent.
        Frame done = std::move(stack.back());
        stack.pop_back();
        int doneParentFd = parentFd;
        if (!stack.empty()) {
            Frame &parent = stack.back();
            if (!parent.fd) {
                UniqueFd reopened(
                    fs, fs.openAt(done.fd.get(), "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
                struct stat st
                {};
                int error = 0;
                if (!reopened || fs.statAt(reopened.get(), "", &st, AT_EMPTY_PATH) != 0)
                    error = errno;
                else if (st.st_dev != parent.device || st.st_ino != parent.inode)
                    error = EAGAIN;
                if (error != 0) {
                    // The folder was moved away while the walk was below it: there is no safe
                    // way back to the folders above, so the walk ends here.
                    visitor.fail(error);
                    return;
                }
                parent.fd = std::move(reopened);
            }
            doneParentFd = parent.fd.get();
        }
        done.fd.reset();
        visitor.leaveFolder(doneParentFd, done.name);
    }
}

class Remover
{
public:
    Remover(FileSystem &fs, uid_t owner)
        : m_fs(fs)
        , m_owner(owner)
    {}

    int firstError() const { return m_firstError; }
    bool leftMountPoint() const { return m_leftMountPoint; }

    void fail(int error)
    {
        if (m_firstError == 0)
            m_firstError = error;
    }

    // Before the folder is opened, since a folder its owner cannot read cannot be opened to be
    // emptied. The folder `dirFd` that holds it is searchable: the walk came through it.
    void openingFolder(int dirFd, const char *name, const struct stat &st)
    {
        constexpr mode_t needed = S_IRWXU;
        if (st.st_uid == m_owner && (st.st_mode & needed) != needed) {
            // Never through a link (a name swapped for one since `st` was taken is refused);
            // another folder swapped in is not entered, as openFolder() checks. A failure shows
            // as the failed steps inside, which are reported.
            m_fs.changeModeAt(dirFd, name, (st.st_mode & 07777) | needed, AT_SYMLINK_NOFOLLOW);
        }
    }

    void enterFolder(int, const struct stat &) {}

    LeafOutcome leaf(int dirFd, const Entry &entry, const struct stat *)
    {
        if (m_fs.unlinkAt(dirFd, entry.name.c_str(), 0) == 0)
            return LeafOutcome::done;
        // A folder where the listing saw something else (it was replaced meanwhile): unlink(2)
        // refuses folders, so the walk goes into it instead.
        if (errno == EISDIR)
            return LeafOutcome::isFolder;
        if (errno != ENOENT)
            fail(errno);
        return LeafOutcome::done;
    }

    void leaveFolder(int parentFd, const std::string &name)
    {
        if (m_fs.unlinkAt(parentFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
            fail(errno);
    }

    // A mount point cannot be removed, and what is mounted there is not ours to remove: it
    // belongs to the file system or the folder mounted there, maybe outside the item.
    void mountPoint()
    {
        m_leftMountPoint = true;
        fail(EBUSY);
    }
    // Another file system's folder (a btrfs subvolume) is not entered: the removal stays on the
    // item's file system.
    void otherDevice() { fail(EBUSY); }

private:
    FileSystem &m_fs;
    uid_t m_owner;
    int m_firstError = 0;
    bool m_leftMountPoint = false;
};

class Measurer
{
public:
    explicit Measurer(FileSystem &fs)
        : m_fs(fs)
    {}

    std::int64_t total() const { return m_total; }
    bool metMountPoint() const { return m_metMountPoint; }

    // Unreadable parts count 0.
    void fail(int) {}
    void openingFolder(int, const char *, const struct stat &) {}
    void enterFolder(int, const struct stat &st) { add(st); }
    void leaveFolder(int, const std::string &) {}
    void mountPoint() { m_metMountPoint = true; }
    void otherDevice() {}

    LeafOutcome leaf(int dirFd, const Entry &entry, const struct stat *known)
    {
        if (known) {
            add(*known);
            return LeafOutcome::done;
        }
        struct stat st
        {};
        if (m_fs.statAt(dirFd, entry.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return LeafOutcome::done;
        if (S_ISDIR(st.st_mode))
            return LeafOutcome::isFolder;
        add(st);
        return LeafOutcome::done;
    }

private:
    void add(const struct stat &st)
    {
        if (st.st_blocks > 0)
            m_total += static_cast<std::int64_t>(st.st_blocks) * 512;
    }

    FileSystem &m_fs;
    std::int64_t m_total = 0;
    bool m_metMountPoint = false;
};

} // namespace

int removeItemAt(FileSystem &fs, int parentFd, const std::string &name, uid_t owner,
                 bool *leftMountPoint)
{
    if (leftMountPoint)
        *leftMountPoint = false;
    struct stat st
    {};
    if (fs.statAt(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    if (!S_ISDIR(st.st_mode))
        return fs.unlinkAt(parentFd, name.c_str(), 0) == 0 ? 0 : errno;
    struct stat parent
    {};
    if (fs.statAt(parentFd, "", &parent, AT_EMPTY_PATH) != 0)
        return errno;
    if (parent.st_dev != st.st_dev)
        return EBUSY;
    Remover remover(fs, owner);
    walkTree(fs, parentFd, name, st, remover);
    if (leftMountPoint)
        *leftMountPoint = remover.leftMountPoint();
    return remover.firstError();
}

std::int64_t diskUsageAt(FileSystem &fs, int parentFd, const std::string &name,
                         bool *holdsMountPoint)
{
    if (holdsMountPoint)
        *holdsMountPoint = false;
    struct stat st
    {};
    if (fs.statAt(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode))
        return st.st_blocks > 0 ? static_cast<std::int64_t>(st.st_blocks) * 512 : 0;
    Measurer measurer(fs);
    walkTree(fs, parentFd, name, st, measurer);
    if (holdsMountPoint)
        *holdsMountPoint = measurer.metMountPoint();
    return measurer.total();
}

} // namespace quill
