// Times moving to the Trash and deleting on trees generated in a scratch folder (never the real
// home or Trash), each figure beside its budget:
//   * N folders of one name (__pycache__, one file each) trashed through the model's own path,
//     one finding at a time through the Remover as the model's removal worker makes it, against
//     trash-put on the same set;
//   * K more of them into a Trash that already holds M entries of that name, against the same
//     time per item;
//   * one folder of F files (node_modules-like) through the same path, against gio trash;
//   * putting the N folders back, and deleting an F-file tree permanently against
//     std::filesystem::remove_all (figures without a budget).
//
//   trashbench [--findings N (10000)] [--prefilled M (10000)] [--more K (200)]
//              [--files F (100000)] [--rounds R (3)] [--no-reference]
//
// A count of 0 leaves its part out.
//
// trash-put and gio run with HOME and XDG_DATA_HOME set to the scratch folder, so they too use a
// scratch Trash; either missing (or --no-reference) leaves its figures without a budget.
#include "modelbench.h"
#include "remover.h"
#include "trasher.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace quill;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// About `files` files in a node_modules-like layout: packages with nested folders.
void makeTree(const fs::path &root, int files)
{
    int made = 0;
    for (int package = 0; made < files; ++package) {
        const fs::path base = root / ("package-" + std::to_string(package));
        for (int folder = 0; folder < 5 && made < files; ++folder) {
            const fs::path dir = base / ("lib" + std::to_string(folder)) / "src";
            fs::create_directories(dir);
            for (int file = 0; file < 10 && made < files; ++file, ++made)
                std::ofstream(dir / ("module" + std::to_string(file) + ".js")) << "exports = 1;\n";
        }
    }
}

// `count` folders base/pkgI/__pycache__, each with one compiled module.
std::vector<fs::path> makePycaches(const fs::path &base, int count)
{
    std::vector<fs::path> folders;
    for (int i = 0; i < count; ++i) {
        const fs::path folder = base / ("pkg" + std::to_string(i)) / "__pycache__";
        fs::create_directories(folder);
        std::ofstream(folder / "module.cpython-311.pyc") << std::string(100, 'x');
        folders.push_back(folder);
    }
    return folders;
}

struct Removal
{
    double seconds = 0;     // until the outcome is ready for the window
    double sizeSeconds = 0; // then, writing the folder sizes cache
    std::size_t moved = 0;
};

// What the model's removal worker does for `urls`: the same calls, in the same order.
Removal removeAsTheModelDoes(const std::vector<fs::path> &urls, const fs::path &home,
                             const TrashPlaces &places)
{
    // The items the model hands its worker for these findings: a __pycache__ folder has no extra
    // items and is no model of a model store.
    std::vector<RemovalItem> items;
    for (const fs::path &url : urls) {
        const Finding finding = bench::pycacheFinding(url);
        items.push_back({finding.url, finding.extraURLs, false, items.size()});
    }
    Removal removal;
    const auto start = Clock::now();
    const Trasher trasher(FileSystem::system(), places, home); // as the model makes it
    Remover remover(trasher);
    const RemovalReport report = remover.moveToTrash(std::move(items));
    removal.seconds = secondsSince(start);
    removal.moved = report.removed.size();
    const auto sizes = Clock::now();
    remover.writeDirectorySizes();
    removal.sizeSeconds = secondsSince(sizes);
    return removal;
}

// Runs `program` with `arguments` and HOME and XDG_DATA_HOME set to `home` and its
// .local/share; its output is dropped. Returns the wall time, or a negative number when it could
// not be run or failed.
double runTool(const std::string &program, const std::vector<std::string> &arguments,
               const fs::path &home)
{
    std::vector<std::string> environment;
    for (char **variable = environ; *variable; ++variable) {
        const std::string_view text(*variable);
        if (!text.starts_with("HOME=") && !text.starts_with("XDG_DATA_HOME=") &&
            !text.starts_with("GIO_USE_VFS="))
            environment.emplace_back(text);
    }
    environment.push_back("HOME=" + home.native());
    environment.push_back("XDG_DATA_HOME=" + (home / ".local/share").native());
    environment.push_back("GIO_USE_VFS=local"); // gio on its own, without a desktop session
    std::vector<char *> envp;
    for (std::string &text : environment)
        envp.push_back(text.data());
    envp.push_back(nullptr);
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &text : all)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int spawned =
        posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return secondsSince(start);
}

