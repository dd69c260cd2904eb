// Reading folders and reaching items by path through the file-system seam.
//
// The engine walks folders relative to their open parent (openat), so a path of any length and
// a name in any encoding can be reached. Folder listings come straight from getdents64 into
// storage that is reused from one folder to the next, so listing a folder allocates nothing once
// that storage has grown to the largest folder seen; the entry type comes with the listing.
#pragma once

#include "filesystem.h"
#include "paths.h"

#include <atomic>
#include <cstdint>
#include <dirent.h>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

// Flags for opening a folder below another one: never through a link, never blocking (a FIFO
// swapped in under the name fails with ENOTDIR instead of waiting for a writer).
inline constexpr int kOpenFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK;

// openAt() that waits out a shortage of descriptors: when the process or the system has none
// left (EMFILE, ENFILE), other threads of the walk are about to give some back, and treating
// the folder as unreadable would silently lose it. Retries for up to about two seconds, or until
// `stop` turns true; any other failure returns at once.
int openFolderAt(FileSystem &fs, int dirFd, const char *name, int flags = kOpenFolderFlags,
                 const std::atomic<bool> *stop = nullptr);

// One entry of a listing. `name` points into the listing's storage and is NUL-terminated there;
// it stays valid until the listing is read again or destroyed. `type` is the d_type (DT_DIR,
// DT_REG, DT_LNK, ... or DT_UNKNOWN when the file system does not report types).
struct DirectoryEntry
{
    std::string_view name;
    unsigned char type;
};

class DirectoryListing
{
public:
    // Bytes asked of one getdents64 call: about a thousand entries of an ordinary folder. Walks
    // that may go very deep keep a listing per level and ask for less.
    static constexpr std::size_t kDefaultChunk = 32 * 1024;
    static constexpr std::size_t kSmallChunk = 2 * 1024;

    explicit DirectoryListing(std::size_t chunk = kDefaultChunk)
        : m_chunk(chunk)
    {}

    // Reads the whole listing of the open folder `fd`, leaving out "." and "..". Returns 0, or
    // the errno of the read that failed (the entries read before it are kept). When `stop` turns
    // true the read ends early with ECANCELED.
    int read(FileSystem &fs, int fd, const std::atomic<bool> *stop = nullptr);

    // Orders the entries by their name bytes (memcmp order; a name sorts before its extensions).
    // This is the one order in which the engine reports the items of a folder.
    void sortByName();

    std::size_t size() const { return m_entries.size(); }
    bool empty() const { return m_entries.empty(); }
    const DirectoryEntry &operator[](std::size_t i) const { return m_entries[i]; }
    auto begin() const { return m_entries.begin(); }
    auto end() const { return m_entries.end(); }

    // Gives the storage back (the next read allocates again).
    void release()
    {
        std::vector<char>().swap(m_buffer);
        std::vector<DirectoryEntry>().swap(m_entries);
    }

private:
    std::size_t m_chunk;
    std::vector<char> m_buffer; // raw getdents64 records, reused
    std::vector<DirectoryEntry> m_entries;
};

// The file type (DT_*) of an lstat result.
unsigned char typeFromMode(mode_t mode);

// A path reduced to a folder descriptor and a name relative to it, so that the *At calls reach
// items whose path is longer than PATH_MAX. For a short path the folder is AT_FDCWD and the name
// is the whole path; a long one has its parent opened component by component (following links
// on the way, as the kernel does for a short path).
class PathAt
{
public:
    PathAt(FileSystem &fs, const fs::path &path);

    // False when the parent of a long path could not be opened (errno tells why).
    bool valid() const { return m_valid; }
    int dirFd() const { return m_dir.valid() ? m_dir.get() : AT_FDCWD; }
    const char *name() const { return m_name.c_str(); }

private:
    UniqueFd m_dir;
    std::string m_name;
    bool m_valid = true;
};

// Opens `path` (any length) with openat(2) flags. A path longer than PATH_MAX is opened one
// stretch at a time; links are followed on the way unless `flags` holds O_NOFOLLOW, which, as
// for open(2), concerns only the last component. Returns -1 with errno on failure.
int openPath(FileSystem &fs, const fs::path &path, int flags);

// The names in the folder at `folder` (links followed), "." and ".." left out, in listing order;
// empty when it cannot be opened, and what was read before a failed read. For small folders
// read now and then (desktop-entry and sysfs folders), not for the walk.
std::vector<std::string> folderNames(FileSystem &fs, const fs::path &folder);

// fstatat(2) on a path of any length.
int statPath(FileSystem &fs, const fs::path &path, struct stat *st, int flags);

} // namespace quill
