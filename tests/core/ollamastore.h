// A small Ollama model store on disk for removal tests: manifests that name their blobs by
// digest, and the blobs themselves (100 bytes each). A blob is written once, however many
// manifests name it.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace quill::test {

struct OllamaStoreFixture
{
    std::filesystem::path root; // the store's "models" folder

    // The digest of the blob named by one character.
    static std::string digest(char c) { return "sha256:" + std::string(64, c); }

    std::filesystem::path manifest(const std::string &name) const
    {
        return root / "manifests/registry.ollama.ai/library" / name;
    }
    std::filesystem::path blob(char c) const
    {
        return root / "blobs" / ("sha256-" + std::string(64, c));
    }

    // A model whose manifest names the config blob and the layer blobs (one character each).
    void addModel(const std::string &name, char config, const std::string &layers) const
    {
        std::string text =
            "{\"schemaVersion\":2,\"config\":{\"digest\":\"" + digest(config) + "\"},\"layers\":[";
        for (std::size_t i = 0; i < layers.size(); ++i)
            text += std::string(i ? "," : "") + "{\"digest\":\"" + digest(layers[i]) + "\"}";
        std::filesystem::create_directories(manifest(name).parent_path());
        std::ofstream(manifest(name), std::ios::binary) << text << "]}";
        for (const char c : std::string(1, config) + layers) {
            if (std::filesystem::exists(blob(c)))
                continue;
            std::filesystem::create_directories(blob(c).parent_path());
            std::ofstream(blob(c), std::ios::binary) << std::string(100, 'x');
        }
    }
};

} // namespace quill::test
