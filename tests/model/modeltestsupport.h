// Shared fixtures of the scan model's tests: a temporary home with its own settings file, mount
// table, sysfs and /dev/disk, and a file system that fakes what a test cannot make for real
// (block device nodes, capacities, a mount that does not answer).
#pragma once

#include "filesystem.h"
#include "findingsstream.h"
#include "installedapps.h"
#include "json.h"
#include "rulejson.h"
#include "rulestore.h"
#include "scanviewmodel.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace quill::test {

// Links whose target is named "fakeblk-<major>-<minor>" stat as that block device, so that a
// /dev/disk/by-uuid tree can be built without root. Capacities come from a table by mount point
// (a fixed default otherwise). A mount point can be made to hang in statvfs until released.
class FakeFileSystem : public FileSystem
{
public:
    int statAt(int dirFd, const char *path, struct stat *st, int flags) override
    {
        if (!(flags & AT_SYMLINK_NOFOLLOW)) {
            char target[4096];
            const long n = ::readlinkat(dirFd, path, target, sizeof target - 1);
            if (n > 0) {
                target[n] = '\0';
                const std::string name = fs::path(target).filename().native();
                unsigned major = 0, minor = 0;
                if (std::sscanf(name.c_str(), "fakeblk-%u-%u", &major, &minor) == 2) {
                    *st = {};
                    st->st_mode = S_IFBLK | 0660;
                    st->st_rdev = makedev(major, minor);
                    return 0;
                }
            }
        }
        return FileSystem::statAt(dirFd, path, st, flags);
    }

    int accessAt(int dirFd, const char *path, int mode, int flags) override
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_denied.count(path)) {
                errno = EACCES;
                return -1;
            }
        }
        return FileSystem::accessAt(dirFd, path, mode, flags);
    }

    int fileSystemStatus(int fd, struct statvfs *st) override
    {
        const std::string path = pathOf(fd);
        {
            std::unique_lock lock(m_mutex);
            ++m_statusCalls[path];
            if (m_hanging.count(path)) {
                ++m_hangingNow;
                m_released.wait(lock, [&] { return !m_hanging.count(path); });
                --m_hangingNow;
            }
            if (const auto it = m_capacities.find(path); it != m_capacities.end()) {
                *st = {};
                st->f_frsize = 1000;
                st->f_blocks = it->second.first;
                st->f_bavail = it->second.second;
                return 0;
            }
        }
        *st = {};
        st->f_frsize = 4096;
        st->f_blocks = 1000;
        st->f_bavail = 250;
        return 0;
    }

    // Total and available bytes (in units of 1000) reported for a mount point.
    void setCapacity(const fs::path &mountPoint, unsigned long total, unsigned long available)
    {
        std::lock_guard lock(m_mutex);
        m_capacities[mountPoint.native()] = {total, available};
    }
    // Access to `path` is denied (CI runs as root, where it never is).
    void deny(const fs::path &path)
    {
        std::lock_guard lock(m_mutex);
        m_denied.insert(path.native());
    }
    void undeny()
    {
        std::lock_guard lock(m_mutex);
        m_denied.clear();
    }
    void hang(const fs::path &mountPoint)
    {
        std::lock_guard lock(m_mutex);
        m_hanging.insert(mountPoint.native());
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_hanging.clear();
        }
        m_released.notify_all();
    }
    int statusCalls(const fs::path &mountPoint)
    {
        std::lock_guard lock(m_mutex);
        return m_statusCalls[mountPoint.native()];
    }
    int hangingNow()
    {
        std::lock_guard lock(m_mutex);
        return m_hangingNow;
    }

private:
    static std::string pathOf(int fd)
    {
        char buffer[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const long n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
        return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
    }

    std::mutex m_mutex;
    std::condition_variable m_released;
    std::map<std::string, std::pair<unsigned long, unsigned long>> m_capacities;
    std::set<std::string> m_hanging;
    std::set<std::string> m_denied;
    std::map<std::string, int> m_statusCalls;
    int m_hangingNow = 0;
};

