// Removal and undo of ScanViewModel.
#include "directory.h"
#include "ollamamodels.h"
#include "safetylist.h"
#include "scanmodelinternal.h"

#include <algorithm>
#include <memory>
#include <sys/stat.h>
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

ScanViewModel::RemovalItem removalItem(const Finding &finding, std::size_t position)
{
    return {finding.url, finding.extraURLs,
            finding.rule.match.kind == Match::Kind::structure &&
                finding.rule.match.value == kOllamaStore,
            position};
}

} // namespace

void ScanViewModel::removeSelected(bool permanently)
{
    if (m_isRemoving || isScanning())
        return;
    // Permanently: risky findings are never deleted, they stay selected. To the Trash: the whole
    // selection. Either way in `findings` order, and only what the worker needs of each: the
    // findings stay in the model until the outcome is applied, which moves the removed ones out.
    const std::vector<Finding> &findings = m_findings->findings();
    const FindingsIndex &index = m_findings->index();
    std::vector<RemovalItem> items;
    if (permanently) {
        const FindingRefs recoverable = m_findings->selectedRecoverableFindings();
        items.reserve(recoverable.size());
        for (const Finding *finding : recoverable)
            items.push_back(removalItem(*finding, std::size_t(finding - findings.data())));
    } else if (index.hasSelection()) {
        items.reserve(std::size_t(index.selection().count));
        for (std::size_t i = 0; i < findings.size(); ++i) {
            if (index.isFindingSelected(i))
                items.push_back(removalItem(findings[i], i));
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
            // As in performRemoval(): the safety list judged against the scan's home folder.
            const Trasher trasher(*fileSystem, places, home);
            TrashBatch batch(trasher);
            RemovalReport report =
                performRemoval(std::move(*shared), permanently, home, trasher, batch);
            mailbox->post([report = std::move(report)](ScanViewModel &model) mutable {
                model.applyRemovalReport(std::move(report));
            });
            // The items are in the Trash and the window has its outcome: the folder sizes cache
            // only saves readers a recount, and measuring a large folder takes far longer than
            // moving it, so it is written after. The model sets `stop` when the next removal or
            // put-back starts (whose worker joins this one first) and when quitting.
            batch.writeDirectorySizes(stop.get());
        });
    } catch (const std::system_error &) {
        // No thread could be started (the process is at its limit of threads). The removal must
        // still happen as asked, so it runs here; the interface waits for it this once.
        joinWorker(previous);
        const Trasher trasher(*fileSystem, places, home);
        TrashBatch batch(trasher);
        RemovalReport report =
            performRemoval(std::move(*shared), permanently, home, trasher, batch);
        batch.writeDirectorySizes();
        applyRemovalReport(std::move(report));
    }
}

ScanViewModel::TrashOutcome ScanViewModel::performRemoval(const std::vector<Finding> &findings,
                                                          bool permanently, const fs::path &home,
                                                          FileSystem &fileSystem,
                                                          const TrashPlaces &trashPlaces)
{
    // The Trasher judges the safety list again where the items really lie, against the home
    // folder the scan judged them by.
    const Trasher trasher(fileSystem, trashPlaces, home);
    TrashBatch batch(trasher);
    TrashOutcome outcome = performRemoval(findings, permanently, home, trasher, batch);
    batch.writeDirectorySizes();
    return outcome;
}

ScanViewModel::TrashOutcome ScanViewModel::performRemoval(const std::vector<Finding> &findings,
                                                          bool permanently, const fs::path &home,
                                                          const Trasher &trasher, TrashBatch &batch)
{
    std::vector<RemovalItem> items;
    items.reserve(findings.size());
    for (std::size_t i = 0; i < findings.size(); ++i)
        items.push_back(removalItem(findings[i], i));
    RemovalReport report = performRemoval(std::move(items), permanently, home, trasher, batch);
    TrashOutcome outcome;
    outcome.results = std::move(report.results);
    outcome.failedCount = report.failedCount;
    outcome.permanent = report.permanent;
    for (const RemovalItem &item : report.removed)
        outcome.findings.push_back(findings[item.position]);
    return outcome;
}

