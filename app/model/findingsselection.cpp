/*
 * Keeps the findings list, the index's selection slots and the running bundle ids in step, and
 * brings the index up to date before each change is signalled. setSelectedIDs and
 * setRunningBundleIDs return quietly on an equal value, while setFindings and editFindings always
 * reindex and signal. appendFindings sets m_appendedFrom around its edit so that indexing can take
 * the incremental path. The selection operations change slots one at a time and finish in
 * selectionEdited, which exposes the recorded changes only while its signal runs and then clears
 * them. dropRemoved deselects the removed slots before editing the list, so the rebuilt index
 * carries only surviving selections.
 */
#include "findingsselection.h"

#include "paths.h"
#include "runningapps.h"

#include <QString>

#include <algorithm>

namespace quill {

FindingsSelection::FindingsSelection(fs::path procRoot, FileSystem &fileSystem, QObject *parent)
    : QObject(parent)
    , m_procRoot(std::move(procRoot))
    , m_fileSystem(fileSystem)
{}

void FindingsSelection::setFindings(std::vector<Finding> findings)
{
    m_findings = std::move(findings);
    indexFindings();
    Q_EMIT findingsChanged();
}

void FindingsSelection::setSelectedIDs(std::set<std::string> value)
{
    // An empty value is checked through hasSelection, so the selectedIDs set is not built just to
    // compare it with nothing; any other value is compared with the built set.
    if (value.empty() ? !m_index.hasSelection() : selectedIDs() == value)
        return;
    m_index.assign(value);
    // A whole assignment leaves no change record and m_selectionDelta stays false, so the list
    // models take a full pass.
    m_index.forgetChanges();
    Q_EMIT selectedIDsChanged();
}

void FindingsSelection::setRunningBundleIDs(std::set<std::string> value)
{
    if (m_runningBundleIDs == value)
        return;
    m_runningBundleIDs = std::move(value);
    // Safety depends on which applications run, so the index is refreshed before handlers read it.
    m_index.refreshSafety(m_runningBundleIDs);
    Q_EMIT runningBundleIDsChanged();
}

void FindingsSelection::refreshRunningApps()
{
    // Going through the setter means an unchanged set of running applications emits nothing.
    setRunningBundleIDs(RunningApps::runningBundleIDs(m_procRoot, m_fileSystem));
}

void FindingsSelection::appendFindings(std::vector<Finding> findings)
{
    // The old size tells indexFindings where the new findings begin. Handlers of findingsChanged,
    // which fires inside editFindings, can still take it.
    m_appendedFrom = m_findings.size();
    editFindings([&](std::vector<Finding> &list) {
        list.insert(list.end(), std::make_move_iterator(findings.begin()),
                    std::make_move_iterator(findings.end()));
    });
    // Reset so that any later edit of the findings rebuilds the whole index.
    m_appendedFrom.reset();
}

void FindingsSelection::indexFindings()
{
    // Append only when the index covers exactly the old list: with 10 indexed findings,
    // m_appendedFrom 10 and 3 appended, findings 10 to 12 are indexed; any mismatch falls back to
    // a rebuild.
    if (m_appendedFrom && *m_appendedFrom == m_index.findingCount())
        m_index.append(m_findings, *m_appendedFrom, m_runningBundleIDs);
    else
        m_index.rebuild(m_findings, m_runningBundleIDs);
}

// --- Queries ------------------------------------------------------------------------------------

bool FindingsSelection::isSelected(const Finding &finding) const
{
    // A finding of `findings` has its slot; any other finding is looked up by its identifier.
    const std::less<const Finding *> before;
    // std::less gives a total order over pointers, so the range test is well defined even for a
    // finding outside this vector. A finding at begin + 4 is answered by slot position 4.
    const Finding *const begin = m_findings.data();
    if (!m_findings.empty() && !before(&finding, begin) &&
        before(&finding, begin + m_findings.size()))
        return m_index.isFindingSelected(std::size_t(&finding - begin));
    // Without any selection, the identifier lookup below is skipped.
    if (!m_index.hasSelection())
        return false;
    // Most paths are their own identifier text: looked up as they are, without building it.
    const std::uint32_t slot = pathIsItsOwnText(finding.url) ? m_index.slotOf(finding.url.native())
                                                             : m_index.slotOf(finding.id());
    // An identifier the index has no slot for counts as not selected.
    return slot != FindingsIndex::none && m_index.isSlotSelected(slot);
}

bool FindingsSelection::isGroupSelected(const std::string &ruleID) const
{
    const FindingsIndex::Group *group = m_index.group(ruleID);
    // An unknown rule yields a null group and an empty group yields false, so neither reads as
    // selected.
    return group && group->count > 0 && group->selectedCount == group->count;
}

bool FindingsSelection::isAllSelected(Category category) const
{
    const FindingsIndex::CategoryTotals &totals = m_index.category(category);
    return totals.count > 0 && totals.selectedCount == totals.count;
}

FindingRefs FindingsSelection::selectedRecoverableFindings() const
{
    FindingRefs recoverable;
    if (!m_index.hasSelection())
        return recoverable;
    // The loop walks `findings` in order, so the result keeps that order; the reserve uses the
    // recoverable total of the selection.
    recoverable.reserve(std::size_t(m_index.selection().recoverableCount));
    for (std::size_t i = 0; i < m_findings.size(); ++i) {
        if (!m_index.isRisky(i) && m_index.isFindingSelected(i))
            recoverable.push_back(&m_findings[i]);
    }
    return recoverable;
}

// Each category writes into the entry at its own value.
std::array<CategorySummary, 4> FindingsSelection::categorySummaries() const
{
    std::array<CategorySummary, 4> summaries;
    const std::int64_t allBytes = m_index.totalBytes();
    for (const Category category : kAllCategories) {
        const FindingsIndex::CategoryTotals &totals = m_index.category(category);
        CategorySummary &summary = summaries[std::size_t(category)];
        summary.category = int(category);
        summary.key = QString::fromLatin1(toString(category));
        summary.count = toQmlCount(totals.count);
        summary.totalBytes = double(totals.bytes);
        // Share is 0 when nothing is measured; otherwise a category of 250 bytes out of 1000 gets
        // 0.25.
        summary.share = allBytes >= 1 ? double(totals.bytes) / double(allBytes) : 0.0;
        summary.selectedCount = toQmlCount(totals.selectedCount);
        // Same rule as isAllSelected, read from the totals already fetched.
        summary.isAllSelected = totals.count > 0 && totals.selectedCount == totals.count;
        summary.safeCount = toQmlCount(totals.safeCount);
        summary.safeBytes = double(totals.safeBytes);
    }
    return summaries;
}

SelectionSummary FindingsSelection::selectionSummary() const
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

// --- Selection operations -----------------------------------------------------------------------
//
// Each changes the slots of the index, which updates the running totals and records the findings
// whose selection changed; selectionEdited() then signals the change with that record.

void FindingsSelection::toggleSelection(const std::string &id)
{
    // The slot's current state is read and inverted, and selectionEdited signals the change.
    const std::uint32_t slot = m_index.slotFor(id);
    m_index.setSelected(slot, !m_index.isSlotSelected(slot));
    selectionEdited();
}

template<typename Pick>
void FindingsSelection::selectWhere(bool selected, Pick &&pick)
{
    // Each finding is reached through its slot, so its identifier's selection changes.
    for (std::size_t i = 0; i < m_findings.size(); ++i) {
        if (pick(i))
            m_index.setSelected(m_index.slotOfFinding(i), selected);
    }
    selectionEdited();
}

void FindingsSelection::toggleGroup(const std::string &ruleID)
{
    // Decided once, before anything changes: a partly selected group becomes wholly selected.
    const bool allSelected = isGroupSelected(ruleID);
    if (const FindingsIndex::Group *group = m_index.group(ruleID)) {
        // The group's position is its offset in the groups array, which setMemberSelected takes
        // with the member position.
        const auto g = std::uint32_t(group - m_index.groups().data());
        const auto count = std::uint32_t(group->members.size());
        for (std::uint32_t position = 0; position < count; ++position)
            m_index.setMemberSelected(g, position, !allSelected);
    }
    selectionEdited();
}

void FindingsSelection::toggleSelectAll(Category category)
{
    const bool allSelected = isAllSelected(category);
    // The direction is fixed before the loop: a partly selected category becomes wholly selected.
    selectWhere(!allSelected, [&](std::size_t i) { return m_index.categoryOf(i) == category; });
}

void FindingsSelection::selectSafe(std::optional<Category> category)
{
    selectWhere(true, [&](std::size_t i) {
        // With no category given, every safe finding qualifies.
        return m_index.isSafe(i) && (!category || m_index.categoryOf(i) == *category);
    });
}

void FindingsSelection::clearSelection()
{
    // Cleared through the index, so the change record lets the list models update only the
    // affected rows.
    m_index.clear();
    selectionEdited();
}

void FindingsSelection::selectionEdited()
{
    // True only for the length of the signal: a handler takes it with takeSelectionDelta. The
    // record is then cleared so the next operation starts empty.
    m_selectionDelta = true;
    Q_EMIT selectedIDsChanged();
    m_selectionDelta = false;
    m_index.forgetChanges();
}

std::vector<Finding> FindingsSelection::dropRemoved(const std::vector<std::uint32_t> &slots,
                                                    const std::vector<std::size_t> &moveOut)
{
    // The removed identifiers leave the selection first, slot by slot, so that rebuilding the
    // index for the remaining findings carries only what stays selected.
    std::vector<std::uint8_t> dropped;
    // dropped is a flag table sized to the largest slot plus one: slots {3, none, 7} give 8
    // entries with 3 and 7 set.
    for (const std::uint32_t slot : slots) {
        if (slot == FindingsIndex::none)
            continue;
        if (slot >= dropped.size())
            dropped.resize(std::size_t(slot) + 1, 0);
        dropped[slot] = 1;
        if (m_index.isSlotSelected(slot))
            m_index.setSelected(slot, false);
    }
    // Clears the record of these deselections before the findings edit below reindexes the list.
    m_index.forgetChanges();

    std::vector<Finding> movedOut;
    editFindings([&](std::vector<Finding> &findings) {
        // The index still describes these findings: their slots say which go.
        const auto isDropped = [&](std::size_t i) {
            // editFindings runs this edit before indexFindings, so slotOfFinding still matches the
            // old positions.
            const std::uint32_t slot = m_index.slotOfFinding(i);
            return slot < dropped.size() && dropped[slot] != 0;
        };
        if (moveOut.empty()) {
            // Stable compaction in place: the kept findings close up in their original order.
            std::size_t kept = 0;
            for (std::size_t i = 0; i < findings.size(); ++i) {
                if (isDropped(i))
                    continue;
                if (kept != i)
                    findings[kept] = std::move(findings[i]);
                ++kept;
            }
            findings.erase(findings.begin() + std::ptrdiff_t(kept), findings.end());
            return;
        }
        // The findings that stay move to a new list; those that go move to the front of this one
        // (moveOut is in `findings` order), which is then handed back. Fresh memory is only
        // needed for what stays, which a removal of everything shown leaves empty.
        std::vector<Finding> staying;
        // Clamped with min so the reserve never underflows when moveOut is as long as the list.
        staying.reserve(findings.size() - std::min(findings.size(), moveOut.size()));
        std::size_t taken = 0;
        std::size_t next = 0; // in moveOut
        for (std::size_t i = 0; i < findings.size(); ++i) {
            // A two-pointer walk over the rising moveOut positions. With five findings, moveOut
            // {1,3} and finding 4 dropped, the front becomes [f1,f3] and staying becomes [f0,f2].
            if (next < moveOut.size() && moveOut[next] == i) {
                ++next;
                if (taken != i)
                    findings[taken] = std::move(findings[i]);
                ++taken;
            } else if (!isDropped(i)) {
                staying.push_back(std::move(findings[i]));
            }
        }
        findings.erase(findings.begin() + std::ptrdiff_t(taken), findings.end());
        // The moved-out findings are handed back and staying becomes the list; editFindings then
        // rebuilds the index, since m_appendedFrom is unset.
        movedOut = std::exchange(findings, std::move(staying));
    });
    return movedOut;
}

} // namespace quill
