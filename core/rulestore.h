// The rule set scans use: the built-in rule file merged with the user's rule file.
//
// The store keeps no rules in memory: every call reads or writes the files anew, through its
// FileSystem. Several stores may point at the same files; they do not coordinate, and each save
// replaces the user's file whole, so the last save wins.
//
// One store may be used from several threads at once (the scans and the Rules page share one):
// its state is fixed at construction and every method is const and keeps nothing between calls,
// so calls share nothing but the files and the FileSystem, which allows concurrent calls
// (filesystem.h). A load that runs beside a save reads the old file or the new one whole, as
// the save replaces it atomically.
#pragma once

#include "errors.h"
#include "filesystem.h"
#include "paths.h"
#include "rule.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

// A read-only set of resource files: one or more folders, searched in order.
class ResourceBundle
{
public:
    // A bundle without folders holds no resource.
    ResourceBundle() = default;
    explicit ResourceBundle(std::vector<fs::path> folders);

    // The engine's own resources: the one data folder beside the running executable
    // (<prefix>/bin/quillmore giving <prefix>/share/quillmore), so that an installed tree works
    // wherever it is moved. The build tree is laid out the same way. No folder when the system
    // does not tell the executable's path.
    static ResourceBundle engine(FileSystem &fs = FileSystem::system());

    // The path of resource `name`.`extension` in the first folder that holds an item of that
    // name; absent when none does.
    std::optional<fs::path> pathForResource(std::string_view name, std::string_view extension,
                                            FileSystem &fs) const;

    const std::vector<fs::path> &folders() const { return m_folders; }

private:
    std::vector<fs::path> m_folders;
};

// A rule file that could not be read, written or removed. what() names the file and gives the
// system's reason.
class RuleFileError : public Error
{
public:
    enum class Operation { read, write, remove };
    RuleFileError(Operation operation, fs::path path, int error);

    Operation operation() const { return m_operation; }
    const fs::path &path() const { return m_path; }
    int error() const { return m_error; } // errno

private:
    Operation m_operation;
    fs::path m_path;
    int m_error;
};

// What a load that keeps damaged files found of the user's rule file.
struct DamagedRuleFile
{
    fs::path file;                    // the user's rule file (a link's target when it is one)
    std::optional<fs::path> keptCopy; // where it was moved; absent when that failed
    int keepError = 0;                // errno of the failed move
};

class RuleStore final
{
public:
    // Defaults: the engine's resource bundle; $XDG_DATA_HOME/Quillmore/rules.json (see
    // defaultOverlayURL()); the real file system. `fileManager` must outlive the store.
    explicit RuleStore(std::optional<ResourceBundle> bundle = std::nullopt,
                       std::optional<fs::path> overlayURL = std::nullopt,
                       FileSystem &fileManager = FileSystem::system());

    const ResourceBundle &bundle() const { return m_bundle; }
    const fs::path &overlayURL() const { return m_overlayURL; }
    FileSystem &fileManager() const { return m_fileManager; }

    // The built-in rules followed by the user's own. Built-in rules take only `enabled` from the
    // user's file (the last duplicate wins); rules of other ids are appended as risky, once per
    // occurrence, except retired ids. A user file that is missing, unreadable or not decodable
    // counts as absent. Throws RuleFileError or DecodingError when the built-in file cannot be
    // read or decoded.
    std::vector<Rule> load() const;
    // As load(), and a user file that exists but cannot be read or decoded is moved aside
    // (keepAside(): "rules.json.damaged-<date>" beside it) before anything can write over it;
    // `damaged` then tells where it went. The Rules page loads this way, as it is what writes
    // the file; the scans only read it.
    std::vector<Rule> loadKeepingDamaged(std::optional<DamagedRuleFile> &damaged) const;

    // The built-in rules alone; empty when the bundle has no rule file. Throws as load() does.
    std::vector<Rule> builtInRules() const;

    // Writes the whole list as the user's rule file, creating its folder first; a user file that
    // is a symbolic link stays one, and its target is replaced. The write is atomic: on failure
    // the previous file stays as it was. Throws RuleFileError, or
    // EncodingError for a rule that cannot be written.
    void save(const std::vector<Rule> &rules) const;

    // Removes the user's rule file when there is one. Throws RuleFileError when that fails.
    void resetToBuiltIn() const;

    // Ids never taken from the user's file as rules of their own.
    static const std::set<std::string, std::less<>> &retiredRuleIDs();

    // $XDG_DATA_HOME (else ~/.local/share) of this process, with Quillmore/rules.json appended.
    static fs::path defaultOverlayURL();

    // Rule files larger than this are not read.
    static constexpr std::size_t maxFileBytes = std::size_t(16) << 20;

private:
    std::vector<Rule> load(std::optional<DamagedRuleFile> *damaged) const;

    ResourceBundle m_bundle;
    fs::path m_overlayURL;
    FileSystem &m_fileManager;
};

} // namespace quill
