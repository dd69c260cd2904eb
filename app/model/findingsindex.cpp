/*
 * Keeps the selection state and running totals of FindingsIndex in step with the findings.
 * rebuild() saves the selected identifiers, clears everything and feeds the findings through
 * append() and add(). Each finding gets a slot chained to earlier findings with the same
 * identifier, joins the group of its rule id and adds to the category totals. setSelected() and
 * setMemberSelected() flip a slot's bit, apply count() with a sign of +1 or -1 and record each
 * affected finding in m_changed. selectedIDs() rebuilds its sorted set only after a change has
 * cleared m_selectedIDsCurrent.
 */
#include "findingsindex.h"

#include "knownapps.h"
#include "paths.h"
#include "safetybadge.h"

#include <algorithm>
#include <string_view>

namespace quill {

namespace {

// When appBundleIDForRule yields nothing for the rule, the rule counts as not running; otherwise
// its bundle id is looked up in `running`.
bool isAppRunning(const std::string &ruleID, const std::set<std::string> &running)
{
    const auto app = appBundleIDForRule(ruleID);
    return app && running.count(std::string(*app)) != 0;
}

} // namespace

// The selected identifiers are copied out before clearing, because m_slotIDs points at keys of
// m_slotByID, which the clear destroys.
void FindingsIndex::rebuild(const std::vector<Finding> &findings,
                            const std::set<std::string> &running)
{
    // The selected identifiers outlive the findings; every other slot goes with them.
    std::vector<std::string> selected;
    // m_selectedSlotCount equals the number of set kSelected bits, so this reserve fits exactly.
    selected.reserve(std::size_t(m_selectedSlotCount));
    for (std::size_t slot = 0; slot < m_slotState.size(); ++slot) {
        if (m_slotState[slot] & kSelected)
            selected.push_back(*m_slotIDs[slot]);
    }
    m_slotByID.clear();
    m_slotState.clear();
    m_slotLinks.clear();
    m_slotIDs.clear();
    m_entries.clear();
    m_groupByRule.clear();
    m_groups.clear();
    m_categories = {};
    m_selection = {};
    m_totalBytes = 0;
    // Recorded changes name groups and positions that are about to disappear, so the record is
    // emptied with them.
    m_changed.clear();

    m_slotByID.reserve(findings.size() + selected.size());
    // The kept identifiers take the first slots and get their bit before any finding is added, so
    // that add() counts each finding whose identifier is still selected.
    for (const std::string &id : selected)
        m_slotState[slotFor(id)] |= kSelected;
    m_selectedSlotCount = std::int64_t(selected.size());
    append(findings, 0, running);
    m_selectedIDsCurrent = false;
}

void FindingsIndex::append(const std::vector<Finding> &findings, std::size_t from,
                           const std::set<std::string> &running)
{
    // findings.size() is the final entry count when `from` equals the number of entries already
    // held.
    m_entries.reserve(findings.size());
    for (std::size_t i = from; i < findings.size(); ++i)
        add(findings[i], running);
    // Room to record a change of every finding, so that a selection operation allocates nothing
    // for its record (grown by doubling while a scan appends).
    if (m_changed.capacity() < m_entries.size())
        m_changed.reserve(2 * m_entries.size());
}

void FindingsIndex::add(const Finding &finding, const std::set<std::string> &running)
{
    // The new entry's index; it equals the finding's index in `findings` because entries are only
    // ever pushed in order.
    const auto index = std::uint32_t(m_entries.size());
    Entry entry;
    entry.size = finding.size.value_or(0);
    entry.category = finding.rule.category;
    entry.risk = finding.rule.riskLevel;

    // Most paths are their own identifier text: used as they are, without building it.
    entry.slot =
        pathIsItsOwnText(finding.url) ? slotFor(finding.url.native()) : slotFor(finding.id());
    SlotLinks &links = m_slotLinks[entry.slot];
    // Three findings with one identifier at indices 4, 9 and 12 give first = 4, 4.nextSame = 9,
    // 9.nextSame = 12 and last = 12; the second and later ones mark the slot shared.
    if (links.last == none) {
        links.first = index;
    } else {
        m_entries[links.last].nextSame = index;
        m_slotState[entry.slot] |= kShared;
    }
    links.last = index;

    // A new rule id gets the next group index, and the group takes its category from this first
    // finding.
    const auto [it, inserted] =
        m_groupByRule.try_emplace(finding.rule.id, std::uint32_t(m_groups.size()));
    if (inserted) {
        Group group;
        group.ruleID = finding.rule.id;
        group.category = finding.rule.category;
        // Evaluated once when the group is made; refreshSafety() brings it up to date later.
        group.appRunning = isAppRunning(finding.rule.id, running);
        m_groups.push_back(std::move(group));
    }
    entry.group = it->second;
    Group &group = m_groups[entry.group];
    if (group.category != entry.category)
        group.mixedCategories = true;
    entry.position = std::uint32_t(group.members.size());
    group.members.push_back(Member{index, entry.slot, entry.size, entry.risk});
    ++group.count;
    group.bytes += entry.size;

    // A finding is safe only when its risk level is safe and its rule's application is not
    // running.
    entry.safe = entry.risk == RiskLevel::safe && !group.appRunning;
    CategoryTotals &category = m_categories[std::size_t(entry.category)];
    ++category.count;
    category.bytes += entry.size;
    if (entry.safe) {
        ++category.safeCount;
        category.safeBytes += entry.size;
    }
    m_totalBytes += entry.size;

    m_entries.push_back(entry);
    // The identifier may already be selected, kept through rebuild() or shared with an earlier
    // finding, so the new finding counts into the selection at once.
    if (m_slotState[entry.slot] & kSelected)
        count(entry.category, entry.group, entry.size, entry.risk, 1);
}

// Only the safe figures depend on the running applications, so only these are reset and recounted
// over every entry; counts, bytes and selection totals stay.
void FindingsIndex::refreshSafety(const std::set<std::string> &running)
{
    for (Group &group : m_groups)
        group.appRunning = isAppRunning(group.ruleID, running);
    for (CategoryTotals &category : m_categories)
        category.safeCount = category.safeBytes = 0;
    for (Entry &entry : m_entries) {
        entry.safe = entry.risk == RiskLevel::safe && !m_groups[entry.group].appRunning;
        if (entry.safe) {
            CategoryTotals &category = m_categories[std::size_t(entry.category)];
            ++category.safeCount;
            category.safeBytes += entry.size;
        }
    }
}

void FindingsIndex::assign(const std::set<std::string> &ids)
{
    // Clearing first deselects identifiers missing from `ids`; slotFor() then makes slots for
    // identifiers no finding has, which count as selected identifiers but add nothing to the
    // totals.
    clear();
    for (const std::string &id : ids)
        setSelected(slotFor(id), true);
}

std::uint32_t FindingsIndex::slotOf(const std::string &id) const
{
    const auto it = m_slotByID.find(id);
    return it == m_slotByID.end() ? none : it->second;
}

std::uint32_t FindingsIndex::slotFor(const std::string &id)
{
    // The new slot's number is the current slot count, keeping the three per-slot vectors the same
    // length.
    const auto [it, inserted] = m_slotByID.try_emplace(id, std::uint32_t(m_slotState.size()));
    if (inserted) {
        m_slotState.push_back(0);
        m_slotLinks.emplace_back();
        m_slotIDs.push_back(&it->first); // node-based map: the key stays where it is
    }
    return it->second;
}

// Every finding falls in exactly one of risky or recoverable; selecting a 500-byte non-risky
// finding adds 1 and 500 to the selection and recoverable figures, and deselecting it with -1
// takes them away again.
void FindingsIndex::count(Category category, std::uint32_t group, std::int64_t size, RiskLevel risk,
                          std::int64_t sign)
{
    m_categories[std::size_t(category)].selectedCount += sign;
    m_groups[group].selectedCount += sign;
    m_selection.count += sign;
    m_selection.bytes += sign * size;
    if (risk == RiskLevel::risky) {
        m_selection.riskyCount += sign;
    } else {
        m_selection.recoverableCount += sign;
        m_selection.recoverableBytes += sign * size;
    }
}

void FindingsIndex::setSelected(std::uint32_t slot, bool selected)
{
    std::uint8_t &state = m_slotState[slot];
    // Setting a slot to the state it already has changes nothing and records nothing, so repeated
    // calls keep the totals right.
    if (((state & kSelected) != 0) == selected)
        return;
    state ^= kSelected;
    m_selectedSlotCount += selected ? 1 : -1;
    m_selectedIDsCurrent = false;
    const std::int64_t sign = selected ? 1 : -1;
    // A slot with no findings flips its bit and the identifier count, but adds nothing to the
    // totals or the record.
    for (std::uint32_t i = m_slotLinks[slot].first; i != none; i = m_entries[i].nextSame) {
        const Entry &entry = m_entries[i];
        count(entry.category, entry.group, entry.size, entry.risk, sign);
        m_changed.push_back(Change{entry.group, entry.position});
    }
}

void FindingsIndex::setMemberSelected(std::uint32_t groupIndex, std::uint32_t position,
                                      bool selected)
{
    const Group &group = m_groups[groupIndex];
    const Member &member = group.members[position];
    std::uint8_t &state = m_slotState[member.slot];
    if (((state & kSelected) != 0) == selected)
        return;
    // An identifier that other findings share, or a group spread over categories, takes the
    // general way; otherwise the group holds all that the change needs.
    if ((state & kShared) != 0 || group.mixedCategories) {
        setSelected(member.slot, selected);
        return;
    }
    state ^= kSelected;
    m_selectedSlotCount += selected ? 1 : -1;
    m_selectedIDsCurrent = false;
    // group.category is every member's category here, because the group is not mixed.
    count(group.category, groupIndex, member.size, member.risk, selected ? 1 : -1);
    m_changed.push_back(Change{groupIndex, position});
}

void FindingsIndex::clear()
{
    // Saves a scan over all slots when nothing is selected; setSelected() returns at once for each
    // slot that is already unselected.
    if (m_selectedSlotCount == 0)
        return;
    for (std::uint32_t slot = 0; slot < m_slotState.size(); ++slot)
        setSelected(slot, false);
}

const std::set<std::string> &FindingsIndex::selectedIDs() const
{
    if (m_selectedIDsCurrent)
        return m_selectedIDs;
    // Sorted first, then inserted at the end: linear in the set, not logarithmic per identifier.
    std::vector<std::string_view> ids;
    ids.reserve(std::size_t(m_selectedSlotCount));
    for (std::size_t slot = 0; slot < m_slotState.size(); ++slot) {
        if (m_slotState[slot] & kSelected)
            ids.emplace_back(*m_slotIDs[slot]);
    }
    std::sort(ids.begin(), ids.end());
    m_selectedIDs.clear();
    for (const std::string_view id : ids)
        m_selectedIDs.emplace_hint(m_selectedIDs.end(), id);
    m_selectedIDsCurrent = true;
    return m_selectedIDs;
}

const FindingsIndex::Group *FindingsIndex::group(const std::string &ruleID) const
{
    const auto it = m_groupByRule.find(ruleID);
    // The pointer refers into m_groups, so adding a new group or calling rebuild() can invalidate
    // it.
    return it == m_groupByRule.end() ? nullptr : &m_groups[it->second];
}

} // namespace quill
