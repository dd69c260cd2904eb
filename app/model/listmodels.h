// List models that present the scan model's findings to QML views incrementally.
//
// They are views of the scan model's findings (FindingsSelection), never a second source of truth:
// FindingsListModels owns them and, after every change of `findings` or `runningBundleIDs`,
// computes their rows afresh from that state and hands them over. Each model then compares
// the new rows with the ones it shows, by key, and reports only the difference: rows removed,
// moved, inserted (contiguous runs in one call each) and changed (one dataChanged over the span
// of the changed rows). A view therefore keeps its delegates, its scroll position and its expanded
// cards while a scan appends findings and re-sorts the groups.
//
// A change of the selection alone moves no row: FindingsListModels hands over the new selection of
// the rows concerned only (updateSelectedCounts(), updateSelection()), and each model reports it
// in one dataChanged of the selection roles.
//
// The rows hold the values shown, computed when the rows were handed over, so data() never reads
// the findings: a view that asks in the middle of a change still gets a consistent row.
#pragma once

#include "finding.h"
#include "rule.h"
#include "safetybadge.h"

#include <QAbstractListModel>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quill {

class KeyedListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    // The number of rows.
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    using QAbstractListModel::QAbstractListModel;

    int count() const { return rowCount(); }

Q_SIGNALS:
    void countChanged();

protected:
    // Brings `rows` to `target`, reporting the difference to the views. Row needs a `key` (a
    // std::string, unique within a list); `refresh(current, target)` copies what may change into
    // the current row and tells whether anything did; `prepare(row)` completes a row just before
    // it is inserted.
    template<typename Row, typename Refresh, typename Prepare>
    void syncRows(std::vector<Row> &rows, const std::vector<Row> &target, Refresh &&refresh,
                  Prepare &&prepare);
};

// The rule groups of one category, largest total first; among equal totals, the group whose
// first finding arrived first comes first.
// The base is named with its namespace here and below: the QML type description records a base
// class by the name written, and only the qualified name finds it (and with it `count`).
class RuleGroupModel final : public quill::KeyedListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ScanViewModel.ruleGroupModel() gives the model of a category.")
    // A Category case.
    Q_PROPERTY(int category READ qmlCategory CONSTANT)

public:
    enum Role {
        RuleIDRole = Qt::UserRole + 1, // "ruleID": string
        DescriptionRole,               // "description": the rule of the group's first finding
        CountRole,                     // "count": number of findings
        TotalBytesRole,                // "totalBytes": number (unmeasured sizes count 0)
        ShareRole,                     // "share": totalBytes / the category's, 0 when that is 0
        BadgeRole,                     // "badge": a SafetyBadge case
        RiskLevelRole,                 // "riskLevel": a RiskLevel case, of the first finding's rule
        IsGroupSelectedRole,           // "isGroupSelected": every finding of the group is selected
        SelectedCountRole,             // "selectedCount": how many of them are
    };
    Q_ENUM(Role)

    struct Row
    {
        std::string key; // the rule id
        QString description;
        std::int64_t count = 0;
        std::int64_t totalBytes = 0;
        double share = 0;
        SafetyBadge badge = SafetyBadge::safe;
        RiskLevel riskLevel = RiskLevel::safe;
        std::int64_t selectedCount = 0;
        std::size_t firstIndex = 0; // where the group's first finding stands in `findings`
    };

    // Largest total first; among equal totals, the group whose first finding came first.
    static bool displayOrder(const Row &a, const Row &b)
    {
        return a.totalBytes != b.totalBytes ? a.totalBytes > b.totalBytes
                                            : a.firstIndex < b.firstIndex;
    }

    explicit RuleGroupModel(Category category, QObject *parent = nullptr);

    Category category() const { return m_category; }
    int qmlCategory() const { return int(m_category); }
    const std::vector<Row> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The rows in display order.
    void sync(const std::vector<Row> &target);
    // New selected counts of the groups with these rule ids; the rows stay where they are.
    void updateSelectedCounts(const std::vector<std::pair<std::string_view, std::int64_t>> &counts);

private:
    Category m_category;
    std::vector<Row> m_rows;
};

// The findings of one rule, in the order they stand in `findings`.
class FindingsModel final : public quill::KeyedListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("ScanViewModel.findingsModel() gives the model of a rule group.")
    Q_PROPERTY(QString ruleID READ qmlRuleID CONSTANT)

