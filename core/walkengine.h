// Internal to the scanner: the parallel walk behind Scanner::walk() and Scanner::scan().
//
// Worker threads read and match folders; the calling thread (the consumer) reports the results
// in walk order. Each folder becomes a Node: its listing in name order, each entry classified as
// plain (visited only), taken (its findings) or a subfolder to descend into. The consumer goes
// through the nodes depth first, waiting for a node only when the workers have not read it yet,
// so visits and findings come out in the same order however the work was shared out.
//
// Measuring (Settings::measure) never holds the visits back. A finding whose measurement is not
// done when the consumer passes it waits, in walk order, in a queue of the consumer's; it and
// the ready ones behind it are delivered as soon as it is measured, while the visits (and so the
// progress built on them) go on. Findings therefore keep their order and their sizes; only their
// delivery may come after the visits of later items. At most about half as many findings as
// folders read ahead may wait (each measurement may hold a descriptor); past that, and once the
// walk has ended, the consumer waits for the oldest. Without measuring, every finding is
// delivered right after its item's visit.
//
// Order of work: folders wait in a priority queue keyed by their position in the walk (the chain
// of entry indices from the root), so the workers always take the folders the consumer will need
// soonest. Bounded memory: at most 1024 folders (fewer under a low descriptor limit) may be read
// and not yet consumed; past that, workers only take the one folder the consumer is waiting for,
// and measurements (which keep nothing in memory). Measurements of found folders are jobs of
// their own, split into subfolder jobs while the queue is short, so one huge folder is measured
// by several threads.
//
// Stopping: the consumer sets the stop flag when isCancelled() answers true or the external
// cancel flag is raised (checked while it waits, at least every few milliseconds); workers look
// at the flag at every folder read and wind down; the consumer joins them before returning.
#pragma once

#include "scanner.h"

#include <atomic>

namespace quill {

class WalkEngine
{
public:
    struct Settings
    {
        bool measure = false; // give every finding without a size its size before reporting it
        const std::atomic<bool> *cancelFlag = nullptr; // also stops a consumer that is waiting
    };

    static void run(const Scanner &scanner, const ScanOptions &options, const Settings &settings,
                    const Scanner::CancelProbe &isCancelled, const Scanner::VisitCallback &onVisit,
                    const Scanner::FindingCallback &onFinding);

    // Builds every process-wide table a walk uses. Function-local statics are destroyed in the
    // reverse order of their construction: whatever is built before an object that waits for
    // walks at exit outlives those walks.
    static void prepareStatics();
};

} // namespace quill
