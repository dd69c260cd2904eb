// Whether an application counts as installed, behind an interface so that a scan can be given a
// fixed answer. Identifiers are the rule files' `requireAppNotInstalled` values: application
// identifiers that installedapps.cpp maps to desktop-entry ids and command-line programs.
#pragma once

#include <set>
#include <string>
#include <utility>

namespace quill {

class InstalledAppsChecking
{
public:
    virtual ~InstalledAppsChecking() = default;
    // Cannot fail; may be asked from any thread at once.
    virtual bool isInstalled(const std::string &bundleID) const = 0;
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
