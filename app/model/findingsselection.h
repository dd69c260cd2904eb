// FindingsSelection: the findings of the scan model, which of them are selected, which
// applications run, and the totals the views and the remove buttons read of them.
//
// It owns `findings`, the selection (a set of finding identifiers, Finding::id()) and the running
// applications, with the running totals drawn from them (FindingsIndex, findingsindex.h): every
// change of the findings, the selection or the running applications brings the index up to date
// before it is signalled, so a handler reads current totals. Its changes follow the scan model's
// assignment rule (scanviewmodel.h): a whole value equal to the current one is stored without a
// signal; `findings` is signalled on every assignment; an edit in place is always signalled. A
// selection operation changes the index by what it touches and records the findings whose
// selection changed, for the list models (findingslistmodels.h) to update those rows alone.
//
// Owned by the scan model, which forwards its signals; used on the GUI thread only. Findings
// picked out of findings() (FindingRefs) are valid until `findings` next changes.
#pragma once

#include "filesystem.h"
#include "finding.h"
#include "findingsindex.h"
#include "modelvalues.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quill {

// Findings picked out of FindingsSelection::findings(): valid until `findings` next changes.
using FindingRefs = std::vector<const Finding *>;

class FindingsSelection : public QObject
{
    Q_OBJECT

public:
    // The running applications are read from `procRoot` through `fileSystem`, which must outlive
    // this object.
    FindingsSelection(fs::path procRoot, FileSystem &fileSystem, QObject *parent = nullptr);

    const std::vector<Finding> &findings() const { return m_findings; }
    // Built at the first read after a change of the selection.
    const std::set<std::string> &selectedIDs() const { return m_index.selectedIDs(); }
    const std::set<std::string> &runningBundleIDs() const { return m_runningBundleIDs; }
    // The running totals and the groups of findings by rule id.
    const FindingsIndex &index() const { return m_index; }

    void setFindings(std::vector<Finding> findings); // always signalled
    void setSelectedIDs(std::set<std::string> value);
    void setRunningBundleIDs(std::set<std::string> value);
    // Sets runningBundleIDs from one pass over the process table (see core/runningapps.h).
    void refreshRunningApps();

    // Appends to `findings`, as a scan's arrivals and Undo do: one in-place change, after which
    // the list models look at the appended findings alone.
    void appendFindings(std::vector<Finding> findings);
    // In-place changes: `edit` changes the value through a reference; always signalled.
    template<typename Edit>
    void editFindings(Edit &&edit)
    {
        edit(m_findings);
        indexFindings();
        Q_EMIT findingsChanged();
    }
    // The edit works on a copy of the set, which then replaces the selection: a whole pass over
    // the findings. The selection operations below change only what they touch.
    template<typename Edit>
    void editSelectedIDs(Edit &&edit)
    {
        std::set<std::string> ids = selectedIDs();
        edit(ids);
        m_index.assign(ids);
        m_index.forgetChanges();
        Q_EMIT selectedIDsChanged();
    }

    // --- Queries ---------------------------------------------------------------------------------

    // Bytes of all findings; an unmeasured finding counts 0.
    std::int64_t totalBytes() const { return m_index.totalBytes(); }
    // The finding's identifier is in selectedIDs.
    bool isSelected(const Finding &finding) const;
    // True when at least one finding has this rule id and all of them are selected.
    bool isGroupSelected(const std::string &ruleID) const;
    // True when the category has at least one finding and all of them are selected.
    bool isAllSelected(Category category) const;
    // The selected findings that are not risky, in `findings` order: what Delete Permanently
    // removes.
    FindingRefs selectedRecoverableFindings() const;
    // The totals of each category and of the selection, as QML reads them.
    std::array<CategorySummary, 4> categorySummaries() const;
    SelectionSummary selectionSummary() const;

    // --- Selection: each call is one change of selectedIDs, signalled even when nothing changed --

    void toggleSelection(const std::string &id);
    // Deselects the group when it is wholly selected, else selects all of it.
    void toggleGroup(const std::string &ruleID);
    // Deselects the category when it is wholly selected, else selects all of it, whatever the
    // risk or badge. Other categories keep their selection.
    void toggleSelectAll(Category category);
    // Adds the findings whose safety badge is Safe (of one category, or of all when absent) to
    // the selection; what is selected stays selected.
    void selectSafe(std::optional<Category> category);
    void clearSelection();

    // --- The end of a removal ------------------------------------------------------------------

    // Drops from `findings` and from the selection every finding whose identifier has one of
    // `slots` (index slots of the removed identifiers; none is skipped), after moving
    // findings[moveOut...] (rising positions) out, in one pass and one change of `findings`.
    // Returns what was moved out, in that order. The change of the selection is left to be
    // signalled by selectionEdited().
    std::vector<Finding> dropRemoved(const std::vector<std::uint32_t> &slots,
                                     const std::vector<std::size_t> &moveOut);
    // Signals a selection change made through the index: the list models update the rows of the
    // findings whose selection changed (index().changes()), and the groups they belong to, alone.
    void selectionEdited();

    // --- For the list models -------------------------------------------------------------------

    // Whether the selection change being signalled is recorded in index().changes(); asked once.
    bool takeSelectionDelta() { return std::exchange(m_selectionDelta, false); }
    // Where the findings appended by the change being signalled begin, if it only appended;
    // asked once.
    std::optional<std::size_t> takeAppendedFrom() { return std::exchange(m_appendedFrom, {}); }
    void forgetSelectionChanges() { m_index.forgetChanges(); }

Q_SIGNALS:
    void findingsChanged();
    void selectedIDsChanged();
    void runningBundleIDsChanged();

private:
    // Brings the index up to date after a change of `findings` (only the appended findings when
    // m_appendedFrom says so).
    void indexFindings();
    // Selects (or deselects) the identifier of every finding `pick(index)` accepts, as one change.
    template<typename Pick>
    void selectWhere(bool selected, Pick &&pick);

    fs::path m_procRoot;
    FileSystem &m_fileSystem;
    std::vector<Finding> m_findings;
    std::set<std::string> m_runningBundleIDs;
    // The selection and the running totals of findings and selection.
    FindingsIndex m_index;
    // Set while a selection change made through the index is signalled: m_index.changes() holds
    // the findings it changed. Otherwise the list models take a full pass.
    bool m_selectionDelta = false;
    // Set while `findings` changes only by findings appended from this index on.
    std::optional<std::size_t> m_appendedFrom;
};

} // namespace quill
