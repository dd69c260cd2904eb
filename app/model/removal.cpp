// Removal and undo of ScanViewModel.
#include "remover.h"
#include "scanmodelinternal.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quill {

namespace {

// Joins a worker handed over by handOverRemovalWorker(), on the thread of the worker after it.
void joinWorker(const std::shared_ptr<std::thread> &worker)
{
    if (worker && worker->joinable())
        worker->join();
}

RemovalItem removalItem(const Finding &finding, std::size_t position)
{
    return {finding.url, finding.extraURLs,
            finding.rule.match.kind == Match::Kind::structure &&
                finding.rule.match.value == kOllamaStore,
            position};
}

} // namespace

void ScanViewModel::removeSelected(bool permanently)
{
    if (m_isRemoving || m_isScanning)
        return;
    // Permanently: risky findings are never deleted, they stay selected. To the Trash: the whole
    // selection. Either way in `findings` order, and only what the worker needs of each: the
    // findings stay in the model until the outcome is applied, which moves the removed ones out.
    std::vector<RemovalItem> items;
    if (permanently) {
        const FindingRefs recoverable = selectedRecoverableFindings();
        items.reserve(recoverable.size());
        for (const Finding *finding : recoverable)
            items.push_back(removalItem(*finding, std::size_t(finding - m_findings.data())));
    } else if (m_index.hasSelection()) {
        items.reserve(std::size_t(m_index.selection().count));
        for (std::size_t i = 0; i < m_findings.size(); ++i) {
            if (m_index.isFindingSelected(i))
                items.push_back(removalItem(m_findings[i], i));
        }
    }
    if (items.empty())
        return;

    setIsRemoving(true);
    setLastTrash(std::nullopt);

    // The worker of the previous removal posted its outcome already; at most it still writes
    // the folder sizes cache, which it stops. The new worker waits for it, not the window.
    const std::shared_ptr<std::thread> previous = handOverRemovalWorker();
    FileSystem *fileSystem = m_environment.fileSystem;
    const TrashPlaces places = *m_environment.trashPlaces;
    const fs::path home = m_homeURL;
    // The items are shared with the worker rather than captured, so that they are still here
    // when no thread can be started.
    auto shared = std::make_shared<std::vector<RemovalItem>>(std::move(items));
    try {
        m_removalThread = std::thread([mailbox = m_mailbox, shared, permanently, home, fileSystem,
                                       places, previous, stop = m_stopRemovalFollowUp] {
            joinWorker(previous);
            // The safety list is judged again against the home folder the scan judged by.
            const Trasher trasher(*fileSystem, places, home);
            Remover remover(trasher);
            RemovalReport report = remover.remove(std::move(*shared), permanently);
            mailbox->post([report = std::move(report)](ScanViewModel &model) mutable {
                model.applyRemovalReport(std::move(report));
            });
            // The items are in the Trash and the window has its outcome: the folder sizes cache
            // only saves readers a recount, and measuring a large folder takes far longer than
            // moving it, so it is written after. The model sets `stop` when the next removal or
            // put-back starts (whose worker joins this one first) and when quitting.
            remover.writeDirectorySizes(stop.get());
        });
    } catch (const std::system_error &) {
        // No thread could be started (the process is at its limit of threads). The removal must
        // still happen as asked, so it runs here; the interface waits for it this once.
        joinWorker(previous);
        const Trasher trasher(*fileSystem, places, home);
        Remover remover(trasher);
        RemovalReport report = remover.remove(std::move(*shared), permanently);
        remover.writeDirectorySizes();
        applyRemovalReport(std::move(report));
    }
}

void ScanViewModel::applyTrashOutcome(TrashOutcome outcome)
{
    // The worker is not joined here: after posting this it writes the folder sizes cache, which
    // the window does not wait for. The next removal or put-back, or quitting, joins it.

    std::vector<std::uint32_t> slots;
    slots.reserve(outcome.findings.size());
    for (const Finding &finding : outcome.findings)
        slots.push_back(m_index.slotOf(finding.id()));
    finishRemoval(std::move(outcome), slots, {});
}

