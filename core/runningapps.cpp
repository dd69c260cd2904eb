#include "runningapps.h"

#include "directory.h"
#include "escapes.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <initializer_list>

namespace quill::RunningApps {

namespace {

// A command line or a cgroup text never needs more than this to tell what we look for: argv[0]
// comes first, and a process sits in a handful of cgroups.
constexpr std::size_t kReadLimit = 65536;

// Reads up to `limit` bytes of the file `name` inside the open folder `dirFd`; absent when it
// cannot be opened or read (the process is gone, or /proc hides it from us).
std::optional<std::string> readSmallFile(FileSystem &fs, int dirFd, const char *name,
                                         std::size_t limit)
{
    UniqueFd fd(fs, fs.openAt(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd)
        return std::nullopt;
    std::string bytes;
    char buffer[4096];
    while (bytes.size() < limit) {
        const long n = fs.read(fd.get(), buffer, std::min(sizeof buffer, limit - bytes.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

std::string_view baseName(std::string_view path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool contains(std::initializer_list<std::string_view> list, std::string_view value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

} // namespace

std::vector<std::string> applicationIDsOfUnit(std::string_view unit)
{
    std::string_view body;
    if (!unit.starts_with("app-"))
        return {};
    if (unit.ends_with(".scope")) {
        // app[-<launcher>]-<ApplicationID>-<RANDOM>.scope
        body = unit.substr(4, unit.size() - 4 - 6);
        const std::size_t dash = body.rfind('-');
        if (dash == std::string_view::npos)
            return {};
        body = body.substr(0, dash);
    } else if (unit.ends_with(".service")) {
        // app[-<launcher>]-<ApplicationID>[@<RANDOM>].service
        body = unit.substr(4, unit.size() - 4 - 8);
        body = body.substr(0, body.find('@'));
    } else {
        return {};
    }
    if (body.empty())
        return {};
    // systemd escapes unit names ("\x2d" for a dash inside a name).
    std::vector<std::string> candidates{unescapeHexEscapes(body)};
    const std::size_t dash = body.find('-');
    if (dash != std::string_view::npos && dash + 1 < body.size())
        candidates.push_back(unescapeHexEscapes(body.substr(dash + 1)));
    return candidates;
}

std::optional<std::string> snapNameOfUnit(std::string_view unit)
{
    if (!unit.starts_with("snap.") || !(unit.ends_with(".scope") || unit.ends_with(".service")))
        return std::nullopt;
    const std::string_view rest = unit.substr(5);
    const std::size_t dot = rest.find('.');
    if (dot == 0 || dot == std::string_view::npos)
        return std::nullopt;
    return std::string(rest.substr(0, dot));
}

std::vector<std::string> unitsOfCgroup(std::string_view text)
{
    std::vector<std::string> units;
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = text.find('\n', lineStart);
        if (lineEnd == std::string_view::npos)
            lineEnd = text.size();
        const std::string_view line = text.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;
        // "<hierarchy>:<controllers>:<path>"; the path may itself hold colons.
        const std::size_t first = line.find(':');
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos)
            continue;
        std::string_view path = line.substr(second + 1);
        while (!path.empty()) {
            const std::size_t slash = path.find('/');
            const std::string_view component = path.substr(0, slash);
            path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
            if ((component.ends_with(".scope") || component.ends_with(".service")) &&
                std::find(units.begin(), units.end(), component) == units.end())
                units.emplace_back(component);
        }
    }
    return units;
}

bool matches(const ProcessMatcher &matcher, const ProcessFacts &process)
{
    for (const std::string &unit : process.units) {
        if (contains(matcher.unitNames, unit))
            return true;
        for (const std::string &id : applicationIDsOfUnit(unit)) {
            if (contains(matcher.applicationIDs, id))
                return true;
        }
        if (const auto snap = snapNameOfUnit(unit); snap && contains(matcher.snapNames, *snap))
            return true;
    }
    if (process.executableName && contains(matcher.programNames, *process.executableName))
        return true;
    if (!process.argv0Name.empty() && contains(matcher.programNames, process.argv0Name))
        return true;
    if (!process.comm.empty()) {
        for (const std::string_view program : matcher.programNames) {
            if (program.substr(0, kTaskNameBytes) == process.comm)
                return true;
        }
    }
    return false;
}

std::optional<ProcessFacts> readProcess(FileSystem &fs, int procFd, std::string_view pid)
{
    const std::string pidName(pid);
    UniqueFd dir(fs, fs.openAt(procFd, pidName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir)
        return std::nullopt; // gone since the listing

    const auto commandLine = readSmallFile(fs, dir.get(), "cmdline", kReadLimit);
    if (!commandLine || commandLine->empty())
        return std::nullopt;
    ProcessFacts facts;
    const std::string_view argv0(commandLine->data(),
                                 strnlen(commandLine->data(), commandLine->size()));
    facts.argv0Name = std::string(baseName(argv0));

    // Each of the other facts may be unreadable on its own (exe for another user's process, or
    // everything once the process exits meanwhile); the process then counts by what was read.
    if (const auto cgroup = readSmallFile(fs, dir.get(), "cgroup", kReadLimit))
        facts.units = unitsOfCgroup(*cgroup);
    if (auto comm = readSmallFile(fs, dir.get(), "comm", 64)) {
        while (!comm->empty() && (comm->back() == '\n' || comm->back() == '\0'))
            comm->pop_back();
        facts.comm = std::move(*comm);
    }
    char target[4096];
    const long n = fs.readLinkAt(dir.get(), "exe", target, sizeof target);
    if (n > 0 && static_cast<std::size_t>(n) < sizeof target) {
        std::string_view path(target, static_cast<std::size_t>(n));
        constexpr std::string_view deleted = " (deleted)";
        if (path.ends_with(deleted))
            path.remove_suffix(deleted.size());
        facts.executableName = std::string(baseName(path));
    }
    return facts;
}

std::set<std::string> runningBundleIDs(const fs::path &procRoot, FileSystem &fs)
{
    std::set<std::string> running;
    UniqueFd proc(fs, fs.openAt(AT_FDCWD, procRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc)
        return running;
    // Only the applications whose processes are followed can be found running.
    std::vector<const KnownApp *> followed;
    for (const KnownApp &app : knownApps()) {
        if (!app.processes.empty())
            followed.push_back(&app);
    }
    DirectoryListing listing;
    // A listing that fails halfway is used as far as it was read.
    listing.read(fs, proc.get());
    for (const DirectoryEntry &entry : listing) {
        const std::string_view pid = entry.name;
        if (pid.empty() ||
            !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue; // /proc's own entries: self, sys, uptime...
        if (running.size() == followed.size())
            break; // every application is known to run: the rest cannot add anything
        const auto facts = readProcess(fs, proc.get(), pid);
        if (!facts)
            continue;
        for (const KnownApp *app : followed) {
            if (!running.count(std::string(app->identifier)) && matches(app->processes, *facts))
                running.emplace(app->identifier);
        }
    }
    return running;
}

} // namespace quill::RunningApps
