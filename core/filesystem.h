// The engine's one seam to the operating system's file calls.
//
// Every file-system call the engine makes goes through a FileSystem. The base class performs the
// real POSIX call; a test derives from it and overrides the calls it wants to fail (CI runs as
// root, so permissions alone cannot make a file unreadable). The calls keep POSIX semantics
// exactly: they return -1 (or nullptr) and leave the reason in errno, so code written against the
// seam reads like ordinary POSIX code and an override only has to set errno and return -1.
//
// Paths given to the *At calls are relative to the folder descriptor (or AT_FDCWD); names are bytes
// and are never converted through a text encoding.
//
// A FileSystem holds no state of its own and may be used from any thread at once; overrides made
// by tests must be thread-safe when the code under test is threaded.
#pragma once

#include <cstddef>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <utility>

namespace quill {

class FileSystem
{
public:
    FileSystem() = default;
    virtual ~FileSystem();
    FileSystem(const FileSystem &) = delete;
    FileSystem &operator=(const FileSystem &) = delete;

    // The process-wide instance that performs the real calls. The application always uses it.
    static FileSystem &system();

    virtual int openAt(int dirFd, const char *path, int flags, mode_t mode = 0);
    virtual int close(int fd);
    // fstatat(2); flags as there (AT_SYMLINK_NOFOLLOW, AT_EMPTY_PATH).
    virtual int statAt(int dirFd, const char *path, struct stat *st, int flags);
    // statx(2); flags as there (AT_SYMLINK_NOFOLLOW, AT_EMPTY_PATH, AT_STATX_DONT_SYNC). Fails
    // with ENOSYS on a kernel without it.
    virtual int statxAt(int dirFd, const char *path, int flags, unsigned mask, struct statx *stx);
    // getdents64(2) into the caller's buffer: the raw directory listing, entry types included.
    virtual long readDirectory(int dirFd, void *buffer, std::size_t size);
    // renameat2(2); flags such as RENAME_NOREPLACE.
    virtual int renameAt(int oldDirFd, const char *oldPath, int newDirFd, const char *newPath,
                         unsigned flags);
    virtual int unlinkAt(int dirFd, const char *path, int flags);
    virtual int makeDirectoryAt(int dirFd, const char *path, mode_t mode);
    virtual long read(int fd, void *buffer, std::size_t size);
    virtual long write(int fd, const void *buffer, std::size_t size);
    virtual int sync(int fd);
    virtual int changeMode(int fd, mode_t mode);
    // fchmodat(2); flags 0 or AT_SYMLINK_NOFOLLOW (which refuses a link with EOPNOTSUPP).
    virtual int changeModeAt(int dirFd, const char *path, mode_t mode, int flags);
    virtual long readLinkAt(int dirFd, const char *path, char *buffer, std::size_t size);
    virtual int accessAt(int dirFd, const char *path, int mode, int flags);
    virtual int fileSystemStatus(int fd, struct statvfs *st);
    virtual long seek(int fd, long offset, int whence);
    // utimensat(2): access and modification times; flags as there (AT_EMPTY_PATH).
    virtual int setTimesAt(int dirFd, const char *path, const struct timespec times[2], int flags);
};

// Owns one file descriptor and closes it through the seam it came from. Movable, not copyable.
class UniqueFd
{
public:
    UniqueFd() = default;
    UniqueFd(FileSystem &fs, int fd)
        : m_fs(&fs)
        , m_fd(fd)
    {}
    UniqueFd(UniqueFd &&other) noexcept
        : m_fs(other.m_fs)
        , m_fd(std::exchange(other.m_fd, -1))
    {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_fs = other.m_fs;
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    explicit operator bool() const { return valid(); }
    int release() { return std::exchange(m_fd, -1); }
    void reset()
    {
        if (m_fd >= 0) {
            // A close error leaves nothing to recover: the descriptor is gone either way.
            m_fs->close(m_fd);
            m_fd = -1;
        }
    }

private:
    FileSystem *m_fs = nullptr;
    int m_fd = -1;
};

// The system's plain text for an errno value, as strerror gives it ("No such file or directory").
std::string errorText(int error);

} // namespace quill
