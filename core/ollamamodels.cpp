/*
 * Indexes an Ollama store in two passes. ManifestReader walks manifests/ and decodes each regular
 * file into its list of digests. indexAt then counts, across all decoded manifests, how many
 * reference each digest, and gives a model only the blobs that its manifest alone references and
 * that exist as regular files in blobs/. A manifest that is too large, unreadable or undecodable
 * sets the reader's incomplete flag; every model is then still listed, but with no exclusive
 * blobs. stillExclusiveBlobs indexes the store that storeRoot finds again and filters a caller's
 * blob list against the fresh result.
 */
#include "ollamamodels.h"

#include "directory.h"
#include "fileio.h"
#include "json.h"

#include <algorithm>
#include <map>
#include <set>

namespace quill::OllamaModels {

namespace {

// readFolder stops entering folders once depth exceeds this, so at most 33 levels are listed,
// counting manifests/ itself as level 0.
constexpr int kMaxManifestDepth = 32;

// One decoded manifest: its standardised path, every digest it lists with repeats kept (indexAt
// removes them per manifest), and its modification time.
struct ManifestEntry
{
    fs::path url;
    std::vector<std::string> digests; // config first, then layers, as listed
    Date modified;
};

// Reads a manifest's digests as a decoder of {config: {digest}?, layers: [{digest}]?} would:
// absent or null config/layers mean none; anything else of the wrong shape fails the manifest.
bool decodeManifest(const nlohmann::ordered_json &json, std::vector<std::string> &digests)
{
    // A top-level array, string or number is not a manifest.
    if (!json.is_object())
        return false;
    // Used for config and for each layer alike: the element must be an object whose digest is a
    // string, and other keys are ignored. Digests are appended in the order met, so a failure
    // midway leaves a partial list, which readManifest discards along with the manifest.
    const auto readLayer = [&digests](const nlohmann::ordered_json &layer) {
        if (!layer.is_object())
            return false;
        const auto digest = layer.find("digest");
        if (digest == layer.end() || !digest->is_string())
            return false;
        digests.push_back(digest->get<std::string>());
        return true;
    };
    // A config that is explicitly null counts as absent, just like a missing key.
    if (const auto config = json.find("config"); config != json.end() && !config->is_null()) {
        if (!readLayer(*config))
            return false;
    }
    if (const auto layers = json.find("layers"); layers != json.end() && !layers->is_null()) {
        // A layers value that is an object, string or number fails the whole manifest rather than
        // being skipped.
        if (!layers->is_array())
            return false;
        for (const auto &layer : *layers) {
            if (!readLayer(layer))
                return false;
        }
    }
    return true;
}

// Accumulates, over one readFolder walk, the manifests that decoded and whether any did not;
// indexAt reads entries and incomplete once the walk is done.
class ManifestReader
{
public:
    ManifestReader(FileSystem &fs, const fs::path &manifestsPath)
        : m_fs(fs)
        , m_manifestsPath(manifestsPath)
    {}

