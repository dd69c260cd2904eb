// Which applications are running, by the identifiers of the known applications (knownapps.h:
// "com.microsoft.VSCode", ...), whose rows say how the processes of each are recognised.
//
// Linux has no list of running applications by identifier, so one pass over /proc tells it from
// each process's own facts, cheapest and most exact first:
//
//   1. its systemd units (/proc/<pid>/cgroup). Desktops start every application in a unit of its
//      own, named by the XDG convention: app[-<launcher>]-<ApplicationID>[@<RANDOM>].service or
//      app[-<launcher>]-<ApplicationID>-<RANDOM>.scope, where "-" inside the application id is
//      escaped as \x2d (systemd.io/DESKTOP_ENVIRONMENTS); snaps run in
//      snap.<snap>.<app>-<uuid>.scope; services keep their plain unit name (ollama.service);
//   2. the base name of its executable (/proc/<pid>/exe; unreadable for other users' processes,
//      and " (deleted)" dropped for a binary replaced by an update while it runs);
//   3. the base name of argv[0] (/proc/<pid>/cmdline; readable for every process);
//   4. its kernel task name (/proc/<pid>/comm), which the kernel cuts to 15 bytes.
//
// The units catch applications started from a menu or a launcher, also from Flatpak or snap; the
// names catch one started from a terminal, which runs inside the terminal's unit. A process whose
// command line is empty (a kernel thread, or a zombie that has already let go of its memory) is
// not running anything and is passed over.
//
// Every read goes through the FileSystem; the /proc root is a parameter so that tests can lay out
// fake process trees. Nothing is cached, nothing is thrown, and a process that vanishes or cannot
// be read halfway through simply counts with what could be read of it.
#pragma once

#include "filesystem.h"
#include "knownapps.h"
#include "paths.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quill::RunningApps {

// What one pass knows of one process.
struct ProcessFacts
{
    std::vector<std::string> units; // names of the .scope and .service components of its cgroups
    std::optional<std::string> executableName; // absent when the link cannot be read
    std::string argv0Name;                     // empty when the command line is empty
    std::string comm;                          // without the trailing line feed
};

// The kernel's limit on a task name, without its terminating NUL.
inline constexpr std::size_t kTaskNameBytes = 15;

// The application id candidates of an app-* unit name, unescaped: with the launcher part taken
// off and without (a launcher that did not escape "-" leaves the split ambiguous; both are
// tried). Empty for a unit that does not follow the convention.
std::vector<std::string> applicationIDsOfUnit(std::string_view unit);
// The snap name of a snap.<snap>.<app> unit; absent for any other unit.
std::optional<std::string> snapNameOfUnit(std::string_view unit);
// The .scope and .service components of the paths in a /proc/<pid>/cgroup text (cgroup v1 and
// v2 lines alike), in order, each once.
std::vector<std::string> unitsOfCgroup(std::string_view text);

bool matches(const ProcessMatcher &matcher, const ProcessFacts &process);

// Reads the facts of process `pid` below the open /proc folder `procFd`; absent when the process
// is gone or its command line is empty.
std::optional<ProcessFacts> readProcess(FileSystem &fs, int procFd, std::string_view pid);

// The identifiers of the known applications that have at least one process now. One whose
// matcher is empty (the Xcode tools, say) never runs. An unreadable /proc gives the empty set.
std::set<std::string> runningBundleIDs(const fs::path &procRoot = "/proc",
                                       FileSystem &fs = FileSystem::system());

} // namespace quill::RunningApps
