// The applications this system knows by name: one row per application, holding its identifier and
// everything the checks need of it, so that adding an application, or a form of one, touches this
// table alone. Read by the installed check (installedapps.h: whether a remnant's application is
// gone), the running check (runningapps.h: which applications run now) and the safety badges
// (appBundleIDForRule(): the application a rule's files belong to).
//
// Identifiers are the rule files' values (`requireAppNotInstalled`), which are the other
// platform's bundle identifiers so that one rule file serves both.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace quill {

// What marks an application as installed; any one of them suffices (see installedapps.h for how
// each is looked for). Locations begin with "~/" (the home folder) or "/" (below the system
// root); any component may hold shell wildcards, matched without regard to case (downloaded
// AppImages are named every which way). A location that exists means installed.
struct InstallMarkers
{
    std::initializer_list<std::string_view> desktopIDs = {};
    std::initializer_list<std::string_view> flatpakIDs = {};
    std::initializer_list<std::string_view> programs = {};
    std::initializer_list<std::string_view> locations = {};
};

// How the processes of an application are recognised (see runningapps.h for where each fact comes
// from). Every list is compared exactly.
struct ProcessMatcher
{
    // Application ids of app-*.scope and app-*.service units (desktop-entry ids without
    // ".desktop", Flatpak application ids).
    std::initializer_list<std::string_view> applicationIDs = {};
    // Snap names of snap.<snap>.<app> units.
    std::initializer_list<std::string_view> snapNames = {};
    // Whole unit names (system or user services).
    std::initializer_list<std::string_view> unitNames = {};
    // Program names: base names of the executable and of argv[0]; their first 15 bytes are
    // compared with the kernel's task name.
    std::initializer_list<std::string_view> programNames = {};

    // A matcher without any list recognises no process: its application never counts as running.
    bool empty() const
    {
        return applicationIDs.size() == 0 && snapNames.size() == 0 && unitNames.size() == 0 &&
               programNames.size() == 0;
    }
};

struct KnownApp
{
    std::string_view identifier;
    // Rule-id prefixes of the families of rules whose files the application itself uses: while it
    // runs, cleaning them asks to quit it first. Part of the application, not of the rule files.
    std::initializer_list<std::string_view> rulePrefixes = {};
    InstallMarkers installed = {};
    // Empty for an application whose processes are not followed.
    ProcessMatcher processes = {};
};

// The table, in its order. Identifiers are unique.
std::span<const KnownApp> knownApps();

// The row of `identifier` (exact, case-sensitive); null when the table has none.
const KnownApp *knownApp(std::string_view identifier);

// The application of the first row, in table order, with a prefix that begins `ruleID` (a row's
// prefixes in their order; a plain, case-sensitive prefix test: no dot is needed after it); absent
// when no row has one. Later rows are never consulted.
std::optional<std::string_view> appBundleIDForRule(std::string_view ruleID);

} // namespace quill
