#include "walkengine.h"

#include "directory.h"
#include "normalform.h"
#include "safetylist.h"
#include "scanmatch.h"
#include "sizecalculator.h"
#include "threadpriority.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <sys/resource.h>
#include <thread>

namespace quill {

using namespace detail;

namespace {

// Folders read ahead of the consumer at most (each keeps its listing until consumed, and its
// descriptor until its subfolders are opened). Lowered when few descriptors are allowed.
constexpr std::size_t kMaxAheadNodes = 1024;
// How often a waiting consumer looks at the external cancel flag.
constexpr auto kCancelPoll = std::chrono::milliseconds(10);

enum class SlotKind : std::uint8_t { plain, taken, descend };

// One entry of a folder, in listing order.
struct Slot
{
    std::uint32_t nameOffset; // into Node::names, NUL-terminated there
    // Not NAME_MAX: exFAT, NTFS and FUSE volumes allow names of 255 UTF-16 units (up to 765
    // bytes of UTF-8). A getdents64 record, name included, is at most 65535 bytes long.
    std::uint16_t nameLength;
    SlotKind kind;
    std::uint32_t count; // taken: number of findings
    std::uint32_t index; // taken: first finding; descend: the child link
};

// The measurement of one found folder, possibly split over several jobs.
struct Measurement
{
    std::atomic<std::int64_t> bytes{0};
    std::atomic<int> pending{1}; // jobs not finished; the first is the folder itself
    std::atomic<bool> done{false};
};

struct PendingFinding
{
    Finding finding;
    // What to wait for; none when the finding is complete (or not to be measured). Owned here,
    // not by the node: the consumer may pass the node, and release it, before it is measured.
    std::unique_ptr<Measurement> measurement;
};

struct Node;

enum class LinkState : std::uint8_t { pending, ready, failed };

// A subfolder of a node. `node` is set before `state` turns ready (release/acquire).
struct ChildLink
{
    std::uint32_t slot = 0;
    std::atomic<LinkState> state{LinkState::pending};
    std::unique_ptr<Node> node;
};

struct Node
{
    Node *parent = nullptr;
    std::uint32_t slotInParent = 0;
    std::string rootPath; // roots only; other nodes derive their path from the chain
    std::string names;
    std::vector<Slot> slots;
    std::vector<PendingFinding> findings;
    // Sized once per folder, before any link is handed out: links never move.
    std::unique_ptr<ChildLink[]> children;
    std::uint32_t childCount = 0;
    // The folder stays open until every subfolder has been opened from it.
    FileSystem *fs = nullptr;
    int fd = -1;
    std::atomic<std::uint32_t> unopened{0};
    std::atomic<bool> ready{false}; // roots only

    std::string_view nameOf(const Slot &slot) const
    {
        return std::string_view(names.data() + slot.nameOffset, slot.nameLength);
    }
    ~Node()
    {
        if (fd >= 0)
            fs->close(fd); // read-only descriptor: a close error loses nothing
    }
};

struct WalkJob
{
    std::vector<std::uint32_t> key; // position in the walk: root index, then entry indices
    Node *parent;                   // null for a root
    std::uint32_t child;            // the link in parent->children; roots: unused
    Node *root;                     // roots: the node to read
};

struct LaterInWalk
{
    bool operator()(const WalkJob &a, const WalkJob &b) const { return b.key < a.key; }
};

struct MeasureJob
{
    int fd;
    dev_t device;
    Measurement *measurement;
};

// Which items of a folder below the home folder the safety list protects, worked out once per
// folder. An item is protected by the tables when its home-relative path equals an entry or lies
// below one, or begins with a prefix. The walk never enters a protected folder, so for an item
// whose folder is not protected only two cases remain: the item's path is exactly an entry
// (the entry's last component is the item's name and the rest is the folder's path), or a prefix
// ends inside the item's name (the prefix up to its last "/" is the folder's path and the item's
// name begins with the rest). A root, which is never tested, may lie inside a protected folder;
// then every item of it is protected. Folders, names and the home folder are given in their
// normal form; the tables are ASCII, their own normal form.
struct Protection
{
    // The table entries and prefixes grouped by the folder part of their home-relative path.
    struct Group
    {
        std::string_view folder;
        std::vector<std::string_view> names;
        std::vector<std::string_view> namePrefixes;
    };

