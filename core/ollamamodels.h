// The index of an Ollama model store: which blob files belong to one model alone.
//
// A store holds `manifests/<registry>/<namespace>/<model>/<tag>` (small JSON files naming
// sha256 digests) and `blobs/sha256-<hex>` (content-addressed files that several models may
// share). Indexing reads every manifest afresh (there is no cache), counts which manifests
// reference each digest, and gives each model the blobs no other manifest references. When any
// manifest cannot be read or decoded, nothing is exclusive: a blob of that manifest might be
// shared, and removing it would break the other model.
//
// Every operation is read-only, keeps no state, throws nothing and may run on any thread.
#pragma once

#include "filesystem.h"
#include "paths.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

struct OllamaModel
{
    std::string name;                     // such as "alpha:7b" or "team/beta:latest"
    fs::path manifestURL;                 // standardised
    std::vector<fs::path> exclusiveBlobs; // existing regular files, ascending by path
    std::int64_t exclusiveSize = 0;       // bytes of exclusiveBlobs
    Date modified = kDistantPast;         // the manifest's modification date

    friend bool operator==(const OllamaModel &, const OllamaModel &) = default;
};

namespace OllamaModels {

// A manifest of this many bytes or more is never read into memory.
inline constexpr std::int64_t maxManifestBytes = 1'000'000;
// What a digest must look like, as a whole, before it becomes a blob file name: this is what
// keeps a hostile manifest ("sha256:../../x") from naming a file outside blobs/.
inline constexpr std::string_view digestPattern = "^sha256:[0-9a-f]{64}$";
// The folder below manifests/ of the default registry, dropped from model names.
inline constexpr std::string_view defaultRegistryFolder = "registry.ollama.ai";
// The default namespace folder, also dropped from model names.
inline constexpr std::string_view defaultNamespaceFolder = "library";

bool matchesDigestPattern(std::string_view digest);

// The models of the store folder (the one holding manifests/ and blobs/), ascending by name.
// A store without readable manifests gives an empty list.
std::vector<OllamaModel> index(const fs::path &store, FileSystem &fileManager);

// The same for a store folder already open as `storeFd`, whose standardised path is `store`.
std::vector<OllamaModel> indexAt(FileSystem &fileManager, int storeFd, const fs::path &store);

// The name of the model whose manifest is `manifest` inside `manifestsDirectory`.
std::string modelName(const fs::path &manifest, const fs::path &manifestsDirectory);

// The store holding a manifest: the parent of the nearest ancestor folder named "manifests".
std::optional<fs::path> storeRoot(const fs::path &manifest);

// Of `blobs`, those still exclusive to the model of `manifest` when the store is indexed now, in
// the order given; empty when the store or the model is gone.
std::vector<fs::path> stillExclusiveBlobs(const std::vector<fs::path> &blobs,
                                          const fs::path &manifest, FileSystem &fileManager);

} // namespace OllamaModels

} // namespace quill
