#include "findingsstream.h"

#include "filesystem.h"
#include "scanner.h"
#include "threadpriority.h"
#include "walkengine.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>

namespace quill {

namespace detail {

struct StreamState
{
    std::mutex mutex;
    std::condition_variable arrived;
    std::deque<Finding> queue;
    bool finished = false;   // the walk has ended
    bool terminated = false; // the consumer ended the stream
    std::atomic<bool> cancelled{false};
    std::atomic<std::int64_t> visited{0};

    // Held while a callback (available, progress) runs, so that cancel() returns only when no
    // call is in flight. Recursive so that a callback itself may cancel.
    std::recursive_mutex callbackMutex;
    std::function<void()> onAvailable;

    void notifyAvailable()
    {
        std::lock_guard lock(callbackMutex);
        if (onAvailable)
            onAvailable();
    }

    void push(Finding &&finding)
    {
        bool wasEmpty;
        {
            std::lock_guard lock(mutex);
            if (terminated)
                return; // nobody listens any more: dropped; the walk stops at its next item
            wasEmpty = queue.empty();
            queue.push_back(std::move(finding));
        }
        arrived.notify_one();
        if (wasEmpty)
            notifyAvailable();
    }

    void finish()
    {
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        arrived.notify_all();
        notifyAvailable();
    }

    void cancel()
    {
        cancelled.store(true);
        std::deque<Finding> dropped;
        {
            std::lock_guard lock(mutex);
            terminated = true;
            dropped.swap(queue);
        }
        arrived.notify_all();
        std::lock_guard lock(callbackMutex);
        onAvailable = nullptr;
    }
};

} // namespace detail

namespace {

class Registry
{
public:
    static Registry &instance()
    {
        static Registry registry;
        return registry;
    }

    void start(std::shared_ptr<detail::StreamState> state, std::function<void()> body)
    {
        std::lock_guard lock(m_mutex);
        reapLocked();
        auto done = std::make_shared<std::atomic<bool>>(false);
        m_entries.push_back(Entry{std::thread([body = std::move(body), done] {
                                      body();
                                      done->store(true);
                                  }),
                                  std::move(state), done});
    }

    std::size_t running()
    {
        std::lock_guard lock(m_mutex);
        reapLocked();
        return m_entries.size();
    }

    void stopAll()
    {
        std::list<Entry> entries;
        {
            std::lock_guard lock(m_mutex);
            entries.swap(m_entries);
        }
        for (Entry &entry : entries)
            entry.state->cancelled.store(true);
        for (Entry &entry : entries)
            entry.thread.join();
    }

private:
    struct Entry
    {
        std::thread thread;
        std::shared_ptr<detail::StreamState> state;
        std::shared_ptr<std::atomic<bool>> done;
    };

    Registry()
    {
        // The scan threads use these tables; built first, they outlive the registry, whose
        // destructor waits for the threads.
        WalkEngine::prepareStatics();
    }
    ~Registry() { stopAll(); }

