// FindingsIndex: the selection of the scan model's findings and the running totals drawn from it.
//
// The selection is a set of finding identifiers (Finding::id()). Here each identifier is a slot:
// one per identifier of a finding in `findings`, and one per selected identifier that no finding
// has (yet). A slot links the findings that share its identifier, so that selecting it selects
// all of them, as membership of the identifier in a set of texts would.
//
// Beside the slots the index keeps, for the current findings, the totals the views and the remove
// buttons read: per category (count, bytes, selected, safe), per rule id (count, bytes,
// selected) and for the whole selection (count, bytes, recoverable and not). Selecting or
// deselecting a slot updates them by the findings of that slot alone, so a selection operation
// costs what it changes, not what the findings hold. A change of the findings rebuilds them (or,
// for findings appended at the end, adds the new ones); a change of the running applications
// recomputes the safe totals. Invariant: after every public call the totals equal a computation
// from scratch over the findings and the selected identifiers (tst_selectiontotals checks it).
//
// The sorted set of selected identifiers that callers read (selectedIDs()) is built only when
// asked for after a change; the selection operations never need it.
//
// Plain C++, used on the GUI thread only, like the FindingsSelection that owns it.
#pragma once

#include "finding.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quill {

class FindingsIndex
{
public:
    static constexpr std::uint32_t none = UINT32_MAX;

    struct CategoryTotals
    {
        std::int64_t count = 0;
        std::int64_t bytes = 0;
        std::int64_t selectedCount = 0;
        std::int64_t safeCount = 0; // safe by risk level and badge
        std::int64_t safeBytes = 0;
    };
    struct SelectionTotals
    {
        std::int64_t count = 0; // selected findings (not identifiers)
        std::int64_t bytes = 0;
        std::int64_t recoverableCount = 0; // not risky
        std::int64_t recoverableBytes = 0;
        std::int64_t riskyCount = 0;
    };
    // A finding of a group, with what a change of its selection needs: kept with the group, so
    // that toggling a group reads its own findings in a row, not scattered over all of them.
    struct Member
    {
        std::uint32_t index = 0; // in `findings`
        std::uint32_t slot = 0;
        std::int64_t size = 0; // 0 while unmeasured
        RiskLevel risk = RiskLevel::safe;
    };
    // The findings of one rule id, in `findings` order.
    struct Group
    {
        std::string ruleID;
        Category category = Category::devLeftover; // of its first finding
        bool mixedCategories = false;              // some finding has another category
        bool appRunning = false; // the rule's application runs: its badge is "quit first"
        std::int64_t count = 0;
        std::int64_t bytes = 0;
        std::int64_t selectedCount = 0;
        std::vector<Member> members;
    };

    // The findings and running applications changed in any way: everything is rebuilt; the
    // selected identifiers stay selected, whether or not a finding still has them.
    void rebuild(const std::vector<Finding> &findings, const std::set<std::string> &running);
    // findings[from...] were appended; the rest is as it was.
    void append(const std::vector<Finding> &findings, std::size_t from,
                const std::set<std::string> &running);
    // The running applications changed: the safe totals follow.
    void refreshSafety(const std::set<std::string> &running);
    // The selection becomes exactly `ids`.
    void assign(const std::set<std::string> &ids);

    // --- Slots -----------------------------------------------------------------------------------

    // The slot of an identifier, or none.
    std::uint32_t slotOf(const std::string &id) const;
    // The slot of an identifier, made (unselected) when there is none.
    std::uint32_t slotFor(const std::string &id);
    std::uint32_t slotOfFinding(std::size_t index) const { return m_entries[index].slot; }
    bool isSlotSelected(std::uint32_t slot) const { return (m_slotState[slot] & kSelected) != 0; }
    bool isFindingSelected(std::size_t index) const
    {
        return isSlotSelected(m_entries[index].slot);
    }
    // Selects or deselects the identifier of a slot, and with it every finding that has it. The
    // findings whose selection changed are recorded (changes()).
    void setSelected(std::uint32_t slot, bool selected);
    // The same for the identifier of a group's finding, given by its position in the group.
    void setMemberSelected(std::uint32_t group, std::uint32_t position, bool selected);
    // Deselects everything.
    void clear();
    // A finding whose selection changed: its group and its position there.
    struct Change
    {
        std::uint32_t group;
        std::uint32_t position;
    };
    // The findings whose selection changed since the last call, in the order they changed.
    const std::vector<Change> &changes() const { return m_changed; }
    // Empties the record; its storage stays, so that recording allocates nothing after the
    // first large change.
    void forgetChanges() { m_changed.clear(); }

    // --- Totals ----------------------------------------------------------------------------------

    // The number of selected identifiers.
    std::int64_t selectedIDCount() const { return m_selectedSlotCount; }
    bool hasSelection() const { return m_selectedSlotCount > 0; }
    const std::set<std::string> &selectedIDs() const;
    std::int64_t totalBytes() const { return m_totalBytes; }
    const CategoryTotals &category(Category category) const
    {
        return m_categories[std::size_t(category)];
    }
    const SelectionTotals &selection() const { return m_selection; }
    // The group of a rule id, or null.
    const Group *group(const std::string &ruleID) const;
    const std::vector<Group> &groups() const { return m_groups; }
    std::uint32_t groupOfFinding(std::size_t index) const { return m_entries[index].group; }
    // Where a finding stands among the findings of its rule id.
    std::uint32_t positionInGroup(std::size_t index) const { return m_entries[index].position; }
    bool isSafe(std::size_t index) const { return m_entries[index].safe; }
    Category categoryOf(std::size_t index) const { return m_entries[index].category; }
    bool isRisky(std::size_t index) const { return m_entries[index].risk == RiskLevel::risky; }
    std::size_t findingCount() const { return m_entries.size(); }

private:
    // A slot's state, one byte per slot: the selection operations read these in a row.
    static constexpr std::uint8_t kSelected = 1;
    static constexpr std::uint8_t kShared = 2; // more than one finding has the identifier
    struct SlotLinks
    {
        std::uint32_t first = none; // the first finding with the identifier
        std::uint32_t last = none;
    };
    struct Entry
    {
        std::int64_t size = 0; // 0 while unmeasured
        std::uint32_t slot = none;
        std::uint32_t group = none;
        std::uint32_t position = 0;    // in its group's members
        std::uint32_t nextSame = none; // the next finding with the same identifier
        Category category = Category::devLeftover;
        RiskLevel risk = RiskLevel::safe;
        bool safe = false;
    };

    void add(const Finding &finding, const std::set<std::string> &running);
    // Adds (+1) or takes away (-1) a finding's share of the selection totals.
    void count(Category category, std::uint32_t group, std::int64_t size, RiskLevel risk,
               std::int64_t sign);

    std::unordered_map<std::string, std::uint32_t> m_slotByID;
    std::vector<std::uint8_t> m_slotState;
    std::vector<SlotLinks> m_slotLinks;
    std::vector<const std::string *> m_slotIDs; // the keys in m_slotByID
    std::int64_t m_selectedSlotCount = 0;
    std::vector<Entry> m_entries; // one per finding, in `findings` order
    std::unordered_map<std::string, std::uint32_t> m_groupByRule;
    std::vector<Group> m_groups;
    std::array<CategoryTotals, 4> m_categories{};
    SelectionTotals m_selection;
    std::int64_t m_totalBytes = 0;
    std::vector<Change> m_changed;

    mutable std::set<std::string> m_selectedIDs;
    mutable bool m_selectedIDsCurrent = true;
};

} // namespace quill