ScanViewModel::RemovalReport ScanViewModel::performRemoval(std::vector<RemovalItem> items,
                                                           bool permanently, const fs::path &home,
                                                           const Trasher &trasher,
                                                           TrashBatch &batch)
{
    FileSystem &fileSystem = trasher.fileManager();
    // One batch for the whole removal, so that the search for free names in the Trash goes on
    // from one finding to the next instead of starting again each time.
    const auto apply = [&](const std::vector<fs::path> &urls) {
        return permanently ? trasher.deletePermanently(urls) : batch.moveToTrash(urls);
    };

    // The main items come in this order, bar those refused below: the batch reserves their
    // entries ahead, so that making their info files durable costs one commit for many.
    if (!permanently) {
        std::vector<fs::path> mains;
        mains.reserve(items.size());
        for (const RemovalItem &item : items)
            mains.push_back(item.url);
        batch.expect(std::move(mains));
    }

    RemovalReport outcome;
    outcome.permanent = permanently;
    for (RemovalItem &item : items) {
        // The item as it is now, not following a link. An item that is gone, that cannot be
        // examined, or that has become a link since the scan is left alone.
        struct stat st
        {};
        const PathAt at(fileSystem, item.url);
        if (!at.valid() ||
            fileSystem.statAt(at.dirFd(), at.name(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            S_ISLNK(st.st_mode)) {
            ++outcome.failedCount;
            continue;
        }
        if (SafetyList::isProtected(standardized(item.url), home)) {
            ++outcome.failedCount;
            continue;
        }
        // The blobs of a model are judged again now: another model may have come to share one
        // since the scan, and removing it would break that model.
        const std::vector<fs::path> extras =
            item.ollamaModel
                ? OllamaModels::stillExclusiveBlobs(item.extraURLs, item.url, fileSystem)
                : item.extraURLs;

        // The main item first; its extra items only once it is gone.
        const std::vector<TrashResult> main = apply({item.url});
        if (main.empty() || !main.front().success) {
            ++outcome.failedCount;
            continue;
        }
        outcome.results.push_back(main.front());
        // An extra item that cannot be removed is dropped silently: the finding counts as
        // removed, and what is left of it no longer matters to the user.
        for (TrashResult &result : apply(extras)) {
            if (result.success)
                outcome.results.push_back(std::move(result));
        }
        outcome.removed.push_back(std::move(item));
    }
    // Nothing stays reserved for a finding refused at the end.
    batch.forgetExpected();
    return outcome;
}

void ScanViewModel::applyTrashOutcome(TrashOutcome outcome)
{
    // The worker is not joined here: after posting this it writes the folder sizes cache, which
    // the window does not wait for. The next removal or put-back, or quitting, joins it.

    std::vector<std::uint32_t> slots;
    slots.reserve(outcome.findings.size());
    for (const Finding &finding : outcome.findings)
        slots.push_back(m_findings->index().slotOf(finding.id()));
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
    const std::vector<Finding> &findings = m_findings->findings();
    const FindingsIndex &index = m_findings->index();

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
            return rising && item.position < findings.size() &&
                   findings[item.position].url.native() == item.url.native();
        });
    if (unmoved) {
        for (const RemovalItem &item : report.removed) {
            slots.push_back(index.slotOfFinding(item.position));
            moveOut.push_back(item.position);
        }
    } else {
        // The findings changed after all: each removed item is looked up by its path and
        // copied, and one that no finding has any more is kept by what the worker knew of it.
        std::unordered_map<std::string, std::size_t> positions;
        for (std::size_t i = 0; i < findings.size(); ++i)
            positions.emplace(findings[i].url.native(), i);
        for (RemovalItem &item : report.removed) {
            slots.push_back(index.slotOf(pathToText(item.url)));
            if (const auto it = positions.find(item.url.native()); it != positions.end()) {
                outcome.findings.push_back(findings[it->second]);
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
    std::vector<Finding> movedOut = m_findings->dropRemoved(slots, moveOut);
    if (!moveOut.empty())
        outcome.findings = std::move(movedOut);
    setLastTrash(std::move(outcome));
    // The list models showed the new selection when they followed the findings: the change is
    // signalled without a record of changed rows.
    m_findings->selectionEdited();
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
    m_findings->appendFindings(std::move(putBack.findings));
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
