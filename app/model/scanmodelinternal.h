// What the source files of ScanViewModel share among themselves and with their worker threads.
#pragma once

#include "findingsstream.h"
#include "mailbox.h"
#include "scanner.h"
#include "scanviewmodel.h"

#include <cstdint>
#include <memory>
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

// One scan run. GUI thread only; the stream's threads reach it only through the mailbox.
struct ScanViewModel::ScanTask
{
    std::int64_t generation = 0;
    // Stop (or a quit) cancelled it: nothing more of it reaches the model.
    bool cancelled = false;
    // Its stream has ended and its end has been handled.
    bool ended = false;
    FindingsStream stream;

    void cancel()
    {
        cancelled = true;
        stream.cancel(); // returns at once; the walk notices within one folder read
    }
};

} // namespace quill
