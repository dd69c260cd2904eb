// Findings queries, rule groups, selection, running applications and the list models of
// ScanViewModel. The totals come from the running totals of the index (findingsindex.h); the
// lists of findings and the rule groups are gathered from `findings` at each call.
#include "runningapps.h"
#include "scanviewmodel.h"

#include <QJSEngine>

#include <algorithm>
#include <climits>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace quill {

namespace {

std::size_t indexOf(Category category)
{
    return static_cast<std::size_t>(category);
}

int toQmlCount(std::int64_t count)
{
    return static_cast<int>(std::min<std::int64_t>(count, INT_MAX));
}

std::optional<Category> categoryFromQml(int category)
{
    if (category < 0 || category >= int(kAllCategories.size()))
        return std::nullopt;
    return static_cast<Category>(category);
}

} // namespace

// --- Groupings and totals -----------------------------------------------------------------------

std::int64_t ScanViewModel::sizeOf(const Finding &finding)
{
    return finding.size.value_or(0);
}

std::int64_t ScanViewModel::totalBytes(const std::vector<Finding> &findings)
{
    std::int64_t total = 0;
    for (const Finding &finding : findings)
        total += sizeOf(finding);
    return total;
}

std::int64_t ScanViewModel::totalBytes(const FindingRefs &findings)
{
    std::int64_t total = 0;
    for (const Finding *finding : findings)
        total += sizeOf(*finding);
    return total;
}

std::int64_t ScanViewModel::RuleGroup::totalBytes() const
{
    return ScanViewModel::totalBytes(items);
}

std::map<Category, FindingRefs>
ScanViewModel::findingsByCategory(const std::vector<Finding> &findings)
{
    std::map<Category, FindingRefs> map;
    for (const Finding &finding : findings)
        map[finding.rule.category].push_back(&finding);
    return map;
}

std::map<std::string, FindingRefs>
ScanViewModel::findingsByRuleID(const std::vector<Finding> &findings)
{
    std::map<std::string, FindingRefs> map;
    for (const Finding &finding : findings)
        map[finding.rule.id].push_back(&finding);
    return map;
}

std::int64_t ScanViewModel::totalBytes() const
{
    return m_index.totalBytes();
}

std::int64_t ScanViewModel::totalBytes(Category category) const
{
    return m_index.category(category).bytes;
}

