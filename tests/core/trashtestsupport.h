// Test support for the trash and removal tests: a file system whose calls can be made to fail or
// to run a hook, and helpers that build and inspect trees with byte-exact names.
#pragma once

#include "filesystem.h"
#include "paths.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quill::test {

// What one call through the seam is about: its kind, the last component of its path (for the
// calls on a descriptor: the name the descriptor was opened with) and its flags.
struct CallInfo
{
    enum Kind {
        openAt,
        statAt,
        statxAt,
        readDirectory,
        renameAt,
        unlinkAt,
        makeDirectoryAt,
        read,
        write,
        sync,
        changeMode,
        readLinkAt,
        setTimesAt,
    };
    Kind kind;
    std::string name;
    std::string otherName; // renameAt: the new name
    unsigned flags = 0;
};

// A rule of FaultyFileSystem: calls for which `when` holds fail with `error` (after `skip` such
// calls went through, at most `times` times; -1 = always). A rule with error 0 fails nothing and
// only runs `hook` before the call.
struct Fault
{
    std::function<bool(const CallInfo &)> when;
    int error = 0;
    int skip = 0;
    int times = -1;
    std::function<void(const CallInfo &)> hook;
};

inline std::string lastComponent(const char *path)
{
    std::string_view text(path ? path : "");
    while (text.size() > 1 && text.back() == '/')
        text.remove_suffix(1);
    const auto slash = text.rfind('/');
    return std::string(slash == std::string_view::npos ? text : text.substr(slash + 1));
}

// Matches calls of one kind on one name (or any name when `name` is empty).
inline std::function<bool(const CallInfo &)> on(CallInfo::Kind kind, std::string name = {})
{
    return [kind, name](const CallInfo &call) {
        return call.kind == kind && (name.empty() || call.name == name || call.otherName == name);
    };
}

// Matches calls of one kind whose name begins with `prefix`.
inline std::function<bool(const CallInfo &)> onPrefix(CallInfo::Kind kind, std::string prefix)
{
    return [kind, prefix](const CallInfo &call) {
        return call.kind == kind &&
               (call.name.starts_with(prefix) || call.otherName.starts_with(prefix));
    };
}

class FaultyFileSystem : public FileSystem
{
public:
    void add(Fault fault)
    {
        std::lock_guard lock(m_mutex);
        m_faults.push_back(std::move(fault));
    }
    // Calls for which `when` holds fail with `error` (after `skip` of them went through, at most
    // `times` times; -1 = always).
    void fail(std::function<bool(const CallInfo &)> when, int error, int skip = 0, int times = -1)
    {
        add(Fault{std::move(when), error, skip, times, {}});
    }
    // `hook` runs before every call for which `when` holds.
    void hook(std::function<bool(const CallInfo &)> when,
              std::function<void(const CallInfo &)> hook)
    {
        add(Fault{std::move(when), 0, 0, -1, std::move(hook)});
    }
    void clear()
    {
        std::lock_guard lock(m_mutex);
        m_faults.clear();
        m_log.clear();
    }
    // Every call made, in order.
    std::vector<CallInfo> log() const
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    bool called(CallInfo::Kind kind, const std::string &name) const
    {
        const auto calls = log();
        return std::any_of(calls.begin(), calls.end(), [&](const CallInfo &call) {
            return call.kind == kind && call.name == name;
        });
    }

