// Internal to the scanner: the rules prepared for one walk and the match test on one item.
//
// The walk tests hundreds of thousands of items, almost none of which any rule takes. Each rule
// is therefore reduced, once per walk, to a test on the item's name that is cheap (equality, a
// name prefix, or fnmatch on the last path component) plus, for path and glob rules, a test on the
// folder that holds the item, made once per folder. Only an item that passes both reaches the
// exact test of its rule kind, and only an exact match reads dates or listings (the conditions).
// The cheap tests never reject an item the exact test would take; they only spare work.
#pragma once

#include "directory.h"
#include "finding.h"
#include "scanner.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quill::detail {

enum class Structure { none, ollamaStore, diffusionModels, huggingFaceRepo };

Structure structureFromValue(std::string_view value);

struct CompiledRule
{
    const Rule *rule = nullptr;
    Match::Kind kind = Match::Kind::dirName;
    Structure structure = Structure::none;
    bool never = false; // nothing can match (an unknown structure, a relative path, ...)

    // glob and path: the value with "~" expanded.
    std::string expanded;
    // path, and globs whose pattern splits at "/" into literal-free-of-[\ segments: the part up
    // to the last "/" (the holding folder's path, or its pattern) and the last component.
    bool splitsAtSlash = false;
    std::string folderPart;
    std::string namePart;
    int slashCount = 0; // glob: "/" characters, which must equal the item path's
};

struct CompiledRules
{
    CompiledRules(const std::vector<Rule> &rules, const fs::path &home);
    CompiledRules(const CompiledRules &) = delete;
    CompiledRules &operator=(const CompiledRules &) = delete;

    std::string home; // standardised
    std::vector<CompiledRule> rules;
    // Rules whose name test is equality with the key, in rule order. Keys view strings owned by
    // the Rule or CompiledRule objects, which outlive this map.
    std::unordered_map<std::string_view, std::vector<std::uint32_t>> byName;
    std::vector<std::uint32_t> prefixRules;  // Hugging Face repository folders
    std::vector<std::uint32_t> patternRules; // globs whose last component is a pattern
    bool anyFolderTests = false;             // some path or glob rule tests the folder
};

// Per folder: which rules can take an item of this folder at all (one byte per rule).
void folderPossibilities(const CompiledRules &rules, std::string_view folderPath, bool folderIsHome,
                         std::vector<std::uint8_t> &possible);

// Whether the cheap name test of rule `index` passes for `name`.
bool namePasses(const CompiledRules &rules, std::uint32_t index, std::string_view name);

// Visits, in rule order, the index of every rule whose name test may pass for `name`.
template<typename Visit>
bool forEachCandidate(const CompiledRules &rules, std::string_view name, Visit &&visit)
{
    const auto found = rules.byName.find(name);
    const std::span<const std::uint32_t> a =
        found == rules.byName.end() ? std::span<const std::uint32_t>() : std::span(found->second);
    const std::span<const std::uint32_t> b(rules.prefixRules);
    const std::span<const std::uint32_t> c(rules.patternRules);
    std::size_t i = 0, j = 0, k = 0;
    while (i < a.size() || j < b.size() || k < c.size()) {
        std::uint32_t next = UINT32_MAX;
        if (i < a.size())
            next = std::min(next, a[i]);
        if (j < b.size())
            next = std::min(next, b[j]);
        if (k < c.size())
            next = std::min(next, c[k]);
        if (i < a.size() && a[i] == next)
            ++i;
        if (j < b.size() && b[j] == next)
            ++j;
        if (k < c.size() && c[k] == next)
            ++k;
        if (visit(next))
            return true;
    }
    return false;
}

// What the match test and the conditions know of one item. The item is `name` inside the open
// folder `parentFd` whose standardised path is `parentPath`.
struct ItemContext
{
    ItemContext(FileSystem &fs_, int parentFd_, std::string_view name_,
                std::string_view parentPath_, bool parentIsHome_, unsigned char type_,
                const DirectoryListing *parentListing_, std::string *pathBuffer_)
        : fs(fs_)
        , parentFd(parentFd_)
        , name(name_)
        , parentPath(parentPath_)
        , parentIsHome(parentIsHome_)
        , type(type_)
        , parentListing(parentListing_)
        , pathBuffer(pathBuffer_)
    {}

    FileSystem &fs;
    int parentFd;
    std::string_view name;       // NUL-terminated
    std::string_view parentPath; // standardised, NUL-terminated
    bool parentIsHome;
    unsigned char type;                    // DT_*; DT_UNKNOWN when the type could not be read
    const DirectoryListing *parentListing; // the parent's entries, or null to list on demand
    std::string *pathBuffer;               // where fullPath() builds the item's path

    // The item's standardised path, NUL-terminated; built on first use.
    std::string_view fullPath();
    fs::path url() { return fs::path(std::string(fullPath())); }

private:
    bool m_pathBuilt = false;
};

// Joins a folder path and a name with exactly one "/".
void joinPath(std::string &out, std::string_view folder, std::string_view name);

// The exact match test of one rule (the name test need not have been made).
bool matchHolds(const CompiledRule &rule, ItemContext &item);

bool conditionsHold(const Scanner &scanner, const Rule &rule, ItemContext &item,
                    std::string_view home, Date now);

// isExcludedProjectLocation on the parent's path as bytes.
bool isExcludedProjectParent(std::string_view parentPath, std::string_view home);

// The item's modification date (its own, links not followed); none when unreadable.
std::optional<Date> modificationDate(FileSystem &fs, int dirFd, const char *name);

// The findings of a structure match on `item` (Ollama models and diffusion model files come
// measured; a Hugging Face repository does not), appended to `out`. `itemDate` is the date the
// walk read for the item.
void structureFindings(const Scanner &scanner, Structure structure, const Rule &rule,
                       ItemContext &item, Date itemDate, std::vector<Finding> &out);

// The model files below the open folder `fd` whose path is `folderPath`.
std::vector<ModelFile> diffusionModelFilesAt(FileSystem &fs, int fd, const fs::path &folderPath);

} // namespace quill::detail
