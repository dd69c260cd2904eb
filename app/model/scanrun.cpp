// The scan run of ScanViewModel: start, stop, the run over the findings stream, its progress and
// its end.
#include "scanmodelinternal.h"
#include "scanner.h"

#include <exception>

namespace quill {

void ScanViewModel::startScan()
{
    if (m_isScanning || m_isRemoving)
        return;
    if (scanRoots().empty()) {
        setLastError(QStringLiteral("No scan location is enabled. Turn one on in Settings."));
        return;
    }
    setFindings({});
    setSelectedIDs({});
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
    std::vector<Rule> rules;
    try {
        rules = m_ruleStore->load();
    } catch (const std::exception &error) {
        failRun(task, QString::fromUtf8(error.what()));
        return;
    }
    if (task->cancelled) {
        // Stopped before it began: a walk would be told to stop at once.
        endRun(task);
        return;
    }

    // The user's age limits replace the rules' day counts; they never add a condition that a
    // rule does not have.
    for (Rule &rule : rules) {
        if (rule.requireProjectIdleDays)
            rule.requireProjectIdleDays = m_idleDays;
        if (rule.requireItemIdleDays)
            rule.requireItemIdleDays = m_chatIdleDays;
    }
    std::shared_ptr<const InstalledAppsChecking> installedApps = m_environment.installedApps;
    if (!installedApps)
        installedApps = std::make_shared<InstalledApps>();
    Scanner scanner(std::move(rules), std::move(installedApps), *m_environment.fileSystem);
    scanner.setWorkerThreads(m_environment.scanWorkerThreads);

    ScanOptions options;
    options.roots = scanRoots();
    options.home = m_homeURL;
    options.now = now();

    try {
        task->stream = scanner.scan(
            options, [mailbox = m_mailbox, generation = task->generation](const fs::path &folder) {
                postProgress(mailbox, generation, folder);
            });
    } catch (const std::exception &error) {
        // The scan thread could not be started.
        failRun(task, QString::fromUtf8(error.what()));
        return;
    }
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
    if (!batch.empty()) {
        appendFindings(std::move(batch));
        // Whoever reacted to the new findings may have stopped the scan.
        if (task->cancelled)
            return;
    }
    if (!task->stream.atEnd())
        return;

    // The walk ran to its end: a complete run.
    task->ended = true;
    std::map<std::string, std::int64_t> counts;
    for (const auto &[ruleID, findings] : findingsByRuleID(m_findings))
        counts[ruleID] = std::int64_t(findings.size());
    setLastScanCounts(std::move(counts));
    setLastScanDate(now());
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
    refreshRunningApps();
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

void ScanViewModel::shutDown()
{
    if (m_scanTask)
        m_scanTask->cancel();
    if (m_removalThread.joinable())
        m_removalThread.join();
}

} // namespace quill