    int openAt(int dirFd, const char *path, int flags, mode_t mode) override
    {
        if (failed({CallInfo::openAt, lastComponent(path), {}, unsigned(flags)}))
            return -1;
        const int fd = FileSystem::openAt(dirFd, path, flags, mode);
        if (fd >= 0) {
            std::lock_guard lock(m_mutex);
            m_names[fd] = lastComponent(path);
        }
        return fd;
    }
    int close(int fd) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_names.erase(fd);
        }
        return FileSystem::close(fd);
    }
    int statAt(int dirFd, const char *path, struct stat *st, int flags) override
    {
        const std::string name = path && *path ? lastComponent(path) : nameOf(dirFd);
        if (failed({CallInfo::statAt, name, {}, unsigned(flags)}))
            return -1;
        return FileSystem::statAt(dirFd, path, st, flags);
    }
    int statxAt(int dirFd, const char *path, int flags, unsigned mask, struct statx *stx) override
    {
        const std::string name = path && *path ? lastComponent(path) : nameOf(dirFd);
        if (failed({CallInfo::statxAt, name, {}, unsigned(flags)}))
            return -1;
        if (FileSystem::statxAt(dirFd, path, flags, mask, stx) != 0)
            return -1;
        // As an older kernel answers.
        stx->stx_mask &= ~m_hiddenStatxMask;
        stx->stx_attributes_mask &= ~m_hiddenStatxAttributes;
        stx->stx_attributes &= ~m_hiddenStatxAttributes;
        return 0;
    }
    long readDirectory(int dirFd, void *buffer, std::size_t size) override
    {
        if (failed({CallInfo::readDirectory, nameOf(dirFd), {}, 0}))
            return -1;
        return FileSystem::readDirectory(dirFd, buffer, size);
    }
    int renameAt(int oldDirFd, const char *oldPath, int newDirFd, const char *newPath,
                 unsigned flags) override
    {
        if (failed({CallInfo::renameAt, lastComponent(oldPath), lastComponent(newPath), flags}))
            return -1;
        return FileSystem::renameAt(oldDirFd, oldPath, newDirFd, newPath, flags);
    }
    int unlinkAt(int dirFd, const char *path, int flags) override
    {
        if (failed({CallInfo::unlinkAt, lastComponent(path), {}, unsigned(flags)}))
            return -1;
        return FileSystem::unlinkAt(dirFd, path, flags);
    }
    int makeDirectoryAt(int dirFd, const char *path, mode_t mode) override
    {
        if (failed({CallInfo::makeDirectoryAt, lastComponent(path), {}, unsigned(mode)}))
            return -1;
        return FileSystem::makeDirectoryAt(dirFd, path, mode);
    }
    long read(int fd, void *buffer, std::size_t size) override
    {
        if (failed({CallInfo::read, nameOf(fd), {}, 0}))
            return -1;
        return FileSystem::read(fd, buffer, size);
    }
    long write(int fd, const void *buffer, std::size_t size) override
    {
        if (failed({CallInfo::write, nameOf(fd), {}, 0}))
            return -1;
        // Short writes are legal; writing one byte at a time exercises the callers' loops.
        return FileSystem::write(fd, buffer, m_shortWrites && size > 1 ? 1 : size);
    }
    int sync(int fd) override
    {
        if (failed({CallInfo::sync, nameOf(fd), {}, 0}))
            return -1;
        return FileSystem::sync(fd);
    }
    int changeMode(int fd, mode_t mode) override
    {
        if (failed({CallInfo::changeMode, nameOf(fd), {}, unsigned(mode)}))
            return -1;
        return FileSystem::changeMode(fd, mode);
    }
    // Logged as a changeMode of the item named.
    int changeModeAt(int dirFd, const char *path, mode_t mode, int flags) override
    {
        if (failed({CallInfo::changeMode, lastComponent(path), {}, unsigned(mode)}))
            return -1;
        return FileSystem::changeModeAt(dirFd, path, mode, flags);
    }
    long readLinkAt(int dirFd, const char *path, char *buffer, std::size_t size) override
    {
        if (failed({CallInfo::readLinkAt, lastComponent(path), {}, 0}))
            return -1;
        return FileSystem::readLinkAt(dirFd, path, buffer, size);
    }
    int setTimesAt(int dirFd, const char *path, const struct timespec times[2], int flags) override
    {
        const std::string name = path && *path ? lastComponent(path) : nameOf(dirFd);
        if (failed({CallInfo::setTimesAt, name, {}, unsigned(flags)}))
            return -1;
        return FileSystem::setTimesAt(dirFd, path, times, flags);
    }

    void setShortWrites(bool on) { m_shortWrites = on; }
    // statx answers without these bits of stx_mask (STATX_MNT_ID...) and of the attributes
    // (STATX_ATTR_MOUNT_ROOT...), as a kernel that does not know them.
    void hideFromStatx(unsigned mask, std::uint64_t attributes)
    {
        m_hiddenStatxMask = mask;
        m_hiddenStatxAttributes = attributes;
    }

