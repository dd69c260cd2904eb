// Parsing JSON from outside input (rule files, settings, model manifests) without surprises:
// never throws, and rejects documents nested deeper than any file of ours needs, so a hostile
// file cannot make later processing recurse without bound, and documents with a longer list than
// any file of ours holds, so that nothing read from a stored file (extra folders, rules, a map of
// counts) can make later work on it take unbounded time.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quill {

inline constexpr int kMaxJsonDepth = 64;
// The most entries (array elements, object members) of any one array or object of a stored file:
// far beyond what the application writes (a rule file holds hundreds of rules, settings a few
// folders) and within what its pages and queries handle without stalling.
inline constexpr std::size_t kMaxJsonEntries = 100000;

struct JsonParseResult
{
    std::optional<nlohmann::ordered_json> value; // absent when the text is not acceptable JSON
    std::string error;                           // why, for diagnostics and error messages
};

// Parses a whole JSON text (UTF-8; invalid UTF-8 inside strings is an error). Objects keep their
// key order. Never throws.
JsonParseResult parseJson(std::string_view text, int maxDepth = kMaxJsonDepth,
                          std::size_t maxEntries = kMaxJsonEntries);

} // namespace quill