    static const std::vector<Group> &groups()
    {
        static const std::vector<Group> table = [] {
            std::vector<Group> result;
            const auto add = [&result](std::string_view entry, bool prefix) {
                const std::size_t slash = entry.rfind('/');
                const std::string_view folder =
                    slash == std::string_view::npos ? std::string_view() : entry.substr(0, slash);
                const std::string_view last =
                    slash == std::string_view::npos ? entry : entry.substr(slash + 1);
                auto group = std::find_if(result.begin(), result.end(),
                                          [&](const Group &g) { return g.folder == folder; });
                if (group == result.end())
                    group = result.insert(result.end(), Group{folder, {}, {}});
                (prefix ? group->namePrefixes : group->names).push_back(last);
            };
            for (const std::string_view entry : SafetyList::protectedPaths)
                add(entry, false);
            for (const std::string_view entry : SafetyList::linuxProtectedPaths)
                add(entry, false);
            for (const std::string_view prefix : SafetyList::protectedPrefixes)
                add(prefix, true);
            return result;
        }();
        return table;
    }

    bool all = false;
    const Group *group = nullptr;

    void prepare(std::string_view folder, std::string_view home, bool isRoot)
    {
        all = false;
        group = nullptr;
        std::string_view relative;
        if (home == "/")
            return; // nothing lies inside "/" + "/": the tables protect nothing
        if (folder == home) {
            relative = {};
        } else if (folder.size() > home.size() && folder.starts_with(home) &&
                   folder[home.size()] == '/') {
            relative = folder.substr(home.size() + 1);
        } else {
            return;
        }
        // Only a root can lie inside a protected folder: the walk enters no other.
        if (isRoot && !relative.empty() && SafetyList::isProtectedRelative(relative)) {
            all = true;
            return;
        }
        for (const Group &g : groups()) {
            if (g.folder == relative) {
                group = &g;
                return;
            }
        }
    }

    bool covers(std::string_view name) const
    {
        if (name.front() == '.' && SafetyList::isProtectedName(name))
            return true;
        if (all)
            return true;
        if (!group)
            return false;
        for (const std::string_view n : group->names) {
            if (n == name)
                return true;
        }
        for (const std::string_view p : group->namePrefixes) {
            if (name.starts_with(p))
                return true;
        }
        return false;
    }
};

// Raises the descriptor limit once per process and returns it (0: unlimited or unknown).
// Each folder read ahead keeps its descriptor until its subfolders are opened, and every worker
// holds one per level of the folder it measures; a failed open would pass a folder over as
// unreadable. The soft limit is often 1024 for the sake of select(2), which nothing in this
// process uses, so take what the hard limit allows.
rlim_t prepareDescriptors()
{
    static const rlim_t available = [] {
        struct rlimit limit;
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
            return rlim_t(0);
        if (limit.rlim_cur < limit.rlim_max) {
            struct rlimit raised = limit;
            raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, 65536);
            if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
                limit = raised; // a refusal leaves the old limit, which the bounds then follow
        }
        return limit.rlim_cur == RLIM_INFINITY ? rlim_t(0) : limit.rlim_cur;
    }();
    return available;
}

class Engine
{
public:
    Engine(const Scanner &scanner, const ScanOptions &options, const WalkEngine::Settings &settings,
           const Scanner::CancelProbe &isCancelled, const Scanner::VisitCallback &onVisit,
           const Scanner::FindingCallback &onFinding)
        : m_scanner(scanner)
        , m_fs(scanner.fileManager())
        , m_options(options)
        , m_settings(settings)
        , m_isCancelled(isCancelled)
        , m_onVisit(onVisit)
        , m_onFinding(onFinding)
        , m_rules(scanner.rules(), options.home)
    {}

