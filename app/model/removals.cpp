#include "removals.h"

#include "displaytext.h"
#include "modelvalues.h"

#include <algorithm>
#include <memory>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace quill {

namespace {

// Joins a worker handed over by handOverWorker(), on the thread of the worker after it.
void joinHandedOver(const std::shared_ptr<std::thread> &worker)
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

Removals::Removals(FileSystem &fileSystem, TrashPlaces places, fs::path home,
                   FindingsSelection &findings, QObject *parent)
    : QObject(parent)
    , m_fileSystem(fileSystem)
    , m_places(std::move(places))
    , m_home(std::move(home))
    , m_findings(findings)
    , m_trasher(std::make_unique<Trasher>(fileSystem, m_places))
    , m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->receiver = this;
}

Removals::~Removals()
{
    m_mailbox->close();
    joinWorker();
}

void Removals::setIsRemoving(bool value)
{
    if (m_isRemoving == value)
        return;
    m_isRemoving = value;
    Q_EMIT isRemovingChanged();
}

void Removals::setLastTrash(std::optional<TrashOutcome> value)
{
    m_lastTrash = std::move(value);
    m_qmlLastTrash.reset();
    Q_EMIT lastTrashChanged();
}

QVariant Removals::qmlLastTrash() const
{
    if (!m_lastTrash)
        return {};
    if (m_qmlLastTrash)
        return *m_qmlLastTrash;
    TrashOutcomeSummary summary;
    std::int64_t bytes = 0;
    for (const Finding &finding : m_lastTrash->findings)
        bytes += finding.size.value_or(0);
    summary.bytes = double(bytes);
    summary.permanent = m_lastTrash->permanent;
    summary.failedCount = double(m_lastTrash->failedCount);
    summary.findingCount = toQmlCount(std::int64_t(m_lastTrash->findings.size()));
    summary.resultCount = toQmlCount(std::int64_t(m_lastTrash->results.size()));
    summary.resultNames.reserve(qsizetype(m_lastTrash->results.size()));
    for (const TrashResult &result : m_lastTrash->results) {
        summary.resultNames.append(toQString(displayText(result.url.filename())));
        summary.hasHiddenResult =
            summary.hasHiddenResult || summary.resultNames.back().startsWith(u'.');
    }
    m_qmlLastTrash = QVariant::fromValue(summary);
    return *m_qmlLastTrash;
}