bool onPath(const char *program)
{
    const std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::size_t countEntries(const fs::path &folder)
{
    std::error_code error;
    std::size_t count = 0;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        ++count;
    return count;
}

// The trash of a scratch home, as the model is given it.
TrashPlaces placesOf(const fs::path &home)
{
    return TrashPlaces{home / ".local/share/Trash", "/proc/self/mountinfo", ::geteuid()};
}

// One figure, with its budget and whether it is kept. `budgetSource` null: a figure without a
// budget; a negative `budget`: its reference could not be measured.
void printFigure(const char *what, double seconds, double budget = -1,
                 const char *budgetSource = nullptr)
{
    if (!budgetSource) {
        std::printf("%-58s %9.3f s\n", what, seconds);
        return;
    }
    if (budget < 0) {
        std::printf("%-58s %9.3f s   (no budget: %s not measured)\n", what, seconds, budgetSource);
        return;
    }
    std::printf("%-58s %9.3f s   budget %9.3f s (%s)  %s\n", what, seconds, budget, budgetSource,
                seconds <= budget ? "ok" : "OVER");
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int argument(int argc, char **argv, const char *name, int fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], name) == 0)
            return std::max(0, std::atoi(argv[i + 1]));
    }
    return fallback;
}

} // namespace

int main(int argc, char **argv)
{
    const int findings = argument(argc, argv, "--findings", 10000);
    const int prefilled = argument(argc, argv, "--prefilled", 10000);
    const int more = argument(argc, argv, "--more", 200);
    const int files = argument(argc, argv, "--files", 100000);
    const int rounds = std::max(1, argument(argc, argv, "--rounds", 3));
    bool reference = true;
    for (int i = 1; i < argc; ++i)
        reference = reference && std::strcmp(argv[i], "--no-reference") != 0;
    const bool haveTrashPut = reference && onPath("trash-put");
    const bool haveGio = reference && onPath("gio");

    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/trashbench-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return 1;
    const fs::path root = pattern;
    int failures = 0;
    char what[128];

    // N folders of one name, one finding at a time, into an empty Trash; trash-put on the same
    // set, all in one call, into another empty Trash.
    const fs::path home = root / "home";
    const TrashPlaces places = placesOf(home);
    double trashPut = -1;
    if (haveTrashPut && findings > 0) {
        const fs::path home = root / "trash-put";
        std::vector<std::string> paths;
        for (const fs::path &path : makePycaches(home / "src", findings))
            paths.push_back(path.native());
        trashPut = runTool("trash-put", paths, home);
        const std::size_t inTrash = countEntries(home / ".local/share/Trash/info");
        if (trashPut < 0 || inTrash != std::size_t(findings)) {
            std::printf("trash-put failed (%zu of %d in its Trash): no budget\n", inTrash,
                        findings);
            trashPut = -1;
        }
        fs::remove_all(home);
    }
    double perItemBudget = -1;
    if (findings > 0) {
        const std::vector<fs::path> pycaches = makePycaches(home / "src", findings);
        const Removal removal = removeAsTheModelDoes(pycaches, home, places);
        std::snprintf(what, sizeof what, "%d x __pycache__, one finding at a time (%zu moved)",
                      findings, removal.moved);
        printFigure(what, removal.seconds, trashPut, "trash-put, same set");
        printFigure("  then the folder sizes cache, after the outcome", removal.sizeSeconds);
        printFigure("  both", removal.seconds + removal.sizeSeconds, trashPut,
                    "trash-put, same set");
        failures += removal.moved != std::size_t(findings);
        perItemBudget = trashPut < 0 ? -1 : trashPut / findings;

        // Putting them back, as Undo does.
        {
            std::vector<TrashResult> results;
            for (std::size_t i = 0; i < pycaches.size(); ++i) {
                TrashResult result;
                result.url = pycaches[i];
                result.success = true;
                result.trashedURL =
                    places.homeTrash / "files" /
                    (i == 0 ? std::string("__pycache__") : "__pycache__." + std::to_string(i + 1));
                results.push_back(result);
            }
            const auto start = Clock::now();
            const std::size_t restored =
                Trasher(FileSystem::system(), places).putBack(results).size();
            std::snprintf(what, sizeof what, "putBack of the %d folders (%zu restored)", findings,
                          restored);
            printFigure(what, secondsSince(start));
        }
        fs::remove_all(home);
    }

    // K more into a Trash that already holds M entries of that name, as earlier removals leave
    // it: the per-item budget of trash-put above.
    if (more > 0) {
        const fs::path trash = places.homeTrash;
        fs::create_directories(trash / "files");
        fs::create_directories(trash / "info");
        for (int i = 1; i <= prefilled; ++i) {
            const std::string entry =
                i == 1 ? std::string("__pycache__") : "__pycache__." + std::to_string(i);
            fs::create_directory(trash / "files" / entry);
            std::ofstream(trash / "info" / (entry + ".trashinfo"))
                << "[Trash Info]\nPath=/old/pkg" << i
                << "/__pycache__\nDeletionDate=2026-01-01T00:00:00\n";
        }
        const Removal later =
            removeAsTheModelDoes(makePycaches(home / "later", more), home, places);
        std::snprintf(what, sizeof what, "%d more into a Trash holding %d of that name (%zu moved)",
                      more, prefilled, later.moved);
        printFigure(what, later.seconds, perItemBudget < 0 ? -1 : perItemBudget * more,
                    "trash-put's time per item");
        printFigure("  then the folder sizes cache, after the outcome", later.sizeSeconds);
        failures += later.moved != std::size_t(more);
        fs::remove_all(home);
    }

    // One folder of F files; gio trash on the same tree. A single move is at the mercy of one
    // flush to disk, so each is timed `rounds` times, in turns, and the medians compared.
    if (files > 0) {
        std::vector<double> gioTimes, ours, ourSizes;
        std::size_t moved = 0;
        for (int round = 0; round < rounds; ++round) {
            if (haveGio) {
                const fs::path gioHome = root / "gio";
                fs::create_directories(gioHome);
                makeTree(gioHome / "project/node_modules", files);
                const double gio =
                    runTool("gio", {"trash", (gioHome / "project/node_modules").native()}, gioHome);
                if (gio >= 0 && countEntries(gioHome / ".local/share/Trash/files") == 1)
                    gioTimes.push_back(gio);
                fs::remove_all(gioHome);
            }
            makeTree(home / "project/node_modules", files);
            const Removal big = removeAsTheModelDoes({home / "project/node_modules"}, home, places);
            ours.push_back(big.seconds);
            ourSizes.push_back(big.sizeSeconds);
            moved += big.moved;
            fs::remove_all(home);
        }
        const double gio = gioTimes.size() == std::size_t(rounds) ? median(gioTimes) : -1;
        std::snprintf(what, sizeof what, "one folder of %d files, median of %d (%zu moved)", files,
                      rounds, moved);
        printFigure(what, median(ours), gio < 0 ? -1 : 2 * gio, "2 x gio trash");
        printFigure("  then the folder sizes cache, after the outcome", median(ourSizes));
        failures += moved != std::size_t(rounds);
    }

    // Deleting permanently, against the standard library.
    if (files > 0) {
        makeTree(root / "a", files);
        const auto start = Clock::now();
        const auto deleted = Trasher(FileSystem::system(), places).deletePermanently({root / "a"});
        std::snprintf(what, sizeof what, "deletePermanently, %d files (%s)", files,
                      deleted.at(0).success ? "ok" : deleted[0].error->c_str());
        printFigure(what, secondsSince(start));
        makeTree(root / "b", files);
        const auto removeAll = Clock::now();
        fs::remove_all(root / "b");
        std::snprintf(what, sizeof what, "std::filesystem::remove_all, %d files", files);
        printFigure(what, secondsSince(removeAll));
    }

    fs::remove_all(root);
    return failures == 0 ? 0 : 1;
}
