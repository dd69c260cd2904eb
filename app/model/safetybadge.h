// The safety badge of a rule group: what cleaning it costs the user.
#pragma once

#include "knownapps.h"
#include "rule.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quill {

// Cases in display order.
enum class SafetyBadge { safe, rebuilds, quitFirst, notRecoverable };

inline constexpr std::array<SafetyBadge, 4> kAllSafetyBadges = {
    SafetyBadge::safe, SafetyBadge::rebuilds, SafetyBadge::quitFirst, SafetyBadge::notRecoverable};

// The badge of a rule: Quit app first while the rule's application (appBundleIDForRule(), in
// core/knownapps.h) runs, whatever the risk; otherwise Safe, Rebuilds or Not recoverable by the
// risk level. Pure; any thread.
SafetyBadge safetyBadge(const Rule &rule, const std::set<std::string> &runningBundleIDs);
SafetyBadge safetyBadge(std::string_view ruleID, RiskLevel risk,
                        const std::set<std::string> &runningBundleIDs);

// The same cases for QML: SafetyBadge.Safe, SafetyBadge.Rebuilds, SafetyBadge.QuitFirst,
// SafetyBadge.NotRecoverable, numbered as the C++ cases.
namespace safetybadge {
Q_NAMESPACE
QML_NAMED_ELEMENT(SafetyBadge)
enum Case {
    Safe = int(SafetyBadge::safe),
    Rebuilds = int(SafetyBadge::rebuilds),
    QuitFirst = int(SafetyBadge::quitFirst),
    NotRecoverable = int(SafetyBadge::notRecoverable),
};
Q_ENUM_NS(Case)
} // namespace safetybadge

// The categories and risk levels for QML, numbered as the engine's cases: Category.AiTool,
// Category.DevLeftover, Category.ModelCache, Category.AppRemnant; RiskLevel.Safe,
// RiskLevel.Caution, RiskLevel.Risky.
namespace category {
Q_NAMESPACE
QML_NAMED_ELEMENT(Category)
enum Case {
    AiTool = int(Category::aiTool),
    DevLeftover = int(Category::devLeftover),
    ModelCache = int(Category::modelCache),
    AppRemnant = int(Category::appRemnant),
};
Q_ENUM_NS(Case)
} // namespace category

namespace risklevel {
Q_NAMESPACE
QML_NAMED_ELEMENT(RiskLevel)
enum Case {
    Safe = int(RiskLevel::safe),
    Caution = int(RiskLevel::caution),
    Risky = int(RiskLevel::risky),
};
Q_ENUM_NS(Case)
} // namespace risklevel

} // namespace quill
