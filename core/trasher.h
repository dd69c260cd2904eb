// Removing found items: moving them to the Trash, deleting them permanently, and putting trashed
// items back where they were.
//
// The Trash is the freedesktop.org Trash (version 1.0): an item on the file system of the home
// trash ($XDG_DATA_HOME/Trash) goes there; an item on another volume goes to that volume's own
// trash ($topdir/.Trash/$uid, or $topdir/.Trash-$uid). An item is never copied from one device to
// another: when its volume has no usable trash it is refused and stays where it is.
//
// Every call goes through the FileSystem given at construction. Nothing is thrown; every item's
// outcome is reported in its own TrashResult and one item's failure never stops the others.
//
// The folder an item leaves (or comes back to) keeps its access and modification times: taking a
// finding away is no work on the project that holds it, whose idleness the scan reads from them.
//
// A Trasher removes the paths it is handed: it judges the safety list, but not whether an item
// has become a link since the scan nor whether a model's blobs are still its own. What a scan
// found is removed through a Remover (remover.h), which makes those checks first.
#pragma once

#include "filesystem.h"
#include "paths.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace quill {

// The outcome of one removal for one path.
struct TrashResult
{
    fs::path url; // the item's location before the operation, as it was handed over
    bool success = false;
    std::optional<std::string> error;   // when !success: why, in plain words
    std::optional<fs::path> trashedURL; // after a move to the Trash: where the item now lies
};

// The text of a failed move to the Trash whose item lies on a volume without a usable trash. An
// item on a read-only file system fails with the system's text for EROFS instead, which says why.
inline constexpr std::string_view kNoUsableTrashText =
    "This item's volume has no Trash that can be used, so it was left where it is.";
// The text of a failed removal (either kind) of an item where another drive or folder is mounted:
// what is mounted there is not the item's.
inline constexpr std::string_view kItemIsMountPointText =
    "Another drive or folder is mounted at this item, so it was left where it is.";
// The text of a failed move to the Trash of an item that holds a mount point: the mounted drive or
// folder would go into the Trash with it, and emptying the Trash would then delete its files.
inline constexpr std::string_view kMountInsideText =
    "Another drive or folder is mounted inside this item, so it was left where it is.";
// The text of a permanent deletion that left a mount point inside the item, with what is mounted
// there; the rest of the item was deleted.
inline constexpr std::string_view kMountInsideKeptText =
    "Another drive or folder is mounted inside this item: that drive or folder was left as it "
    "is, and the rest of the item was deleted.";

// The text of a failed removal whose item the safety list protects (safetylist.h), judged by its
// path as handed over or by the real path of the folder that holds it.
inline constexpr std::string_view kProtectedItemText =
    "This item lies in a protected place, so it was left where it is.";

// Where a Trasher finds the trashes.
struct TrashPlaces
{
    // The home trash: $XDG_DATA_HOME/Trash (a relative or empty XDG_DATA_HOME is ignored, giving
    // ~/.local/share/Trash). Empty when the user has no home folder: only volume trashes remain.
    fs::path homeTrash;
    // The mount table read to find a volume's top folder.
    fs::path mountInfo = "/proc/self/mountinfo";
    // The user whose trash folders ($uid) are used and who must own them.
    uid_t uid = 0;

    // From the process environment (HOME, XDG_DATA_HOME, the effective user), as they are now.
    static TrashPlaces current();
};

class Trasher final
{
public:
    // Finds the trashes and the home folder from the process environment as it is now.
    explicit Trasher(FileSystem &fileManager);
    // `home` is the home folder the safety list is judged against; when it is empty only the
    // names protected wherever they lie (".git", the volumes' trash folders) are refused.
    Trasher(FileSystem &fileManager, TrashPlaces places, fs::path home = {});