void Removals::removeSelected(bool permanently)
{
    if (m_isRemoving)
        return;
    // Permanently: risky findings are never deleted, they stay selected. To the Trash: the whole
    // selection. Either way in `findings` order, and only what the worker needs of each: the
    // findings stay in the model until the outcome is applied, which moves the removed ones out.
    const std::vector<Finding> &findings = m_findings.findings();
    const FindingsIndex &index = m_findings.index();
    std::vector<RemovalItem> items;
    if (permanently) {
        const FindingRefs recoverable = m_findings.selectedRecoverableFindings();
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
    const std::shared_ptr<std::thread> previous = handOverWorker();
    FileSystem *fileSystem = &m_fileSystem;
    const TrashPlaces places = m_places;
    const fs::path home = m_home;
    // The items are shared with the worker rather than captured, so that they are still here
    // when no thread can be started.
    auto shared = std::make_shared<std::vector<RemovalItem>>(std::move(items));
    try {
        m_thread = std::thread([mailbox = m_mailbox, shared, permanently, home, fileSystem, places,
                                previous, stop = m_stopFollowUp] {
            joinHandedOver(previous);
            // The safety list is judged again against the home folder the scan judged by.
            const Trasher trasher(*fileSystem, places, home);
            Remover remover(trasher);
            RemovalReport report = remover.remove(std::move(*shared), permanently);
            mailbox->post([report = std::move(report)](Removals &removals) mutable {
                removals.applyRemovalReport(std::move(report));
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
        joinHandedOver(previous);
        const Trasher trasher(*fileSystem, places, home);
        Remover remover(trasher);
        RemovalReport report = remover.remove(std::move(*shared), permanently);
        remover.writeDirectorySizes();
        applyRemovalReport(std::move(report));
    }
}

void Removals::applyTrashOutcome(TrashOutcome outcome)
{
    // The worker is not joined here: after posting this it writes the folder sizes cache, which
    // the window does not wait for. The next removal or put-back, or quitting, joins it.

    std::vector<std::uint32_t> slots;
    slots.reserve(outcome.findings.size());
    for (const Finding &finding : outcome.findings)
        slots.push_back(m_findings.index().slotOf(finding.id()));
    finishRemoval(std::move(outcome), slots, {});
}

void Removals::applyRemovalReport(RemovalReport report)
{
    // The worker is not joined here: after posting this it writes the folder sizes cache, which
    // the window does not wait for. The next removal or put-back, or quitting, joins it.

    TrashOutcome outcome;
    outcome.results = std::move(report.results);
    outcome.failedCount = report.failedCount;
    outcome.permanent = report.permanent;
    const std::vector<Finding> &findings = m_findings.findings();
    const FindingsIndex &index = m_findings.index();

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

void Removals::finishRemoval(TrashOutcome outcome, const std::vector<std::uint32_t> &slots,
                             const std::vector<std::size_t> &moveOut)
{
    std::vector<Finding> movedOut = m_findings.dropRemoved(slots, moveOut);
    if (!moveOut.empty())
        outcome.findings = std::move(movedOut);
    setLastTrash(std::move(outcome));
    // The list models showed the new selection when they followed the findings: the change is
    // signalled without a record of changed rows.
    m_findings.selectionEdited();
    setIsRemoving(false);
}

Removals::PutBackOutcome Removals::performPutBack(TrashOutcome outcome, const Trasher &trasher)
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

void Removals::undoLastTrash()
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
    const std::shared_ptr<std::thread> previous = handOverWorker();
    // The model's own trasher, used by this one worker at a time (isRemoving); the model joins
    // the worker before the trasher goes.
    const Trasher *trasher = m_trasher.get();
    auto shared = std::make_shared<TrashOutcome>(std::move(outcome));
    try {
        m_thread = std::thread([mailbox = m_mailbox, shared, trasher, previous] {
            joinHandedOver(previous);
            PutBackOutcome putBack = performPutBack(std::move(*shared), *trasher);
            mailbox->post([putBack = std::move(putBack)](Removals &removals) mutable {
                removals.applyPutBack(std::move(putBack));
            });
        });
    } catch (const std::system_error &) {
        // No thread could be started: the items are put back here, as asked, and the interface
        // waits for it this once.
        joinHandedOver(previous);
        applyPutBack(performPutBack(std::move(*shared), *trasher));
    }
}

void Removals::applyPutBack(PutBackOutcome putBack)
{
    // The worker's last act was to post this: it is done, or about to be.
    joinWorker();

    const std::size_t missing = putBack.missingCount;
    m_findings.appendFindings(std::move(putBack.findings));
    if (missing > 0) {
        Q_EMIT putBackIncomplete(
            QString::number(qulonglong(missing)) +
            (missing == 1 ? QStringLiteral(" item") : QStringLiteral(" items")) +
            QStringLiteral(" couldn't be put back completely. What's left is still in "
                           "the Trash."));
    }
    setIsRemoving(false);
}

void Removals::joinWorker()
{
    if (!m_thread.joinable())
        return;
    *m_stopFollowUp = true;
    m_thread.join();
    m_stopFollowUp = std::make_shared<std::atomic<bool>>(false);
}

std::shared_ptr<std::thread> Removals::handOverWorker()
{
    if (!m_thread.joinable())
        return nullptr;
    *m_stopFollowUp = true;
    m_stopFollowUp = std::make_shared<std::atomic<bool>>(false);
    return std::make_shared<std::thread>(std::move(m_thread));
}

} // namespace quill
