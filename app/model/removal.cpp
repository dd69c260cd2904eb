// Removal and undo of ScanViewModel.
#include "directory.h"
#include "ollamamodels.h"
#include "safetylist.h"
#include "scanmodelinternal.h"

#include <sys/stat.h>
#include <system_error>
#include <unordered_set>

namespace quill {

void ScanViewModel::removeSelected(bool permanently)
{
    if (m_isRemoving || m_isScanning)
        return;
    // Permanently: risky findings are never deleted, they stay selected. To the Trash: the whole
    // selection. Either way a copy, in `findings` order: the model does not change until the
    // outcome is applied.
    std::vector<Finding> items;
    if (permanently) {
        for (const Finding *finding : selectedRecoverableFindings())
            items.push_back(*finding);
    } else if (m_index.hasSelection()) {
        for (const Finding &finding : m_findings) {
            if (isSelected(finding))
                items.push_back(finding);
        }
    }
    if (items.empty())
        return;

    setIsRemoving(true);
    setLastTrash(std::nullopt);

    // The worker of the previous removal posted its outcome as its last act; it is done.
    if (m_removalThread.joinable())
        m_removalThread.join();
    FileSystem *fileSystem = m_environment.fileSystem;
    const TrashPlaces places = *m_environment.trashPlaces;
    const fs::path home = m_homeURL;
    try {
        m_removalThread = std::thread([mailbox = m_mailbox, items = std::move(items), permanently,
                                       home, fileSystem, places]() mutable {
            TrashOutcome outcome = performRemoval(items, permanently, home, *fileSystem, places);
            mailbox->post([outcome = std::move(outcome)](ScanViewModel &model) mutable {
                model.applyTrashOutcome(std::move(outcome));
            });
        });
    } catch (const std::system_error &) {
        // No thread could be started (the process is at its limit of threads). The removal must
        // still happen as asked, so it runs here; the interface waits for it this once.
        applyTrashOutcome(performRemoval(items, permanently, home, *fileSystem, places));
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
    const auto apply = [&](const std::vector<fs::path> &urls) {
        return permanently ? trasher.deletePermanently(urls) : trasher.moveToTrash(urls);
    };

    TrashOutcome outcome;
    outcome.permanent = permanently;
    for (const Finding &finding : findings) {
        // The item as it is now, not following a link. An item that is gone, that cannot be
        // examined, or that has become a link since the scan is left alone.
        struct stat st
        {};
        const PathAt at(fileSystem, finding.url);
        if (!at.valid() ||
            fileSystem.statAt(at.dirFd(), at.name(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            S_ISLNK(st.st_mode)) {
            ++outcome.failedCount;
            continue;
        }
        if (SafetyList::isProtected(standardized(finding.url), home)) {
            ++outcome.failedCount;
            continue;
        }
        // The blobs of a model are judged again now: another model may have come to share one
        // since the scan, and removing it would break that model.
        const bool ollamaModel = finding.rule.match.kind == Match::Kind::structure &&
                                 finding.rule.match.value == kOllamaStore;
        const std::vector<fs::path> extras =
            ollamaModel
                ? OllamaModels::stillExclusiveBlobs(finding.extraURLs, finding.url, fileSystem)
                : finding.extraURLs;

        // The main item first; its extra items only once it is gone.
        const std::vector<TrashResult> main = apply({finding.url});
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
        outcome.findings.push_back(finding);
    }
    return outcome;
}

void ScanViewModel::applyTrashOutcome(TrashOutcome outcome)
{
    // The worker's last act was to post this outcome: it is done, or about to be.
    if (m_removalThread.joinable())
        m_removalThread.join();

    std::unordered_set<std::string> removed;
    for (const Finding &finding : outcome.findings)
        removed.insert(finding.id());
    setLastTrash(std::move(outcome));
    editFindings([&](std::vector<Finding> &findings) {
        std::erase_if(findings,
                      [&](const Finding &finding) { return removed.count(finding.id()) != 0; });
    });
    editSelectedIDs([&](std::set<std::string> &selected) {
        for (const std::string &id : removed)
            selected.erase(id);
    });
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

    // The worker of the previous removal posted its outcome as its last act; it is done.
    if (m_removalThread.joinable())
        m_removalThread.join();
    // The model's own trasher, used by this one worker at a time (isRemoving); the model joins
    // the worker before the trasher goes.
    const Trasher *trasher = m_trasher.get();
    auto shared = std::make_shared<TrashOutcome>(std::move(outcome));
    try {
        m_removalThread = std::thread([mailbox = m_mailbox, shared, trasher] {
            PutBackOutcome putBack = performPutBack(std::move(*shared), *trasher);
            mailbox->post([putBack = std::move(putBack)](ScanViewModel &model) mutable {
                model.applyPutBack(std::move(putBack));
            });
        });
    } catch (const std::system_error &) {
        // No thread could be started: the items are put back here, as asked, and the interface
        // waits for it this once.
        applyPutBack(performPutBack(std::move(*shared), *trasher));
    }
}

void ScanViewModel::applyPutBack(PutBackOutcome putBack)
{
    // The worker's last act was to post this: it is done, or about to be.
    if (m_removalThread.joinable())
        m_removalThread.join();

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

void ScanViewModel::dismissLastTrash()
{
    setLastTrash(std::nullopt);
}

} // namespace quill
