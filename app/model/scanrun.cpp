#include "scanrun.h"

#include "findingsstream.h"
#include "scanner.h"

#include <QTimer>

#include <deque>
#include <exception>
#include <iterator>
#include <mutex>
#include <system_error>

namespace quill {

// What a run's walk is prepared from, taken when the run starts: the worker that reads the rules
// and starts the walk touches no state of this object's.
struct ScanRun::Setup
{
    std::shared_ptr<const RuleStore> ruleStore;
    std::int64_t idleDays = 0;
    std::int64_t chatIdleDays = 0;
    std::shared_ptr<const InstalledAppsChecking> installedApps;
    FileSystem *fileSystem = nullptr;
    unsigned workerThreads = 0;
    ScanOptions options;
    Scanner::ProgressCallback progress;
};

// The walk a run's worker started, or why it could not start one.
struct ScanRun::PreparedWalk
{
    std::shared_ptr<FindingsStream> stream;
    std::optional<std::string> error;
};

// The newest progress report of a run, shared by the walk (which writes it) and the GUI thread
// (which shows it): however fast the walk reports, one report at most is on its way to the GUI
// thread, and that one shows the newest folder.
struct ScanRun::ProgressSlot
{
    std::mutex mutex;
    std::optional<fs::path> latest; // reported and not shown yet
    bool posted = false;            // a show is on its way to the GUI thread, or waiting there
    // GUI thread only: when the last report was shown.
    std::chrono::steady_clock::time_point lastShown;
};

// One scan run. GUI thread only; the stream's threads reach it only through the mailbox.
struct ScanRun::Task
{
    std::int64_t generation = 0;
    // Stop (or a quit) cancelled it: nothing more of it reaches the model.
    bool cancelled = false;
    // Its stream has ended and its end has been handled.
    bool ended = false;
    FindingsStream stream;
    // Findings taken from the stream and not yet appended, in stream order. They are appended in
    // chunks of at most kDeliveryChunk, one chunk per kDeliveryInterval at most.
    std::deque<Finding> pending;
    // A delivery of `pending` is scheduled on the GUI thread's event loop.
    bool deliveryScheduled = false;
    std::chrono::steady_clock::time_point lastDelivery;
    std::shared_ptr<ProgressSlot> progress = std::make_shared<ProgressSlot>();

    void cancel()
    {
        cancelled = true;
        stream.cancel(); // returns at once; the walk notices within one folder read
    }
};

namespace {

bool samePath(const std::optional<fs::path> &a, const std::optional<fs::path> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || a->native() == b->native();
}

} // namespace

ScanRun::ScanRun(Sources sources, FindingsSelection &findings, QObject *parent)
    : QObject(parent)
    , m_sources(std::move(sources))
    , m_findings(findings)
    , m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->receiver = this;
}

ScanRun::~ScanRun()
{
    m_mailbox->close();
    cancel();
}

void ScanRun::setIsScanning(bool value)
{
    if (m_isScanning == value)
        return;
    m_isScanning = value;
    Q_EMIT isScanningChanged();
}

void ScanRun::setCurrentPath(std::optional<fs::path> value)
{
    if (samePath(m_currentPath, value))
        return;
    m_currentPath = std::move(value);
    Q_EMIT currentPathChanged();
}

void ScanRun::setHasScanned(bool value)
{
    if (m_hasScanned == value)
        return;
    m_hasScanned = value;
    Q_EMIT hasScannedChanged();
}

void ScanRun::cancel()
{
    if (m_task)
        m_task->cancel();
}

void ScanRun::start()
{
    m_findings.setFindings({});
    m_findings.setSelectedIDs({});
    Q_EMIT starting();
    setCurrentPath(std::nullopt);
    setIsScanning(true);
    ++m_scanGeneration;

    auto task = std::make_shared<Task>();
    task->generation = m_scanGeneration;
    // The previous task is dropped, not cancelled: none runs (a running one would have been
    // stopped or ended, since isScanning was false).
    m_task = task;
    QMetaObject::invokeMethod(
        this, [this, task] { run(task); }, Qt::QueuedConnection);
}

void ScanRun::stop()
{
    cancel();
    ++m_scanGeneration;
    setHasScanned(true);
    setCurrentPath(std::nullopt);
    setIsScanning(false);
}

