// The rule model: what to look for and how to present it. Plain value types; the JSON form of a
// rule file is read and written in rulejson.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

enum class Category { aiTool, devLeftover, modelCache, appRemnant };
enum class RiskLevel { safe, caution, risky };

inline constexpr std::array<Category, 4> kAllCategories = {
    Category::aiTool, Category::devLeftover, Category::modelCache, Category::appRemnant};
inline constexpr std::array<RiskLevel, 3> kAllRiskLevels = {RiskLevel::safe, RiskLevel::caution,
                                                            RiskLevel::risky};

std::string_view toString(Category category);
std::string_view toString(RiskLevel risk);
// Exact, case-sensitive; any other text gives no value.
std::optional<Category> categoryFromString(std::string_view text);
std::optional<RiskLevel> riskLevelFromString(std::string_view text);

struct Match
{
    enum class Kind { dirName, fileName, glob, path, structure };

    Kind kind = Kind::dirName;
    std::string value;

    friend bool operator==(const Match &, const Match &) = default;
};

std::string_view toString(Match::Kind kind);
std::optional<Match::Kind> matchKindFromString(std::string_view text);

// The values of a `structure` match.
inline constexpr std::string_view kOllamaStore = "ollamaStore";
inline constexpr std::string_view kDiffusionModels = "diffusionModels";
inline constexpr std::string_view kHuggingFaceRepo = "huggingFaceRepo";

struct Rule
{
    std::string id;
    Category category = Category::aiTool;
    Match match;
    bool enabled = true;
    std::optional<std::int64_t> requireProjectIdleDays;
    std::optional<std::string> requireAppNotInstalled;
    std::optional<std::int64_t> requireItemIdleDays;
    std::optional<std::vector<std::string>> projectMarkers;
    std::string description;
    RiskLevel riskLevel = RiskLevel::caution;

    friend bool operator==(const Rule &, const Rule &) = default;
};

} // namespace quill
