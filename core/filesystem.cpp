/*
 * The real POSIX and Linux calls behind the FileSystem seam. Each method forwards its arguments
 * unchanged to one system call and returns that call's result, leaving errno as the call set it.
 * system() hands out a single function-local instance, and errorText() turns an errno value into
 * text.
 */
#include "filesystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace quill {

FileSystem::~FileSystem() = default;

FileSystem &FileSystem::system()
{
    // Initialised once, on the first call, even when threads call at the same time.
    static FileSystem instance;
    return instance;
}

int FileSystem::openAt(int dirFd, const char *path, int flags, mode_t mode)
{
    // O_CLOEXEC is added to every open, so no descriptor opened through the seam survives an exec
    // into a child program. Callers need not pass it.
    return ::openat(dirFd, path, flags | O_CLOEXEC, mode);
}

int FileSystem::close(int fd)
{
    return ::close(fd);
}

int FileSystem::statAt(int dirFd, const char *path, struct stat *st, int flags)
{
    return ::fstatat(dirFd, path, st, flags);
}

int FileSystem::statxAt(int dirFd, const char *path, int flags, unsigned mask, struct statx *stx)
{
    // The Linux statx wrapper. It needs a C library that provides it.
    return ::statx(dirFd, path, flags, mask, stx);
}

long FileSystem::readDirectory(int dirFd, void *buffer, std::size_t size)
{
    // The Linux getdents64 call. It returns the number of bytes filled, 0 at the end of the
    // listing, or -1.
    return ::getdents64(dirFd, buffer, size);
}

int FileSystem::renameAt(int oldDirFd, const char *oldPath, int newDirFd, const char *newPath,
                         unsigned flags)
{
    // With flags 0, this behaves as a plain renameat.
    return ::renameat2(oldDirFd, oldPath, newDirFd, newPath, flags);
}

int FileSystem::unlinkAt(int dirFd, const char *path, int flags)
{
    return ::unlinkat(dirFd, path, flags);
}

int FileSystem::makeDirectoryAt(int dirFd, const char *path, mode_t mode)
{
    return ::mkdirat(dirFd, path, mode);
}

long FileSystem::read(int fd, void *buffer, std::size_t size)
{
    return ::read(fd, buffer, size);
}

long FileSystem::write(int fd, const void *buffer, std::size_t size)
{
    return ::write(fd, buffer, size);
}

int FileSystem::sync(int fd)
{
    // fsync flushes the file's data and metadata. On a folder descriptor it flushes the folder's
    // entries, which makes a rename durable.
    return ::fsync(fd);
}

int FileSystem::changeMode(int fd, mode_t mode)
{
    return ::fchmod(fd, mode);
}

int FileSystem::changeModeAt(int dirFd, const char *path, mode_t mode, int flags)
{
    return ::fchmodat(dirFd, path, mode, flags);
}

long FileSystem::readLinkAt(int dirFd, const char *path, char *buffer, std::size_t size)
{
    return ::readlinkat(dirFd, path, buffer, size);
}

int FileSystem::accessAt(int dirFd, const char *path, int mode, int flags)
{
    return ::faccessat(dirFd, path, mode, flags);
}

int FileSystem::fileSystemStatus(int fd, struct statvfs *st)
{
    return ::fstatvfs(fd, st);
}

long FileSystem::seek(int fd, long offset, int whence)
{
    // The off_t result of lseek is returned as long.
    return ::lseek(fd, offset, whence);
}

int FileSystem::setTimesAt(int dirFd, const char *path, const struct timespec times[2], int flags)
{
    return ::utimensat(dirFd, path, times, flags);
}

std::string errorText(int error)
{
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not live in the buffer.
    const char *text = ::strerror_r(error, buffer, sizeof buffer);
    // If strerror_r returns no text, the fallback reads, for example, "Unknown error 9999".
    return text ? std::string(text) : std::string("Unknown error ") + std::to_string(error);
}

} // namespace quill