void ScanViewModel::applyRemovalReport(RemovalReport report)
{
    // The worker is not joined here: after posting this it writes the folder sizes cache, which
    // the window does not wait for. The next removal or put-back, or quitting, joins it.

    TrashOutcome outcome;
    outcome.results = std::move(report.results);
    outcome.failedCount = report.failedCount;
    outcome.permanent = report.permanent;

    // Nothing changes `findings` while a removal runs (scans and removals wait for it), so each
    // removed item is still the finding at its position; that is checked, not assumed.
    std::vector<std::uint32_t> slots;
    std::vector<std::size_t> moveOut;
    slots.reserve(report.removed.size());
    moveOut.reserve(report.removed.size());
    // (The items were handed in `findings` order, so their positions rise.)
    std::size_t previous = 0;
    bool first = true;
    const bool unmoved =
        std::all_of(report.removed.begin(), report.removed.end(), [&](const RemovalItem &item) {
            const bool rising = first || item.position > previous;
            first = false;
            previous = item.position;
            return rising && item.position < m_findings.size() &&
                   m_findings[item.position].url.native() == item.url.native();
        });
    if (unmoved) {
        for (const RemovalItem &item : report.removed) {
            slots.push_back(m_index.slotOfFinding(item.position));
            moveOut.push_back(item.position);
        }
    } else {
        // The findings changed after all: each removed item is looked up by its path and
        // copied, and one that no finding has any more is kept by what the worker knew of it.
        std::unordered_map<std::string, std::size_t> positions;
        for (std::size_t i = 0; i < m_findings.size(); ++i)
            positions.emplace(m_findings[i].url.native(), i);
        for (RemovalItem &item : report.removed) {
            slots.push_back(m_index.slotOf(pathToText(item.url)));
            if (const auto it = positions.find(item.url.native()); it != positions.end()) {
                outcome.findings.push_back(m_findings[it->second]);
            } else {
                Finding finding;
                finding.url = std::move(item.url);
                finding.extraURLs = std::move(item.extraURLs);
                outcome.findings.push_back(std::move(finding));
            }
        }
    }
    finishRemoval(std::move(outcome), slots, moveOut);
}

