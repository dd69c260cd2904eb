#include "fileio.h"

#include <cerrno>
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

std::string temporaryName(const std::string &base)
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string name = "." + base + ".tmp-";
    for (int i = 0; i < 8; ++i)
        name.push_back(alphabet[generator() % (sizeof alphabet - 1)]);
    return name;
}

} // namespace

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

int writeFileAtomically(FileSystem &fs, const fs::path &path, const std::string &bytes)
{
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    UniqueFd dir(fs, fs.openAt(AT_FDCWD, folder.c_str(), O_RDONLY | O_DIRECTORY));
    if (!dir)
        return errno;
    return writeFileAtomicallyAt(fs, dir.get(), path.filename().native(), bytes);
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
