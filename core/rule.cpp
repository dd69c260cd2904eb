/*
 * Maps each Category, RiskLevel and Match::Kind to its rule-file spelling and back. Each
 * fromString function walks the values and compares the text against toString, so both directions
 * share one spelling.
 */
#include "rule.h"

namespace quill {

std::string_view toString(Category category)
{
    switch (category) {
    case Category::aiTool:
        return "aiTool";
    case Category::devLeftover:
        return "devLeftover";
    case Category::modelCache:
        return "modelCache";
    case Category::appRemnant:
        return "appRemnant";
    }
    // Reached only for a value outside the listed enumerators, such as one cast from an integer.
    return {};
}

std::string_view toString(RiskLevel risk)
{
    switch (risk) {
    case RiskLevel::safe:
        return "safe";
    case RiskLevel::caution:
        return "caution";
    case RiskLevel::risky:
        return "risky";
    }
    return {};
}

std::string_view toString(Match::Kind kind)
{
    switch (kind) {
    case Match::Kind::dirName:
        return "dirName";
    case Match::Kind::fileName:
        return "fileName";
    case Match::Kind::glob:
        return "glob";
    case Match::Kind::path:
        return "path";
    case Match::Kind::structure:
        return "structure";
    }
    return {};
}

std::optional<Category> categoryFromString(std::string_view text)
{
    // This is a linear search over kAllCategories, so an enumerator missing from that array can be
    // written by toString but never parsed back.
    for (const Category c : kAllCategories) {
        if (toString(c) == text)
            return c;
    }
    return std::nullopt;
}

std::optional<RiskLevel> riskLevelFromString(std::string_view text)
{
    for (const RiskLevel r : kAllRiskLevels) {
        if (toString(r) == text)
            return r;
    }
    return std::nullopt;
}

std::optional<Match::Kind> matchKindFromString(std::string_view text)
{
    // The kinds are listed here because rule.h has no array of all kinds, so a new Match::Kind
    // must be added both here and in toString(Match::Kind).
    for (const auto kind : {Match::Kind::dirName, Match::Kind::fileName, Match::Kind::glob,
                            Match::Kind::path, Match::Kind::structure}) {
        if (toString(kind) == text)
            return kind;
    }
    return std::nullopt;
}

} // namespace quill