    // Walks the folder `fd` (relative path `relative` below manifests/) depth first in name
    // order. Hidden entries are neither read nor entered; links are never followed.
    void readFolder(int fd, const fs::path &relative, int depth = 0)
    {
        // Manifests lie four levels down; a folder nested absurdly deep is no model's and is
        // not entered (which keeps a hostile tree from exhausting the stack).
        if (depth > kMaxManifestDepth)
            return;
        DirectoryListing listing(DirectoryListing::kSmallChunk);
        listing.read(m_fs, fd); // an unreadable rest of a folder is passed over
        // Name order makes the walk, and therefore the relative order of models that end up with
        // the same name, the same on every run.
        listing.sortByName();
        for (const DirectoryEntry &entry : listing) {
            if (entry.name.front() == '.')
                continue;
            const char *name = entry.name.data();
            struct stat st;
            // AT_SYMLINK_NOFOLLOW reports a link as itself, so the S_ISDIR test below never enters
            // a folder reached through a link.
            if (m_fs.statAt(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue; // attributes unreadable: passed over without a trace
            const fs::path child = relative / std::string(entry.name);
            if (S_ISDIR(st.st_mode)) {
                // A folder that cannot be opened is skipped without setting incomplete, as is an
                // entry whose attributes cannot be read; only manifest files that fail to read or
                // decode set it.
                UniqueFd sub(m_fs, openFolderAt(m_fs, fd, name));
                if (sub)
                    readFolder(sub.get(), child, depth + 1);
                continue;
            }
            if (!S_ISREG(st.st_mode))
                continue; // links, FIFOs and the like are passed over without a trace
            readManifest(fd, name, st, child);
        }
    }

    std::vector<ManifestEntry> entries;
    bool incomplete = false;

private:
    void readManifest(int fd, const char *name, const struct stat &st, const fs::path &relative)
    {
        // The size from stat decides first, and the read itself is capped at the same limit; a
        // manifest of exactly 1,000,000 bytes is already refused.
        if (st.st_size >= maxManifestBytes) {
            incomplete = true;
            return;
        }
        const FileReadResult read =
            readFile(m_fs, fd, name, static_cast<std::size_t>(maxManifestBytes));
        if (!read.ok()) {
            incomplete = true;
            return;
        }
        // Invalid JSON and valid JSON of the wrong shape are treated alike.
        const JsonParseResult parsed = parseJson(read.bytes);
        ManifestEntry entry;
        if (!parsed.value || !decodeManifest(*parsed.value, entry.digests)) {
            incomplete = true;
            return;
        }
        // The path is built from the manifests folder as given, not from the descriptors, so it
        // names the manifest as it would be reached by path.
        entry.url = standardized(m_manifestsPath / relative);
        entry.modified = dateFromTimespec(st.st_mtim);
        entries.push_back(std::move(entry));
    }

    FileSystem &m_fs;
    fs::path m_manifestsPath;
};

// Keeps the first occurrence of each digest, so a manifest that lists one blob twice counts once
// toward that blob's reference count. The string_views in seen point into digests, which outlives
// the set.
std::vector<std::string> distinct(const std::vector<std::string> &digests)
{
    std::vector<std::string> result;
    std::set<std::string_view> seen;
    for (const std::string &digest : digests) {
        if (seen.insert(digest).second)
            result.push_back(digest);
    }
    return result;
}

} // namespace

// Does by hand what digestPattern describes: exactly 71 bytes, the prefix, then 64 lower-case hex
// digits. Upper-case hex, or only 63 digits, fails.
bool matchesDigestPattern(std::string_view digest)
{
    constexpr std::string_view prefix = "sha256:";
    if (digest.size() != prefix.size() + 64 || !digest.starts_with(prefix))
        return false;
    return std::all_of(digest.begin() + prefix.size(), digest.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// storeFd must be the folder whose path is store: all access goes through the descriptor, and the
// path is used only to build the paths reported.
std::vector<OllamaModel> indexAt(FileSystem &fileManager, int storeFd, const fs::path &store)
{
    const fs::path storePath = standardized(store);
    const fs::path manifestsPath = storePath / "manifests";
    // The two store folders are reached as their paths would be, following a link (a store
    // whose blobs were moved to another disk keeps a link there); nothing below them is.
    UniqueFd manifests(
        fileManager, fileManager.openAt(storeFd, "manifests", O_RDONLY | O_DIRECTORY | O_NONBLOCK));
    // Without a manifests folder the store has no models, even if blobs/ is present.
    if (!manifests)
        return {};
    ManifestReader reader(fileManager, manifestsPath);
    reader.readFolder(manifests.get(), fs::path());

    // Counts manifests, not occurrences: each manifest adds at most one per digest, because its
    // list is deduplicated first.
    std::map<std::string, int, std::less<>> references;
    std::vector<std::vector<std::string>> distinctDigests;
    // distinctDigests[i] belongs to reader.entries[i]; the second loop relies on that pairing.
    distinctDigests.reserve(reader.entries.size());
    for (const ManifestEntry &entry : reader.entries) {
        distinctDigests.push_back(distinct(entry.digests));
        for (const std::string &digest : distinctDigests.back())
            ++references[digest];
    }

    UniqueFd blobs(fileManager,
                   fileManager.openAt(storeFd, "blobs", O_RDONLY | O_DIRECTORY | O_NONBLOCK));
    std::vector<OllamaModel> models;
    models.reserve(reader.entries.size());
    for (std::size_t i = 0; i < reader.entries.size(); ++i) {
        const ManifestEntry &entry = reader.entries[i];
        OllamaModel model;
        // When the index is incomplete or blobs/ cannot be opened, every model is listed with no
        // blobs and a size of 0.
        if (!reader.incomplete && blobs) {
            for (const std::string &digest : distinctDigests[i]) {
                // A count of 1 means only this manifest references the digest. If two tags of one
                // model share a weights blob, its count is 2 and neither tag claims it. The
                // pattern check comes before the digest is turned into a file name.
                if (references[digest] != 1 || !matchesDigestPattern(digest))
                    continue;
                std::string fileName = digest;
                // The digest sha256:<hex> is stored as the file sha256-<hex>.
                std::replace(fileName.begin(), fileName.end(), ':', '-');
                struct stat st;
                if (fileManager.statAt(blobs.get(), fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) !=
                        0 ||
                    !S_ISREG(st.st_mode))
                    continue; // missing, a link, a folder or unreadable: not the model's file
                model.exclusiveBlobs.push_back(storePath / "blobs" / fileName);
            }
            // Compared as raw bytes; all the paths share one folder, so this orders them by file
            // name.
            std::sort(model.exclusiveBlobs.begin(), model.exclusiveBlobs.end(),
                      [](const fs::path &a, const fs::path &b) { return a.native() < b.native(); });
            for (const fs::path &blob : model.exclusiveBlobs) {
                // The size is read on its own: a blob whose size cannot be read stays in the
                // list (it is the model's) and adds 0.
                struct stat st;
                // The blob is looked up again by its file name inside the open blobs folder, not
                // by its full path.
                if (fileManager.statAt(blobs.get(), blob.filename().c_str(), &st,
                                       AT_SYMLINK_NOFOLLOW) == 0)
                    model.exclusiveSize += st.st_size;
            }
        }
        // The name comes from the manifest's path below manifests/, not from its content.
        model.name = modelName(entry.url, manifestsPath);
        model.manifestURL = entry.url;
        model.modified = entry.modified;
        models.push_back(std::move(model));
    }
    // The sort is stable, so manifests that give the same name keep the walk's order. For example,
    // library/x/tag and registry.ollama.ai/library/x/tag both give x:tag.
    std::stable_sort(models.begin(), models.end(),
                     [](const OllamaModel &a, const OllamaModel &b) { return a.name < b.name; });
    return models;
}

std::vector<OllamaModel> index(const fs::path &store, FileSystem &fileManager)
{
    // The store is opened by its standardised path, following links on the way, and then indexed
    // through the descriptor; a store that cannot be opened gives an empty list.
    UniqueFd fd(fileManager,
                openPath(fileManager, standardized(store), O_RDONLY | O_DIRECTORY | O_NONBLOCK));
    if (!fd)
        return {};
    return indexAt(fileManager, fd.get(), store);
}

// Drops as many leading components of manifest as manifestsDirectory has, without checking that
// they match. With /s/manifests (three components: /, s, manifests) and
// /s/manifests/registry.ollama.ai/library/alpha/7b, the components left are registry.ollama.ai,
// library, alpha and 7b. The tag is 7b, both default folders are dropped, and the result is
// alpha:7b.
std::string modelName(const fs::path &manifest, const fs::path &manifestsDirectory)
{
    std::vector<std::string> parts;
    for (const fs::path &part : manifest)
        parts.push_back(part.native());
    std::size_t skip = 0;
    for ([[maybe_unused]] const fs::path &part : manifestsDirectory)
        ++skip;
    if (skip > parts.size())
        skip = parts.size();
    std::vector<std::string> relative(parts.begin() + static_cast<std::ptrdiff_t>(skip),
                                      parts.end());
    // With fewer than two components left there is no tag to split off, so the last component of
    // the whole path is returned as it stands, or an empty name for an empty path.
    if (relative.size() < 2)
        return parts.empty() ? std::string() : parts.back();
    const std::string tag = relative.back();
    relative.pop_back();
    std::size_t first = 0;
    // The registry is dropped only in first place, and the namespace only right after it or in
    // first place: registry.ollama.ai/team/beta/latest gives team/beta:latest. If nothing is left
    // after the drops, the name is ":" followed by the tag.
    if (first < relative.size() && relative[first] == defaultRegistryFolder)
        ++first;
    if (first < relative.size() && relative[first] == defaultNamespaceFolder)
        ++first;
    std::string name;
    for (std::size_t i = first; i < relative.size(); ++i) {
        if (i > first)
            name += '/';
        name += relative[i];
    }
    return name + ":" + tag;
}

// Climbs from the manifest's parent folder to the first folder named manifests and returns that
// folder's parent. For /s/manifests/r/n/m/t, it tries m, n and r, then stops at /s/manifests and
// returns /s.
std::optional<fs::path> storeRoot(const fs::path &manifest)
{
    fs::path folder = standardized(manifest).parent_path();
    const auto components = [](const fs::path &p) {
        std::size_t n = 0;
        for ([[maybe_unused]] const fs::path &part : p)
            ++n;
        return n;
    };
    // A manifest at the root, or directly inside a one-component folder, has no store.
    if (components(folder) < 2)
        return std::nullopt;
    for (;;) {
        if (folder.filename() == "manifests")
            return folder.parent_path();
        folder = folder.parent_path();
        // Stops once the path is down to one component or none, so the loop ends even at "/",
        // whose parent is itself.
        if (components(folder) <= 1)
            return std::nullopt;
    }
}

// Indexes the whole store again and compares standardised paths, so a blob given under another
// spelling of the same path still matches, and the result keeps the caller's spelling.
std::vector<fs::path> stillExclusiveBlobs(const std::vector<fs::path> &blobs,
                                          const fs::path &manifest, FileSystem &fileManager)
{
    const std::optional<fs::path> store = storeRoot(manifest);
    if (!store)
        return {};
    const fs::path wanted = standardized(manifest);
    const std::vector<OllamaModel> models = index(*store, fileManager);
    const auto model = std::find_if(models.begin(), models.end(), [&](const OllamaModel &m) {
        return standardized(m.manifestURL) == wanted;
    });
    // A manifest that is gone since the scan gives nothing, so none of its blobs is kept.
    if (model == models.end())
        return {};
    std::set<std::string> exclusive;
    for (const fs::path &blob : model->exclusiveBlobs)
        exclusive.insert(standardized(blob).native());
    std::vector<fs::path> result;
    for (const fs::path &blob : blobs) {
        if (exclusive.count(standardized(blob).native()))
            result.push_back(blob);
    }
    return result;
}

} // namespace quill::OllamaModels
