// Removing what a scan found, with the checks made again at removal: between the scan and the
// removal the user's folders go on changing, and what was harmless to remove then may not be now.
//
// A Remover hands each item to a Trasher (trasher.h), to the Trash or permanently, after
// judging it again as it is now. An item is refused, and counted in failedCount, when:
//   * it cannot be examined, is gone, or has become a symbolic link since the scan (examined
//     without following a link): a link put in its place would otherwise be removed instead of
//     the item, or lead the removal elsewhere;
//   * the safety list (safetylist.h) protects its path, judged against the Trasher's home folder.
//     The Trasher judges the list again where the item really lies (a folder above it may have
//     become a link); this check refuses it before anything of it is touched.
// A model of an Ollama store (RemovalItem::ollamaModel) takes with it only those of its blobs
// (its extra items) that it is still the only user of when it is removed: another model may have
// come to share one since the scan, and removing it would break that model. Its manifest (the
// main item) goes first, and the blobs only once it is gone: a model that lost its manifest is
// no model any more, whereas a model that lost a blob would still be listed and fail to run.
//
// For every item the main item goes first and its extra items only once it is gone; a main item
// that cannot be removed leaves its extra items untouched and counts as failed. An extra item
// that cannot be removed is dropped silently: the item counts as removed, and what is left of it
// no longer matters to the user.
//
// Threads and ownership: a Remover uses its Trasher, which must outlive it, and owns the one
// TrashBatch its moves to the Trash go through, so that the search for free names in the Trash
// goes on from one item to the next and the entries of the items are reserved ahead. One thread
// at a time calls a Remover; Removers of one Trasher may run on several threads at once. The
// folder sizes cache of the Trash is left to writeDirectorySizes(), which the caller runs once
// the outcome is handed on: measuring a large folder takes far longer than moving it.
#pragma once

#include "filesystem.h"
#include "paths.h"
#include "trasher.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quill {

// One item to remove: what a removal needs of one finding.
struct RemovalItem
{
    fs::path url;                    // the main item
    std::vector<fs::path> extraURLs; // removed only once the main item is gone
    bool ollamaModel = false; // a model of an Ollama store: url its manifest, extraURLs its blobs
    std::size_t position = 0; // the caller's own: carried through untouched
};

// What a removal did, items in the order handed.
struct RemovalReport
{
    // For every removed item: its main item's result, then the results of those of its extra
    // items that were removed.
    std::vector<TrashResult> results;
    // The items whose main item was removed.
    std::vector<RemovalItem> removed;
    // The items handed that were not removed.
    std::int64_t failedCount = 0;
    bool permanent = false;
};

class Remover final
{
public:
    // `trasher` must outlive the Remover; its home folder is the one the safety list is judged
    // against.
    explicit Remover(const Trasher &trasher);
    Remover(const Remover &) = delete;
    Remover &operator=(const Remover &) = delete;

    // Each item with the checks above, in the order handed; a removed item is moved into the
    // report's `removed`. Calls may follow one another: the Trash's free names found by one serve
    // the next.
    RemovalReport moveToTrash(std::vector<RemovalItem> items);
    RemovalReport deletePermanently(std::vector<RemovalItem> items);
    // One of the two above.
    RemovalReport remove(std::vector<RemovalItem> items, bool permanently);

    // Writes the Trash's folder sizes cache for the folders moved so far (see
    // TrashBatch::writeDirectorySizes): once `stop` turns true it ends early and writes nothing
    // more. Lines never written (not called, or stopped) cost readers a recount, nothing else.
    void writeDirectorySizes(const std::atomic<bool> *stop = nullptr);

private:
    const Trasher &m_trasher;
    TrashBatch m_batch;
};

} // namespace quill
