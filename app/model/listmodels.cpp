/*
 * Implements the two QML list models over rows their owner computes and hands over. sync passes
 * new rows to syncRows, which reports removals, moves, insertions and one span of changed rows.
 * updateSelectedCounts changes selection values in place, and append adds rows at the end.
 * RuleGroupModel rows arrive complete. FindingsModel rows arrive with a Finding pointer that
 * fillTexts turns into display strings once, when the row is first inserted. FindingsModel keeps
 * m_keys, the keys of its rows, so that append can keep new keys unique against them.
 */
#include "listmodels.h"

#include "displaytext.h"
#include "modelvalues.h"

namespace quill {

// --- RuleGroupModel -----------------------------------------------------------------------------

RuleGroupModel::RuleGroupModel(Category category, QObject *parent)
    : KeyedListModel(parent)
    , m_category(category)
{}

int RuleGroupModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: the children of any valid index number zero.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant RuleGroupModel::data(const QModelIndex &index, int role) const
{
    // checkIndex rejects child indexes and rows out of range, so the m_rows access below stays in
    // bounds.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    switch (role) {
    case RuleIDRole:
        return toQString(row.key);
    case DescriptionRole:
        return row.description;
    case CountRole:
        // Handed to QML as a double, its number type, rather than as a 64-bit integer.
        return double(row.count);
    case TotalBytesRole:
        return double(row.totalBytes);
    case ShareRole:
        return row.share;
    case BadgeRole:
        return int(row.badge);
    case RiskLevelRole:
        return int(row.riskLevel);
    case IsGroupSelectedRole:
        // An empty group never reads as selected.
        return row.count > 0 && row.selectedCount == row.count;
    case SelectedCountRole:
        return double(row.selectedCount);
    default:
        return {};
    }
}

QHash<int, QByteArray> RuleGroupModel::roleNames() const
{
    return {{RuleIDRole, "ruleID"},
            {DescriptionRole, "description"},
            {CountRole, "count"},
            {TotalBytesRole, "totalBytes"},
            {ShareRole, "share"},
            {BadgeRole, "badge"},
            {RiskLevelRole, "riskLevel"},
            {IsGroupSelectedRole, "isGroupSelected"},
            {SelectedCountRole, "selectedCount"}};
}

void RuleGroupModel::sync(const std::vector<Row> &target)
{
    // refresh reports a change only for shown fields; prepare does nothing because these rows
    // arrive complete.
    syncRows(
        m_rows, target,
        [](Row &current, const Row &next) {
            // firstIndex is not shown: it moves silently when earlier findings go.
            const bool changed =
                current.description != next.description || current.count != next.count ||
                current.totalBytes != next.totalBytes || current.share != next.share ||
                current.badge != next.badge || current.riskLevel != next.riskLevel ||
                current.selectedCount != next.selectedCount;
            // The whole row is copied, firstIndex included, even when nothing shown changed.
            current = next;
            return changed;
        },
        [](Row &) {});
}

void RuleGroupModel::updateSelectedCounts(
    const std::vector<std::pair<std::string_view, std::int64_t>> &counts)
{
    // The views point at keys in m_rows, which this function never changes.
    std::unordered_map<std::string_view, std::size_t> rowOf;
    rowOf.reserve(m_rows.size());
    for (std::size_t row = 0; row < m_rows.size(); ++row)
        rowOf.emplace(m_rows[row].key, row);
    int first = -1;
    int last = -1;
    for (const auto &[key, selectedCount] : counts) {
        const auto it = rowOf.find(key);
        if (it == rowOf.end() || m_rows[it->second].selectedCount == selectedCount)
            continue;
        m_rows[it->second].selectedCount = selectedCount;
        const int row = int(it->second);
        // Changed rows are reported as one span: rows 2 and 5 changing give one dataChanged over
        // rows 2 to 5.
        first = first < 0 ? row : std::min(first, row);
        last = std::max(last, row);
    }
    if (first >= 0)
        Q_EMIT dataChanged(index(first), index(last), {IsGroupSelectedRole, SelectedCountRole});
}

