// The scanner: walks the scan roots, tests every file and folder below them against the enabled
// rules in rule-file order, and reports a Finding for each item a rule takes. It only reads.
//
// ---------------------------------------------------------------------------------------------
// The walk and its callbacks (walk(), collect(), scan())
//
// What is walked. Roots in the order given. A root is opened following links (it is a folder the
// user chose) but never tested itself; below it every entry is an item: hidden ones, the insides
// of application bundles and everything else. Folders are opened relative to their parent
// (openat, O_NOFOLLOW), so paths longer than PATH_MAX and names that are not UTF-8 work. Symbolic
// links are items but are never followed or taken, so link loops cannot happen. FIFOs, sockets
// and devices are never opened. A protected item (safetylist.h) is visited but neither tested nor
// entered. An item taken by a rule is reported and not entered; nothing inside it is visited.
// Folders that cannot be read are passed over without a report. Rule values (names, paths,
// globs, project markers) meet names from disk as text: canonically equivalent Unicode forms are
// equal, bytes that are not UTF-8 compare as bytes (normalform.h); findings keep the disk's bytes.
//
// Order. Depth first; the entries of a folder in the order of their name bytes (memcmp order).
// The same tree therefore gives the same visits and findings in the same order on every run,
// whatever order the file system lists names in.
//
// Call order, per item and on the thread that called walk(): isCancelled() first; once it answers
// true the walk ends at once (no further item, finding or root). Then onVisit(path). Then, if a
// rule takes the item, onFinding() for each finding it yields (one for a plain match, one per
// model of an Ollama store, one per model file of a diffusion model folder). Each callback is
// called synchronously and the walk waits for it to return. scan(), which measures its findings,
// keeps the order of findings but not this interleaving: its visits go on while a finding is
// being measured, and each finding follows once it and every finding before it are measured.
//
// Threads. The folders are read and matched by a pool of worker threads that run ahead of the
// calling thread by a bounded number of folders, so memory stays flat however large the tree;
// the callbacks themselves are only ever called on the calling thread, one at a time, in the
// order above. The FileSystem and InstalledAppsChecking given to the scanner are used from the
// worker threads at once, and must be thread-safe (the real ones are). The file system given to
// a Scanner must outlive every walk and every stream made from it.
//
// Ownership. `onVisit` receives the item's standardised path as bytes; the view is valid only
// during the call (copy it to keep it). `onFinding` receives the finding by rvalue and may keep
// it. Findings from walk()/collect() carry no size except those of Ollama models and diffusion
// model files, which the detectors measure; scan() measures every other finding before delivery.
//
// Stopping. walk() stops when isCancelled() answers true; it stops its worker threads and returns
// once they have wound down (each notices within one folder read). scan() returns a stream whose
// end or destruction cancels the walk (findingsstream.h).
// ---------------------------------------------------------------------------------------------
#pragma once

#include "filesystem.h"
#include "finding.h"
#include "installedapps.h"
#include "paths.h"
#include "rule.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

class FindingsStream;

// A model file of a diffusion model folder.
struct ModelFile
{
    fs::path url;                 // standardised
    std::int64_t size = 0;        // 0 when not readable
    Date modified = kDistantPast; // the distant past when not readable
};

// The rule that takes an item, with the finding's reason (the rule's description).
struct RuleMatch
{
    const Rule *rule; // points into Scanner::rules()
    std::string reason;
};

class Scanner final
{
public:
    using CancelProbe = std::function<bool()>;
    using VisitCallback = std::function<void(std::string_view path)>;
    using FindingCallback = std::function<void(Finding &&)>;
    using ProgressCallback = std::function<void(const fs::path &folder)>;

    // Keeps the rules whose `enabled` is true, in their order. `installedApps` must not be null.
    Scanner(std::vector<Rule> rules, std::shared_ptr<const InstalledAppsChecking> installedApps,
            FileSystem &fileManager = FileSystem::system());

    const std::vector<Rule> &rules() const { return m_rules; }
    const InstalledAppsChecking &installedApps() const { return *m_installedApps; }
    FileSystem &fileManager() const { return *m_fileManager; }

    // Worker threads of a walk; 0 (the default) uses one per processor.
    void setWorkerThreads(unsigned count) { m_workerThreads = count; }
    unsigned workerThreads() const { return m_workerThreads; }

    // The walk described at the top of this file. `onVisit` may be empty. Throws nothing.
    void walk(const ScanOptions &options, const CancelProbe &isCancelled,
              const VisitCallback &onVisit, const FindingCallback &onFinding) const;

    // The same walk without cancellation and visits: the findings in emission order.
    std::vector<Finding> collect(const ScanOptions &options) const;

    // The findings stream: starts the walk on a thread of its own at once and measures every
    // finding that has no size yet before delivering it, in emission order. `progress`, when
    // given, is called on that thread with the folder holding every 500th visited item (counted
    // over all roots, protected items and links included), as the walk goes: a finding still
    // being measured holds back the findings after it, never the walk or its progress. See
    // findingsstream.h for the consumer's side.
    FindingsStream scan(const ScanOptions &options, ProgressCallback progress = {}) const;

    // Tests on a single item given by path, as the walk makes them.
    std::optional<RuleMatch> firstMatch(const fs::path &url, const fs::path &home, Date now) const;
    bool conditionsHold(const Rule &rule, const fs::path &url, const fs::path &home,
                        Date now) const;
    bool structureMatches(std::string_view structure, const fs::path &url,
                          std::string_view name) const;
    // Whether `child` inside `folder` exists and is a folder (following links)...
    bool directoryExists(std::string_view child, const fs::path &folder) const;
    // ...or exists and is not a folder.
    bool fileExists(std::string_view child, const fs::path &folder) const;
    // The model files below a diffusion model folder, in walk order; empty when unreadable.
    std::vector<ModelFile> diffusionModelFiles(const fs::path &folder) const;

    // Below the home folder, a parent path through one of nonProjectFolders(), or anywhere a
    // parent path through a folder whose name ends in ".app", is no project's place.
    static bool isExcludedProjectLocation(const fs::path &url, const fs::path &home);
    static const std::set<std::string, std::less<>> &nonProjectFolders();
    static std::optional<Date> newestDate(const std::vector<Date> &dates);
    // fnmatch(3) of the pattern and the string with the flags; 0 means a match.
    static int globMatches(const std::string &pattern, const std::string &string, int flags);
    static std::string huggingFaceDisplayName(std::string_view folderName);
    static const std::set<std::string, std::less<>> &modelFileExtensions();
    static const std::array<std::string_view, 3> &huggingFacePrefixes();

private:
    friend class WalkEngine;

    std::vector<Rule> m_rules;
    std::shared_ptr<const InstalledAppsChecking> m_installedApps;
    FileSystem *m_fileManager;
    unsigned m_workerThreads = 0;
};

} // namespace quill