    void run()
    {
        unsigned threads = m_scanner.workerThreads();
        if (threads == 0)
            threads = std::max(1u, std::thread::hardware_concurrency());
        // Where few descriptors are allowed, fewer threads and fewer folders ahead keep the walk
        // within them: threads waiting for a descriptor while holding others would stall it.
        if (const rlim_t limit = prepareDescriptors()) {
            m_maxAhead = std::clamp<std::size_t>(limit / 4, 8, kMaxAheadNodes);
            threads = std::min<unsigned>(threads, std::max<rlim_t>(1, limit / 64));
        }
        m_threadCount = threads;
        m_maxUndelivered = std::max<std::size_t>(m_maxAhead / 2, 4);
        std::vector<std::thread> workers;
        workers.reserve(threads);
        for (unsigned i = 0; i < threads; ++i)
            workers.emplace_back([this] { workerLoop(); });

        const auto shutDown = [&] {
            requestStop();
            for (std::thread &worker : workers)
                worker.join();
            // Jobs left behind by a stop own descriptors; nodes close theirs when destroyed.
            for (const MeasureJob &job : m_measureJobs)
                m_fs.close(job.fd);
            m_measureJobs.clear();
        };
        try {
            bool walked = true;
            for (std::uint32_t i = 0; i < m_options.roots.size() && walked; ++i)
                walked = !m_stop.load() && walkRoot(i, standardized(m_options.roots[i]));
            // The findings whose measurements were still running when the walk ended.
            while (walked && !m_undelivered.empty()) {
                if (m_isCancelled && m_isCancelled()) {
                    requestStop();
                    break;
                }
                walked = deliverOldest();
            }
        } catch (...) {
            // A callback of the caller's threw: the workers stop before the exception goes on.
            shutDown();
            throw;
        }
        shutDown();
    }

private:
    // What one thread reuses from folder to folder.
    struct Worker
    {
        DirectoryListing listing;
        std::string folderPath;
        std::string itemPath;
        // Normal forms (normalform.h) of the folder's path, of its entries' names one at a
        // time, and of an item's path, for the match tests; ASCII needs none of them.
        NormalForm normal;
        std::string textFolderStorage;
        std::string_view textFolder;
        std::string textItemPath;
        std::vector<std::uint8_t> possible;
        Protection protection;
        std::vector<WalkJob> jobs;
        std::optional<WalkJob> keep; // the subfolder this worker reads next
        std::vector<MeasureJob> measures;
        std::vector<Finding> found;
        std::vector<const Node *> chain;
    };

    bool cancelRequested() const
    {
        return m_settings.cancelFlag && m_settings.cancelFlag->load(std::memory_order_relaxed);
    }

