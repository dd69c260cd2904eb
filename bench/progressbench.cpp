// Shows that a scan's progress moves while a large finding is being measured.
//
// Generates, in a scratch folder (never the real home), a home holding one large cache folder
// that a rule takes (.cache/pip, about 60,000 files in 256 subfolders, early in the walk's order)
// and, after it, thousands of small projects (a few of them with a node_modules). Then runs the
// scan the application runs (Scanner::scan with a progress callback) through a file system that
// takes about 0.8 ms for every lookup (openat and fstatat), as a slow disk or network share does,
// and reports the longest gap between two progress reports (from the scan's start to its last
// report, after which nothing is left to visit) against a budget. The findings must arrive in the
// same order and with the same sizes as from a scan through the real file system.
//
//   progressbench [--files 60000] [--projects 3000] [--delay-us 800] [--budget-ms 1000]
//                 [--threads N]
//
// Exits with 1 when the gap is over the budget or the findings differ.
#include "findingsstream.h"
#include "scanner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace quill;

namespace {

using Clock = std::chrono::steady_clock;

// The real calls, each lookup of a name first waiting as a slow disk would (a measurement looks
// entries up with statx, the walk with fstatat).
class SlowFileSystem : public FileSystem
{
public:
    explicit SlowFileSystem(std::chrono::microseconds delay)
        : m_delay(delay)
    {}

    int openAt(int dirFd, const char *path, int flags, mode_t mode) override
    {
        std::this_thread::sleep_for(m_delay);
        return FileSystem::openAt(dirFd, path, flags, mode);
    }
    int statAt(int dirFd, const char *path, struct stat *st, int flags) override
    {
        std::this_thread::sleep_for(m_delay);
        return FileSystem::statAt(dirFd, path, st, flags);
    }
    int statxAt(int dirFd, const char *path, int flags, unsigned mask, struct statx *stx) override
    {
        std::this_thread::sleep_for(m_delay);
        return FileSystem::statxAt(dirFd, path, flags, mask, stx);
    }

private:
    const std::chrono::microseconds m_delay;
};

void writeFile(const fs::path &path, std::size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(2);
    }
    if (size && ::ftruncate(fd, off_t(size)) != 0) {
        std::perror(path.c_str());
        std::exit(2);
    }
    ::close(fd);
}

void makeHome(const fs::path &home, int files, int projects)
{
    const fs::path cache = home / ".cache/pip/http";
    for (int i = 0; i < files; ++i) {
        char folder[8];
        std::snprintf(folder, sizeof folder, "%02x", i % 256);
        const fs::path dir = cache / folder;
        if (i < 256)
            fs::create_directories(dir);
        writeFile(dir / ("entry" + std::to_string(i)), 1000);
    }
    for (int p = 0; p < projects; ++p) {
        char name[16];
        std::snprintf(name, sizeof name, "p%05d", p);
        const fs::path project = home / "projects" / name;
        fs::create_directories(project / "src/lib");
        writeFile(project / "package.json", 20);
        for (const char *file : {"a.js", "b.js", "c.js", "d.js", "e.js"})
            writeFile(project / "src" / file, 100);
        for (const char *file : {"x.js", "y.js", "z.js"})
            writeFile(project / "src/lib" / file, 100);
        if (p % 100 == 0) {
            fs::create_directories(project / "node_modules/left-pad");
            writeFile(project / "node_modules/left-pad/index.js", 300);
        }
    }
}

std::vector<Rule> rules()
{
    Rule pip;
    pip.id = "cache.pip";
    pip.category = Category::devLeftover;
    pip.match = {Match::Kind::path, "~/.cache/pip"};
    pip.description = "pip download cache";
    Rule nodeModules;
    nodeModules.id = "dev.node_modules";
    nodeModules.category = Category::devLeftover;
    nodeModules.match = {Match::Kind::dirName, "node_modules"};
    nodeModules.description = "Node.js dependencies";
    return {pip, nodeModules};
}

struct Run
{
    std::vector<double> reports; // seconds from the scan's start
    std::vector<std::pair<std::string, std::int64_t>> findings;
    std::vector<double> arrivals; // seconds from the scan's start, per finding
    double seconds = 0;
};

Run scan(FileSystem &fs, const fs::path &home, unsigned threads)
{
    Scanner scanner(rules(), std::make_shared<StubInstalledApps>(), fs);
    scanner.setWorkerThreads(threads);
    ScanOptions options;
    options.roots = {home};
    options.home = home;
    options.now = now();
    Run run;
    std::mutex mutex;
    const auto start = Clock::now();
    const auto since = [start] {
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    FindingsStream stream = scanner.scan(options, [&](const fs::path &) {
        std::lock_guard lock(mutex);
        run.reports.push_back(since());
    });
    while (std::optional<Finding> finding = stream.next()) {
        run.arrivals.push_back(since());
        run.findings.emplace_back(finding->url.native(), finding->size.value_or(-1));
    }
    run.seconds = since();
    // The progress callback has returned for good once the scan thread is gone.
    while (ScanThreads::running() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    int files = 60000;
    int projects = 3000;
    long delayUs = 800;
    long budgetMs = 1000;
    unsigned threads = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const long value = std::atol(argv[i + 1]);
        if (option == "--files")
            files = int(value);
        else if (option == "--projects")
            projects = int(value);
        else if (option == "--delay-us")
            delayUs = value;
        else if (option == "--budget-ms")
            budgetMs = value;
        else if (option == "--threads")
            threads = unsigned(value);
        else {
            std::fprintf(stderr, "unknown option %s\n", option.c_str());
            return 2;
        }
    }
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/progressbench-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return 2;
    const fs::path home = pattern;
    makeHome(home, files, projects);

    const Run reference = scan(FileSystem::system(), home, threads);
    SlowFileSystem slow{std::chrono::microseconds(delayUs)};
    const Run run = scan(slow, home, threads);
    fs::remove_all(home);

    double longest = run.reports.empty() ? run.seconds : run.reports.front();
    double at = 0; // where the longest gap began
    for (std::size_t i = 1; i < run.reports.size(); ++i) {
        const double gap = run.reports[i] - run.reports[i - 1];
        if (gap > longest) {
            longest = gap;
            at = run.reports[i - 1];
        }
    }
    const bool same = run.findings == reference.findings;
    const bool within = longest * 1000 <= double(budgetMs);
    std::printf("slowed lookups: %ld us; %d cache files, %d projects, %zu findings\n", delayUs,
                files, projects, run.findings.size());
    std::printf("progress reports: %zu, the last after %.2f s; scan ended after %.2f s\n",
                run.reports.size(), run.reports.empty() ? 0.0 : run.reports.back(), run.seconds);
    if (!run.arrivals.empty())
        std::printf("the large finding arrived after %.2f s, the last finding after %.2f s\n",
                    run.arrivals.front(), run.arrivals.back());
    std::printf("longest gap between progress reports: %.3f s (from %.2f s), budget %.3f s: %s\n",
                longest, at, double(budgetMs) / 1000, within ? "within" : "OVER");
    std::printf("findings in the same order and sizes as unslowed: %s\n", same ? "yes" : "NO");
    return within && same ? 0 : 1;
}