    void reapLocked()
    {
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            if (it->done->load()) {
                it->thread.join(); // its body has returned: this waits only for the exit
                it = m_entries.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::mutex m_mutex;
    std::list<Entry> m_entries;
};

void runScan(const Scanner &scanner, const ScanOptions &options,
             const Scanner::ProgressCallback &progress, detail::StreamState &state)
{
    Scanner::VisitCallback visit;
    if (progress) {
        visit = [&](std::string_view path) {
            const std::int64_t count = state.visited.fetch_add(1, std::memory_order_relaxed) + 1;
            if (count % 500 != 0)
                return;
            const std::size_t slash = path.rfind('/');
            const std::string_view folder = slash == 0 || slash == std::string_view::npos
                                                ? path.substr(0, 1)
                                                : path.substr(0, slash);
            // Like the available-callback: never called once cancel() has returned.
            std::lock_guard lock(state.callbackMutex);
            if (!state.cancelled.load())
                progress(fs::path(std::string(folder)));
        };
    }
    const Scanner::CancelProbe isCancelled = [&state] {
        return state.cancelled.load(std::memory_order_relaxed);
    };
    WalkEngine::Settings settings;
    settings.measure = true;
    settings.cancelFlag = &state.cancelled;
    WalkEngine::run(scanner, options, settings, isCancelled, visit,
                    [&state](Finding &&finding) { state.push(std::move(finding)); });
}

} // namespace

FindingsStream Scanner::scan(const ScanOptions &options, ProgressCallback progress) const
{
    auto state = std::make_shared<detail::StreamState>();
    auto scanner = std::make_shared<const Scanner>(*this);
    Registry::instance().start(state, [scanner, options, progress = std::move(progress), state] {
        // The whole scan (walk, measuring, callbacks) is background work; the walk's workers
        // lower themselves too.
        lowerThreadPriority();
        try {
            runScan(*scanner, options, progress, *state);
        } catch (...) {
            // Only a callback of the consumer's (progress, available) or memory exhaustion can
            // throw here; the stream then ends early rather than taking the process down.
        }
        state->finish();
    });
    return FindingsStream(std::move(state));
}

FindingsStream &FindingsStream::operator=(FindingsStream &&other) noexcept
{
    if (this != &other) {
        cancel();
        m_state = std::move(other.m_state);
    }
    return *this;
}

FindingsStream::~FindingsStream()
{
    cancel();
}

std::optional<Finding> FindingsStream::next()
{
    if (!m_state)
        return std::nullopt;
    std::unique_lock lock(m_state->mutex);
    m_state->arrived.wait(lock, [this] {
        return m_state->terminated || m_state->finished || !m_state->queue.empty();
    });
    if (m_state->terminated || m_state->queue.empty())
        return std::nullopt;
    Finding finding = std::move(m_state->queue.front());
    m_state->queue.pop_front();
    return finding;
}

std::optional<Finding> FindingsStream::tryNext()
{
    if (!m_state)
        return std::nullopt;
    std::lock_guard lock(m_state->mutex);
    if (m_state->terminated || m_state->queue.empty())
        return std::nullopt;
    Finding finding = std::move(m_state->queue.front());
    m_state->queue.pop_front();
    return finding;
}

std::vector<Finding> FindingsStream::takeAvailable()
{
    std::vector<Finding> findings;
    if (!m_state)
        return findings;
    std::lock_guard lock(m_state->mutex);
    if (m_state->terminated)
        return findings;
    findings.reserve(m_state->queue.size());
    for (Finding &finding : m_state->queue)
        findings.push_back(std::move(finding));
    m_state->queue.clear();
    return findings;
}

bool FindingsStream::atEnd() const
{
    if (!m_state)
        return true;
    std::lock_guard lock(m_state->mutex);
    return m_state->terminated || (m_state->finished && m_state->queue.empty());
}

void FindingsStream::setOnAvailable(std::function<void()> callback)
{
    if (!m_state)
        return;
    // Installed before the queue is looked at: a finding that arrives in between then finds the
    // callback in place, and one that arrived before is seen here. (Looking first would lose a
    // finding that arrives in between: the walk calls only for an empty queue, so nothing would
    // be called again until the walk ends.) Either way the callback may be called twice.
    {
        std::lock_guard lock(m_state->callbackMutex);
        if (m_state->cancelled.load())
            return;
        m_state->onAvailable = callback;
    }
    bool pending;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->terminated)
            return;
        pending = m_state->finished || !m_state->queue.empty();
    }
    if (pending)
        callback();
}

void FindingsStream::cancel()
{
    if (m_state)
        m_state->cancel();
}

std::int64_t FindingsStream::visitedItems() const
{
    return m_state ? m_state->visited.load() : 0;
}

namespace ScanThreads {

void run(std::function<void()> body)
{
    // A state of its own: stopAll() marks it cancelled, which nothing of `body` looks at.
    Registry::instance().start(std::make_shared<detail::StreamState>(), std::move(body));
}

std::size_t running()
{
    return Registry::instance().running();
}

void stopAll()
{
    Registry::instance().stopAll();
}

} // namespace ScanThreads

} // namespace quill