public:
    enum Role {
        FindingIDRole = Qt::UserRole + 1, // "findingID": the identifier (pathToText of the path)
        NameRole,       // "name": the display name, else the file name, for display
        ParentPathRole, // "parentPath": the folder holding it, for display
        ReasonRole,     // "reason"
        SizeRole,       // "size": number of bytes, undefined while unmeasured
        RuleIDRole,     // "ruleID"
        RiskLevelRole,  // "riskLevel": a RiskLevel case
        IsSelectedRole, // "isSelected"
    };
    Q_ENUM(Role)

    struct Row
    {
        std::string key;                  // the identifier; "#<n>" added to its n-th occurrence
        const Finding *finding = nullptr; // valid only while the rows are handed over
        bool selected = false;
        std::optional<std::int64_t> size;
        QString id;
        QString name;
        QString parentPath;
        QString reason;
        RiskLevel riskLevel = RiskLevel::safe;
    };

    explicit FindingsModel(std::string ruleID, QObject *parent = nullptr);

    const std::string &ruleID() const { return m_ruleID; }
    QString qmlRuleID() const;
    const std::vector<Row> &rows() const { return m_rows; }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The rows in display order, with key (the identifier), finding, selected and size set; a
    // repeated identifier gets "#<n>" added to its n-th occurrence, and the texts are filled in
    // here for the rows that are new.
    void sync(std::vector<Row> target);
    // The same for rows that come after all the others.
    void append(std::vector<Row> rows);
    // Rows first...last take their selection from `selectedAt(row)`; the rows stay where they are.
    template<typename SelectedAt>
    void updateSelection(std::size_t first, std::size_t last, SelectedAt &&selectedAt)
    {
        for (std::size_t row = first; row <= last; ++row)
            m_rows[row].selected = selectedAt(row);
        Q_EMIT dataChanged(index(int(first)), index(int(last)), {IsSelectedRole});
    }

private:
    // Makes the row's key unique among m_keys and records it.
    void claimKey(Row &row, std::unordered_set<std::string> &keys) const;

    std::string m_ruleID;
    std::vector<Row> m_rows;
    std::unordered_set<std::string> m_keys; // the keys of m_rows
};

// --- Implementation of the template ------------------------------------------------------------

template<typename Row, typename Refresh, typename Prepare>
void KeyedListModel::syncRows(std::vector<Row> &rows, const std::vector<Row> &target,
                              Refresh &&refresh, Prepare &&prepare)
{
    const int countBefore = int(rows.size());

    // Where each key stands in the target. The views point into `target`, which is not touched
    // while they are used.
    std::unordered_map<std::string_view, std::size_t> targetPosition;
    targetPosition.reserve(target.size());
    for (std::size_t i = 0; i < target.size(); ++i)
        targetPosition.emplace(target[i].key, i);

    // 1. Rows whose key is gone, in contiguous runs from the end.
    for (std::size_t end = rows.size(); end > 0;) {
        if (targetPosition.count(rows[end - 1].key)) {
            --end;
            continue;
        }
        std::size_t begin = end - 1;
        while (begin > 0 && !targetPosition.count(rows[begin - 1].key))
            --begin;
        beginRemoveRows(QModelIndex(), int(begin), int(end - 1));
        rows.erase(rows.begin() + std::ptrdiff_t(begin), rows.begin() + std::ptrdiff_t(end));
        endRemoveRows();
        end = begin;
    }

    // 2. Every remaining row is in the target; mark which target positions they hold.
    std::vector<bool> present(target.size(), false);
    for (const Row &row : rows)
        present[targetPosition.at(row.key)] = true;

    // 3. Walk the target: keep, move up or insert. Changed rows are reported at the end, in one
    // span: a row is noted at its final place, and what happens further down never moves it.
    int changedBegin = -1;
    int changedEnd = -1;
    const auto noteChanged = [&](int row) {
        if (changedBegin < 0)
            changedBegin = row;
        changedEnd = row;
    };

    for (std::size_t i = 0; i < target.size(); ++i) {
        if (i < rows.size() && rows[i].key == target[i].key) {
            if (refresh(rows[i], target[i]))
                noteChanged(int(i));
            continue;
        }
        if (present[i]) {
            // Further down: move it up to here.
            std::size_t from = i + 1;
            while (rows[from].key != target[i].key)
                ++from;
            beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(i));
            std::rotate(rows.begin() + std::ptrdiff_t(i), rows.begin() + std::ptrdiff_t(from),
                        rows.begin() + std::ptrdiff_t(from + 1));
            endMoveRows();
            if (refresh(rows[i], target[i]))
                noteChanged(int(i));
            continue;
        }
        // New: insert the whole run of new keys that starts here.
        std::size_t runEnd = i + 1;
        while (runEnd < target.size() && !present[runEnd])
            ++runEnd;
        beginInsertRows(QModelIndex(), int(i), int(runEnd - 1));
        std::vector<Row> inserted(target.begin() + std::ptrdiff_t(i),
                                  target.begin() + std::ptrdiff_t(runEnd));
        for (Row &row : inserted)
            prepare(row);
        rows.insert(rows.begin() + std::ptrdiff_t(i), std::make_move_iterator(inserted.begin()),
                    std::make_move_iterator(inserted.end()));
        endInsertRows();
        i = runEnd - 1;
    }
    if (changedBegin >= 0)
        Q_EMIT dataChanged(index(changedBegin), index(changedEnd));

    if (int(rows.size()) != countBefore)
        Q_EMIT countChanged();
}

} // namespace quill