    // moveToTrash() and deletePermanently() reach each item through the folders above it one at
    // a time, so a path of any length is reached; links on the way are followed. An item is
    // refused (kProtectedItemText) when the safety list protects its path as handed over, or the
    // path it really has through the folder that holds it as that folder was opened: a folder
    // above it that has become a link since the scan, or a scan root that is a link, cannot lead
    // a removal into a protected place.
    //
    // One result per path, in order. A success carries where the item now lies in the Trash.
    // An item that is a mount point or holds one is refused (kItemIsMountPointText,
    // kMountInsideText): the live mount would move into the Trash with it.
    // Safe to call from any thread; two calls on the same items at once are the caller's affair.
    // The same as one TrashBatch's moveToTrash() followed by its writeDirectorySizes().
    std::vector<TrashResult> moveToTrash(const std::vector<fs::path> &urls) const;
    // One result per path, in order; never a trashedURL. See removeItemAt() for how a folder is
    // removed: links are unlinked, never followed, and mount points are never entered.
    std::vector<TrashResult> deletePermanently(const std::vector<fs::path> &urls) const;
    // Moves back every successful result of moveToTrash whose former location is free and whose
    // trash entry still records that location in its .trashinfo (another program may have
    // restored it and reused the name), and then removes the .trashinfo. Nothing is ever
    // overwritten, not even a link whose target is gone; a folder that held the item and is gone
    // is not recreated. Returns the former locations restored, in input order; never reports why
    // an item was not restored: it simply stays in the Trash. The move back is a rename, never
    // a copy. An entry whose item is gone from the Trash (files/ has no such name) also loses its
    // .trashinfo, which would otherwise be listed as an entry that cannot be restored.
    std::vector<fs::path> putBack(const std::vector<TrashResult> &results) const;

    FileSystem &fileManager() const { return m_fileManager; }
    const TrashPlaces &places() const { return m_places; }
    // The home folder the safety list is judged against; empty: none.
    const fs::path &home() const { return m_home; }

private:
    friend class TrashBatch;
    struct Batch;
    struct Pending;
    TrashResult trashOne(const fs::path &url, Batch &batch) const;
    TrashResult trashExpected(const fs::path &url, Batch &batch) const;
    std::variant<TrashResult, Pending> reserveOne(const fs::path &url, Batch &batch) const;
    TrashResult moveInto(Pending &pending, Batch &batch) const;
    void reserveAhead(Batch &batch) const;
    TrashResult deleteOne(const fs::path &url) const;
    bool putBackOne(const TrashResult &result, Batch &batch) const;
    bool isProtectedItem(const fs::path &path, const fs::path &realPath) const;

    FileSystem &m_fileManager;
    TrashPlaces m_places;
    fs::path m_home;
};

// The moves to the Trash of one removal, made through one Trasher in as many calls as the caller
// likes (one per finding, say), by one thread at a time.
//
// What the calls learn of each trash folder is kept from one call to the next: the entry names
// found taken and where the search for a free "stem.N.ext" of each name ended. So each item costs
// the same however many entries of its name the trash already holds: info/ is listed at most
// once per batch and trash folder, when a first name is found taken, and a name that another
// program takes meanwhile only moves the search on (each entry's info file is still created
// exclusively, and written durably, before its item moves).
//
// The directorysizes lines of the folders moved are not written by the moves: they are measured
// and written by writeDirectorySizes(), once per trash folder, so that a removal need not wait
// for them. That file is a cache which readers complete themselves; lines never written (the
// batch destroyed first, or stopped) cost them a recount, nothing else.
class TrashBatch final
{
public:
    // `trasher` must outlive the batch.
    explicit TrashBatch(const Trasher &trasher);
    ~TrashBatch();
    TrashBatch(const TrashBatch &) = delete;
    TrashBatch &operator=(const TrashBatch &) = delete;

    // As Trasher::moveToTrash, but without writing directorysizes.
    std::vector<TrashResult> moveToTrash(const std::vector<fs::path> &urls);
    // The items the caller means to hand over next, in order (it may pass some by). Their
    // entries are then reserved a few dozen at a time ahead of their moves, and their info files
    // made durable together, which costs the file system one commit for all of them rather than
    // one per item. A reservation is used only while its item is still the one it was made for,
    // at the same path; one whose item is passed by, or never comes, is removed. A crash leaves
    // at most those few dozen info files without their items, which readers pass over.
    void expect(std::vector<fs::path> urls);
    // Removes what is reserved ahead and forgets the items expected. The destructor does too.
    void forgetExpected();
    // Measures each folder this batch moved, where it now lies in the Trash, and writes the
    // lines of every trash folder's directorysizes in one rewrite. A folder that is no longer
    // the entry this batch made (put back, or its info file replaced) gets no line. Once `stop`
    // turns true the measurement ends early and nothing more is written. What was written, or
    // given up, is forgotten: a second call writes only what was moved since.
    void writeDirectorySizes(const std::atomic<bool> *stop = nullptr);

private:
    const Trasher &m_trasher;
    std::unique_ptr<Trasher::Batch> m_batch;
};

} // namespace quill
