// Fixture trees for the scanner's tests, and a file system that fails on request.
#pragma once

#include "filesystem.h"
#include "paths.h"
#include "rule.h"

#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fixture {

namespace fs = std::filesystem;

inline quill::Date at(std::int64_t epochSeconds)
{
    return quill::Date(std::chrono::seconds(epochSeconds));
}

// A temporary folder that serves as the home folder of one test.
class Tree
{
public:
    Tree()
        : m_root(QDir::tempPath() + "/quill-scan-XXXXXX")
    {
        QVERIFY(m_root.isValid());
        m_path = quill::standardized(fs::path(m_root.path().toStdString()));
    }

    ~Tree() { removeTree(AT_FDCWD, m_path.c_str()); }

    const fs::path &path() const { return m_path; }
    fs::path operator/(const std::string &relative) const { return m_path / relative; }

    void dir(const std::string &relative)
    {
        std::error_code error;
        fs::create_directories(m_path / relative, error);
        QVERIFY2(!error, error.message().c_str());
    }
    void file(const std::string &relative, std::size_t size = 0, const std::string &content = {})
    {
        const fs::path p = m_path / relative;
        dir(p.parent_path().lexically_relative(m_path).native());
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        QVERIFY2(fd >= 0, p.c_str());
        if (!content.empty())
            QCOMPARE(::write(fd, content.data(), content.size()), ssize_t(content.size()));
        else if (size)
            QCOMPARE(::ftruncate(fd, off_t(size)), 0);
        ::close(fd);
    }
    void link(const std::string &relative, const std::string &target)
    {
        const fs::path p = m_path / relative;
        dir(p.parent_path().lexically_relative(m_path).native());
        QCOMPARE(::symlink(target.c_str(), p.c_str()), 0);
    }
    // Sets the modification date (of a link itself, not its target).
    void touch(const std::string &relative, std::int64_t epochSeconds)
    {
        const struct timespec times[2] = {{epochSeconds, 0}, {epochSeconds, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, (m_path / relative).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }

private:
    // Removes relative to open folders, so names that are not UTF-8 and paths longer than
    // PATH_MAX go too (QTemporaryDir can remove neither).
    static void removeTree(int dirFd, const char *name)
    {
        const int fd = ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            ::unlinkat(dirFd, name, 0);
            return;
        }
        ::fchmod(fd, 0755);
        if (DIR *dir = ::fdopendir(::dup(fd))) {
            std::vector<std::string> names;
            while (const dirent *entry = ::readdir(dir)) {
                const std::string n = entry->d_name;
                if (n != "." && n != "..")
                    names.push_back(n);
            }
            ::closedir(dir);
            for (const std::string &n : names)
                removeTree(fd, n.c_str());
        }
        ::close(fd);
        ::unlinkat(dirFd, name, AT_REMOVEDIR);
    }

    QTemporaryDir m_root;
    fs::path m_path;
};

inline quill::Rule rule(const std::string &id, quill::Match::Kind kind, const std::string &value)
{
    quill::Rule r;
    r.id = id;
    r.category = quill::Category::devLeftover;
    r.match = {kind, value};
    r.description = "reason of " + id;
    return r;
}

// A file system whose calls fail for chosen names (the last component of the path given to the
// call, or the folder a descriptor was opened for). Configure before a walk starts; the walk
// calls it from several threads, so the failure tables are only read then.
class FaultyFileSystem : public quill::FileSystem
{
public:
    std::map<std::string, int> openFailures;   // name -> errno for openAt
    std::map<std::string, int> statFailures;   // name -> errno for statAt
    std::map<std::string, int> listFailures;   // folder name -> errno for readDirectory
    std::set<std::string> statFailsAfterFirst; // name: statAt fails from its second call on
    bool unknownTypes = false;                 // listings report DT_UNKNOWN
    int listDelayMs = 0;                       // every readDirectory call sleeps this long

    int openAt(int dirFd, const char *path, int flags, mode_t mode) override
    {
        const std::string name = lastComponent(path);
        if (const auto it = openFailures.find(name); it != openFailures.end()) {
            errno = it->second;
            return -1;
        }
        const int fd = FileSystem::openAt(dirFd, path, flags, mode);
        if (fd >= 0) {
            std::lock_guard lock(m_mutex);
            m_names[fd] = name;
        }
        return fd;
    }
    int statAt(int dirFd, const char *path, struct stat *st, int flags) override
    {
        if (const int error = statFailure(path)) {
            errno = error;
            return -1;
        }
        return FileSystem::statAt(dirFd, path, st, flags);
    }
    // The same failures as statAt: a measurement examines entries with statx.
    int statxAt(int dirFd, const char *path, int flags, unsigned mask, struct statx *stx) override
    {
        if (const int error = statFailure(path)) {
            errno = error;
            return -1;
        }
        return FileSystem::statxAt(dirFd, path, flags, mask, stx);
    }
    long readDirectory(int dirFd, void *buffer, std::size_t size) override
    {
        if (listDelayMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(listDelayMs));
        {
            std::lock_guard lock(m_mutex);
            const auto it = m_names.find(dirFd);
            if (it != m_names.end()) {
                if (const auto failure = listFailures.find(it->second);
                    failure != listFailures.end()) {
                    errno = failure->second;
                    return -1;
                }
            }
        }
        const long n = FileSystem::readDirectory(dirFd, buffer, size);
        if (n > 0 && unknownTypes) {
            char *bytes = static_cast<char *>(buffer);
            for (long offset = 0; offset < n;) {
                unsigned short length;
                std::memcpy(&length, bytes + offset + 16, sizeof length);
                bytes[offset + 18] = DT_UNKNOWN;
                offset += length;
            }
        }
        return n;
    }
    int close(int fd) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_names.erase(fd);
        }
        return FileSystem::close(fd);
    }
    int opened(const std::string &name)
    {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const auto &[fd, opened] : m_names)
            n += opened == name;
        return n;
    }

private:
    // The errno a stat of `path` fails with, or 0.
    int statFailure(const char *path)
    {
        const std::string name = lastComponent(path);
        if (const auto it = statFailures.find(name); it != statFailures.end())
            return it->second;
        if (statFailsAfterFirst.count(name)) {
            std::lock_guard lock(m_mutex);
            if (m_statCalls[name]++ > 0)
                return ENOENT;
        }
        return 0;
    }

    static std::string lastComponent(const char *path)
    {
        std::string p(path);
        while (p.size() > 1 && p.back() == '/')
            p.pop_back();
        const std::size_t slash = p.rfind('/');
        return slash == std::string::npos ? p : p.substr(slash + 1);
    }

    std::mutex m_mutex;
    std::map<int, std::string> m_names;
    std::map<std::string, int> m_statCalls;
};

} // namespace fixture
