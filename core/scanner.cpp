/*
 * Turns the rule list into CompiledRules once, then decides items in stages. folderPossibilities
 * narrows the rules per folder, and forEachCandidate with namePasses narrows them per name.
 * matchHolds then makes the exact test of the rule kind, and conditionsHold checks project
 * markers, idle days and installed applications. Structure matches become findings through
 * structureFindings, which reads the ollamaStore layout through OllamaModels and walks diffusion
 * model folders with diffusionModelFilesAt. The Scanner's per-item methods resolve one path into
 * an open parent folder and an ItemContext, and run the exact tests without the per-folder and
 * per-name narrowing.
 */
#include "scanner.h"

#include "directory.h"
#include "findingsstream.h"
#include "normalform.h"
#include "ollamamodels.h"
#include "safetylist.h"
#include "scanmatch.h"
#include "sizecalculator.h"

#include <algorithm>
#include <cerrno>
#include <fnmatch.h>

namespace quill {

namespace detail {

namespace {

// A name free of these characters can only ever match itself under fnmatch, so its rule can be
// keyed by equality in byName instead of being pattern-tested.
bool hasGlobSpecial(std::string_view text)
{
    return text.find_first_of("*?[\\") != std::string_view::npos;
}

// Whether `name` is a folder, following a link as an existence test does. The type from the
// listing answers without a system call except for links and unknown types.
bool isFolderFollowing(ItemContext &item)
{
    // The listing's type answers most items without a system call.
    if (item.type == DT_DIR)
        return true;
    // Only a link or an unknown type needs a stat. Flags 0 follow the link, so a link to a folder
    // counts as a folder and a dangling link or a vanished item does not.
    if (item.type != DT_LNK && item.type != DT_UNKNOWN)
        return false;
    struct stat st;
    return item.fs.statAt(item.parentFd, item.name.data(), &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// stat (following links) of `child` inside the item, relative to the item's parent.
bool childStat(ItemContext &item, std::string_view child, struct stat &st)
{
    // The path stays relative to parentFd, so no absolute path is built: item "models" and child
    // "blobs" give "models/blobs".
    std::string relative;
    relative.reserve(item.name.size() + 1 + child.size());
    relative.append(item.name).push_back('/');
    relative.append(child);
    return item.fs.statAt(item.parentFd, relative.c_str(), &st, 0) == 0;
}

bool childIsFolder(ItemContext &item, std::string_view child)
{
    struct stat st;
    return childStat(item, child, st) && S_ISDIR(st.st_mode);
}

// stat (following links) of a sibling of the item, that is an entry of the parent.
bool siblingStat(ItemContext &item, const char *sibling, struct stat &st)
{
    // `sibling` is looked up as an entry of the parent, through the same folder descriptor as the
    // item.
    return item.fs.statAt(item.parentFd, sibling, &st, 0) == 0;
}

} // namespace

// Any other value gives none, which the compiler turns into a rule that never matches.
Structure structureFromValue(std::string_view value)
{
    if (value == kOllamaStore)
        return Structure::ollamaStore;
    if (value == kDiffusionModels)
        return Structure::diffusionModels;
    if (value == kHuggingFaceRepo)
        return Structure::huggingFaceRepo;
    return Structure::none;
}

// Examples: folder "/a" and name "x" give "/a/x"; folder "/" gives "/x", with no doubled slash; an
// empty folder also gives "/x".
void joinPath(std::string &out, std::string_view folder, std::string_view name)
{
    out.assign(folder);
    if (out.empty() || out.back() != '/')
        out.push_back('/');
    out.append(name);
}

std::string_view ItemContext::fullPath()
{
    // Built once into the caller's buffer. Later calls return the same text without joining again.
    if (!m_pathBuilt) {
        joinPath(*pathBuffer, parentPath, name);
        m_pathBuilt = true;
    }
    return *pathBuffer;
}

std::string_view ItemContext::textPath()
{
    // When the normal forms are the very views of the disk's bytes, as they are for ASCII, the
    // normal path equals the disk path, and no second buffer is built.
    if (text.name.data() == name.data() && text.parentPath.data() == parentPath.data())
        return fullPath(); // ASCII: the path as on disk is its own normal form
    if (!m_textPathBuilt) {
        joinPath(*text.pathBuffer, text.parentPath, text.name);
        m_textPathBuilt = true;
    }
    return *text.pathBuffer;
}

// `home` is standardised and normalised first, because expandHome below and every later comparison
// use this text.
CompiledRules::CompiledRules(const std::vector<Rule> &ruleList, const fs::path &homePath)
    : home(normalForm(standardized(homePath).native()))
{
    rules.reserve(ruleList.size());
    for (const Rule &rule : ruleList) {
        CompiledRule c;
        c.rule = &rule;
        c.kind = rule.match.kind;
        switch (c.kind) {
        case Match::Kind::dirName:
        case Match::Kind::fileName:
            c.name = normalForm(rule.match.value);
            break;
        case Match::Kind::structure:
            c.structure = structureFromValue(rule.match.value);
            c.never = c.structure == Structure::none;
            break;
        case Match::Kind::path:
        case Match::Kind::glob: {
            // The home is expanded before normalising, so the whole value, "~" part included, is
            // in normal form.
            c.expanded = normalForm(expandHome(rule.match.value, home));
            const std::size_t slash = c.expanded.rfind('/');
            // An item's path always holds a "/": a value without one can never be equal to it,
            // and with FNM_PATHNAME a pattern without one never matches it.
            if (slash == std::string::npos) {
                c.never = true;
                break;
            }
            // Path rules always split. Globs split only without "[" or "\", because a "/" inside a
            // bracket expression or after a backslash need not be a plain separator; such globs
            // keep only the full fnmatch test.
            const bool simple =
                c.kind == Match::Kind::path || c.expanded.find_first_of("[\\") == std::string::npos;
            if (simple) {
                // With FNM_PATHNAME, "*" and "?" never match "/", so each "/" of a pattern free
                // of brackets and escapes pairs with one "/" of the path: the pattern matches
                // exactly when the part before its last "/" matches the item's folder and the
                // rest matches the item's name.
                c.splitsAtSlash = true;
                c.folderPart = c.expanded.substr(0, slash);
                c.namePart = c.expanded.substr(slash + 1);
                c.slashCount =
                    static_cast<int>(std::count(c.expanded.begin(), c.expanded.end(), '/'));
                if (c.namePart.empty())
                    c.never = true; // items have names
            }
            break;
        }
        }
        rules.push_back(std::move(c));
    }
    // Indexing waits until `rules` is complete. byName keys view strings inside its elements, and
    // a later push_back could move them.
    for (std::uint32_t i = 0; i < rules.size(); ++i) {
        const CompiledRule &c = rules[i];
        if (c.never)
            continue;
        switch (c.kind) {
        case Match::Kind::dirName:
        case Match::Kind::fileName:
            byName[c.name].push_back(i);
            break;
        case Match::Kind::path:
            anyFolderTests = true;
            // A path rule's last component is literal, so equality on the name is exact.
            byName[c.namePart].push_back(i);
            break;
        case Match::Kind::glob:
            if (c.splitsAtSlash) {
                anyFolderTests = true;
                // A literal last component joins the equality index. A patterned one goes to
                // patternRules, which every name visits and namePasses tests with fnmatch.
                if (!hasGlobSpecial(c.namePart))
                    byName[c.namePart].push_back(i);
                else
                    patternRules.push_back(i);
            } else {
                // A glob that does not split has no cheap name test: namePasses always lets it
                // through, and only matchHolds decides.
                patternRules.push_back(i);
            }
            break;
        case Match::Kind::structure:
            // Repository folder names vary, so they are found by prefix. The other two structures
            // always need the name "models" and share that key.
            if (c.structure == Structure::huggingFaceRepo)
                prefixRules.push_back(i);
            else
                byName["models"].push_back(i);
            break;
        }
    }
}

void folderPossibilities(const CompiledRules &rules, std::string_view folderPath, bool folderIsHome,
                         std::vector<std::uint8_t> &possible)
{
    // Every rule starts as possible. fileName rules, structure rules and globs that do not split
    // have no folder test and stay so.
    possible.assign(rules.rules.size(), 1);
    // The path an item of this folder has is folder + "/" + name, except below "/".
    const std::string_view folder = folderPath == "/" ? std::string_view() : folderPath;
    // The slash count and a NUL-terminated copy for fnmatch are made once per folder, and only
    // when some splitting glob needs them.
    int folderSlashes = -1;
    std::string folderText;
    for (std::size_t i = 0; i < rules.rules.size(); ++i) {
        const CompiledRule &c = rules.rules[i];
        if (c.never) {
            possible[i] = 0;
            continue;
        }
        switch (c.kind) {
        case Match::Kind::dirName:
            // dirName rules never take an item that lies directly in the home folder; matchHolds
            // keeps the same rule.
            possible[i] = !folderIsHome;
            break;
        case Match::Kind::path:
            possible[i] = folder == c.folderPart;
            break;
        case Match::Kind::glob:
            if (!c.splitsAtSlash)
                break;
            if (folderSlashes < 0) {
                folderSlashes = static_cast<int>(std::count(folder.begin(), folder.end(), '/'));
                folderText.assign(folder);
            }
            // An item's path has one more slash than its folder: folder "/home/u/x" has 3, so only
            // globs with 4 slashes remain.
            possible[i] = folderSlashes + 1 == c.slashCount &&
                          ::fnmatch(c.folderPart.c_str(), folderText.c_str(), FNM_PATHNAME) == 0;
            break;
        default:
            break;
        }
    }
}

// Mirrors where the constructor filed the rule, so a name reached through byName passes by
// equality.
bool namePasses(const CompiledRules &rules, std::uint32_t index, std::string_view name)
{
    const CompiledRule &c = rules.rules[index];
    switch (c.kind) {
    case Match::Kind::dirName:
    case Match::Kind::fileName:
        return name == c.name;
    case Match::Kind::path:
        return name == c.namePart;
    case Match::Kind::glob:
        if (!c.splitsAtSlash)
            return true;
        if (!hasGlobSpecial(c.namePart))
            return name == c.namePart;
        // The name is NUL-terminated in its listing.
        return ::fnmatch(c.namePart.c_str(), name.data(), FNM_PATHNAME) == 0;
    case Match::Kind::structure:
        if (c.structure == Structure::huggingFaceRepo) {
            for (const std::string_view prefix : Scanner::huggingFacePrefixes()) {
                if (name.starts_with(prefix))
                    return true;
            }
            return false;
        }
        return name == "models";
    }
    return false;
}

// Compares the normal-form texts. Disk access happens only for the folder and child tests, which
// use the disk's own bytes relative to parentFd.
bool matchHolds(const CompiledRule &rule, ItemContext &item)
{
    if (rule.never)
        return false;
    switch (rule.kind) {
    case Match::Kind::dirName:
        // Both the name and the home condition are checked before the folder test, which may cost
        // a stat.
        return item.text.name == rule.name && !item.parentIsHome && isFolderFollowing(item);
    case Match::Kind::fileName:
        // An item that vanished meanwhile counts as not a folder.
        return item.text.name == rule.name && !isFolderFollowing(item);
    case Match::Kind::glob: {
        const std::string_view path = item.textPath();
        // The whole path is matched with FNM_PATHNAME, so "*" cannot cross a "/". textPath is
        // NUL-terminated.
        return ::fnmatch(rule.expanded.c_str(), path.data(), FNM_PATHNAME) == 0;
    }
    case Match::Kind::path:
        // A path rule is plain text: no pattern characters are interpreted.
        return item.textPath() == rule.expanded;
    case Match::Kind::structure:
        switch (rule.structure) {
        case Structure::ollamaStore:
            // Both children must be folders; links to folders count.
            return item.text.name == "models" && childIsFolder(item, "manifests") &&
                   childIsFolder(item, "blobs");
        case Structure::diffusionModels: {
            if (item.text.name != "models")
                return false;
            // Two layouts, each enough by itself: a folder that has both kinds of subfolder
            // is taken when either layout's companion lies beside it.
            struct stat st;
            // First layout: a "checkpoints" subfolder with a "custom_nodes" folder beside the
            // item.
            if (childIsFolder(item, "checkpoints") && siblingStat(item, "custom_nodes", st) &&
                S_ISDIR(st.st_mode))
                return true;
            if (childIsFolder(item, "Stable-diffusion")) {
                // The first launcher name found decides.
                for (const char *launcher : {"webui.sh", "webui-user.bat", "webui.py"}) {
                    // If "webui.sh" exists but is a folder, the result is false even when
                    // "webui.py" is a file.
                    if (siblingStat(item, launcher, st))
                        return !S_ISDIR(st.st_mode);
                }
            }
            return false;
        }
        case Structure::huggingFaceRepo: {
            bool prefixed = false;
            for (const std::string_view prefix : Scanner::huggingFacePrefixes())
                prefixed = prefixed || item.text.name.starts_with(prefix);
            // A repository needs "blobs" plus either "snapshots" or "refs"; the name test is on
            // the normal-form name.
            return prefixed && childIsFolder(item, "blobs") &&
                   (childIsFolder(item, "snapshots") || childIsFolder(item, "refs"));
        }
        case Structure::none:
            return false;
        }
    }
    return false;
}

std::optional<Date> modificationDate(FileSystem &fs, int dirFd, const char *name)
{
    struct stat st;
    // Links are not followed, so a link reports its own date. A failed stat gives no date, which
    // the callers treat as a failed condition.
    if (fs.statAt(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return dateFromTimespec(st.st_mtim);
}

// Two tests on the parent's path. Any component ending in ".app" excludes the location. Below the
// home folder, so does any component listed in nonProjectFolders. Example: home "/home/u" and
// parent "/home/u/.cargo/registry/src" give ".cargo/registry/src", whose ".cargo" is listed, so
// the result is true. A parent "/home/u/src/site" gives false.
bool isExcludedProjectParent(std::string_view parentPath, std::string_view home)
{
    // Components of the parent, the first being "/" (which never ends in ".app" and is never a
    // folder name of the table).
    std::string_view rest = parentPath;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view component = rest.substr(0, slash);
        if (component.ends_with(".app"))
            return true;
        if (slash == std::string_view::npos)
            break;
        rest.remove_prefix(slash + 1);
    }
    // Below the home folder: every component after the home folder's own.
    std::string_view below;
    if (home == "/") {
        // With home "/", everything after the leading "/" lies below it; min guards an empty
        // parent.
        below = parentPath.substr(std::min<std::size_t>(1, parentPath.size()));
    } else if (parentPath == home) {
        // A parent that is the home folder has no components below it.
        return false;
    } else if (parentPath.size() > home.size() && parentPath.starts_with(home) &&
               parentPath[home.size()] == '/') {
        below = parentPath.substr(home.size() + 1);
    } else {
        return false;
    }
    const auto &table = Scanner::nonProjectFolders();
    while (!below.empty()) {
        const std::size_t slash = below.find('/');
        if (table.count(below.substr(0, slash)))
            return true;
        if (slash == std::string_view::npos)
            break;
        below.remove_prefix(slash + 1);
    }
    return false;
}

bool conditionsHold(const Scanner &scanner, const Rule &rule, ItemContext &item,
                    std::string_view home, Date now)
{
    // This cheap text test runs before any listing or stat is spent on the item.
    if (rule.requireProjectIdleDays && isExcludedProjectParent(item.text.parentPath, home))
        return false;

    std::vector<Date> hitDates;
    // Markers are tested against the item's siblings, the entries of its parent folder.
    if (rule.projectMarkers && !rule.projectMarkers->empty()) {
        DirectoryListing ownListing;
        const DirectoryListing *listing = item.parentListing;
        if (!listing) {
            // A failed listing counts as an empty one.
            ownListing.read(item.fs, item.parentFd);
            ownListing.sortByName();
            listing = &ownListing;
        }
        // Markers and entry names meet as text, in their normal form.
        std::vector<std::string> patterns;
        patterns.reserve(rule.projectMarkers->size());
        for (const std::string &marker : *rule.projectMarkers)
            patterns.push_back(normalForm(marker));
        NormalForm entryText;
        bool anyHit = false;
        for (const DirectoryEntry &entry : *listing) {
            const std::string_view name = entryText.of(entry.name); // NUL-terminated
            const bool hit =
                std::any_of(patterns.begin(), patterns.end(), [&](const std::string &p) {
                    // Flags 0: a "*" in a marker also matches a leading dot.
                    return ::fnmatch(p.c_str(), name.data(), 0) == 0;
                });
            if (!hit)
                continue;
            anyHit = true;
            if (!rule.requireProjectIdleDays)
                break; // without the age condition the hits' dates are not needed
            // Each hit's own date, links not followed, feeds the newest date below; an unreadable
            // hit is skipped.
            if (const auto date = modificationDate(item.fs, item.parentFd, entry.name.data()))
                hitDates.push_back(*date);
        }
        if (!anyHit)
            return false;
    }

    if (rule.requireProjectIdleDays) {
        struct stat st;
        // AT_EMPTY_PATH stats the parent folder itself through its descriptor. With parentFd -1
        // this fails and the rule does not hold.
        if (item.fs.statAt(item.parentFd, "", &st, AT_EMPTY_PATH) != 0)
            return false;
        Date newest = dateFromTimespec(st.st_mtim);
        for (const Date date : hitDates)
            newest = std::max(newest, date);
        // The newest of the folder's date and the hits' dates must be old enough: with 30 idle
        // days that is 2,592,000 seconds, so a marker touched 10 days ago fails.
        if (secondsBetween(newest, now) <
            static_cast<double>(*rule.requireProjectIdleDays) * 86400.0)
            return false;
    }

    if (rule.requireItemIdleDays) {
        // The item's own date, links not followed. An unreadable date fails the rule rather than
        // passing it.
        const auto date = modificationDate(item.fs, item.parentFd, item.name.data());
        if (!date)
            return false;
        if (secondsBetween(*date, now) < static_cast<double>(*rule.requireItemIdleDays) * 86400.0)
            return false;
    }

    // The installed-application check comes last, after every file-system test.
    if (rule.requireAppNotInstalled &&
        scanner.installedApps().isInstalled(*rule.requireAppNotInstalled))
        return false;
    return true;
}

// Walks the folder with an explicit stack of open levels instead of recursion. Each level owns its
// descriptor and its sorted listing, so files come out depth first in name order.
std::vector<ModelFile> diffusionModelFilesAt(FileSystem &fs, int fd, const fs::path &folderPath)
{
    std::vector<ModelFile> files;
    const auto &extensions = Scanner::modelFileExtensions();
    std::string lowered;
    // Depth first in name order, hidden entries included, links never followed.
    struct Level
    {
        UniqueFd fd;
        fs::path path;
        DirectoryListing listing;
        std::size_t next = 0;
    };
    std::vector<Level> stack;
    // The first level holds no descriptor of its own: it borrows the caller's `fd`, which
    // therefore must stay open for the whole walk.
    stack.push_back({UniqueFd(), folderPath, DirectoryListing(DirectoryListing::kSmallChunk), 0});
    stack.back().listing.read(fs, fd);
    stack.back().listing.sortByName();
    while (!stack.empty()) {
        Level &level = stack.back();
        if (level.next == level.listing.size()) {
            stack.pop_back();
            continue;
        }
        // Copied, because the push_back below may move the stack's levels and with them this
        // listing.
        const DirectoryEntry entry = level.listing[level.next++];
        const int levelFd = level.fd ? level.fd.get() : fd;
        const std::string_view name = entry.name;
        // The extension test comes first, so only candidates cost a stat.
        const std::size_t dot = name.rfind('.');
        // A leading dot alone is no extension, so ".bin" is passed over. "Model.SafeTensors" is
        // lowered to "safetensors" and matches.
        if (dot != std::string_view::npos && dot != 0) {
            lowered.assign(name.substr(dot + 1));
            std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (extensions.count(lowered)) {
                struct stat st;
                // Only regular files, links not followed, become model files. A candidate that is
                // not one, such as a folder named "x.ckpt", falls through to the folder test and
                // is descended.
                if (fs.statAt(levelFd, name.data(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                    S_ISREG(st.st_mode)) {
                    files.push_back(
                        {level.path / std::string(name), st.st_size, dateFromTimespec(st.st_mtim)});
                    continue;
                }
            }
        }
        unsigned char type = entry.type;
        // An unknown type costs an lstat. An entry that vanished is skipped.
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (fs.statAt(levelFd, name.data(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = typeFromMode(st.st_mode);
        }
        if (type != DT_DIR)
            continue;
        UniqueFd sub(fs, openFolderAt(fs, levelFd, name.data()));
        if (!sub)
            continue; // unreadable subfolder: passed over
        Level child{std::move(sub), level.path / std::string(name),
                    DirectoryListing(DirectoryListing::kSmallChunk), 0};
        child.listing.read(fs, child.fd.get());
        child.listing.sortByName();
        stack.push_back(std::move(child)); // `level` may dangle from here on
    }
    return files;
}

void structureFindings(const Scanner &scanner, Structure structure, const Rule &rule,
                       ItemContext &item, Date itemDate, std::vector<Finding> &out)
{
    FileSystem &fs = scanner.fileManager();
    const fs::path url = item.url();
    switch (structure) {
    case Structure::ollamaStore: {
        // The store is opened relative to the item's parent, and every model the index reports
        // becomes one finding at its manifest.
        UniqueFd store(fs, openFolderAt(fs, item.parentFd, item.name.data()));
        if (!store)
            return;
        for (OllamaModel &model : OllamaModels::indexAt(fs, store.get(), url)) {
            Finding finding;
            finding.url = model.manifestURL;
            finding.rule = rule;
            finding.size = model.exclusiveSize;
            // A model that has no exclusive blobs is sized by its manifest file instead, added to
            // its exclusive size.
            if (model.exclusiveBlobs.empty())
                finding.size = *finding.size + SizeCalculator::fileSize(model.manifestURL, fs);
            finding.modified = model.modified;
            finding.reason = rule.description;
            finding.extraURLs = std::move(model.exclusiveBlobs);
            finding.displayName = std::move(model.name);
            out.push_back(std::move(finding));
        }
        return;
    }
    case Structure::diffusionModels: {
        UniqueFd folder(fs, openFolderAt(fs, item.parentFd, item.name.data()));
        if (!folder)
            return;
        // The display name is the file's path below the models folder: url "/h/models" and file
        // "/h/models/checkpoints/a.ckpt" give "checkpoints/a.ckpt".
        const std::size_t prefix = url.native().size() + 1;
        for (ModelFile &file : diffusionModelFilesAt(fs, folder.get(), url)) {
            Finding finding;
            finding.displayName = file.url.native().substr(prefix);
            finding.url = std::move(file.url);
            finding.rule = rule;
            finding.size = file.size;
            finding.modified = file.modified;
            finding.reason = rule.description;
            out.push_back(std::move(finding));
        }
        return;
    }
    case Structure::huggingFaceRepo: {
        Finding finding;
        finding.url = url;
        finding.rule = rule;
        // A repository is not measured: its size stays unset, and its date is the one the caller
        // read for the item.
        finding.modified = itemDate;
        finding.reason = rule.description;
        finding.displayName = Scanner::huggingFaceDisplayName(item.name);
        out.push_back(std::move(finding));
        return;
    }
    case Structure::none:
        return;
    }
}

} // namespace detail

using namespace detail;

namespace {

// Resolves an item path into its parent folder, opened, for the per-item API.
struct ResolvedItem
{
    fs::path path;
    fs::path parent;
    std::string name;
    UniqueFd parentFd;
    unsigned char type = DT_UNKNOWN;
    // The name and the parent's path in their normal form, and where the item's is built.
    std::string textName;
    std::string textParent;
    std::string textPath;

    ItemText text() { return ItemText{textName, textParent, &textPath}; }
};

ResolvedItem resolve(FileSystem &fs, const fs::path &url)
{
    ResolvedItem item;
    item.path = standardized(url);
    // The root path has no relative part; it then stands as its own parent, with an empty name.
    item.parent = item.path.has_relative_path() ? item.path.parent_path() : item.path;
    item.name = item.path.filename().native();
    item.textName = normalForm(item.name);
    item.textParent = normalForm(item.parent.native());
    // Readable when possible, for the marker test's listing; else enough to stat through.
    int fd = openPath(fs, item.parent, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
    if (fd < 0)
        fd = openPath(fs, item.parent, O_PATH | O_DIRECTORY);
    item.parentFd = UniqueFd(fs, fd);
    if (item.parentFd) {
        struct stat st;
        // The type comes from lstat, links not followed. It stays DT_UNKNOWN when unreadable, so
        // isFolderFollowing will stat for itself.
        if (fs.statAt(item.parentFd.get(), item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            item.type = typeFromMode(st.st_mode);
    }
    return item;
}

} // namespace

// Only enabled rules are kept, in their order. A null installedApps is replaced by a stub, so
// conditionsHold can always call it.
Scanner::Scanner(std::vector<Rule> rules,
                 std::shared_ptr<const InstalledAppsChecking> installedApps,
                 FileSystem &fileManager)
    : m_installedApps(std::move(installedApps))
    , m_fileManager(&fileManager)
{
    for (Rule &rule : rules) {
        if (rule.enabled)
            m_rules.push_back(std::move(rule));
    }
    if (!m_installedApps)
        m_installedApps = std::make_shared<StubInstalledApps>();
}

std::vector<Finding> Scanner::collect(const ScanOptions &options) const
{
    std::vector<Finding> findings;
    // Each finding the walk delivers is appended in delivery order.
    walk(options, {}, {},
         [&findings](Finding &&finding) { findings.push_back(std::move(finding)); });
    return findings;
}

std::optional<RuleMatch> Scanner::firstMatch(const fs::path &url, const fs::path &home,
                                             Date now) const
{
    // Compiled afresh on each call. The folder and name narrowing is skipped, and every rule is
    // tested exactly in rule order; the first whose match and conditions both hold wins.
    const CompiledRules compiled(m_rules, home);
    ResolvedItem resolved = resolve(*m_fileManager, url);
    // Without its folder nothing of the item can be read (-1 makes every call fail); the tests
    // that need no file system still decide.
    const int parentFd = resolved.parentFd ? resolved.parentFd.get() : -1;
    std::string buffer;
    ItemContext item{*m_fileManager,  parentFd,
                     resolved.name,   resolved.parent.native(),
                     resolved.text(), resolved.textParent == compiled.home,
                     resolved.type,   nullptr,
                     &buffer};
    for (const CompiledRule &rule : compiled.rules) {
        if (matchHolds(rule, item) &&
            detail::conditionsHold(*this, *rule.rule, item, compiled.home, now))
            return RuleMatch{rule.rule, rule.rule->description};
    }
    return std::nullopt;
}

bool Scanner::conditionsHold(const Rule &rule, const fs::path &url, const fs::path &home,
                             Date now) const
{
    ResolvedItem resolved = resolve(*m_fileManager, url);
    const std::string homeText = normalForm(standardized(home).native());
    std::string buffer;
    ItemContext item{*m_fileManager,  resolved.parentFd ? resolved.parentFd.get() : -1,
                     resolved.name,   resolved.parent.native(),
                     resolved.text(), resolved.textParent == homeText,
                     resolved.type,   nullptr,
                     &buffer};
    return detail::conditionsHold(*this, rule, item, homeText, now);
}

bool Scanner::structureMatches(std::string_view structure, const fs::path &url,
                               std::string_view name) const
{
    // A one-off compiled rule. matchHolds never reads `rule.rule` for structures, so the
    // placeholder is never consulted.
    CompiledRule rule;
    Rule placeholder;
    rule.rule = &placeholder;
    rule.kind = Match::Kind::structure;
    rule.structure = structureFromValue(structure);
    rule.never = rule.structure == Structure::none;
    ResolvedItem resolved = resolve(*m_fileManager, url);
    std::string buffer;
    const std::string nameBytes(name);
    // The caller's name replaces the one from the path. It must be set before text() is taken,
    // because text() views textName.
    resolved.textName = normalForm(nameBytes);
    ItemContext item{*m_fileManager,  resolved.parentFd ? resolved.parentFd.get() : -1,
                     nameBytes,       resolved.parent.native(),
                     resolved.text(), false,
                     resolved.type,   nullptr,
                     &buffer};
    return matchHolds(rule, item);
}

bool Scanner::directoryExists(std::string_view child, const fs::path &folder) const
{
    struct stat st;
    // Links are followed, so a link to a folder counts and a dangling link does not. fileExists
    // below takes any existing item that is not a folder.
    return statPath(*m_fileManager, folder / std::string(child), &st, 0) == 0 &&
           S_ISDIR(st.st_mode);
}

bool Scanner::fileExists(std::string_view child, const fs::path &folder) const
{
    struct stat st;
    return statPath(*m_fileManager, folder / std::string(child), &st, 0) == 0 &&
           !S_ISDIR(st.st_mode);
}

std::vector<ModelFile> Scanner::diffusionModelFiles(const fs::path &folder) const
{
    const fs::path path = standardized(folder);
    UniqueFd fd(*m_fileManager,
                openPath(*m_fileManager, path, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
    if (!fd)
        return {};
    return diffusionModelFilesAt(*m_fileManager, fd.get(), path);
}

bool Scanner::isExcludedProjectLocation(const fs::path &url, const fs::path &home)
{
    const fs::path item = standardized(url);
    const fs::path parent = item.has_relative_path() ? item.parent_path() : item;
    // The same test the conditions use, made on the standardised parent and home in their normal
    // form.
    return isExcludedProjectParent(normalForm(parent.native()),
                                   normalForm(standardized(home).native()));
}

// std::less<> lets isExcludedProjectParent look components up as string_view without building a
// string.
const std::set<std::string, std::less<>> &Scanner::nonProjectFolders()
{
    static const std::set<std::string, std::less<>> folders = {".vscode",     ".vscode-insiders",
                                                               ".cursor",     ".windsurf",
                                                               ".nvm",        ".fnm",
                                                               ".volta",      ".bun",
                                                               ".npm",        ".pnpm",
                                                               ".yarn",       ".deno",
                                                               ".pyenv",      ".rye",
                                                               ".local",      ".cargo",
                                                               ".rustup",     ".gradle",
                                                               ".m2",         ".sdkman",
                                                               ".asdf",       ".rbenv",
                                                               ".gem",        ".conda",
                                                               "anaconda3",   "miniconda3",
                                                               "miniforge3",  ".oh-my-zsh",
                                                               ".config",     "Library",
                                                               "Applications"};
    return folders;
}

std::optional<Date> Scanner::newestDate(const std::vector<Date> &dates)
{
    if (dates.empty())
        return std::nullopt;
    return *std::max_element(dates.begin(), dates.end());
}

// Returns fnmatch's own result: 0 on a match.
int Scanner::globMatches(const std::string &pattern, const std::string &string, int flags)
{
    return ::fnmatch(pattern.c_str(), string.c_str(), flags);
}

// The first "--" part is dropped. "datasets--org--name" gives "org/name (dataset)",
// "models--org--name" gives "org/name", and a name with no "--" comes back unchanged.
std::string Scanner::huggingFaceDisplayName(std::string_view folderName)
{
    std::vector<std::string_view> parts;
    std::string_view rest = folderName;
    for (;;) {
        const std::size_t separator = rest.find("--");
        if (separator == std::string_view::npos) {
            parts.push_back(rest);
            break;
        }
        parts.push_back(rest.substr(0, separator));
        rest.remove_prefix(separator + 2);
    }
    if (parts.size() < 2)
        return std::string(folderName);
    std::string joined;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        if (i > 1)
            joined += '/';
        joined += parts[i];
    }
    if (parts.front() == "datasets")
        return joined + " (dataset)";
    if (parts.front() == "spaces")
        return joined + " (space)";
    return joined;
}

const std::set<std::string, std::less<>> &Scanner::modelFileExtensions()
{
    // Compared against extensions lowered to ASCII lower case, so every entry here must be lower
    // case.
    static const std::set<std::string, std::less<>> extensions = {
        "safetensors", "ckpt", "pt", "pth", "gguf", "bin", "onnx", "sft"};
    return extensions;
}

const std::array<std::string_view, 3> &Scanner::huggingFacePrefixes()
{
    // Each prefix keeps its "--", so "models" alone does not pass the repository name test.
    static constexpr std::array<std::string_view, 3> prefixes = {"models--", "datasets--",
                                                                 "spaces--"};
    return prefixes;
}

} // namespace quill