void ScanViewModel::finishRemoval(TrashOutcome outcome, const std::vector<std::uint32_t> &slots,
                                  const std::vector<std::size_t> &moveOut)
{
    // The removed identifiers leave the selection first, slot by slot, so that rebuilding the
    // index for the remaining findings carries only what stays selected.
    std::vector<std::uint8_t> dropped;
    for (const std::uint32_t slot : slots) {
        if (slot == FindingsIndex::none)
            continue;
        if (slot >= dropped.size())
            dropped.resize(std::size_t(slot) + 1, 0);
        dropped[slot] = 1;
        if (m_index.isSlotSelected(slot))
            m_index.setSelected(slot, false);
    }
    m_index.forgetChanges();

    editFindings([&](std::vector<Finding> &findings) {
        // The index still describes these findings: their slots say which go.
        const auto isDropped = [&](std::size_t i) {
            const std::uint32_t slot = m_index.slotOfFinding(i);
            return slot < dropped.size() && dropped[slot] != 0;
        };
        if (moveOut.empty()) {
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
        // The findings that stay move to a new list; those that go to lastTrash move to the
        // front of this one (moveOut is in `findings` order), which then becomes
        // outcome.findings. Fresh memory is only needed for what stays, which a removal of
        // everything shown leaves empty.
        std::vector<Finding> staying;
        staying.reserve(findings.size() - std::min(findings.size(), moveOut.size()));
        std::size_t taken = 0;
        std::size_t next = 0; // in moveOut
        for (std::size_t i = 0; i < findings.size(); ++i) {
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
        outcome.findings = std::exchange(findings, std::move(staying));
    });
    setLastTrash(std::move(outcome));
    // The list models showed the new selection when they followed the findings: the change is
    // signalled without a record of changed rows.
    selectionEdited();
    setIsRemoving(false);
}

ScanViewModel::PutBackOutcome ScanViewModel::performPutBack(TrashOutcome outcome,
                                                            const Trasher &trasher)
{
    std::unordered_set<std::string> restored;
    for (const fs::path &path : trasher.putBack(outcome.results))
        restored.insert(path.native());
    std::unordered_set<std::string> trashed;
    for (const TrashResult &result : outcome.results)
        trashed.insert(result.url.native());

    // A finding came back whole when every one of its items that went to the Trash came back.
    PutBackOutcome putBack;
    for (Finding &finding : outcome.findings) {
        bool whole = !trashed.count(finding.url.native()) || restored.count(finding.url.native());
        for (const fs::path &extra : finding.extraURLs) {
            if (trashed.count(extra.native()) && !restored.count(extra.native()))
                whole = false;
        }
        if (whole)
            putBack.findings.push_back(std::move(finding));
        else
            ++putBack.missingCount;
    }
    return putBack;
}

void ScanViewModel::undoLastTrash()
{
    if (!m_lastTrash || m_isRemoving)
        return;
    // Putting back moves every item again, which takes as long as the removal did: it runs on a
    // worker like the removal, and isRemoving keeps scans, removals and a second Undo from
    // starting meanwhile. The banner's outcome goes to the worker; the banner ends now.
    TrashOutcome outcome = std::move(*m_lastTrash);
    setIsRemoving(true);
    setLastTrash(std::nullopt);

    // The worker of the previous removal posted its outcome already; at most it still writes
    // the folder sizes cache, which it stops. The new worker waits for it, not the window.
    const std::shared_ptr<std::thread> previous = handOverRemovalWorker();
    // The model's own trasher, used by this one worker at a time (isRemoving); the model joins
    // the worker before the trasher goes.
    const Trasher *trasher = m_trasher.get();
    auto shared = std::make_shared<TrashOutcome>(std::move(outcome));
    try {
        m_removalThread = std::thread([mailbox = m_mailbox, shared, trasher, previous] {
            joinWorker(previous);
            PutBackOutcome putBack = performPutBack(std::move(*shared), *trasher);
            mailbox->post([putBack = std::move(putBack)](ScanViewModel &model) mutable {
                model.applyPutBack(std::move(putBack));
            });
        });
    } catch (const std::system_error &) {
        // No thread could be started: the items are put back here, as asked, and the interface
        // waits for it this once.
        joinWorker(previous);
        applyPutBack(performPutBack(std::move(*shared), *trasher));
    }
}

void ScanViewModel::applyPutBack(PutBackOutcome putBack)
{
    // The worker's last act was to post this: it is done, or about to be.
    joinRemovalWorker();

    const std::size_t missing = putBack.missingCount;
    appendFindings(std::move(putBack.findings));
    if (missing > 0) {
        setLastError(QString::number(qulonglong(missing)) +
                     (missing == 1 ? QStringLiteral(" item") : QStringLiteral(" items")) +
                     QStringLiteral(" couldn't be put back completely. What's left is still in "
                                    "the Trash."));
    }
    setIsRemoving(false);
}

void ScanViewModel::joinRemovalWorker()
{
    if (!m_removalThread.joinable())
        return;
    *m_stopRemovalFollowUp = true;
    m_removalThread.join();
    m_stopRemovalFollowUp = std::make_shared<std::atomic<bool>>(false);
}

std::shared_ptr<std::thread> ScanViewModel::handOverRemovalWorker()
{
    if (!m_removalThread.joinable())
        return nullptr;
    *m_stopRemovalFollowUp = true;
    m_stopRemovalFollowUp = std::make_shared<std::atomic<bool>>(false);
    return std::make_shared<std::thread>(std::move(m_removalThread));
}

void ScanViewModel::dismissLastTrash()
{
    setLastTrash(std::nullopt);
}

} // namespace quill
