// The totals, selection and list models of ScanViewModel, in the forms QML reads: forwards to
// the findings and their selection (findingsselection.h) and to the list models
// (findingslistmodels.h).
#include "scanviewmodel.h"

#include "displaytext.h"

#include <algorithm>
#include <climits>

namespace quill {

namespace {

// Clamps counts beyond int's range: 3,000,000,000 becomes 2,147,483,647, while smaller counts pass
// through unchanged.
int toQmlCount(std::int64_t count)
{
    return static_cast<int>(std::min<std::int64_t>(count, INT_MAX));
}

// A QML number is a Category only when it indexes kAllCategories: with N categories, -1 and N both
// give nullopt, which callers treat as no category.
std::optional<Category> categoryFromQml(int category)
{
    if (category < 0 || category >= int(kAllCategories.size()))
        return std::nullopt;
    return static_cast<Category>(category);
}

} // namespace

// --- Derived values for QML ---------------------------------------------------------------------

double ScanViewModel::qmlTotalBytes() const
{
    return double(m_findings->totalBytes());
}

QVariantList ScanViewModel::qmlCategories() const
{
    QVariantList list;
    // Each summary is wrapped in a QVariant so QML receives a list of categorySummary values.
    for (const CategorySummary &summary : categorySummaries())
        list.append(QVariant::fromValue(summary));
    return list;
}

int ScanViewModel::qmlSafeCount() const
{
    // Summed in 64 bits so that adding several int safeCounts cannot overflow before the clamp.
    std::int64_t count = 0;
    for (const CategorySummary &summary : categorySummaries())
        count += summary.safeCount;
    return toQmlCount(count);
}

double ScanViewModel::qmlSafeBytes() const
{
    // Summed as doubles, which stay exact while the total is below 2^53 bytes.
    double bytes = 0;
    for (const CategorySummary &summary : categorySummaries())
        bytes += summary.safeBytes;
    return bytes;
}

int ScanViewModel::qmlSelectedCount() const
{
    // The selection's count can exceed int, so it is clamped like the other counts.
    return toQmlCount(m_findings->index().selectedIDCount());
}

SelectionSummary ScanViewModel::selectionSummary() const
{
    return m_findings->selectionSummary();
}

QVariant ScanViewModel::qmlLastTrash() const
{
    return m_removals->qmlLastTrash();
}

void ScanViewModel::toggleSelection(const QString &id)
{
    m_findings->toggleSelection(id.toStdString());
}

void ScanViewModel::toggleGroup(const QString &ruleID)
{
    m_findings->toggleGroup(ruleID.toStdString());
}

void ScanViewModel::toggleSelectAll(int category)
{
    // A number that is no category toggles nothing.
    if (const auto c = categoryFromQml(category))
        m_findings->toggleSelectAll(*c);
}

void ScanViewModel::selectSafe(int category)
{
    // Any number that is no category means all of them, as the overview's Select All Safe asks.
    m_findings->selectSafe(categoryFromQml(category));
}

bool ScanViewModel::isGroupSelected(const QString &ruleID) const
{
    return m_findings->isGroupSelected(ruleID.toStdString());
}

bool ScanViewModel::isAllSelected(int category) const
{
    // A number that is no category reads as not all selected.
    const auto c = categoryFromQml(category);
    return c && m_findings->isAllSelected(*c);
}

// --- List models --------------------------------------------------------------------------------

RuleGroupModel *ScanViewModel::ruleGroupModel(Category category)
{
    return m_listModels->ruleGroupModel(category);
}

FindingsModel *ScanViewModel::findingsModel(const std::string &ruleID)
{
    return m_listModels->findingsModel(ruleID);
}

RuleGroupModel *ScanViewModel::ruleGroupModel(int category)
{
    // A number that is no category gives nullptr, which QML reads as null.
    const auto c = categoryFromQml(category);
    return c ? ruleGroupModel(*c) : nullptr;
}

FindingsModel *ScanViewModel::findingsModel(const QString &ruleID)
{
    // The QString is converted with toStdString (UTF-8) so the lookup uses the same text as the
    // engine's rule IDs.
    return findingsModel(ruleID.toStdString());
}

} // namespace quill
