/*
 * Decides whether an application counts as installed by probing the file system through a
 * FileSystem, never caching. Each isInstalled call builds a short-lived Lookup over the
 * environment and file system, then tries a known application's markers in a fixed order (desktop
 * entries, Flatpak ids, programs, install locations) and stops at the first hit. Desktop entries
 * are searched through the applications folders in order, parsed for Hidden, TryExec and Exec, and
 * the programs they name are looked up on PATH, in a fixed list of installer folders and under
 * npm's prefix. Wildcard locations are expanded one path component at a time against folder
 * listings. Any stat or read failure other than a clear "not there" is taken as installed.
 */
#include "installedapps.h"

#include "directory.h"
#include "fileio.h"
#include "knownapps.h"
#include "xdg.h"

#include <cerrno>
#include <cstddef>
#include <fnmatch.h>

namespace quill {

namespace {

// Where per-user and third-party installers put programs, besides PATH. Same notation as the
// install locations of the known applications (knownapps.h).
constexpr std::string_view kProgramFolders[] = {
    "~/.local/bin",
    "~/bin",
    "~/.cargo/bin",
    "~/.bun/bin",
    "~/.deno/bin",
    "~/.npm-global/bin",
    "~/.local/share/pnpm",
    "~/.volta/bin",
    "~/.yarn/bin",
    "~/go/bin",
    "~/.nvm/versions/node/*/bin",
    "~/.local/share/fnm/node-versions/*/installation/bin",
    "~/.local/share/mise/shims",
    "~/.asdf/shims",
    "~/.nix-profile/bin",
    "~/.local/share/flatpak/exports/bin",
    "/usr/local/bin",
    "/usr/local/sbin",
    "/usr/bin",
    "/usr/sbin",
    "/bin",
    "/sbin",
    "/snap/bin",
    "/var/lib/flatpak/exports/bin",
    "/home/linuxbrew/.linuxbrew/bin",
    "/nix/var/nix/profiles/default/bin",
    "/run/current-system/sw/bin",
    "/opt/*/bin",
    "/opt/*",
};

// Application folders outside XDG_DATA_DIRS that Flatpak and snap export entries to; sessions
// usually have them in XDG_DATA_DIRS, but a program started from elsewhere may not.
constexpr std::string_view kExportFolders[] = {
    "~/.local/share/flatpak/exports/share/applications",
    "/var/lib/flatpak/exports/share/applications",
    "/var/lib/snapd/desktop/applications",
};

// An application id counts as installed when it names a subfolder of either of these folders (see
// flatpakInstalled()); both are resolved, so "/var/lib/..." lies below the system root.
constexpr std::string_view kFlatpakAppFolders[] = {
    "~/.local/share/flatpak/app",
    "/var/lib/flatpak/app",
};

// The byte limit handed to readFile for one desktop entry: 1 << 20, which is 1 MiB.
constexpr std::size_t kMaxDesktopFileBytes = 1 << 20;

bool hasWildcard(std::string_view text)
{
    return text.find_first_of("*?[") != std::string_view::npos;
}

// What stat says of a path; `unknown` when it cannot tell (a folder we may not search, say).
enum class Kind { missing, unknown, folder, executable, other };

// errno is read right after the failed statAt. ENOENT, or ENOTDIR (a component is a file), means
// missing; anything else, EACCES say, is unknown. A regular file with any of the 0111 execute bits
// set is executable, so a mode of 0644 gives `other`.
Kind kindOf(FileSystem &fs, const fs::path &path)
{
    struct stat st
    {};
    if (fs.statAt(AT_FDCWD, path.c_str(), &st, 0) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Kind::missing : Kind::unknown;
    if (S_ISDIR(st.st_mode))
        return Kind::folder;
    if (S_ISREG(st.st_mode) && (st.st_mode & 0111))
        return Kind::executable;
    return Kind::other;
}

// Unlike kindOf, any file type counts here, a plain file or a folder alike.
bool exists(FileSystem &fs, const fs::path &path)
{
    struct stat st
    {};
    // Anything but a clear "not there" counts as there: when in doubt, installed.
    return fs.statAt(AT_FDCWD, path.c_str(), &st, 0) == 0 || (errno != ENOENT && errno != ENOTDIR);
}

// Holds references only, so it must not outlive the environment and file system it was given;
// isInstalled builds a new one for each call.
class Lookup
{
public:
    Lookup(const InstalledAppsEnvironment &environment, FileSystem &fs)
        : m_env(environment)
        , m_fs(fs)
    {}

    // A location of the install locations' notation made concrete: "~/" under the home folder, "/"
    // under the system root.
    fs::path resolve(std::string_view location) const
    {
        // Examples: "~/.cargo/bin" with home /home/u gives /home/u/.cargo/bin. "/usr/bin" with
        // systemRoot /tmp/r loses its leading "/" through relative_path() and gives
        // /tmp/r/usr/bin.
        if (location.starts_with("~/"))
            return m_env.home / location.substr(2);
        return m_env.systemRoot / fs::path(location).relative_path();
    }

    // Every existing path a location with wildcards stands for.
    std::vector<fs::path> expand(std::string_view location) const
    {
        const fs::path pattern = resolve(location);
        std::vector<fs::path> current = {fs::path("/")};
        for (const fs::path &component : pattern.relative_path()) {
            std::vector<fs::path> next;
            const std::string &text = component.native();
            for (const fs::path &base : current) {
                if (!hasWildcard(text)) {
                    next.push_back(base / component);
                    continue;
                }
                for (const std::string &name : folderNames(m_fs, base)) {
                    if (::fnmatch(text.c_str(), name.c_str(), FNM_CASEFOLD) == 0)
                        next.push_back(base / name);
                }
            }
            current = std::move(next);
            // Once no candidate is left, the remaining components cannot match anything.
            if (current.empty())
                break;
        }
        return current;
    }

    // Literal locations skip expansion. For a wildcard location, any one existing expansion is
    // enough.
    bool locationExists(std::string_view location) const
    {
        if (!hasWildcard(location))
            return exists(m_fs, resolve(location));
        for (const fs::path &path : expand(location)) {
            if (exists(m_fs, path))
                return true;
        }
        return false;
    }

    // A program by name (searched for) or by absolute path.
    bool programExists(const std::string &program) const
    {
        // An empty name never counts as found, unlike a path that merely cannot be checked.
        if (program.empty())
            return false;
        if (program.find('/') != std::string::npos) {
            // A relative path with a folder in it means nothing without a working folder; it is
            // not ours to judge.
            if (program.front() != '/')
                return true;
            return isProgram(program);
        }
        // The order is PATH, then the fixed installer folders, then npm's prefix. Each candidate
        // goes through isProgram, so an unknown kind ends the search as found.
        if (m_env.path) {
            for (const fs::path &folder : xdg::searchList(*m_env.path)) {
                if (isProgram(folder / program))
                    return true;
            }
        }
        for (const std::string_view folder : kProgramFolders) {
            // Wildcard folders such as the nvm one expand to every node version present, so a
            // program in any one of them is enough.
            for (const fs::path &expanded : expand(folder)) {
                if (isProgram(expanded / program))
                    return true;
            }
        }
        // npm's global folder, when the user moved it (prefix= in ~/.npmrc).
        if (const std::optional<fs::path> prefix = npmPrefix()) {
            if (isProgram(*prefix / "bin" / program))
                return true;
        }
        return false;
    }

    bool flatpakInstalled(std::string_view appID) const
    {
        // An id with '/' would name a path below the app folder rather than a subfolder of it, so
        // it is refused.
        if (appID.empty() || appID.find('/') != std::string_view::npos)
            return false;
        for (const std::string_view folder : kFlatpakAppFolders) {
            if (kindOf(m_fs, resolve(folder) / appID) == Kind::folder)
                return true;
        }
        return false;
    }

    // The first file found for a desktop-entry id decides whether the entry is valid.
    bool desktopEntryValid(std::string_view id) const
    {
        if (id.empty() || id.find('/') != std::string_view::npos)
            return false;
        // Only the first folder that yields a file is consulted. For example, a user entry with
        // Hidden=true in XDG_DATA_HOME hides a valid system entry of the same id.
        for (const auto &[folder, exported] : applicationFolders()) {
            if (const std::optional<fs::path> file = findDesktopFile(folder, std::string(id)))
                return entryValid(*file, exported);
        }
        return false;
    }

private:
    bool isProgram(const fs::path &path) const
    {
        const Kind kind = kindOf(m_fs, path);
        // A file we may not look at counts as there.
        return kind == Kind::executable || kind == Kind::unknown;
    }

    // Goes through ~/.npmrc line by line and takes the first "prefix" key whose value it can
    // place. A value starting "~/" or "${HOME}/" lands under home, and an absolute value is kept
    // as it is. A relative value is skipped and the search goes on. For example, "prefix =
    // ~/.npm-packages" gives home/.npm-packages, and the program is then looked for in its bin
    // folder.
    std::optional<fs::path> npmPrefix() const
    {
        const FileReadResult file = readFile(m_fs, AT_FDCWD, m_env.home / ".npmrc", 1 << 20);
        if (!file.ok())
            return std::nullopt;
        std::size_t start = 0;
        while (start < file.bytes.size()) {
            std::size_t end = file.bytes.find('\n', start);
            if (end == std::string::npos)
                end = file.bytes.size();
            std::string_view line(file.bytes.data() + start, end - start);
            // On the last line `end` equals the size, so `start` passes it and the loop ends.
            start = end + 1;
            const std::size_t equals = line.find('=');
            if (equals == std::string_view::npos)
                continue;
            std::string_view key = trim(line.substr(0, equals));
            std::string_view value = trim(line.substr(equals + 1));
            if (key != "prefix" || value.empty())
                continue;
            if (value.starts_with("~/"))
                return m_env.home / value.substr(2);
            if (value.starts_with("${HOME}/"))
                return m_env.home / value.substr(8);
            if (value.front() == '/')
                return fs::path(value);
        }
        return std::nullopt;
    }

    // Strips spaces and tabs from both ends and also a trailing '\r', so files with CRLF line ends
    // parse like LF ones.
    static std::string_view trim(std::string_view text)
    {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
            text.remove_suffix(1);
        return text;
    }

    // The applications folders in search order, each with whether it is an export folder of
    // Flatpak or snap.
    std::vector<std::pair<fs::path, bool>> applicationFolders() const
    {
        std::vector<std::pair<fs::path, bool>> folders;
        folders.emplace_back(xdg::dataHome(m_env.dataHome, m_env.home) / "applications", false);
        // Folders given in XDG_DATA_DIRS are taken as they are; the default ones lie below the
        // system root.
        const bool given = m_env.dataDirs && hasAbsoluteEntry(*m_env.dataDirs);
        for (const fs::path &dir : xdg::dataDirs(m_env.dataDirs)) {
            const fs::path folder =
                (given ? dir : m_env.systemRoot / dir.relative_path()) / "applications";
            folders.emplace_back(folder, isExportFolder(folder));
        }
        // The export folders are added last even when XDG_DATA_DIRS already listed them. A repeat
        // only costs a second lookup, since the first folder with a file decides.
        for (const std::string_view folder : kExportFolders)
            folders.emplace_back(resolve(folder), true);
        return folders;
    }

    static bool hasAbsoluteEntry(const std::string &list)
    {
        for (const fs::path &entry : xdg::searchList(list)) {
            if (entry.is_absolute())
                return true;
        }
        return false;
    }

    bool isExportFolder(const fs::path &folder) const
    {
        for (const std::string_view exportFolder : kExportFolders) {
            // Both sides are compared after standardized(). The substring test below then also
            // catches export folders of other installations, such as a Flatpak installation under
            // /opt.
            if (standardized(folder) == standardized(resolve(exportFolder)))
                return true;
        }
        const std::string &text = folder.native();
        return text.find("/flatpak/exports/") != std::string::npos ||
               text.find("/snapd/desktop/") != std::string::npos;
    }

    // The file of a desktop-entry id below one applications folder: the id itself, or, by the
    // prefix rule, a subfolder named by the id's part before a "-" holding the rest.
    std::optional<fs::path> findDesktopFile(const fs::path &folder, const std::string &id,
                                            int depth = 0) const
    {
        // Example for "org-gnome-Foo.desktop": folder/org-gnome-Foo.desktop is tried first. Then,
        // for each "-", the part before it is tried as a subfolder with the rest as id, such as
        // org/ with "gnome-Foo.desktop" (which recurses to org/gnome/Foo.desktop) and org-gnome/
        // with "Foo.desktop". A folder named like the whole id does not count as the entry.
        const fs::path direct = folder / id;
        const Kind kind = kindOf(m_fs, direct);
        if (kind != Kind::missing && kind != Kind::folder)
            return direct; // an entry we cannot look at still decides: see entryValid()
        // Caps the recursion at 8 nested subfolders.
        if (depth >= 8)
            return std::nullopt;
        for (std::size_t dash = id.find('-'); dash != std::string::npos;
             dash = id.find('-', dash + 1)) {
            const fs::path sub = folder / id.substr(0, dash);
            if (kindOf(m_fs, sub) != Kind::folder)
                continue;
            if (auto found = findDesktopFile(sub, id.substr(dash + 1), depth + 1))
                return found;
        }
        return std::nullopt;
    }

    // The checks run in order: an unreadable file or one without a [Desktop Entry] group is valid;
    // Hidden makes it invalid; a missing TryExec program makes it invalid. Exported entries and
    // entries without Exec stop there. Otherwise the first argument of Exec must be found, unless
    // it is empty or a wrapper.
    bool entryValid(const fs::path &file, bool exported) const
    {
        const FileReadResult read = readFile(m_fs, AT_FDCWD, file, kMaxDesktopFileBytes);
        if (!read.ok())
            return true; // there but unreadable: when in doubt, installed
        const DesktopEntry entry = parse(read.bytes);
        if (!entry.hasGroup)
            return true;
        if (entry.hidden)
            return false;
        if (entry.tryExec && !entry.tryExec->empty() && !programExists(*entry.tryExec))
            return false;
        if (exported || !entry.exec)
            return true;
        const std::string program = firstArgument(*entry.exec);
        if (program.empty() || isWrapper(program))
            return true;
        return programExists(program);
    }

    struct DesktopEntry
    {
        bool hasGroup = false;
        bool hidden = false;
        std::optional<std::string> tryExec;
        std::optional<std::string> exec;
    };

    // Only keys inside a [Desktop Entry] group count, and any later group header ends it. A
    // repeated key takes its last value. Keys are compared whole, so "Exec[de]" is ignored. Hidden
    // is set only by exactly "true".
    static DesktopEntry parse(const std::string &text)
    {
        DesktopEntry entry;
        bool inGroup = false;
        std::size_t start = 0;
        while (start < text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos)
                end = text.size();
            const std::string_view line = trim(std::string_view(text).substr(start, end - start));
            start = end + 1;
            if (line.empty() || line.front() == '#')
                continue;
            if (line.front() == '[') {
                inGroup = line == "[Desktop Entry]";
                entry.hasGroup = entry.hasGroup || inGroup;
                continue;
            }
            if (!inGroup)
                continue;
            const std::size_t equals = line.find('=');
            if (equals == std::string_view::npos)
                continue;
            const std::string_view key = trim(line.substr(0, equals));
            const std::string value = unescape(trim(line.substr(equals + 1)));
            if (key == "Hidden")
                entry.hidden = value == "true";
            else if (key == "TryExec")
                entry.tryExec = value;
            else if (key == "Exec")
                entry.exec = value;
        }
        return entry;
    }

    // The escapes of a desktop-entry string value.
    static std::string unescape(std::string_view value)
    {
        std::string out;
        out.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i] != '\\' || i + 1 == value.size()) {
                out.push_back(value[i]);
                continue;
            }
            switch (value[++i]) {
            case 's':
                out.push_back(' ');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            default:
                out.push_back('\\');
                out.push_back(value[i]);
                break;
            }
        }
        return out;
    }

    // The program an Exec line starts: its first argument, double quotes and their escapes
    // removed.
    static std::string firstArgument(std::string_view exec)
    {
        std::string program;
        std::size_t i = 0;
        while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t'))
            ++i;
        if (i < exec.size() && exec[i] == '"') {
            for (++i; i < exec.size() && exec[i] != '"'; ++i) {
                if (exec[i] == '\\' && i + 1 < exec.size())
                    ++i;
                program.push_back(exec[i]);
            }
            return program;
        }
        for (; i < exec.size() && exec[i] != ' ' && exec[i] != '\t'; ++i) {
            if (exec[i] == '\\' && i + 1 < exec.size())
                ++i;
            program.push_back(exec[i]);
        }
        return program;
    }

    // Launchers that Flatpak and snap keep in step with what is installed.
    static bool isWrapper(const std::string &program)
    {
        // Matched by file name, so "/usr/bin/flatpak run ..." counts as a wrapper, as does any
        // program under /snap/.
        const std::string name = fs::path(program).filename().native();
        return name == "flatpak" || name == "snap" || program.starts_with("/snap/");
    }

    const InstalledAppsEnvironment &m_env;
    FileSystem &m_fs;
};

} // namespace