// Holds file-system calls while it is closed, as a slow disk would, and notes the threads that
// came. A call waits until the gate opens, or 20 seconds at most, so that a call on the thread
// that would open it shows as a failure instead of a hang. A file system that uses one calls
// pass() where it should wait.
class Gate
{
public:
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_threads.insert(std::this_thread::get_id());
        ++m_waiting;
        m_opened.wait_for(lock, std::chrono::seconds(20), [this] { return m_open; });
        --m_waiting;
    }

    // Closes the gate and forgets the threads noted so far.
    void close()
    {
        std::lock_guard lock(m_mutex);
        m_open = false;
        m_threads.clear();
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_opened.notify_all();
    }
    int waiting()
    {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    // Whether a call came on the calling thread since the gate was last closed.
    bool passedOnThisThread()
    {
        std::lock_guard lock(m_mutex);
        return m_threads.count(std::this_thread::get_id()) != 0;
    }
    bool passed()
    {
        std::lock_guard lock(m_mutex);
        return !m_threads.empty();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = true;
    int m_waiting = 0;
    std::set<std::thread::id> m_threads;
};

inline bool writeBytes(const fs::path &path, const std::string &bytes)
{
    std::error_code ignored;
    fs::create_directories(path.parent_path(), ignored);
    QFile file(QString::fromStdString(path.native()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

inline std::string readBytes(const fs::path &path)
{
    QFile file(QString::fromStdString(path.native()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// A temporary home with everything the model reads placed inside it.
class TestHome
{
public:
    TestHome()
    {
        root = fs::path(m_dir.path().toStdString());
        home = root / "home" / "alice";
        settingsFile = root / "config" / "Quillmore" / "settings.json";
        std::error_code ignored;
        fs::create_directories(home, ignored);
        fs::create_directories(root / "media", ignored);
        fs::create_directories(root / "run" / "media" / "alice", ignored);
        fs::create_directories(root / "proc", ignored);
        setMountInfo("");
    }

    // A scan's walk may still be winding down after its model is gone, and it uses this home's
    // file system until it has.
    ~TestHome()
    {
        if (!QTest::qWaitFor([] { return ScanThreads::running() == 0; }, 60000))
            qFatal("a scan thread is still running after its test");
    }

    bool isValid() const { return m_dir.isValid(); }

    ModelEnvironment environment()
    {
        ModelEnvironment environment;
        environment.home = home;
        environment.settingsFile = settingsFile;
        environment.fileSystem = &fileSystem;
        environment.watchMounts = false;
        environment.volumes = volumeSources();
        // Nothing of the machine running the tests: no process runs, nothing is installed, and
        // the rules are the test's own once it has set them.
        environment.procRoot = root / "proc";
        environment.installedApps = std::make_shared<StubInstalledApps>();
        environment.ruleStore = ruleStore;
        return environment;
    }

    // For tests of scans, selection and removal, which need no fake volumes: the volume listing
    // runs on a detached thread that may outlive the model and this home, so it reads through
    // the process's own file system, which outlives everything.
    ModelEnvironment scanEnvironment()
    {
        ModelEnvironment result = environment();
        result.volumes.fileSystem = &FileSystem::system();
        return result;
    }

    // The built-in rule file of the models made from now on (the user's rule file stays absent).
    void setRules(const std::vector<Rule> &rules) { setRulesText(encodeRules(rules)); }
    void setRulesText(const std::string &text)
    {
        QVERIFY(writeBytes(root / "bundle" / "rules.json", text));
        ruleStore =
            std::make_shared<RuleStore>(ResourceBundle({root / "bundle"}),
                                        home / ".local/share/Quillmore/rules.json", fileSystem);
    }

    VolumeSources volumeSources()
    {
        VolumeSources sources;
        sources.mountInfo = root / "mountinfo";
        sources.sysRoot = root / "sys";
        sources.devDiskRoot = root / "dev" / "disk";
        sources.mediaRoot = root / "media";
        sources.runMediaRoot = root / "run" / "media";
        sources.home = home;
        sources.userName = "alice";
        sources.runningAsRoot = false;
        sources.probeTimeout = std::chrono::seconds(10);
        sources.fileSystem = &fileSystem;
        return sources;
    }

    // The mount table, with @ROOT@, @HOME@, @MEDIA@ and @RUNMEDIA@ replaced by the test's folders.
    void setMountInfo(std::string text)
    {
        replaceAll(text, "@HOME@", home.native());
        replaceAll(text, "@MEDIA@", (root / "media").native());
        replaceAll(text, "@RUNMEDIA@", (root / "run" / "media").native());
        replaceAll(text, "@ROOT@", root.native());
        writeBytes(root / "mountinfo", text);
    }

    void writeSettings(const std::string &json) { QVERIFY(writeBytes(settingsFile, json)); }

    // The settings file as JSON; null when it is missing or not JSON.
    nlohmann::ordered_json settingsJson() const
    {
        const auto parsed = parseJson(readBytes(settingsFile));
        return parsed.value ? *parsed.value : nlohmann::ordered_json();
    }

    static void replaceAll(std::string &text, const std::string &from, const std::string &to)
    {
        for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos;
             pos += to.size())
            text.replace(pos, from.size(), to);
    }

    FakeFileSystem fileSystem;
    fs::path root;
    fs::path home;
    fs::path settingsFile;
    std::shared_ptr<const RuleStore> ruleStore;

private:
    QTemporaryDir m_dir;
};

// Waits until the model's scan or removal has ended.
inline bool waitForScan(ScanViewModel &model)
{
    return QTest::qWaitFor([&] { return !model.isScanning(); }, 60000);
}
inline bool waitForRemoval(ScanViewModel &model)
{
    return QTest::qWaitFor([&] { return !model.isRemoving(); }, 60000);
}

inline Rule makeRule(const std::string &id, Category category, Match::Kind kind,
                     const std::string &value, RiskLevel risk = RiskLevel::safe,
                     const std::string &description = {})
{
    Rule rule;
    rule.id = id;
    rule.category = category;
    rule.match = Match{kind, value};
    rule.description = description.empty() ? "Rule " + id : description;
    rule.riskLevel = risk;
    return rule;
}

// A file of `size` bytes, with the folders above it.
inline void makeFile(const fs::path &path, std::size_t size = 10)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
}

// Dates `path` (not following a link) `days` days back from now.
inline void setAge(const fs::path &path, int days)
{
    const auto when = std::chrono::system_clock::now() - std::chrono::hours(24 * days);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = std::chrono::system_clock::to_time_t(when);
    times[0].tv_nsec = times[1].tv_nsec = 0;
    QVERIFY(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) == 0);
}

// A volume with just the fields the location tests look at.
inline DiskVolume volume(const std::string &id, const std::string &path, const std::string &name)
{
    DiskVolume v;
    v.id = id;
    v.url = path;
    v.name = name;
    return v;
}

// Waits until the model has applied its volume listings.
inline bool waitForVolumes(ScanViewModel &model)
{
    return QTest::qWaitFor([&] { return !model.scanLocations().isListingVolumes(); }, 20000);
}

} // namespace quill::test
