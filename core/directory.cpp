#include "directory.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <thread>

namespace quill {

namespace {

// A listing buffer grown past this by a huge folder is given back before the next read.
constexpr std::size_t kKeepCapacity = 1024 * 1024;

// Layout of a getdents64 record: d_ino (8), d_off (8), d_reclen (2), d_type (1), d_name.
constexpr std::size_t kRecordLengthOffset = 16;
constexpr std::size_t kTypeOffset = 18;
constexpr std::size_t kNameOffset = 19;

} // namespace

int DirectoryListing::read(FileSystem &fs, int fd, const std::atomic<bool> *stop)
{
    m_entries.clear();
    if (m_buffer.size() > kKeepCapacity)
        std::vector<char>().swap(m_buffer);
    if (m_buffer.size() < m_chunk)
        m_buffer.resize(m_chunk); // grows only; the bytes are overwritten before they are read
    std::size_t used = 0;
    int error = 0;
    for (;;) {
        if (stop && stop->load(std::memory_order_relaxed)) {
            error = ECANCELED;
            break;
        }
        if (m_buffer.size() - used < m_chunk)
            m_buffer.resize(std::max(m_buffer.size() * 2, used + m_chunk));
        const long n = fs.readDirectory(fd, m_buffer.data() + used, m_buffer.size() - used);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            break;
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    for (std::size_t offset = 0; offset + kNameOffset < used;) {
        const char *record = m_buffer.data() + offset;
        unsigned short length;
        std::memcpy(&length, record + kRecordLengthOffset, sizeof length);
        if (length == 0 || offset + length > used)
            break; // a malformed record ends the listing rather than the process
        const char *name = record + kNameOffset;
        const std::size_t nameLength = ::strnlen(name, length - kNameOffset);
        offset += length;
        if (nameLength == 0 || nameLength == length - kNameOffset)
            continue; // unterminated or empty name: not a real entry
        if (name[0] == '.' && (nameLength == 1 || (nameLength == 2 && name[1] == '.')))
            continue;
        m_entries.push_back(
            {std::string_view(name, nameLength), static_cast<unsigned char>(record[kTypeOffset])});
    }
    return error;
}

void DirectoryListing::sortByName()
{
    // string_view comparison orders bytes as unsigned char, exactly like memcmp.
    std::sort(m_entries.begin(), m_entries.end(),
              [](const DirectoryEntry &a, const DirectoryEntry &b) { return a.name < b.name; });
}

int openFolderAt(FileSystem &fs, int dirFd, const char *name, int flags,
                 const std::atomic<bool> *stop)
{
    for (int attempt = 0;; ++attempt) {
        const int fd = fs.openAt(dirFd, name, flags);
        if (fd >= 0 || (errno != EMFILE && errno != ENFILE) || attempt == 2000 ||
            (stop && stop->load(std::memory_order_relaxed)))
            return fd;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

unsigned char typeFromMode(mode_t mode)
{
    return static_cast<unsigned char>(IFTODT(mode));
}

int openPath(FileSystem &fs, const fs::path &path, int flags)
{
    const std::string &p = path.native();
    if (p.size() < PATH_MAX)
        return fs.openAt(AT_FDCWD, p.c_str(), flags);
    // Walk the path in stretches shorter than PATH_MAX, each ending at a "/", opening every
    // stretch relative to the previous one.
    UniqueFd base;
    std::size_t position = 0;
    std::string stretch;
    while (p.size() - position >= PATH_MAX) {
        const std::size_t limit = position + PATH_MAX - 2;
        const std::size_t slash = p.rfind('/', limit);
        if (slash == std::string::npos || slash < position ||
            (slash == position && position != 0)) {
            errno = ENAMETOOLONG; // one component longer than PATH_MAX
            return -1;
        }
        if (slash == 0)
            stretch.assign(1, '/');
        else
            stretch.assign(p, position, slash - position);
        const int fd =
            fs.openAt(base ? base.get() : AT_FDCWD, stretch.c_str(), O_PATH | O_DIRECTORY);
        if (fd < 0)
            return -1;
        base = UniqueFd(fs, fd);
        position = slash + 1;
    }
    if (position == p.size())
        stretch.assign(1, '.');
    else
        stretch.assign(p, position, std::string::npos);
    return fs.openAt(base ? base.get() : AT_FDCWD, stretch.c_str(), flags);
}

PathAt::PathAt(FileSystem &fs, const fs::path &path)
{
    const std::string &p = path.native();
    if (p.size() < PATH_MAX) {
        m_name = p;
        return;
    }
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos || slash + 1 == p.size()) {
        errno = ENAMETOOLONG;
        m_valid = false;
        return;
    }
    const int fd =
        openPath(fs, fs::path(p.substr(0, slash == 0 ? 1 : slash)), O_PATH | O_DIRECTORY);
    if (fd < 0) {
        m_valid = false;
        return;
    }
    m_dir = UniqueFd(fs, fd);
    m_name = p.substr(slash + 1);
}

int statPath(FileSystem &fs, const fs::path &path, struct stat *st, int flags)
{
    PathAt at(fs, path);
    if (!at.valid())
        return -1;
    return fs.statAt(at.dirFd(), at.name(), st, flags);
}

std::vector<std::string> folderNames(FileSystem &fs, const fs::path &folder)
{
    std::vector<std::string> names;
    UniqueFd fd(fs, fs.openAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (!fd)
        return names;
    DirectoryListing listing(DirectoryListing::kSmallChunk);
    // A failed read keeps the entries read before it, which is all a caller can use.
    listing.read(fs, fd.get());
    names.reserve(listing.size());
    for (const DirectoryEntry &entry : listing)
        names.emplace_back(entry.name);
    return names;
}

} // namespace quill
