/*
 * Picks a rule's safety badge: a running app for the rule outranks its risk level, and the Rule
 * overload forwards the rule's id and risk level.
 */
#include "safetybadge.h"

namespace quill {

SafetyBadge safetyBadge(std::string_view ruleID, RiskLevel risk,
                        const std::set<std::string> &runningBundleIDs)
{
    // Checked before the risk, so even a safe rule gets Quit app first while its app runs.
    if (const auto app = appBundleIDForRule(ruleID);
        app && runningBundleIDs.count(std::string(*app)))
        return SafetyBadge::quitFirst;
    switch (risk) {
    case RiskLevel::safe:
        return SafetyBadge::safe;
    case RiskLevel::caution:
        return SafetyBadge::rebuilds;
    case RiskLevel::risky:
        return SafetyBadge::notRecoverable;
    }
    // Only for a risk value outside the three cases.
    return SafetyBadge::notRecoverable;
}

SafetyBadge safetyBadge(const Rule &rule, const std::set<std::string> &runningBundleIDs)
{
    return safetyBadge(rule.id, rule.riskLevel, runningBundleIDs);
}

} // namespace quill
