/*
 * Derives the rows of the per-category RuleGroupModels and per-rule FindingsModels from a
 * FindingsSelection and hands them to the models. findingsChanged and runningBundleIDsChanged lead
 * to sync(), which either passes appended findings to append() or recomputes every row in one pass
 * over the findings. selectedIDsChanged leads to followSelection(), which uses the index's change
 * record to update only the rows that were touched, and otherwise falls back to sync(). Models are
 * made on first request, and each creation runs sync() so the new model is filled at once.
 */
#include "findingslistmodels.h"

#include <QJSEngine>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace quill {

FindingsListModels::FindingsListModels(FindingsSelection &selection, QObject *parent)
    : QObject(parent)
    , m_selection(selection)
{
    connect(&selection, &FindingsSelection::findingsChanged, this, &FindingsListModels::sync);
    connect(&selection, &FindingsSelection::selectedIDsChanged, this,
            &FindingsListModels::followSelection);
    connect(&selection, &FindingsSelection::runningBundleIDsChanged, this,
            &FindingsListModels::sync);
}

RuleGroupModel *FindingsListModels::ruleGroupModel(Category category)
{
    // A reference to the array slot, so that storing the new model fills it.
    RuleGroupModel *&model = m_ruleGroupModels[std::size_t(category)];
    if (!model) {
        model = new RuleGroupModel(category, this);
        // The parent owns the model; C++ ownership keeps the QML engine from deleting a model that
        // was handed to QML.
        QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
        sync();
    }
    return model;
}

FindingsModel *FindingsListModels::findingsModel(const std::string &ruleID)
{
    // operator[] inserts a null entry for an unknown rule id, which the assignment below then
    // fills.
    FindingsModel *&model = m_findingsModels[ruleID];
    if (!model) {
        model = new FindingsModel(ruleID, this);
        QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
        sync();
    }
    return model;
}

// sync() and updateSelection() return early when this is false, since no view would show the
// result.
bool FindingsListModels::hasModels() const
{
    return !m_findingsModels.empty() ||
           std::any_of(m_ruleGroupModels.begin(), m_ruleGroupModels.end(),
                       [](const RuleGroupModel *model) { return model != nullptr; });
}

// Only the fields taken from the rule's first finding are set; count, bytes and selected count are
// added up by the caller.
RuleGroupModel::Row FindingsListModels::groupRow(const Finding &first, std::size_t firstIndex) const
{
    RuleGroupModel::Row row;
    row.key = first.rule.id;
    row.description = toQString(first.rule.description);
    row.badge = safetyBadge(first.rule, m_selection.runningBundleIDs());
    row.riskLevel = first.rule.riskLevel;
    row.firstIndex = firstIndex;
    return row;
}

FindingsModel::Row FindingsListModels::findingRow(const Finding &finding) const
{
    FindingsModel::Row row;
    row.key = finding.id();
    row.finding = &finding;
    row.selected = m_selection.isSelected(finding);
    row.size = finding.size;
    return row;
}

namespace {

// The groups of a category in display order, with their shares of the category.
void finishGroupRows(std::vector<RuleGroupModel::Row> &rows)
{
    std::int64_t total = 0;
    for (const auto &row : rows)
        total += row.totalBytes;
    for (auto &row : rows)
        row.share = total >= 1 ? double(row.totalBytes) / double(total) : 0.0;
    std::sort(rows.begin(), rows.end(), RuleGroupModel::displayOrder);
}

} // namespace

void FindingsListModels::sync()
{
    const std::vector<Finding> &findings = m_selection.findings();
    const FindingsIndex &index = m_selection.index();
    if (!hasModels())
        return;
    // The hint is for this one change only, whatever else the change sets off.
    if (const auto from = m_selection.takeAppendedFrom()) {
        append(*from);
        return;
    }

    // One pass over the findings: the rule groups of every category with a model, and the rows
    // of every findings model.
    std::array<std::vector<RuleGroupModel::Row>, 4> groupRows;
    std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> groupPosition;
    std::map<FindingsModel *, std::vector<FindingsModel::Row>> findingRows;
    // Each findings model gets an entry, even an empty one, so that a model whose rule has no
    // findings left is synced to no rows.
    for (const auto &[ruleID, model] : m_findingsModels)
        findingRows[model];

    for (std::size_t i = 0; i < findings.size(); ++i) {
        const Finding &finding = findings[i];
        const std::size_t c = std::size_t(finding.rule.category);
        // The selection is read from the index slot of the finding, not by looking up its
        // identifier.
        const bool selected = index.isFindingSelected(i);
        if (m_ruleGroupModels[c]) {
            const auto [it, inserted] =
                groupPosition.try_emplace(finding.rule.id, c, groupRows[c].size());
            if (inserted)
                groupRows[c].push_back(groupRow(finding, i));
            RuleGroupModel::Row &row = groupRows[c][it->second.second];
            ++row.count;
            row.totalBytes += finding.size.value_or(0);
            row.selectedCount += selected ? 1 : 0;
        }
        if (const auto it = m_findingsModels.find(finding.rule.id); it != m_findingsModels.end())
            findingRows[it->second].push_back(findingRow(finding));
    }

    for (std::size_t c = 0; c < groupRows.size(); ++c) {
        if (RuleGroupModel *model = m_ruleGroupModels[c]) {
            finishGroupRows(groupRows[c]);
            // Shares and order are computed before the model receives the rows.
            model->sync(groupRows[c]);
        }
    }
    for (auto &[model, rows] : findingRows)
        model->sync(std::move(rows));
}

