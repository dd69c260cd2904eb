// ScanRun: the scan of the scan model, from its start to its end: the walk over the findings
// stream, its findings appended to a FindingsSelection as they arrive, its progress, stop and
// quit, and the state a window shows of it (isScanning, currentPath, hasScanned).
//
// A run starts from the event loop and, on a scan thread (never on the GUI thread), loads the
// rules, applies the age limits and starts the walk; then the stream's findings are appended in
// its order as they arrive: one findingsChanged per chunk, a chunk being at most kDeliveryChunk
// findings delivered at most once per kDeliveryInterval (about a frame), so that neither a fast
// walk nor a backlog keeps the window from drawing. What the run scans (its roots and age
// limits) is asked of the model when the walk is prepared, not when the run is asked for.
//
// The scan generation keeps what an outdated run sends from changing anything: only the run of
// the current generation reports progress or ends the scan. Stop never waits for the walk: the
// walk is told to stop and winds down on its own.
//
// Threads. The walk runs on a thread of the findings stream (core/findingsstream.h), which hands
// its findings and progress to the GUI thread through this object's mailbox, closed by its
// destructor; nothing else leaves the GUI thread. Its state follows the scan model's assignment
// rule (scanviewmodel.h). Owned by the scan model, which forwards its signals.
#pragma once

#include "filesystem.h"
#include "findingsselection.h"
#include "installedapps.h"
#include "mailbox.h"
#include "rulestore.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quill {

// How often a run hands its findings and its progress to the window at most: about once a frame.
// Every change of the findings re-evaluates what the window shows of them, so a finding each
// event-loop turn would keep the GUI thread busy for the whole scan.
inline constexpr std::chrono::milliseconds kDeliveryInterval{20};
// The most findings appended in one event-loop turn; a larger backlog goes in several turns, with
// the window drawn between them.
inline constexpr std::size_t kDeliveryChunk = 2000;

class ScanRun : public QObject
{
    Q_OBJECT

public:
    // What a run scans, as the settings and scan locations hold it when its walk is prepared.
    struct Request
    {
        std::vector<fs::path> roots;
        std::int64_t idleDays = 0;
        std::int64_t chatIdleDays = 0;
    };
    // Where runs read their rules and files from; fixed for the object's life.
    struct Sources
    {
        std::shared_ptr<const RuleStore> ruleStore;
        // Asked afresh by every run (the system's answer when absent).
        std::shared_ptr<const InstalledAppsChecking> installedApps;
        // Must outlive every scan thread (ScanThreads::running() reaching 0).
        FileSystem *fileSystem = nullptr;
        unsigned workerThreads = 0; // 0: one per processor
        fs::path home;
        // Called on the GUI thread when a run's walk is prepared.
        std::function<Request()> request;
    };

    // `findings` must outlive this object.
    ScanRun(Sources sources, FindingsSelection &findings, QObject *parent = nullptr);
    ~ScanRun() override;

    bool isScanning() const { return m_isScanning; }
    const std::optional<fs::path> &currentPath() const { return m_currentPath; }
    bool hasScanned() const { return m_hasScanned; }
    std::int64_t scanGeneration() const { return m_scanGeneration; }

    // Whole-value assignments, by the assignment rule.
    void setIsScanning(bool value);
    void setCurrentPath(std::optional<fs::path> value);
    void setHasScanned(bool value);

    // Starts a run, whatever runs (the model decides whether one may start): findings and
    // selection are cleared, starting() is signalled, currentPath is cleared, isScanning turns
    // true and the scan generation is raised. A run that completes signals completed(); the
    // current run's end sets hasScanned, refreshes the running applications, clears currentPath
    // and sets isScanning false.
    void start();
    // Stops the running scan at once, as the interface sees it: the walk is told to stop and
    // winds down in the background; nothing of that run reaches the model any more. Keeps the
    // findings so far. Runs whether or not a scan runs.
    void stop();
    // Cancels the running walk without touching the state: for quitting.
    void cancel();
    // The progress report of the run with this generation, callable from any thread (the walk
    // calls it on its own): the folder becomes currentPath on the GUI thread, but only while that
    // run is still the current, running one.
    void reportProgress(std::int64_t generation, const fs::path &folder) const;

Q_SIGNALS:
    void isScanningChanged();
    void currentPathChanged();
    void hasScannedChanged();
    // A run starts: the findings and selection were cleared; what else a new run makes stale
    // goes now, before currentPath and isScanning change.
    void starting();
    // A run could not read its rules or start its walk. Signalled even when the run is no longer
    // the current one: the error concerns the rule files, which the current run reads as well.
    void failed(const QString &message);
    // A run walked to its end and every finding was appended; the scan has not ended yet.
    void completed();

private:
    struct Mailbox : ReceiverMailbox<ScanRun>
    {};
    struct Setup;
    struct PreparedWalk;
    struct ProgressSlot;
    struct Task;

    // Reads the rules, applies the age limits and starts the walk, all off the GUI thread; then
    // follow() takes the walk's stream over.
    void run(const std::shared_ptr<Task> &task);
    // The worker's part: touches nothing but its arguments and the file system.
    static PreparedWalk prepareWalk(const Setup &setup);
    // Follows the walk of a run (or fails the run), unless it was stopped meanwhile.
    void follow(const std::shared_ptr<Task> &task, PreparedWalk prepared);
    // Takes what the stream holds into the run's pending findings and schedules their delivery.
    void takeFindings(const std::shared_ptr<Task> &task);
    void scheduleDelivery(const std::shared_ptr<Task> &task);
    // Appends the next chunk of pending findings; ends the run when the stream has ended and
    // nothing is pending any more.
    void deliverFindings(const std::shared_ptr<Task> &task);
    void failRun(const std::shared_ptr<Task> &task, const QString &message);
    void endRun(const std::shared_ptr<Task> &task);
    void showProgress(std::int64_t generation, const fs::path &folder);
    // Shows the newest report in the slot, at most once per kDeliveryInterval.
    void showProgress(std::int64_t generation, const std::shared_ptr<ProgressSlot> &slot);

    Sources m_sources;
    FindingsSelection &m_findings;
    bool m_isScanning = false;
    std::optional<fs::path> m_currentPath;
    bool m_hasScanned = false;
    std::int64_t m_scanGeneration = 0;
    // Where the scan threads hand their results over; closed by the destructor, so that nothing
    // reaches an object being torn down.
    std::shared_ptr<Mailbox> m_mailbox;
    // The last started run; replaced at the next start, never reset.
    std::shared_ptr<Task> m_task;
};

} // namespace quill
