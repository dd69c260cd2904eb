// The scan run of ScanViewModel: start, stop, the run over the findings stream, its progress and
// its end.
#include "scanmodelinternal.h"

#include <QTimer>

#include <exception>
#include <iterator>
#include <system_error>

namespace quill {

void ScanViewModel::startScan()
{
    if (m_isScanning || m_isRemoving)
        return;
    if (scanRoots().empty()) {
        setLastError(QStringLiteral("No scan location is enabled. Turn one on in Settings."));
        return;
    }
    m_findings->setFindings({});
    m_findings->setSelectedIDs({});
    setLastError(std::nullopt);
    setLastTrash(std::nullopt);
    setCurrentPath(std::nullopt);
    setIsScanning(true);
    ++m_scanGeneration;

    auto task = std::make_shared<ScanTask>();
    task->generation = m_scanGeneration;
    // The previous task is dropped, not cancelled: none runs (a running one would have been
    // stopped or ended, since isScanning was false).
    m_scanTask = task;
    QMetaObject::invokeMethod(
        this, [this, task] { runScan(task); }, Qt::QueuedConnection);
}

void ScanViewModel::stopScan()
{
    if (m_scanTask)
        m_scanTask->cancel();
    ++m_scanGeneration;
    setHasScanned(true);
    setCurrentPath(std::nullopt);
    setIsScanning(false);
}

void ScanViewModel::runScan(const std::shared_ptr<ScanTask> &task)
{
    ScanSetup setup;
    setup.ruleStore = m_ruleStore;
    setup.idleDays = idleDays();
    setup.chatIdleDays = chatIdleDays();
    setup.installedApps = m_environment.installedApps;
    if (!setup.installedApps)
        setup.installedApps = std::make_shared<InstalledApps>();
    setup.fileSystem = m_environment.fileSystem;
    setup.workerThreads = m_environment.scanWorkerThreads;
    setup.options.roots = scanRoots();
    setup.options.home = m_homeURL;
    setup.options.now = now();
    // The walk reports a folder every few hundred items, far more often than a window can show
    // one: a report replaces the one not shown yet, and only one is posted at a time.
    setup.progress = [mailbox = m_mailbox, generation = task->generation,
                      slot = task->progress](const fs::path &folder) {
        {
            std::lock_guard lock(slot->mutex);
            slot->latest = folder;
            if (slot->posted)
                return;
            slot->posted = true;
        }
        mailbox->post(
            [generation, slot](ScanViewModel &model) { model.showProgress(generation, slot); });
    };
    // The rule files are read, and the walk prepared from them, on a thread of their own, as the
    // walk runs on one: a large user rule file must not hold the window. The store and the file
    // system outlive the thread, which counts among the scan threads. The task is held weakly: a
    // task dropped meanwhile was stopped and superseded, and the stream handed over then is
    // dropped, which stops its walk.
    try {
        ScanThreads::run([mailbox = m_mailbox, setup, weak = std::weak_ptr<ScanTask>(task)] {
            PreparedWalk prepared = prepareWalk(setup);
            mailbox->post([weak, prepared = std::move(prepared)](ScanViewModel &model) mutable {
                if (const auto task = weak.lock())
                    model.follow(task, std::move(prepared));
            });
        });
    } catch (const std::system_error &) {
        // No thread could be started: the files are read here, this once.
        follow(task, prepareWalk(setup));
    }
}

ScanViewModel::PreparedWalk ScanViewModel::prepareWalk(const ScanSetup &setup)
{
    PreparedWalk prepared;
    std::vector<Rule> rules;
    try {
        rules = setup.ruleStore->load();
    } catch (const std::exception &error) {
        prepared.error = error.what();
        return prepared;
    }
    // The user's age limits replace the rules' day counts; they never add a condition that a
    // rule does not have.
    for (Rule &rule : rules) {
        if (rule.requireProjectIdleDays)
            rule.requireProjectIdleDays = setup.idleDays;
        if (rule.requireItemIdleDays)
            rule.requireItemIdleDays = setup.chatIdleDays;
    }
    Scanner scanner(std::move(rules), setup.installedApps, *setup.fileSystem);
    scanner.setWorkerThreads(setup.workerThreads);
    try {
        prepared.stream =
            std::make_shared<FindingsStream>(scanner.scan(setup.options, setup.progress));
    } catch (const std::exception &error) {
        // The scan thread could not be started.
        prepared.error = error.what();
    }
    return prepared;
}

void ScanViewModel::follow(const std::shared_ptr<ScanTask> &task, PreparedWalk prepared)
{
    if (prepared.error) {
        failRun(task, QString::fromStdString(*prepared.error));
        return;
    }
    if (task->cancelled) {
        // Stopped before the walk was handed over: it is told to stop now.
        prepared.stream->cancel();
        endRun(task);
        return;
    }
    task->stream = std::move(*prepared.stream);
    // Called on the scan thread (or here, when something is already waiting); the findings are
    // taken on this thread. The task is held weakly: its stream holds this callback.
    task->stream.setOnAvailable([mailbox = m_mailbox, weak = std::weak_ptr<ScanTask>(task)] {
        mailbox->post([weak](ScanViewModel &model) {
            if (const auto task = weak.lock())
                model.takeFindings(task);
        });
    });
}

void ScanViewModel::takeFindings(const std::shared_ptr<ScanTask> &task)
{
    if (task->cancelled || task->ended)
        return;
    std::vector<Finding> batch = task->stream.takeAvailable();
    task->pending.insert(task->pending.end(), std::make_move_iterator(batch.begin()),
                         std::make_move_iterator(batch.end()));
    scheduleDelivery(task);
}

void ScanViewModel::scheduleDelivery(const std::shared_ptr<ScanTask> &task)
{
    if (task->deliveryScheduled)
        return;
    task->deliveryScheduled = true;
    const auto since = std::chrono::steady_clock::now() - task->lastDelivery;
    const auto wait = since >= kDeliveryInterval
                          ? std::chrono::milliseconds(0)
                          : std::chrono::ceil<std::chrono::milliseconds>(kDeliveryInterval - since);
    // Held weakly: a task dropped meanwhile was stopped and superseded.
    QTimer::singleShot(wait, this, [this, weak = std::weak_ptr<ScanTask>(task)] {
        if (const auto task = weak.lock())
            deliverFindings(task);
    });
}

void ScanViewModel::deliverFindings(const std::shared_ptr<ScanTask> &task)
{
    task->deliveryScheduled = false;
    if (task->cancelled || task->ended)
        return;
    if (!task->pending.empty()) {
        const auto end =
            task->pending.begin() + std::ptrdiff_t(std::min(task->pending.size(), kDeliveryChunk));
        std::vector<Finding> chunk(std::make_move_iterator(task->pending.begin()),
                                   std::make_move_iterator(end));
        task->pending.erase(task->pending.begin(), end);
        task->lastDelivery = std::chrono::steady_clock::now();
        m_findings->appendFindings(std::move(chunk));
        // Whoever reacted to the new findings may have stopped the scan.
        if (task->cancelled)
            return;
        if (!task->pending.empty()) {
            scheduleDelivery(task);
            return;
        }
    }
    if (!task->stream.atEnd())
        return;

    // The walk ran to its end and every finding has been appended: a complete run.
    task->ended = true;
    std::map<std::string, std::int64_t> counts;
    for (const FindingsIndex::Group &group : m_findings->index().groups())
        counts[group.ruleID] = group.count;
    m_settingsBinding->setLastScanCounts(std::move(counts));
    m_settingsBinding->setLastScanDate(now());
    endRun(task);
}

void ScanViewModel::failRun(const std::shared_ptr<ScanTask> &task, const QString &message)
{
    task->ended = true;
    // Shown even when the run is no longer the current one: the error concerns the rule files,
    // which the current run reads as well.
    setLastError(message);
    endRun(task);
}

void ScanViewModel::endRun(const std::shared_ptr<ScanTask> &task)
{
    task->ended = true;
    if (task->generation != m_scanGeneration)
        return; // stopped, or superseded by a newer scan: that one owns the state now
    setHasScanned(true);
    m_findings->refreshRunningApps();
    setCurrentPath(std::nullopt);
    setIsScanning(false);
}

void ScanViewModel::reportProgress(std::int64_t generation, const fs::path &folder) const
{
    postProgress(m_mailbox, generation, folder);
}

void ScanViewModel::postProgress(const std::shared_ptr<Mailbox> &mailbox, std::int64_t generation,
                                 const fs::path &folder)
{
    mailbox->post(
        [generation, folder](ScanViewModel &model) { model.showProgress(generation, folder); });
}

void ScanViewModel::showProgress(std::int64_t generation, const fs::path &folder)
{
    if (m_isScanning && generation == m_scanGeneration)
        setCurrentPath(folder);
}

void ScanViewModel::showProgress(std::int64_t generation, const std::shared_ptr<ProgressSlot> &slot)
{
    const auto now = std::chrono::steady_clock::now();
    const bool current = m_isScanning && generation == m_scanGeneration;
    if (current && now - slot->lastShown < kDeliveryInterval) {
        // Shown a moment ago: the newest report then, whatever it is by that time. The slot
        // stays posted, so the walk posts nothing meanwhile.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(kDeliveryInterval -
                                                                       (now - slot->lastShown));
        QTimer::singleShot(wait, this, [this, generation, slot] {
            slot->lastShown = {};
            showProgress(generation, slot);
        });
        return;
    }
    std::optional<fs::path> folder;
    {
        std::lock_guard lock(slot->mutex);
        folder = std::move(slot->latest);
        slot->latest.reset();
        slot->posted = false;
    }
    if (current && folder) {
        slot->lastShown = now;
        setCurrentPath(std::move(*folder));
    }
}

void ScanViewModel::shutDown()
{
    if (m_scanTask)
        m_scanTask->cancel();
    joinRemovalWorker();
}

} // namespace quill