void FindingsListModels::followSelection()
{
    // A pure selection delta is applied from the change record, which is then emptied so the next
    // delta starts clean; any other change takes the full pass.
    if (m_selection.takeSelectionDelta()) {
        updateSelection(m_selection.index().changes());
        m_selection.forgetSelectionChanges();
    } else {
        sync();
    }
}

void FindingsListModels::updateSelection(const std::vector<FindingsIndex::Change> &changed)
{
    const FindingsIndex &index = m_selection.index();
    if (changed.empty() || !hasModels())
        return;
    // Only selection changed: no row comes, goes or moves. Per group touched, the span of its
    // findings that changed (positions among the group's findings, which are the rows of its
    // findings model).
    const std::vector<FindingsIndex::Group> &groups = index.groups();
    constexpr std::uint32_t none = FindingsIndex::none;
    // One span per group index, starting at none; changes at positions 7, 2 and 5 of group 3 give
    // the span {2, 7}, so rows 2 to 7 are refreshed, the unchanged rows among them included.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> span(groups.size(), {none, 0});
    std::vector<std::uint32_t> touched;
    // `touched` lists each group once, in the order of its first change.
    for (const auto &[g, position] : changed) {
        auto &[first, last] = span[g];
        if (first == none) {
            touched.push_back(g);
            first = last = position;
        } else {
            first = std::min(first, position);
            last = std::max(last, position);
        }
    }

    std::array<std::vector<std::pair<std::string_view, std::int64_t>>, 4> selectedCounts;
    std::vector<std::pair<FindingsModel *, std::uint32_t>> touchedModels;
    for (const std::uint32_t g : touched) {
        const FindingsIndex::Group &group = groups[g];
        const auto it = m_findingsModels.find(group.ruleID);
        FindingsModel *model = it == m_findingsModels.end() ? nullptr : it->second;
        // A rule id whose findings lie in more than one category, or a model that does not show
        // what the index holds, takes the full pass.
        if (group.mixedCategories || (model && model->rows().size() != group.members.size())) {
            // This fallback comes before any model is updated, so no partial update is left
            // behind.
            sync();
            return;
        }
        if (m_ruleGroupModels[std::size_t(group.category)])
            selectedCounts[std::size_t(group.category)].emplace_back(group.ruleID,
                                                                     group.selectedCount);
        if (model)
            touchedModels.emplace_back(model, g);
    }
    for (std::size_t c = 0; c < selectedCounts.size(); ++c) {
        if (!selectedCounts[c].empty())
            m_ruleGroupModels[c]->updateSelectedCounts(selectedCounts[c]);
    }
    for (const auto &[model, g] : touchedModels) {
        const std::vector<FindingsIndex::Member> &members = groups[g].members;
        // The callback reads each row's selection from the slot of the member at that position,
        // which is the same row because the sizes matched above.
        model->updateSelection(span[g].first, span[g].second, [&](std::size_t row) {
            return index.isSlotSelected(members[row].slot);
        });
    }
}

void FindingsListModels::append(std::size_t from)
{
    const std::vector<Finding> &findings = m_selection.findings();
    const FindingsIndex &index = m_selection.index();
    // Only findings[from...] are new: the groups they join are updated from the rows shown, and
    // the findings models get rows at their end. The result is the same as a full pass would
    // give (tst_queries checks it), at the cost of the new findings alone.
    std::array<std::vector<RuleGroupModel::Row>, 4> groupRows;
    std::array<std::unordered_map<std::string, std::size_t>, 4> groupPosition;
    for (std::size_t c = 0; c < groupRows.size(); ++c) {
        if (const RuleGroupModel *model = m_ruleGroupModels[c]) {
            // Rows already shown are the starting point, indexed by rule id per category, so that
            // new findings add to their groups' counts.
            groupRows[c] = model->rows();
            for (std::size_t i = 0; i < groupRows[c].size(); ++i)
                groupPosition[c].emplace(groupRows[c][i].key, i);
        }
    }
    std::map<FindingsModel *, std::vector<FindingsModel::Row>> newRows;
    // Only categories that got a new finding have their shares recomputed, are re-sorted and are
    // synced.
    std::array<bool, 4> touched{};

    for (std::size_t i = from; i < findings.size(); ++i) {
        const Finding &finding = findings[i];
        const std::size_t c = std::size_t(finding.rule.category);
        if (m_ruleGroupModels[c]) {
            const auto [it, inserted] =
                groupPosition[c].try_emplace(finding.rule.id, groupRows[c].size());
            if (inserted)
                groupRows[c].push_back(groupRow(finding, i));
            RuleGroupModel::Row &row = groupRows[c][it->second];
            ++row.count;
            row.totalBytes += finding.size.value_or(0);
            // The selection is read from the index, which already holds the appended findings.
            row.selectedCount += index.isFindingSelected(i) ? 1 : 0;
            touched[c] = true;
        }
        if (const auto it = m_findingsModels.find(finding.rule.id); it != m_findingsModels.end())
            newRows[it->second].push_back(findingRow(finding));
    }

    for (std::size_t c = 0; c < groupRows.size(); ++c) {
        if (touched[c]) {
            finishGroupRows(groupRows[c]);
            m_ruleGroupModels[c]->sync(groupRows[c]);
        }
    }
    for (auto &[model, rows] : newRows)
        model->append(std::move(rows));
}

} // namespace quill
