// Whether an application counts as installed, behind an interface so that a scan can be given a
// fixed answer. Identifiers are the rule files' `requireAppNotInstalled` values: identifiers of
// the known applications (knownapps.h), whose rows say what marks each as installed, or
// desktop-entry ids themselves.
#pragma once

#include "filesystem.h"
#include "paths.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace quill {

class InstalledAppsChecking
{
public:
    virtual ~InstalledAppsChecking() = default;
    // Cannot fail; may be asked from any thread at once.
    virtual bool isInstalled(const std::string &bundleID) const = 0;
};

// Where InstalledApps looks. The values are those of the environment variables of the same
// names (absent when unset); `systemRoot` prefixes every system-wide folder the check knows by
// itself (Flatpak and snap exports, /usr/local/bin, /opt, systemd units), so that tests can lay
// out a whole fake system in a scratch folder.
struct InstalledAppsEnvironment
{
    fs::path home;
    std::optional<std::string> dataHome; // XDG_DATA_HOME
    std::optional<std::string> dataDirs; // XDG_DATA_DIRS
    std::optional<std::string> path;     // PATH
    fs::path systemRoot = "/";

    // This process's environment and home folder, the real system root.
    static InstalledAppsEnvironment current();
};

// The real check. The identifier of a known application (knownapps.h) counts as installed when
// any of its desktop entries is valid, any of its Flatpak applications is installed, any of its
// programs is found, or any of its install locations exists. Any other identifier is taken as a
// desktop-entry id (".desktop" appended when missing) and as a Flatpak application id.
//
// A desktop entry is looked up as desktop environments look it up: in $XDG_DATA_HOME, then
// each of $XDG_DATA_DIRS, then the Flatpak and snap export folders, with the id-prefix rule for
// subfolders; the first file found decides. It is not valid when it says Hidden=true, when its
// TryExec program is missing, or when the program its Exec line starts is missing (not checked for
// Flatpak and snap entries, whose launchers those systems keep). Programs are looked for on PATH
// and in the folders where per-user installers put them, since a desktop session's PATH often
// lacks those: wrongly answering "not installed" would offer an application's data as a remnant,
// so whatever cannot be decided (an unreadable entry, say) counts as installed.
//
// Nothing is cached: every call looks again. All reads go through the FileSystem, which must
// outlive the checker.
class InstalledApps final : public InstalledAppsChecking
{
public:
    InstalledApps();
    explicit InstalledApps(InstalledAppsEnvironment environment,
                           FileSystem &fs = FileSystem::system());

    bool isInstalled(const std::string &bundleID) const override;

    const InstalledAppsEnvironment &environment() const { return m_environment; }

    // True for text that has the form of a desktop-entry id: "<name>.desktop", the name made of
    // letters, digits, "-", "_", "." and "+".
    static bool isDesktopEntryID(std::string_view text);

private:
    InstalledAppsEnvironment m_environment;
    FileSystem &m_fs;
};

// A fixed answer: installed exactly when the set holds the identifier (exact, case-sensitive).
class StubInstalledApps final : public InstalledAppsChecking
{
public:
    StubInstalledApps() = default;
    explicit StubInstalledApps(std::set<std::string> installed)
        : installedBundleIDs(std::move(installed))
    {}
    bool isInstalled(const std::string &bundleID) const override
    {
        return installedBundleIDs.count(bundleID) != 0;
    }

    std::set<std::string> installedBundleIDs;
};

} // namespace quill