// --- FindingsModel ------------------------------------------------------------------------------

FindingsModel::FindingsModel(std::string ruleID, QObject *parent)
    : KeyedListModel(parent)
    , m_ruleID(std::move(ruleID))
{}

QString FindingsModel::qmlRuleID() const
{
    return toQString(m_ruleID);
}

int FindingsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant FindingsModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows[std::size_t(index.row())];
    switch (role) {
    case FindingIDRole:
        return row.id;
    case NameRole:
        return row.name;
    case ParentPathRole:
        return row.parentPath;
    case ReasonRole:
        return row.reason;
    case SizeRole:
        // An unmeasured size becomes an undefined QVariant.
        return row.size ? QVariant(double(*row.size)) : QVariant();
    case RuleIDRole:
        return qmlRuleID();
    case RiskLevelRole:
        return int(row.riskLevel);
    case IsSelectedRole:
        return row.selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> FindingsModel::roleNames() const
{
    return {{FindingIDRole, "findingID"},
            {NameRole, "name"},
            {ParentPathRole, "parentPath"},
            {ReasonRole, "reason"},
            {SizeRole, "size"},
            {RuleIDRole, "ruleID"},
            {RiskLevelRole, "riskLevel"},
            {IsSelectedRole, "isSelected"}};
}

namespace {

// A finding's texts, filled in once, when its row is first shown. A finding's path, rule and
// reason are fixed when it is made; only its size and display name may be set later, before it
// reaches the view model.
void fillTexts(FindingsModel::Row &row)
{
    const Finding &finding = *row.finding;
    // The pointer is valid only during handover, so it is cleared once the texts are copied out.
    row.finding = nullptr;
    row.id = toQString(finding.id());
    if (finding.displayName) {
        row.name = nameForDisplay(*finding.displayName);
    } else {
        const fs::path name = finding.url.filename();
        // A path with no file name part falls back to showing the whole path.
        row.name = name.empty() ? pathForDisplay(finding.url) : nameForDisplay(name.native());
    }
    row.parentPath = pathForDisplay(finding.url.parent_path());
    row.reason = toQString(finding.reason);
    row.riskLevel = finding.rule.riskLevel;
}

} // namespace

void FindingsModel::claimKey(Row &row, std::unordered_set<std::string> &keys) const
{
    // The first occurrence keeps the bare identifier. The id "a" three times gives "a", "a#2",
    // "a#3", and a candidate already taken moves on to the next n.
    if (keys.insert(row.key).second)
        return;
    const std::string id = row.key;
    for (int n = 2;; ++n) {
        row.key = id + "#" + std::to_string(n);
        if (keys.insert(row.key).second)
            return;
    }
}

void FindingsModel::sync(std::vector<Row> target)
{
    // Keys are claimed afresh in target order, so occurrence numbers follow the new list, and
    // m_keys is replaced at the end.
    std::unordered_set<std::string> keys;
    keys.reserve(target.size());
    for (Row &row : target)
        claimKey(row, keys);
    syncRows(
        m_rows, target,
        [](Row &current, const Row &next) {
            // For an existing key only selection and size can change; the texts are fixed once
            // filled.
            const bool changed = current.selected != next.selected || current.size != next.size;
            current.selected = next.selected;
            current.size = next.size;
            return changed;
        },
        fillTexts);
    m_keys = std::move(keys);
}

void FindingsModel::append(std::vector<Row> rows)
{
    if (rows.empty())
        return;
    for (Row &row : rows) {
        // Claimed against m_keys, so appended keys cannot collide with rows already shown.
        claimKey(row, m_keys);
        fillTexts(row);
    }
    const int first = int(m_rows.size());
    // The whole batch is reported as one insertion at the end.
    beginInsertRows(QModelIndex(), first, first + int(rows.size()) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin()),
                  std::make_move_iterator(rows.end()));
    endInsertRows();
    Q_EMIT countChanged();
}

} // namespace quill
