#include "fileio.h"

#include "directory.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>
#include <unistd.h>

namespace quill {

FileReadResult readFile(FileSystem &fs, int dirFd, const fs::path &path, std::size_t maxBytes)
{
    FileReadResult result;
    // O_NONBLOCK: a FIFO swapped in for the file must not make the open wait for a writer; it is
    // then refused below as not a regular file. Reads of regular files ignore the flag.
    UniqueFd fd(fs, fs.openAt(dirFd, path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK));
    if (!fd) {
        result.error = errno;
        return result;
    }
    struct stat st
    {};
    if (fs.statAt(fd.get(), "", &st, AT_EMPTY_PATH) != 0) {
        result.error = errno;
        return result;
    }
    if (!S_ISREG(st.st_mode)) {
        result.error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return result;
    }
    if (st.st_size >= 0 && static_cast<unsigned long long>(st.st_size) >= maxBytes) {
        result.tooLarge = true;
        result.error = EFBIG;
        return result;
    }
    result.bytes.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const long n = fs.read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result.error = errno;
            result.bytes.clear();
            return result;
        }
        if (n == 0)
            break;
        // The size may have grown since the stat: the limit holds for what is actually read.
        if (result.bytes.size() + static_cast<std::size_t>(n) >= maxBytes) {
            result.tooLarge = true;
            result.error = EFBIG;
            result.bytes.clear();
            return result;
        }
        result.bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return result;
}

namespace {

constexpr char kTemporaryAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTemporaryRandomLength = 8;

std::string temporaryPrefix(const std::string &base)
{
    return "." + base + ".tmp-";
}

std::string temporaryName(const std::string &base)
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    std::string name = temporaryPrefix(base);
    for (std::size_t i = 0; i < kTemporaryRandomLength; ++i)
        name.push_back(kTemporaryAlphabet[generator() % (sizeof kTemporaryAlphabet - 1)]);
    return name;
}

// True for a name temporaryName(base) can give.
bool isTemporaryName(std::string_view name, const std::string &base)
{
    const std::string prefix = temporaryPrefix(base);
    if (name.size() != prefix.size() + kTemporaryRandomLength ||
        name.substr(0, prefix.size()) != prefix)
        return false;
    return name.find_first_not_of(kTemporaryAlphabet, prefix.size()) == std::string_view::npos;
}

// Removes what writes of `base` in the open folder `dirFd` left behind when they were cut short:
// regular files of ours, by name and owner, older than kStaleTemporaryAge. Best effort: a file
// that cannot be examined or removed stays, and the write goes on either way.
void removeStaleTemporaryFiles(FileSystem &fs, int dirFd, const std::string &base)
{
    UniqueFd listed(fs, fs.openAt(dirFd, ".", O_RDONLY | O_DIRECTORY | O_NONBLOCK));
    if (!listed)
        return;
    DirectoryListing listing(DirectoryListing::kSmallChunk);
    listing.read(fs, listed.get()); // what could be read is looked at; the rest waits
    const auto now = std::chrono::system_clock::now();
    for (const DirectoryEntry &entry : listing) {
        if (!isTemporaryName(entry.name, base))
            continue;
        struct stat st
        {};
        if (fs.statAt(dirFd, entry.name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        const auto modified = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(st.st_mtim.tv_sec) +
                std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
        if (now - modified < kStaleTemporaryAge)
            continue;
        fs.unlinkAt(dirFd, entry.name.data(), 0);
    }
}

} // namespace

int renameNoReplace(FileSystem &fs, int fromFd, const char *from, int toFd, const char *to)
{
    if (fs.renameAt(fromFd, from, toFd, to, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL)
        return errno;
    struct stat st
    {};
    if (fs.statAt(toFd, to, &st, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    if (errno != ENOENT)
        return errno;
    return fs.renameAt(fromFd, from, toFd, to, 0) == 0 ? 0 : errno;
}

int writeAll(FileSystem &fs, int fd, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const long n = fs.write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

fs::path followLinks(FileSystem &fs, const fs::path &path)
{
    fs::path current = path;
    std::string target(4096, '\0');
    for (int hop = 0; hop < 40; ++hop) {
        const long n = fs.readLinkAt(AT_FDCWD, current.c_str(), target.data(), target.size());
        if (n < 0 || std::size_t(n) >= target.size())
            return current; // no link (or none we can read): this is the file
        const fs::path next(target.substr(0, std::size_t(n)));
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return current;
}

int writeFileAtomically(FileSystem &fs, const fs::path &path, const std::string &bytes)
{
    const fs::path target = followLinks(fs, path);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    UniqueFd dir(fs, fs.openAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (!dir)
        return errno;
    const std::string name = target.filename().native();
    removeStaleTemporaryFiles(fs, dir.get(), name);
    return writeFileAtomicallyAt(fs, dir.get(), name, bytes);
}

int keepAside(FileSystem &fs, const fs::path &file, fs::path *kept)
{
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    UniqueFd dir(fs, fs.openAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (!dir)
        return errno;
    const std::time_t seconds = std::time(nullptr);
    struct tm utc
    {};
    ::gmtime_r(&seconds, &utc);
    char date[96];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d-%02d%02d%02d", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
    const std::string name = file.filename().native();
    const std::string base = name + ".damaged-" + date;
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        const std::string candidate = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        const int error =
            renameNoReplace(fs, dir.get(), name.c_str(), dir.get(), candidate.c_str());
        if (error == EEXIST)
            continue;
        if (error != 0)
            return error;
        // Best effort, as after a write: the rename is in place either way.
        fs.sync(dir.get());
        *kept = folder / candidate;
        return 0;
    }
    return EEXIST;
}

int writeFileAtomicallyAt(FileSystem &fs, int dirFd, const std::string &name,
                          const std::string &bytes)
{
    std::string tempName;
    UniqueFd file;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        tempName = temporaryName(name);
        file = UniqueFd(
            fs, fs.openAt(dirFd, tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0644));
        if (!file && errno != EEXIST)
            return errno;
    }
    if (!file)
        return EEXIST;

    int error = writeAll(fs, file.get(), bytes);
    if (error == 0 && fs.sync(file.get()) != 0)
        error = errno;
    if (error == 0) {
        const int closeResult = fs.close(file.release());
        if (closeResult != 0)
            error = errno;
    }
    if (error == 0 && fs.renameAt(dirFd, tempName.c_str(), dirFd, name.c_str(), 0) != 0)
        error = errno;
    if (error != 0) {
        file.reset();
        // Best effort: the temporary file is ours and useless now; failing to remove it leaves a
        // hidden stray file but the target untouched.
        fs.unlinkAt(dirFd, tempName.c_str(), 0);
        return error;
    }
    // The rename is durable only once the folder is flushed. A failure here cannot be undone and
    // the new content is in place, so it is not reported.
    fs.sync(dirFd);
    return 0;
}

int makeDirectories(FileSystem &fs, const fs::path &folder, mode_t mode)
{
    if (folder.empty())
        return 0;
    struct stat st
    {};
    if (fs.statAt(AT_FDCWD, folder.c_str(), &st, 0) == 0)
        return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
    if (errno != ENOENT)
        return errno;
    const fs::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
        if (const int error = makeDirectories(fs, parent, mode))
            return error;
    }
    if (fs.makeDirectoryAt(AT_FDCWD, folder.c_str(), mode) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

} // namespace quill
