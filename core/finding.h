// What a scan produces and what it is given.
#pragma once

#include "paths.h"
#include "rule.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quill {

// One item found. `url`, `rule`, `modified` and `reason` are fixed when the finding is made;
// `size`, `extraURLs` and `displayName` may be set afterwards. Findings have no equality: they are
// identified by id(), the path of `url` as text (pathToText).
struct Finding
{
    fs::path url; // standardised; for a model of a model store, its manifest file
    Rule rule;
    std::optional<std::int64_t> size; // absent until measured
    Date modified = kDistantPast;
    std::string reason;
    std::vector<fs::path> extraURLs; // removed together with `url`
    std::optional<std::string> displayName;

    std::string id() const { return pathToText(url); }
};

// The input of one scan.
struct ScanOptions
{
    std::vector<fs::path> roots; // walked in order
    fs::path home;
    Date now;
};

} // namespace quill
