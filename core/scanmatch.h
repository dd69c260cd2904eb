// Internal to the scanner: the rules prepared for one walk and the match test on one item.
//
// The walk tests hundreds of thousands of items, almost none of which any rule takes. Each rule
// is therefore reduced, once per walk, to a test on the item's name that is cheap (equality, a
// name prefix, or fnmatch on the last path component) plus, for path and glob rules, a test on the
// folder that holds the item, made once per folder. Only an item that passes both reaches the
// exact test of its rule kind, and only an exact match reads dates or listings (the conditions).
// The cheap tests never reject an item the exact test would take; they only spare work.
//
// Rule values and names from disk meet as text (normalform.h): the rules are prepared in their
// normal form, and the walk hands every name and folder path in its normal form too (an ASCII
// one as it is). Only the match tests use these forms; paths handed on keep the disk's bytes.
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

    // dirName and fileName: the value. All values below are in their normal form.
    std::string name;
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

    std::string home; // standardised, in its normal form
    std::vector<CompiledRule> rules;
    // Rules whose name test is equality with the key, in rule order. Keys view strings owned by
    // the CompiledRule objects, which outlive this map, or string literals.
    std::unordered_map<std::string_view, std::vector<std::uint32_t>> byName;
    std::vector<std::uint32_t> prefixRules;  // Hugging Face repository folders
    std::vector<std::uint32_t> patternRules; // globs whose last component is a pattern
    bool anyFolderTests = false;             // some path or glob rule tests the folder
};

// Per folder: which rules can take an item of this folder at all (one byte per rule).
// `folderPath` is in its normal form.
void folderPossibilities(const CompiledRules &rules, std::string_view folderPath, bool folderIsHome,
                         std::vector<std::uint8_t> &possible);

// Whether the cheap name test of rule `index` passes for `name` (in its normal form,
// NUL-terminated).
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

// The texts of an item that the match tests compare: its name and its folder's path in their
// normal form (the same views as the disk's bytes when those are ASCII), NUL-terminated.
struct ItemText
{
    std::string_view name;
    std::string_view parentPath;
    std::string *pathBuffer; // where ItemContext::textPath() builds the item's path
};

// What the match test and the conditions know of one item. The item is `name` inside the open
// folder `parentFd` whose standardised path is `parentPath`.
struct ItemContext
{
    ItemContext(FileSystem &fs_, int parentFd_, std::string_view name_,
                std::string_view parentPath_, const ItemText &text_, bool parentIsHome_,
                unsigned char type_, const DirectoryListing *parentListing_,
                std::string *pathBuffer_)
        : fs(fs_)
        , parentFd(parentFd_)
        , name(name_)
        , parentPath(parentPath_)
        , text(text_)
        , parentIsHome(parentIsHome_)
        , type(type_)
        , parentListing(parentListing_)
        , pathBuffer(pathBuffer_)
    {}

    FileSystem &fs;
    int parentFd;
    std::string_view name;       // as on disk, NUL-terminated
    std::string_view parentPath; // standardised, as on disk, NUL-terminated
    ItemText text;               // the same in their normal form, for comparing
    bool parentIsHome;
    unsigned char type;                    // DT_*; DT_UNKNOWN when the type could not be read
    const DirectoryListing *parentListing; // the parent's entries, or null to list on demand
    std::string *pathBuffer;               // where fullPath() builds the item's path

    // The item's standardised path as on disk, NUL-terminated; built on first use.
    std::string_view fullPath();
    // The same in its normal form, for comparing; built on first use.
    std::string_view textPath();
    fs::path url() { return fs::path(std::string(fullPath())); }

private:
    bool m_pathBuilt = false;
    bool m_textPathBuilt = false;
};

// Joins a folder path and a name with exactly one "/".
void joinPath(std::string &out, std::string_view folder, std::string_view name);

// The exact match test of one rule (the name test need not have been made).
bool matchHolds(const CompiledRule &rule, ItemContext &item);

bool conditionsHold(const Scanner &scanner, const Rule &rule, ItemContext &item,
                    std::string_view home, Date now);

// isExcludedProjectLocation on the parent's path as bytes (both in their normal form).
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