InstalledAppsEnvironment InstalledAppsEnvironment::current()
{
    InstalledAppsEnvironment environment;
    environment.home = xdg::homeFolder();
    environment.dataHome = xdg::environmentValue("XDG_DATA_HOME");
    environment.dataDirs = xdg::environmentValue("XDG_DATA_DIRS");
    environment.path = xdg::environmentValue("PATH");
    return environment;
}

InstalledApps::InstalledApps()
    : InstalledApps(InstalledAppsEnvironment::current())
{}

InstalledApps::InstalledApps(InstalledAppsEnvironment environment, FileSystem &fs)
    : m_environment(std::move(environment))
    , m_fs(fs)
{}

// Each marker list is tried in turn, and the first marker found answers true. A known application
// with no markers, or with none found, is not installed.
bool InstalledApps::isInstalled(const std::string &bundleID) const
{
    const Lookup lookup(m_environment, m_fs);
    if (const KnownApp *app = knownApp(bundleID)) {
        const InstallMarkers &markers = app->installed;
        for (const std::string_view id : markers.desktopIDs) {
            if (lookup.desktopEntryValid(id))
                return true;
        }
        for (const std::string_view id : markers.flatpakIDs) {
            if (lookup.flatpakInstalled(id))
                return true;
        }
        for (const std::string_view program : markers.programs) {
            if (lookup.programExists(std::string(program)))
                return true;
        }
        for (const std::string_view location : markers.locations) {
            if (lookup.locationExists(location))
                return true;
        }
        return false;
    }

    // Not a known application: a desktop-entry id, and a Flatpak application id.
    constexpr std::string_view suffix = ".desktop";
    // Example: "org.foo.Bar" gives desktopID "org.foo.Bar.desktop" and appID "org.foo.Bar".
    // "foo.desktop" gives desktopID "foo.desktop" and appID "foo".
    std::string desktopID = bundleID;
    std::string appID = bundleID;
    if (std::string_view(bundleID).ends_with(suffix))
        appID.resize(appID.size() - suffix.size());
    else
        desktopID += suffix;
    return lookup.desktopEntryValid(desktopID) || lookup.flatpakInstalled(appID);
}

bool InstalledApps::isDesktopEntryID(std::string_view text)
{
    constexpr std::string_view suffix = ".desktop";
    // A bare ".desktop" has an empty name and is refused. A name with a space or a '/', such as
    // "my app.desktop", fails the character test below.
    if (!text.ends_with(suffix) || text.size() == suffix.size())
        return false;
    text.remove_suffix(suffix.size());
    for (const char c : text) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '+';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace quill