    void requestStop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop.store(true);
        }
        m_workCv.notify_all();
    }

    // Wakes the consumer if it sleeps; called after a node or measurement it may wait for is
    // complete. The store of that state comes first; the consumer sets its flag before looking
    // at the state, so one of the two sees the other (both sequentially consistent).
    void wakeConsumer()
    {
        if (m_consumerWaiting.load()) {
            std::lock_guard lock(m_mutex);
            m_consumerCv.notify_one();
        }
    }

    // The consumer waits until `done` holds, reading folders itself meanwhile when one may be
    // taken (usually the very one it waits for). False when the walk is being stopped instead.
    template<typename Done>
    bool waitFor(Done &&done)
    {
        while (!done()) {
            if (m_stop.load() || cancelRequested()) {
                requestStop();
                return false;
            }
            std::unique_lock lock(m_mutex);
            if (walkJobAllowed()) {
                WalkJob job = takeWalkJob();
                lock.unlock();
                runWalk(m_consumerWorker, std::move(job), false);
                continue;
            }
            m_consumerWaiting.store(true);
            if (!done())
                m_consumerCv.wait_for(lock, kCancelPoll);
            m_consumerWaiting.store(false);
        }
        return true;
    }

    // Walks one root; false when the walk was stopped.
    bool walkRoot(std::uint32_t index, const fs::path &rootPath)
    {
        const int fd = openPath(m_fs, rootPath, O_RDONLY | O_DIRECTORY | O_NONBLOCK);
        if (fd < 0)
            return true; // a root that cannot be opened is passed over
        // Roots live until the workers have been joined: after a stop, workers may still be
        // reading folders of this tree.
        m_roots.push_back(std::make_unique<Node>());
        Node *root = m_roots.back().get();
        root->fs = &m_fs;
        root->fd = fd;
        root->rootPath = rootPath.native();
        {
            std::lock_guard lock(m_mutex);
            m_walkJobs.push(WalkJob{{index}, nullptr, 0, root});
        }
        m_workCv.notify_one();
        if (!waitFor([&] { return root->ready.load(std::memory_order_acquire); }))
            return false;
        return consume(*root);
    }

    // Reports a root's tree in walk order; false when the walk was stopped.
    bool consume(Node &root)
    {
        struct Frame
        {
            Node *node;
            std::size_t next;
            std::size_t pathLength;
        };
        std::string path = root.rootPath;
        std::string itemPath;
        std::vector<Frame> frames{{&root, 0, path.size()}};
        while (!frames.empty()) {
            Frame &frame = frames.back();
            Node &node = *frame.node;
            if (frame.next == node.slots.size()) {
                frames.pop_back();
                if (frames.empty())
                    break;
                Frame &up = frames.back();
                const Slot &slot = up.node->slots[up.next - 1];
                up.node->children[slot.index].node.reset(); // its subtree is done
                if (m_aheadNodes.fetch_sub(1) == m_maxAhead) {
                    // A worker may be held back by the bound.
                    std::lock_guard lock(m_mutex);
                    m_workCv.notify_one();
                }
                path.resize(up.pathLength);
                continue;
            }
            const Slot &slot = node.slots[frame.next++];
            if (m_isCancelled && m_isCancelled()) {
                requestStop();
                return false;
            }
            deliverReady();
            if (m_onVisit) {
                joinPath(itemPath, path, node.nameOf(slot));
                m_onVisit(itemPath);
            }
            if (slot.kind == SlotKind::taken) {
                // Delivered now when nothing waits before them; otherwise they wait in walk
                // order while the walk, and its progress, go on.
                for (std::uint32_t i = slot.index; i < slot.index + slot.count; ++i) {
                    PendingFinding &pending = node.findings[i];
                    if (m_undelivered.empty() &&
                        (!pending.measurement ||
                         pending.measurement->done.load(std::memory_order_acquire))) {
                        deliver(pending);
                        continue;
                    }
                    m_undelivered.push_back(std::move(pending));
                    // Each waiting measurement may hold a descriptor: a bounded number wait.
                    if (m_undelivered.size() > m_maxUndelivered && !deliverOldest())
                        return false;
                }
            } else if (slot.kind == SlotKind::descend) {
                ChildLink &link = node.children[slot.index];
                if (link.state.load(std::memory_order_acquire) == LinkState::pending) {
                    {
                        std::lock_guard lock(m_mutex);
                        m_wantedParent = &node;
                        m_wantedChild = slot.index;
                        if (m_aheadNodes.load() >= m_maxAhead)
                            m_workCv.notify_all(); // a worker held back by the bound may take it
                    }
                    const bool ok = waitFor([&] {
                        return link.state.load(std::memory_order_acquire) != LinkState::pending;
                    });
                    {
                        std::lock_guard lock(m_mutex);
                        m_wantedParent = nullptr;
                    }
                    if (!ok)
                        return false;
                }
                if (link.state.load(std::memory_order_acquire) == LinkState::failed)
                    continue; // a folder that cannot be read is passed over
                joinPath(path, std::string_view(path), node.nameOf(slot));
                frames.push_back({link.node.get(), 0, path.size()});
            }
        }
        return true;
    }

    // Hands a finding to the caller, with its measured size.
    void deliver(PendingFinding &pending)
    {
        if (pending.measurement)
            pending.finding.size = pending.measurement->bytes.load();
        m_onFinding(std::move(pending.finding));
    }

    // Delivers the waiting findings from the oldest on, up to the first not yet measured.
    void deliverReady()
    {
        while (!m_undelivered.empty()) {
            PendingFinding &oldest = m_undelivered.front();
            if (oldest.measurement && !oldest.measurement->done.load(std::memory_order_acquire))
                return;
            deliver(oldest);
            m_undelivered.pop_front();
        }
    }

    // Waits for the oldest waiting finding's measurement and delivers it, with those after it
    // that are ready. False when the walk is being stopped instead.
    bool deliverOldest()
    {
        Measurement *m = m_undelivered.front().measurement.get();
        if (m && !waitFor([m] { return m->done.load(std::memory_order_acquire); }))
            return false;
        deliver(m_undelivered.front());
        m_undelivered.pop_front();
        deliverReady();
        return true;
    }

    // Called with the mutex held.
    bool walkJobAllowed() const
    {
        if (m_walkJobs.empty())
            return false;
        if (m_aheadNodes.load() < m_maxAhead)
            return true;
        const WalkJob &top = m_walkJobs.top();
        return top.parent == nullptr ||
               (top.parent == m_wantedParent && top.child == m_wantedChild);
    }

    // Called with the mutex held and walkJobAllowed() true.
    WalkJob takeWalkJob()
    {
        // Moving out of the top is safe: pop() only moves the other elements.
        WalkJob job = std::move(const_cast<WalkJob &>(m_walkJobs.top()));
        m_walkJobs.pop();
        if (job.parent)
            m_aheadNodes.fetch_add(1);
        return job;
    }

    void workerLoop()
    {
        lowerThreadPriority(); // the walk's own threads run in the background
        try {
            work();
        } catch (...) {
            // Only memory exhaustion can throw here. The walk ends early instead of the process.
            requestStop();
        }
    }

    void work()
    {
        Worker worker;
        TreeMeasurer measurer(m_fs, &m_stop);
        std::unique_lock lock(m_mutex);
        for (;;) {
            ++m_idleWorkers;
            m_workCv.wait(
                lock, [&] { return m_stop.load() || !m_measureJobs.empty() || walkJobAllowed(); });
            --m_idleWorkers;
            if (m_stop.load())
                return;
            if (!m_measureJobs.empty()) {
                const MeasureJob job = m_measureJobs.back();
                m_measureJobs.pop_back();
                m_measureQueued.store(m_measureJobs.size(), std::memory_order_relaxed);
                lock.unlock();
                runMeasure(measurer, job);
                lock.lock();
                continue;
            }
            WalkJob job = takeWalkJob();
            lock.unlock();
            // A worker goes on with the first subfolder of the folder it read, as long as the
            // bound allows, without a round trip through the queue; the rest are queued.
            for (;;) {
                runWalk(worker, std::move(job));
                if (!worker.keep)
                    break;
                job = std::move(*worker.keep);
                worker.keep.reset();
                if (m_stop.load())
                    break;
            }
            lock.lock();
        }
    }

    // Wakes up to `count` idle workers. Called with the mutex held.
    void wakeWorkers(std::size_t count)
    {
        count = std::min(count, m_idleWorkers.load(std::memory_order_relaxed));
        if (count >= m_threadCount)
            m_workCv.notify_all();
        else
            for (std::size_t i = 0; i < count; ++i)
                m_workCv.notify_one();
    }

    void runMeasure(TreeMeasurer &measurer, const MeasureJob &job)
    {
        Measurement &m = *job.measurement;
        const std::int64_t bytes = measurer.measure(job.fd, job.device, [&](int child) {
            // Hand subfolders to other workers while few wait in the queue (each holds a
            // descriptor); otherwise measure here, depth first, which needs no queue.
            if (m_measureQueued.load(std::memory_order_relaxed) >= m_threadCount)
                return false;
            m.pending.fetch_add(1);
            std::lock_guard lock(m_mutex);
            m_measureJobs.push_back({child, job.device, &m});
            m_measureQueued.store(m_measureJobs.size(), std::memory_order_relaxed);
            wakeWorkers(1);
            return true;
        });
        m_fs.close(job.fd); // read-only descriptor: a close error loses nothing
        m.bytes.fetch_add(bytes);
        if (m.pending.fetch_sub(1) == 1) {
            m.done.store(true, std::memory_order_release);
            wakeConsumer();
        }
    }

    void releaseParent(Node &parent)
    {
        if (parent.unopened.fetch_sub(1) == 1) {
            m_fs.close(parent.fd); // read-only descriptor: a close error loses nothing
            parent.fd = -1;
        }
    }

    void runWalk(Worker &worker, WalkJob job, bool mayKeep = true)
    {
        if (!job.parent) {
            readNode(worker, *job.root, job.key);
            publish(worker, mayKeep);
            job.root->ready.store(true, std::memory_order_release);
            wakeConsumer();
            return;
        }
        Node &parent = *job.parent;
        ChildLink &link = parent.children[job.child];
        const Slot &slot = parent.slots[link.slot];
        const int fd = openFolderAt(m_fs, parent.fd, parent.names.data() + slot.nameOffset,
                                    kOpenFolderFlags, &m_stop);
        releaseParent(parent);
        if (fd < 0) {
            m_aheadNodes.fetch_sub(1);
            link.state.store(LinkState::failed, std::memory_order_release);
            wakeConsumer();
            return;
        }
        auto node = std::make_unique<Node>();
        node->fs = &m_fs;
        node->fd = fd;
        node->parent = &parent;
        node->slotInParent = link.slot;
        readNode(worker, *node, job.key);
        link.node = std::move(node);
        publish(worker, mayKeep);
        link.state.store(LinkState::ready, std::memory_order_release);
        wakeConsumer();
    }

    // Queues the subfolders and measurements that readNode() found.
    void publish(Worker &worker, bool mayKeep)
    {
        std::size_t first = 0;
        if (mayKeep && !worker.jobs.empty() && m_aheadNodes.load() < m_maxAhead) {
            m_aheadNodes.fetch_add(1);
            worker.keep = std::move(worker.jobs.front());
            first = 1;
        }
        const std::size_t added = worker.jobs.size() - first + worker.measures.size();
        if (added == 0)
            return;
        std::lock_guard lock(m_mutex);
        for (std::size_t i = first; i < worker.jobs.size(); ++i)
            m_walkJobs.push(std::move(worker.jobs[i]));
        for (const MeasureJob &job : worker.measures)
            m_measureJobs.push_back(job);
        m_measureQueued.store(m_measureJobs.size(), std::memory_order_relaxed);
        wakeWorkers(added);
    }

    // The folder's path, rebuilt from the chain of nodes (nodes keep no path of their own, so
    // a deep tree costs no quadratic memory).
    void folderPathOf(Worker &worker, const Node &node)
    {
        worker.chain.clear();
        const Node *n = &node;
        while (n->parent) {
            worker.chain.push_back(n);
            n = n->parent;
        }
        worker.folderPath = n->rootPath;
        for (auto it = worker.chain.rbegin(); it != worker.chain.rend(); ++it) {
            const Node &child = **it;
            const std::string_view name =
                child.parent->nameOf(child.parent->slots[child.slotInParent]);
            if (worker.folderPath.empty() || worker.folderPath.back() != '/')
                worker.folderPath.push_back('/');
            worker.folderPath.append(name);
        }
    }

    void readNode(Worker &worker, Node &node, const std::vector<std::uint32_t> &key)
    {
        worker.jobs.clear();
        worker.measures.clear();
        DirectoryListing &listing = worker.listing;
        listing.read(m_fs, node.fd, &m_stop); // a read error keeps what was listed before it
        listing.sortByName();
        folderPathOf(worker, node);
        const std::string_view folder = worker.folderPath;
        if (isAscii(folder)) {
            worker.textFolder = folder;
        } else {
            worker.textFolderStorage.assign(worker.normal.of(folder));
            worker.textFolder = worker.textFolderStorage;
        }
        const bool folderIsHome = worker.textFolder == m_rules.home;
        worker.protection.prepare(worker.textFolder, m_rules.home, node.parent == nullptr);
        folderPossibilities(m_rules, worker.textFolder, folderIsHome, worker.possible);

        std::size_t nameBytes = 0;
        for (const DirectoryEntry &entry : listing)
            nameBytes += entry.name.size() + 1;
        node.names.reserve(nameBytes);
        node.slots.reserve(listing.size());
        // Every entry that may turn out to be a folder to enter gets a link in advance.
        std::size_t mayDescend = 0;
        for (const DirectoryEntry &entry : listing)
            mayDescend += entry.type == DT_DIR || entry.type == DT_UNKNOWN;
        if (mayDescend)
            node.children = std::make_unique<ChildLink[]>(mayDescend);

        for (const DirectoryEntry &entry : listing) {
            if (m_stop.load(std::memory_order_relaxed))
                break;
            Slot slot{static_cast<std::uint32_t>(node.names.size()),
                      static_cast<std::uint16_t>(entry.name.size()), SlotKind::plain, 0, 0};
            node.names.append(entry.name);
            node.names.push_back('\0');
            classify(worker, node, listing, entry, slot, folderIsHome);
            node.slots.push_back(slot);
        }
        // The subfolders' jobs, keyed by their place in the walk; built here, outside the lock.
        for (std::uint32_t i = 0; i < node.childCount; ++i) {
            WalkJob job;
            job.key.reserve(key.size() + 1);
            job.key = key;
            job.key.push_back(node.children[i].slot);
            job.parent = &node;
            job.child = i;
            job.root = nullptr;
            worker.jobs.push_back(std::move(job));
        }
        node.unopened.store(node.childCount);
        if (node.childCount == 0) {
            m_fs.close(node.fd); // read-only descriptor: a close error loses nothing
            node.fd = -1;
        }
    }

    void classify(Worker &worker, Node &node, const DirectoryListing &listing,
                  const DirectoryEntry &entry, Slot &slot, bool folderIsHome)
    {
        const std::string_view name = entry.name;
        // Compared in its normal form; valid until the next name's.
        const std::string_view textName = worker.normal.of(name);
        if (worker.protection.covers(textName))
            return; // visited, never tested or entered
        unsigned char type = entry.type;
        struct stat st;
        bool haveStat = false;
        if (type == DT_UNKNOWN) {
            if (m_fs.statAt(node.fd, name.data(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                type = typeFromMode(st.st_mode);
                haveStat = true;
            }
        }
        if (type == DT_LNK)
            return; // never taken, never followed

        ItemContext item{m_fs,
                         node.fd,
                         name,
                         worker.folderPath,
                         ItemText{textName, worker.textFolder, &worker.textItemPath},
                         folderIsHome,
                         type,
                         &listing,
                         &worker.itemPath};
        const CompiledRule *taken = nullptr;
        forEachCandidate(m_rules, textName, [&](std::uint32_t index) {
            if (!worker.possible[index] || !namePasses(m_rules, index, textName))
                return false;
            const CompiledRule &rule = m_rules.rules[index];
            if (!matchHolds(rule, item) ||
                !detail::conditionsHold(m_scanner, *rule.rule, item, m_rules.home, m_options.now))
                return false;
            taken = &rule;
            return true;
        });

        if (!taken) {
            if (type == DT_DIR || type == DT_UNKNOWN) {
                // An entry of unknown type is tried as a folder; opening it tells.
                slot.kind = SlotKind::descend;
                slot.index = node.childCount++;
                node.children[slot.index].slot = static_cast<std::uint32_t>(node.slots.size());
            }
            return;
        }

        slot.kind = SlotKind::taken;
        slot.index = static_cast<std::uint32_t>(node.findings.size());
        const Rule &rule = *taken->rule;
        const bool datedByWalk =
            taken->structure == Structure::none || taken->structure == Structure::huggingFaceRepo;
        if (datedByWalk && !haveStat)
            haveStat = m_fs.statAt(node.fd, name.data(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        const Date date = haveStat ? dateFromTimespec(st.st_mtim) : kDistantPast;

        worker.found.clear();
        if (taken->kind == Match::Kind::structure) {
            structureFindings(m_scanner, taken->structure, rule, item, date, worker.found);
        } else {
            Finding finding;
            finding.url = item.url();
            finding.rule = rule;
            finding.modified = date;
            finding.reason = rule.description;
            worker.found.push_back(std::move(finding));
        }
        const std::size_t count = worker.found.size();
        for (std::size_t i = 0; i < count; ++i) {
            PendingFinding pending{std::move(worker.found[i]), nullptr};
            if (m_settings.measure && !pending.finding.size)
                pending.measurement =
                    startMeasurement(worker, node, name, haveStat ? &st : nullptr, pending.finding);
            node.findings.push_back(std::move(pending));
        }
        slot.count = static_cast<std::uint32_t>(count);
    }

    // Sizes a found item: a file (or link) at once by its own size, a folder by a measurement
    // job. Returns the measurement to wait for, or null when the size is already set.
    std::unique_ptr<Measurement> startMeasurement(Worker &worker, Node &node, std::string_view name,
                                                  const struct stat *st, Finding &finding)
    {
        if (!st) {
            finding.size = 0; // vanished or unreadable: nothing to count
            return nullptr;
        }
        if (!S_ISDIR(st->st_mode)) {
            finding.size = st->st_size;
            return nullptr;
        }
        const int fd = openFolderAt(m_fs, node.fd, name.data(), kOpenFolderFlags, &m_stop);
        if (fd < 0) {
            finding.size = 0; // a folder that cannot be read counts 0
            return nullptr;
        }
        auto m = std::make_unique<Measurement>();
        worker.measures.push_back({fd, st->st_dev, m.get()});
        return m;
    }

    const Scanner &m_scanner;
    FileSystem &m_fs;
    const ScanOptions &m_options;
    const WalkEngine::Settings &m_settings;
    const Scanner::CancelProbe &m_isCancelled;
    const Scanner::VisitCallback &m_onVisit;
    const Scanner::FindingCallback &m_onFinding;
    const CompiledRules m_rules;
    unsigned m_threadCount = 1;
    std::size_t m_maxAhead = kMaxAheadNodes;
    Worker m_consumerWorker; // the consumer reads folders too while it would wait
    std::vector<std::unique_ptr<Node>> m_roots;
    // Findings the consumer has passed but not delivered, in walk order: the oldest is still
    // being measured. Consumer only; like the roots, kept until the workers have been joined
    // (a measurement may still be running when the walk is stopped).
    std::deque<PendingFinding> m_undelivered;
    std::size_t m_maxUndelivered = kMaxAheadNodes / 2;

    std::mutex m_mutex;
    std::condition_variable m_workCv;
    std::condition_variable m_consumerCv;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_consumerWaiting{false};
    std::atomic<std::size_t> m_aheadNodes{0};
    std::atomic<std::size_t> m_measureQueued{0};
    std::atomic<std::size_t> m_idleWorkers{0}; // changed under m_mutex, read anywhere
    // Guarded by m_mutex:
    std::priority_queue<WalkJob, std::vector<WalkJob>, LaterInWalk> m_walkJobs;
    std::vector<MeasureJob> m_measureJobs;
    const Node *m_wantedParent = nullptr;
    std::uint32_t m_wantedChild = 0;
};

} // namespace

void WalkEngine::run(const Scanner &scanner, const ScanOptions &options, const Settings &settings,
                     const Scanner::CancelProbe &isCancelled, const Scanner::VisitCallback &onVisit,
                     const Scanner::FindingCallback &onFinding)
{
    Engine engine(scanner, options, settings, isCancelled, onVisit, onFinding);
    engine.run();
}

void WalkEngine::prepareStatics()
{
    FileSystem::system();
    Protection::groups();
    Scanner::nonProjectFolders();
    Scanner::modelFileExtensions();
    Scanner::huggingFacePrefixes();
}

void Scanner::walk(const ScanOptions &options, const CancelProbe &isCancelled,
                   const VisitCallback &onVisit, const FindingCallback &onFinding) const
{
    WalkEngine::run(*this, options, WalkEngine::Settings{}, isCancelled, onVisit, onFinding);
}

} // namespace quill
