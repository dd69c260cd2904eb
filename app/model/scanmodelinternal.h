// What the source files of ScanViewModel share among themselves and with their worker threads.
#pragma once

#include "findingsstream.h"
#include "mailbox.h"
#include "scanner.h"
#include "scanviewmodel.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quill {

// Where threads hand results to the model; closed by the model's destructor.
struct ScanViewModel::Mailbox : ReceiverMailbox<ScanViewModel>
{};

// What a run's walk is prepared from, taken from the model when the run starts: the worker
// that reads the rules and starts the walk touches no state of the model's.
struct ScanViewModel::ScanSetup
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
struct ScanViewModel::PreparedWalk
{
    std::shared_ptr<FindingsStream> stream;
    std::optional<std::string> error;
};

// How often a run hands its findings and its progress to the window at most: about once a frame.
// Every change of the findings re-evaluates what the window shows of them, so a finding each
// event-loop turn would keep the GUI thread busy for the whole scan.
inline constexpr std::chrono::milliseconds kDeliveryInterval{20};
// The most findings appended in one event-loop turn; a larger backlog goes in several turns, with
// the window drawn between them.
inline constexpr std::size_t kDeliveryChunk = 2000;

// The newest progress report of a run, shared by the walk (which writes it) and the GUI thread
// (which shows it): however fast the walk reports, one report at most is on its way to the GUI
// thread, and that one shows the newest folder.
struct ScanViewModel::ProgressSlot
{
    std::mutex mutex;
    std::optional<fs::path> latest; // reported and not shown yet
    bool posted = false;            // a show is on its way to the GUI thread, or waiting there
    // GUI thread only: when the last report was shown.
    std::chrono::steady_clock::time_point lastShown;
};

// One scan run. GUI thread only; the stream's threads reach it only through the mailbox.
struct ScanViewModel::ScanTask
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

} // namespace quill
