// The findings stream: a scan running on a thread of its own, delivering measured findings.
//
// Scanner::scan() starts the scan thread at once, whether or not anybody reads the stream yet.
// The thread runs the walk (scanner.h) and puts every finding, measured, into an unbounded queue
// in emission order: the walk never waits for the consumer, and no finding is lost while the
// stream is open. The walk, and the progress callback it calls, go on while findings are being
// measured; a finding is queued once it and every finding before it are measured.
//
// Consuming. Either block in next() (a worker thread of the consumer's), or take what is there
// with tryNext()/takeAvailable() whenever the available-callback fires (a GUI thread: the callback
// posts an event to itself and the event handler drains the queue). The callback is called on the
// scan thread when a finding arrives in an empty queue and once when the walk has ended; after it
// fired, the consumer must drain the queue (until tryNext() gives nothing) to be called again.
// It and the progress callback must return quickly and must not wait for the thread that may
// cancel the stream (cancel() waits for a call in flight). atEnd() tells that no finding will
// come any more.
//
// Ending. cancel(), or destroying the stream, ends it at once: findings not yet taken are dropped,
// next() returns nothing, neither the available-callback nor the progress callback is called
// once cancel() has returned, and the walk is told to stop. cancel() does not wait for the scan
// thread, which notices within one folder read (also in the middle of measuring a huge folder) and
// winds down on its own. A walk that stops this way ends the stream normally; the stream has no
// error state.
//
// Lifetime. Scan threads are kept in a process-wide registry that cancels and joins them when
// the process exits normally (static destruction), so none outlives main(). The scanner is copied
// into the thread; its FileSystem must outlive the thread (the real one does; tests that give
// their own wait for ScanThreads::running() to reach 0).
#pragma once

#include "finding.h"
#include "paths.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quill {

namespace detail {
struct StreamState;
}

class FindingsStream
{
public:
    // An empty stream that has ended.
    FindingsStream() = default;
    FindingsStream(FindingsStream &&other) noexcept = default;
    FindingsStream &operator=(FindingsStream &&other) noexcept;
    FindingsStream(const FindingsStream &) = delete;
    FindingsStream &operator=(const FindingsStream &) = delete;
    ~FindingsStream();

    // Waits for the next finding; nothing once the stream has ended and is drained, or is
    // cancelled.
    std::optional<Finding> next();
    // The next finding if one is waiting, without blocking.
    std::optional<Finding> tryNext();
    // Every finding waiting now, in order, without blocking.
    std::vector<Finding> takeAvailable();

    // True when no finding will come any more: the walk has ended and every finding was taken,
    // or the stream was cancelled.
    bool atEnd() const;

    // Calls `callback` on the scan thread as described above. When findings are already waiting
    // or the walk has already ended, it is called once at once, on the calling thread.
    void setOnAvailable(std::function<void()> callback);

    // Ends the stream and tells the walk to stop; returns at once.
    void cancel();

    // Items the walk visited so far (counted only when a progress callback was given).
    std::int64_t visitedItems() const;

private:
    friend class Scanner;
    explicit FindingsStream(std::shared_ptr<detail::StreamState> state)
        : m_state(std::move(state))
    {}

    std::shared_ptr<detail::StreamState> m_state;
};

// The process-wide registry of scan threads.
namespace ScanThreads {

// Runs `body` on a new thread of the registry, so that it counts in running() and is waited for
// by stopAll() like a walk: for the work a scan does through its FileSystem before the walk, such
// as reading the rule files. `body` is never told to stop; it must end on its own. Throws
// std::system_error when no thread can be started.
void run(std::function<void()> body);
// Scan threads that have not finished yet.
std::size_t running();
// Cancels every scan and waits for all scan threads to finish. Runs by itself at normal exit.
void stopAll();

} // namespace ScanThreads

} // namespace quill
