// Performs one Trasher operation on the paths given and prints one line per result, for tests
// that run it as another user (root ignores permissions). The trash is found from HOME and
// XDG_DATA_HOME, as the application finds it.
//
//   trashop trash PATH...             ok<TAB>TRASHED  or  fail<TAB>ERROR
//   trashop delete PATH...            ok<TAB>-        or  fail<TAB>ERROR
//   trashop putback URL TRASHED ...   restored<TAB>URL for each one put back
//
// Paths are printed as pathToText() writes them.
#include "trasher.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace quill;

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const std::string operation = argv[1];
    Trasher trasher(FileSystem::system());
    std::vector<fs::path> paths(argv + 2, argv + argc);
    if (operation == "trash" || operation == "delete") {
        const auto results =
            operation == "trash" ? trasher.moveToTrash(paths) : trasher.deletePermanently(paths);
        for (const TrashResult &result : results) {
            if (result.success)
                std::printf("ok\t%s\n",
                            result.trashedURL ? pathToText(*result.trashedURL).c_str() : "-");
            else
                std::printf("fail\t%s\n", result.error.value_or("").c_str());
        }
        return 0;
    }
    if (operation == "putback" && paths.size() % 2 == 0) {
        std::vector<TrashResult> results;
        for (std::size_t i = 0; i < paths.size(); i += 2) {
            TrashResult result;
            result.url = paths[i];
            result.success = true;
            result.trashedURL = paths[i + 1];
            results.push_back(result);
        }
        for (const fs::path &path : trasher.putBack(results))
            std::printf("restored\t%s\n", pathToText(path).c_str());
        return 0;
    }
    return 2;
}
