// Times the trasher on generated trees in a scratch folder (never the real home or Trash):
//   * deleting one node_modules-like tree permanently, against std::filesystem::remove_all;
//   * moving many folders of one name to a scratch home trash in one call, and putting them back;
//   * moving one large folder to the Trash (its size is measured for directorysizes first).
//
//   trashbench [files-per-tree (default 50000)] [folders (default 500)]
//
// Prints one line per measurement.
#include "trasher.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quill;

namespace {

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

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char **argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int folders = argc > 2 ? std::atoi(argv[2]) : 500;
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/trashbench-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return 1;
    const fs::path root = pattern;
    const TrashPlaces places{root / "home/.local/share/Trash", "/proc/self/mountinfo", ::geteuid()};
    Trasher trasher(FileSystem::system(), places);

    makeTree(root / "a", files);
    auto start = std::chrono::steady_clock::now();
    const auto deleted = trasher.deletePermanently({root / "a"});
    std::printf("deletePermanently  %d files: %.3f s (%s)\n", files, secondsSince(start),
                deleted.at(0).success ? "ok" : deleted[0].error->c_str());

    makeTree(root / "b", files);
    start = std::chrono::steady_clock::now();
    fs::remove_all(root / "b");
    std::printf("std::filesystem::remove_all %d files: %.3f s\n", files, secondsSince(start));

    std::vector<fs::path> items;
    for (int i = 0; i < folders; ++i) {
        const fs::path project = root / "projects" / std::to_string(i);
        makeTree(project / "node_modules", 20);
        items.push_back(project / "node_modules");
    }
    start = std::chrono::steady_clock::now();
    const auto trashed = trasher.moveToTrash(items);
    int ok = 0;
    for (const auto &result : trashed)
        ok += result.success;
    std::printf("moveToTrash        %d folders named node_modules: %.3f s (%d ok)\n", folders,
                secondsSince(start), ok);
    start = std::chrono::steady_clock::now();
    const auto restored = trasher.putBack(trashed);
    std::printf("putBack            %d folders: %.3f s (%zu restored)\n", folders,
                secondsSince(start), restored.size());

    makeTree(root / "big", files);
    start = std::chrono::steady_clock::now();
    const auto big = trasher.moveToTrash({root / "big"});
    std::printf("moveToTrash        one folder of %d files: %.3f s (%s)\n", files,
                secondsSince(start), big.at(0).success ? "ok" : big[0].error->c_str());

    fs::remove_all(root);
    return 0;
}