private:
    std::string nameOf(int fd)
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_names.find(fd);
        return it == m_names.end() ? std::string() : it->second;
    }

    // Logs the call, runs the hooks of matching rules and tells whether the call must fail (with
    // errno set).
    bool failed(const CallInfo &call)
    {
        std::vector<std::function<void(const CallInfo &)>> hooks;
        int error = 0;
        {
            std::lock_guard lock(m_mutex);
            m_log.push_back(call);
            for (Fault &fault : m_faults) {
                if (!fault.when(call))
                    continue;
                if (fault.hook)
                    hooks.push_back(fault.hook);
                if (fault.error == 0 || error != 0)
                    continue;
                if (fault.skip > 0) {
                    --fault.skip;
                    continue;
                }
                if (fault.times == 0)
                    continue;
                if (fault.times > 0)
                    --fault.times;
                error = fault.error;
            }
        }
        for (const auto &hook : hooks)
            hook(call);
        if (error != 0) {
            errno = error;
            return true;
        }
        return false;
    }

    mutable std::mutex m_mutex;
    std::vector<Fault> m_faults;
    std::vector<CallInfo> m_log;
    std::map<int, std::string> m_names;
    bool m_shortWrites = false;
    unsigned m_hiddenStatxMask = 0;
    std::uint64_t m_hiddenStatxAttributes = 0;
};

// A temporary folder removed with everything inside when it goes, names that are not UTF-8
// included (QTemporaryDir cannot remove those). Folders made read-only inside are made writable
// again first.
class ScratchDir
{
public:
    // Below `base`, else below $TMPDIR or /tmp.
    explicit ScratchDir(const char *base = nullptr)
    {
        if (!base || !*base)
            base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/quill-test-XXXXXX";
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~ScratchDir() { removeAll(m_path); }
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    bool isValid() const { return !m_path.empty(); }
    const fs::path &path() const { return m_path; }

    static void removeAll(const fs::path &path)
    {
        if (path.empty())
            return;
        std::error_code error;
        for (auto it = fs::recursive_directory_iterator(path, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it->is_directory() && !it->is_symlink())
                ::chmod(it->path().c_str(), 0700);
        }
        ::chmod(path.c_str(), 0700);
        fs::remove_all(path, error);
    }

private:
    fs::path m_path;
};

// --- Trees with byte-exact names -----------------------------------------------------------

inline void writeBytes(const fs::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string readBytes(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Whether anything (a dangling link included) is at `path`.
inline bool present(const fs::path &path)
{
    struct stat st
    {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Builds a tree below `root` from lines: "dir/" makes a folder, "name -> target" a symbolic
// link, "name|content" a file with content, "name=fifo" a named pipe, and a plain name an empty
// file. Parents are made.
inline void makeTree(const fs::path &root, const std::vector<std::string> &lines)
{
    for (const std::string &line : lines) {
        if (line.ends_with('/')) {
            fs::create_directories(root / line.substr(0, line.size() - 1));
            continue;
        }
        if (line.ends_with("=fifo")) {
            const fs::path path = root / line.substr(0, line.size() - 5);
            fs::create_directories(path.parent_path());
            ::mkfifo(path.c_str(), 0600);
            continue;
        }
        const auto arrow = line.find(" -> ");
        const auto bar = line.find('|');
        const fs::path path = root / line.substr(0, std::min(arrow, bar));
        fs::create_directories(path.parent_path());
        if (arrow != std::string::npos)
            fs::create_symlink(line.substr(arrow + 4), path);
        else
            writeBytes(path, bar == std::string::npos ? std::string() : line.substr(bar + 1));
    }
}

// The tree below `root` as sorted lines in makeTree's form ("dir/", "name -> target",
// "name|content"), names as bytes. Empty when `root` is absent.
inline std::vector<std::string> treeLines(const fs::path &root)
{
    std::vector<std::string> lines;
    if (!present(root))
        return lines;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error);
         !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path path = it->path();
        const std::string relative = path.lexically_relative(root).native();
        if (it->is_symlink())
            lines.push_back(relative + " -> " + fs::read_symlink(path).native());
        else if (it->is_fifo())
            lines.push_back(relative + "=fifo");
        else if (it->is_directory())
            lines.push_back(relative + "/");
        else
            lines.push_back(relative + "|" + readBytes(path));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// For failure messages: bytes shown as text.
inline QString show(const std::string &bytes)
{
    return QString::fromStdString(displayText(std::string_view(bytes)));
}
inline QString show(const std::vector<std::string> &lines)
{
    QStringList list;
    for (const auto &line : lines)
        list << show(line);
    return list.join(QLatin1String(", "));
}

inline std::string toBytes(const QByteArray &bytes)
{
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// Entries of a folder, sorted (empty when absent).
inline std::vector<std::string> entries(const fs::path &folder)
{
    std::vector<std::string> names;
    std::error_code error;
    for (auto it = fs::directory_iterator(folder, error); !error && it != fs::directory_iterator();
         it.increment(error))
        names.push_back(it->path().filename().native());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace quill::test
