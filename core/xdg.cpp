/*
 * Resolves the user's home folder and XDG data folders from values the caller supplies, falling
 * back to the password database and fixed defaults. searchList splits colon lists for dataDirs,
 * and absolutePath filters out values that are not absolute.
 */
#include "xdg.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace quill::xdg {

std::optional<std::string> environmentValue(const char *name)
{
    if (const char *value = std::getenv(name))
        return std::string(value);
    return std::nullopt;
}

fs::path homeFolder()
{
    if (const auto home = absolutePath(environmentValue("HOME")))
        return standardized(*home);
    struct passwd entry
    {};
    struct passwd *found = nullptr;
    // If getpwuid_r fails or the entry has no absolute home, the function returns "/".
    std::string buffer(16384, '\0');
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/') {
        return standardized(fs::path(found->pw_dir));
    }
    return fs::path("/");
}

std::optional<fs::path> absolutePath(const std::optional<std::string> &value)
{
    if (!value || value->empty() || value->front() != '/')
        return std::nullopt;
    return fs::path(*value);
}

fs::path dataHome(const std::optional<std::string> &value, const fs::path &home)
{
    if (const auto path = absolutePath(value))
        return standardized(*path);
    return standardized(home / ".local/share");
}

std::vector<fs::path> dataDirs(const std::optional<std::string> &value)
{
    std::vector<fs::path> dirs;
    if (value) {
        for (const fs::path &entry : searchList(*value)) {
            // front() is defined here because searchList never yields empty entries.
            if (entry.native().front() == '/')
                dirs.push_back(standardized(entry));
        }
    }
    // If the value is unset or none of its entries are absolute, the defaults are used.
    if (dirs.empty())
        dirs = {fs::path("/usr/local/share"), fs::path("/usr/share")};
    return dirs;
}

std::vector<fs::path> searchList(const std::string &value)
{
    std::vector<fs::path> entries;
    std::size_t start = 0;
    // With "a::b:" this yields "a" and "b": the empty middle entry is skipped, and the final start
    // of 5 equals size(), which gives an empty tail that is also skipped.
    while (start <= value.size()) {
        std::size_t end = value.find(':', start);
        if (end == std::string::npos)
            end = value.size();
        if (end > start)
            entries.emplace_back(value.substr(start, end - start));
        start = end + 1;
    }
    return entries;
}

} // namespace quill::xdg
