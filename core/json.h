// Parsing JSON from outside input (rule files, settings, model manifests) without surprises:
// never throws, and rejects documents nested deeper than any file of ours needs, so a hostile
// file cannot make later processing recurse without bound.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace quill {

inline constexpr int kMaxJsonDepth = 64;

struct JsonParseResult
{
    std::optional<nlohmann::ordered_json> value; // absent when the text is not acceptable JSON
    std::string error;                           // why, for diagnostics and error messages
};

// Parses a whole JSON text (UTF-8; invalid UTF-8 inside strings is an error). Objects keep their
// key order. Never throws.
JsonParseResult parseJson(std::string_view text, int maxDepth = kMaxJsonDepth);

} // namespace quill