std::vector<ScanViewModel::RuleGroup> ScanViewModel::ruleGroups(Category category) const
{
    // Groups in the order their first findings arrived, then sorted stably by size: equal totals
    // keep that order, so groups do not swap places while a scan grows them alike.
    std::vector<RuleGroup> groups;
    std::unordered_map<std::string_view, std::size_t> position;
    for (const Finding &finding : m_findings) {
        if (finding.rule.category != category)
            continue;
        const auto [it, inserted] = position.try_emplace(finding.rule.id, groups.size());
        if (inserted)
            groups.push_back(RuleGroup{finding.rule.id, finding.rule.description, {}});
        groups[it->second].items.push_back(&finding);
    }
    std::vector<std::pair<std::int64_t, std::size_t>> order;
    order.reserve(groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i)
        order.emplace_back(groups[i].totalBytes(), i);
    std::stable_sort(order.begin(), order.end(),
                     [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<RuleGroup> sorted;
    sorted.reserve(groups.size());
    for (const auto &[bytes, i] : order)
        sorted.push_back(std::move(groups[i]));
    return sorted;
}

// --- Selection queries --------------------------------------------------------------------------

bool ScanViewModel::isSelected(const Finding &finding) const
{
    // A finding of `findings` has its slot; any other finding is looked up by its identifier.
    const std::less<const Finding *> before;
    const Finding *const begin = m_findings.data();
    if (!m_findings.empty() && !before(&finding, begin) &&
        before(&finding, begin + m_findings.size()))
        return m_index.isFindingSelected(std::size_t(&finding - begin));
    if (!m_index.hasSelection())
        return false;
    // Most paths are their own identifier text: looked up as they are, without building it.
    const std::uint32_t slot = pathIsItsOwnText(finding.url) ? m_index.slotOf(finding.url.native())
                                                             : m_index.slotOf(finding.id());
    return slot != FindingsIndex::none && m_index.isSlotSelected(slot);
}

std::int64_t ScanViewModel::selectedBytes() const
{
    return m_index.selection().bytes;
}

std::int64_t ScanViewModel::selectedCount(Category category) const
{
    return m_index.category(category).selectedCount;
}

bool ScanViewModel::isGroupSelected(const std::string &ruleID) const
{
    const FindingsIndex::Group *group = m_index.group(ruleID);
    return group && group->count > 0 && group->selectedCount == group->count;
}

bool ScanViewModel::isAllSelected(Category category) const
{
    const FindingsIndex::CategoryTotals &totals = m_index.category(category);
    return totals.count > 0 && totals.selectedCount == totals.count;
}

SafetyBadge ScanViewModel::safetyBadge(const Rule &rule) const
{
    return quill::safetyBadge(rule, m_runningBundleIDs);
}

FindingRefs ScanViewModel::safeFindings(std::optional<Category> category) const
{
    FindingRefs safe;
    for (std::size_t i = 0; i < m_findings.size(); ++i) {
        if (m_index.isSafe(i) && (!category || m_index.categoryOf(i) == *category))
            safe.push_back(&m_findings[i]);
    }
    return safe;
}

FindingRefs ScanViewModel::selectedRecoverableFindings() const
{
    FindingRefs recoverable;
    if (!m_index.hasSelection())
        return recoverable;
    recoverable.reserve(std::size_t(m_index.selection().recoverableCount));
    for (std::size_t i = 0; i < m_findings.size(); ++i) {
        if (!m_index.isRisky(i) && m_index.isFindingSelected(i))
            recoverable.push_back(&m_findings[i]);
    }
    return recoverable;
}

std::int64_t ScanViewModel::selectedNotRecoverableCount() const
{
    return m_index.selection().riskyCount;
}

// --- Selection operations -----------------------------------------------------------------------
//
// Each changes the slots of the index, which updates the running totals and records the findings
// whose selection changed; selectionEdited() then signals the change with that record.

void ScanViewModel::toggleSelection(const std::string &id)
{
    const std::uint32_t slot = m_index.slotFor(id);
    m_index.setSelected(slot, !m_index.isSlotSelected(slot));
    selectionEdited();
}

template<typename Pick>
void ScanViewModel::selectWhere(bool selected, Pick &&pick)
{
    for (std::size_t i = 0; i < m_findings.size(); ++i) {
        if (pick(i))
            m_index.setSelected(m_index.slotOfFinding(i), selected);
    }
    selectionEdited();
}

void ScanViewModel::toggleGroup(const std::string &ruleID)
{
    // Decided once, before anything changes: a partly selected group becomes wholly selected.
    const bool allSelected = isGroupSelected(ruleID);
    if (const FindingsIndex::Group *group = m_index.group(ruleID)) {
        const auto g = std::uint32_t(group - m_index.groups().data());
        const auto count = std::uint32_t(group->members.size());
        for (std::uint32_t position = 0; position < count; ++position)
            m_index.setMemberSelected(g, position, !allSelected);
    }
    selectionEdited();
}

void ScanViewModel::toggleSelectAll(Category category)
{
    const bool allSelected = isAllSelected(category);
    selectWhere(!allSelected, [&](std::size_t i) { return m_index.categoryOf(i) == category; });
}

void ScanViewModel::selectSafe(std::optional<Category> category)
{
    selectWhere(true, [&](std::size_t i) {
        return m_index.isSafe(i) && (!category || m_index.categoryOf(i) == *category);
    });
}

void ScanViewModel::clearSelection()
{
    m_index.clear();
    selectionEdited();
}

void ScanViewModel::selectionEdited()
{
    m_selectionDelta = true;
    Q_EMIT selectedIDsChanged();
    m_selectionDelta = false;
    m_index.forgetChanges();
}

void ScanViewModel::indexFindings()
{
    if (m_appendedFrom && *m_appendedFrom == m_index.findingCount())
        m_index.append(m_findings, *m_appendedFrom, m_runningBundleIDs);
    else
        m_index.rebuild(m_findings, m_runningBundleIDs);
}

void ScanViewModel::refreshRunningApps()
{
    setRunningBundleIDs(
        RunningApps::runningBundleIDs(m_environment.procRoot, *m_environment.fileSystem));
}

// --- Derived values for QML ---------------------------------------------------------------------

std::array<CategorySummary, 4> ScanViewModel::categorySummaries() const
{
    std::array<CategorySummary, 4> summaries;
    const std::int64_t allBytes = m_index.totalBytes();
    for (const Category category : kAllCategories) {
        const FindingsIndex::CategoryTotals &totals = m_index.category(category);
        CategorySummary &summary = summaries[indexOf(category)];
        summary.category = int(category);
        summary.key = QString::fromLatin1(toString(category));
        summary.count = toQmlCount(totals.count);
        summary.totalBytes = double(totals.bytes);
        summary.share = allBytes >= 1 ? double(totals.bytes) / double(allBytes) : 0.0;
        summary.selectedCount = toQmlCount(totals.selectedCount);
        summary.isAllSelected = totals.count > 0 && totals.selectedCount == totals.count;
        summary.safeCount = toQmlCount(totals.safeCount);
        summary.safeBytes = double(totals.safeBytes);
    }
    return summaries;
}

double ScanViewModel::qmlTotalBytes() const
{
    return double(totalBytes());
}

QVariantList ScanViewModel::qmlCategories() const
{
    QVariantList list;
    for (const CategorySummary &summary : categorySummaries())
        list.append(QVariant::fromValue(summary));
    return list;
}

int ScanViewModel::qmlSafeCount() const
{
    std::int64_t count = 0;
    for (const CategorySummary &summary : categorySummaries())
        count += summary.safeCount;
    return toQmlCount(count);
}

double ScanViewModel::qmlSafeBytes() const
{
    double bytes = 0;
    for (const CategorySummary &summary : categorySummaries())
        bytes += summary.safeBytes;
    return bytes;
}

int ScanViewModel::qmlSelectedCount() const
{
    return toQmlCount(m_index.selectedIDCount());
}

SelectionSummary ScanViewModel::selectionSummary() const
{
    const FindingsIndex::SelectionTotals &totals = m_index.selection();
    SelectionSummary summary;
    summary.count = toQmlCount(totals.count);
    summary.bytes = double(totals.bytes);
    summary.recoverableCount = toQmlCount(totals.recoverableCount);
    summary.recoverableBytes = double(totals.recoverableBytes);
    summary.notRecoverableCount = toQmlCount(totals.riskyCount);
    return summary;
}

QVariant ScanViewModel::qmlLastTrash() const
{
    if (!m_lastTrash)
        return {};
    if (m_qmlLastTrash)
        return *m_qmlLastTrash;
    TrashOutcomeSummary summary;
    summary.bytes = double(totalBytes(m_lastTrash->findings));
    summary.permanent = m_lastTrash->permanent;
    summary.failedCount = double(m_lastTrash->failedCount);
    summary.findingCount = toQmlCount(std::int64_t(m_lastTrash->findings.size()));
    summary.resultCount = toQmlCount(std::int64_t(m_lastTrash->results.size()));
    summary.resultNames.reserve(qsizetype(m_lastTrash->results.size()));
    for (const TrashResult &result : m_lastTrash->results) {
        summary.resultNames.append(toQString(displayText(result.url.filename())));
        summary.hasHiddenResult =
            summary.hasHiddenResult || summary.resultNames.back().startsWith(u'.');
    }
    m_qmlLastTrash = QVariant::fromValue(summary);
    return *m_qmlLastTrash;
}

void ScanViewModel::toggleSelection(const QString &id)
{
    toggleSelection(id.toStdString());
}

void ScanViewModel::toggleGroup(const QString &ruleID)
{
    toggleGroup(ruleID.toStdString());
}

void ScanViewModel::toggleSelectAll(int category)
{
    if (const auto c = categoryFromQml(category))
        toggleSelectAll(*c);
}

void ScanViewModel::selectSafe(int category)
{
    // Any number that is no category means all of them, as the overview's Select All Safe asks.
    selectSafe(categoryFromQml(category));
}

bool ScanViewModel::isGroupSelected(const QString &ruleID) const
{
    return isGroupSelected(ruleID.toStdString());
}

bool ScanViewModel::isAllSelected(int category) const
{
    const auto c = categoryFromQml(category);
    return c && isAllSelected(*c);
}

QString ScanViewModel::safetyBadgeTitle(int badge) const
{
    if (badge < 0 || badge >= int(kAllSafetyBadges.size()))
        return {};
    return title(static_cast<SafetyBadge>(badge));
}

// --- List models --------------------------------------------------------------------------------

RuleGroupModel *ScanViewModel::ruleGroupModel(Category category)
{
    RuleGroupModel *&model = m_ruleGroupModels[indexOf(category)];
    if (!model) {
        model = new RuleGroupModel(category, this);
        QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
        syncListModels();
    }
    return model;
}

FindingsModel *ScanViewModel::findingsModel(const std::string &ruleID)
{
    FindingsModel *&model = m_findingsModels[ruleID];
    if (!model) {
        model = new FindingsModel(ruleID, this);
        QJSEngine::setObjectOwnership(model, QJSEngine::CppOwnership);
        syncListModels();
    }
    return model;
}

RuleGroupModel *ScanViewModel::ruleGroupModel(int category)
{
    const auto c = categoryFromQml(category);
    return c ? ruleGroupModel(*c) : nullptr;
}

FindingsModel *ScanViewModel::findingsModel(const QString &ruleID)
{
    return findingsModel(ruleID.toStdString());
}

bool ScanViewModel::hasListModels() const
{
    return !m_findingsModels.empty() ||
           std::any_of(m_ruleGroupModels.begin(), m_ruleGroupModels.end(),
                       [](const RuleGroupModel *model) { return model != nullptr; });
}

RuleGroupModel::Row ScanViewModel::groupRow(const Finding &first, std::size_t firstIndex) const
{
    RuleGroupModel::Row row;
    row.key = first.rule.id;
    row.description = toQString(first.rule.description);
    row.badge = safetyBadge(first.rule);
    row.riskLevel = first.rule.riskLevel;
    row.firstIndex = firstIndex;
    return row;
}

FindingsModel::Row ScanViewModel::findingRow(const Finding &finding) const
{
    FindingsModel::Row row;
    row.key = finding.id();
    row.finding = &finding;
    row.selected = isSelected(finding);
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

void ScanViewModel::syncListModels()
{
    if (!hasListModels())
        return;
    // The hint is for this one change only, whatever else the change sets off.
    if (const auto from = std::exchange(m_appendedFrom, std::nullopt)) {
        appendToListModels(*from);
        return;
    }

    // One pass over the findings: the rule groups of every category with a model, and the rows
    // of every findings model.
    std::array<std::vector<RuleGroupModel::Row>, 4> groupRows;
    std::unordered_map<std::string_view, std::pair<std::size_t, std::size_t>> groupPosition;
    std::map<FindingsModel *, std::vector<FindingsModel::Row>> findingRows;
    for (const auto &[ruleID, model] : m_findingsModels)
        findingRows[model];

    for (std::size_t i = 0; i < m_findings.size(); ++i) {
        const Finding &finding = m_findings[i];
        const std::size_t c = indexOf(finding.rule.category);
        const bool selected = m_index.isFindingSelected(i);
        if (m_ruleGroupModels[c]) {
            const auto [it, inserted] =
                groupPosition.try_emplace(finding.rule.id, c, groupRows[c].size());
            if (inserted)
                groupRows[c].push_back(groupRow(finding, i));
            RuleGroupModel::Row &row = groupRows[c][it->second.second];
            ++row.count;
            row.totalBytes += sizeOf(finding);
            row.selectedCount += selected ? 1 : 0;
        }
        if (const auto it = m_findingsModels.find(finding.rule.id); it != m_findingsModels.end())
            findingRows[it->second].push_back(findingRow(finding));
    }

    for (std::size_t c = 0; c < groupRows.size(); ++c) {
        if (RuleGroupModel *model = m_ruleGroupModels[c]) {
            finishGroupRows(groupRows[c]);
            model->sync(groupRows[c]);
        }
    }
    for (auto &[model, rows] : findingRows)
        model->sync(std::move(rows));
}

void ScanViewModel::followSelection()
{
    if (std::exchange(m_selectionDelta, false)) {
        updateListSelection(m_index.changes());
        m_index.forgetChanges();
    } else {
        syncListModels();
    }
}

void ScanViewModel::updateListSelection(const std::vector<FindingsIndex::Change> &changed)
{
    if (changed.empty() || !hasListModels())
        return;
    // Only selection changed: no row comes, goes or moves. Per group touched, the span of its
    // findings that changed (positions among the group's findings, which are the rows of its
    // findings model).
    const std::vector<FindingsIndex::Group> &groups = m_index.groups();
    constexpr std::uint32_t none = FindingsIndex::none;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> span(groups.size(), {none, 0});
    std::vector<std::uint32_t> touched;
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
    std::vector<std::pair<FindingsModel *, std::uint32_t>> findingsModels;
    for (const std::uint32_t g : touched) {
        const FindingsIndex::Group &group = groups[g];
        const auto it = m_findingsModels.find(group.ruleID);
        FindingsModel *model = it == m_findingsModels.end() ? nullptr : it->second;
        // A rule id whose findings lie in more than one category, or a model that does not show
        // what the index holds, takes the full pass.
        if (group.mixedCategories || (model && model->rows().size() != group.members.size())) {
            syncListModels();
            return;
        }
        if (m_ruleGroupModels[indexOf(group.category)])
            selectedCounts[indexOf(group.category)].emplace_back(group.ruleID, group.selectedCount);
        if (model)
            findingsModels.emplace_back(model, g);
    }
    for (std::size_t c = 0; c < selectedCounts.size(); ++c) {
        if (!selectedCounts[c].empty())
            m_ruleGroupModels[c]->updateSelectedCounts(selectedCounts[c]);
    }
    for (const auto &[model, g] : findingsModels) {
        const std::vector<FindingsIndex::Member> &members = groups[g].members;
        model->updateSelection(span[g].first, span[g].second, [&](std::size_t row) {
            return m_index.isSlotSelected(members[row].slot);
        });
    }
}

void ScanViewModel::appendToListModels(std::size_t from)
{
    // Only findings[from...] are new: the groups they join are updated from the rows shown, and
    // the findings models get rows at their end. The result is the same as a full pass would
    // give (tst_queries checks it), at the cost of the new findings alone.
    std::array<std::vector<RuleGroupModel::Row>, 4> groupRows;
    std::array<std::unordered_map<std::string, std::size_t>, 4> groupPosition;
    for (std::size_t c = 0; c < groupRows.size(); ++c) {
        if (const RuleGroupModel *model = m_ruleGroupModels[c]) {
            groupRows[c] = model->rows();
            for (std::size_t i = 0; i < groupRows[c].size(); ++i)
                groupPosition[c].emplace(groupRows[c][i].key, i);
        }
    }
    std::map<FindingsModel *, std::vector<FindingsModel::Row>> newRows;
    std::array<bool, 4> touched{};

    for (std::size_t i = from; i < m_findings.size(); ++i) {
        const Finding &finding = m_findings[i];
        const std::size_t c = indexOf(finding.rule.category);
        if (m_ruleGroupModels[c]) {
            const auto [it, inserted] =
                groupPosition[c].try_emplace(finding.rule.id, groupRows[c].size());
            if (inserted)
                groupRows[c].push_back(groupRow(finding, i));
            RuleGroupModel::Row &row = groupRows[c][it->second];
            ++row.count;
            row.totalBytes += sizeOf(finding);
            row.selectedCount += m_index.isFindingSelected(i) ? 1 : 0;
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

void ScanViewModel::appendFindings(std::vector<Finding> findings)
{
    m_appendedFrom = m_findings.size();
    editFindings([&](std::vector<Finding> &list) {
        list.insert(list.end(), std::make_move_iterator(findings.begin()),
                    std::make_move_iterator(findings.end()));
    });
    m_appendedFrom.reset();
}

} // namespace quill