void ScanRun::run(const std::shared_ptr<Task> &task)
{
    Request request = m_sources.request();
    Setup setup;
    setup.ruleStore = m_sources.ruleStore;
    setup.idleDays = request.idleDays;
    setup.chatIdleDays = request.chatIdleDays;
    setup.installedApps = m_sources.installedApps;
    if (!setup.installedApps)
        setup.installedApps = std::make_shared<InstalledApps>();
    setup.fileSystem = m_sources.fileSystem;
    setup.workerThreads = m_sources.workerThreads;
    setup.options.roots = std::move(request.roots);
    setup.options.home = m_sources.home;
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
        mailbox->post([generation, slot](ScanRun &run) { run.showProgress(generation, slot); });
    };
    // The rule files are read, and the walk prepared from them, on a thread of their own, as the
    // walk runs on one: a large user rule file must not hold the window. The store and the file
    // system outlive the thread, which counts among the scan threads. The task is held weakly: a
    // task dropped meanwhile was stopped and superseded, and the stream handed over then is
    // dropped, which stops its walk.
    try {
        ScanThreads::run([mailbox = m_mailbox, setup, weak = std::weak_ptr<Task>(task)] {
            PreparedWalk prepared = prepareWalk(setup);
            mailbox->post([weak, prepared = std::move(prepared)](ScanRun &run) mutable {
                if (const auto task = weak.lock())
                    run.follow(task, std::move(prepared));
            });
        });
    } catch (const std::system_error &) {
        // No thread could be started: the files are read here, this once.
        follow(task, prepareWalk(setup));
    }
}

ScanRun::PreparedWalk ScanRun::prepareWalk(const Setup &setup)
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

void ScanRun::follow(const std::shared_ptr<Task> &task, PreparedWalk prepared)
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
    task->stream.setOnAvailable([mailbox = m_mailbox, weak = std::weak_ptr<Task>(task)] {
        mailbox->post([weak](ScanRun &run) {
            if (const auto task = weak.lock())
                run.takeFindings(task);
        });
    });
}

void ScanRun::takeFindings(const std::shared_ptr<Task> &task)
{
    if (task->cancelled || task->ended)
        return;
    std::vector<Finding> batch = task->stream.takeAvailable();
    task->pending.insert(task->pending.end(), std::make_move_iterator(batch.begin()),
                         std::make_move_iterator(batch.end()));
    scheduleDelivery(task);
}

void ScanRun::scheduleDelivery(const std::shared_ptr<Task> &task)
{
    if (task->deliveryScheduled)
        return;
    task->deliveryScheduled = true;
    const auto since = std::chrono::steady_clock::now() - task->lastDelivery;
    const auto wait = since >= kDeliveryInterval
                          ? std::chrono::milliseconds(0)
                          : std::chrono::ceil<std::chrono::milliseconds>(kDeliveryInterval - since);
    // Held weakly: a task dropped meanwhile was stopped and superseded.
    QTimer::singleShot(wait, this, [this, weak = std::weak_ptr<Task>(task)] {
        if (const auto task = weak.lock())
            deliverFindings(task);
    });
}

void ScanRun::deliverFindings(const std::shared_ptr<Task> &task)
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
        m_findings.appendFindings(std::move(chunk));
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
    Q_EMIT completed();
    endRun(task);
}

void ScanRun::failRun(const std::shared_ptr<Task> &task, const QString &message)
{
    task->ended = true;
    Q_EMIT failed(message);
    endRun(task);
}

void ScanRun::endRun(const std::shared_ptr<Task> &task)
{
    task->ended = true;
    if (task->generation != m_scanGeneration)
        return; // stopped, or superseded by a newer scan: that one owns the state now
    setHasScanned(true);
    m_findings.refreshRunningApps();
    setCurrentPath(std::nullopt);
    setIsScanning(false);
}

void ScanRun::reportProgress(std::int64_t generation, const fs::path &folder) const
{
    m_mailbox->post([generation, folder](ScanRun &run) { run.showProgress(generation, folder); });
}

void ScanRun::showProgress(std::int64_t generation, const fs::path &folder)
{
    if (m_isScanning && generation == m_scanGeneration)
        setCurrentPath(folder);
}

void ScanRun::showProgress(std::int64_t generation, const std::shared_ptr<ProgressSlot> &slot)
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

} // namespace quill
