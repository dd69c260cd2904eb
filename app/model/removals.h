// Removals: moving the selected findings to the Trash or deleting them, and putting the last
// move back (Undo), with the state a window shows of it (isRemoving, lastTrash).
//
// A removal or a put-back runs on a worker of its own; the worker hands its outcome to the GUI
// thread through this object's mailbox (closed by its destructor) and touches no state here. The
// engine judges each item again before it goes (core/remover.h). A removal's worker goes on after
// its outcome, writing the Trash's folder sizes cache; whatever joins it (the next removal, an
// Undo, quitting) stops that first, so the window never waits for it. Removals and put-backs run
// one after the other: each worker joins the previous one before it touches anything.
//
// The findings and their selection are those of a FindingsSelection: a removal's outcome drops
// the removed findings from them and a put-back appends what came back, each in one step. The
// state follows the scan model's assignment rule (scanviewmodel.h); `lastTrash` is signalled on
// every assignment. Owned by the scan model, which forwards its signals. GUI thread only, except
// performPutBack().
#pragma once

#include "filesystem.h"
#include "findingsselection.h"
#include "mailbox.h"
#include "remover.h"
#include "trasher.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace quill {

class Removals : public QObject
{
    Q_OBJECT

public:
    // The record of one removal.
    struct TrashOutcome
    {
        // For every removed finding: its main item's result, then the results of those of its
        // extra items that were removed.
        std::vector<TrashResult> results;
        // The findings whose main item was removed, in the order handed to the removal.
        std::vector<Finding> findings;
        // The handed findings that were not removed.
        std::int64_t failedCount = 0;
        bool permanent = false;
    };
    // What a put-back gives: the findings that came back whole, in outcome order, and how many
    // did not.
    struct PutBackOutcome
    {
        std::vector<Finding> findings;
        std::size_t missingCount = 0;
    };

    // Removals go to the trashes of `places`; the safety list is judged against `home`, the home
    // folder the scans judge by. `fileSystem` and `findings` must outlive this object.
    Removals(FileSystem &fileSystem, TrashPlaces places, fs::path home, FindingsSelection &findings,
             QObject *parent = nullptr);
    // Waits for a running removal's moves or put-back (see joinWorker()).
    ~Removals() override;

    bool isRemoving() const { return m_isRemoving; }
    const std::optional<TrashOutcome> &lastTrash() const { return m_lastTrash; }
    // QML's `trashOutcome` of lastTrash, or undefined; made at the first read after an
    // assignment, as the views read it several times over and it names every removed item.
    QVariant qmlLastTrash() const;

    // Whole-value assignments, by the assignment rule.
    void setIsRemoving(bool value);
    void setLastTrash(std::optional<TrashOutcome> value); // always signalled

    // Removes the selection on a worker thread unless a removal runs (the model decides whether
    // a scan prevents it): permanently, the selected findings that are not risky (risky findings
    // stay selected); to the Trash, every selected finding. With nothing to remove nothing
    // happens. Otherwise isRemoving turns true and lastTrash is cleared; the outcome is applied
    // in one step when the worker is done. A removal cannot be cancelled; quitting waits for it.
    void removeSelected(bool permanently);
    // Keeps the outcome in lastTrash, drops the removed findings from findings and selection,
    // and ends the removal, in one step.
    void applyTrashOutcome(TrashOutcome outcome);
    // The same for the worker's report: the removed findings move from `findings` into
    // lastTrash.
    void applyRemovalReport(RemovalReport report);
    // Unless a removal or another put-back runs: puts back, on a worker thread, what the last
    // move to the Trash moved and is still there. lastTrash is cleared and isRemoving is true
    // until the worker is done (no scan or removal starts meanwhile); then the findings that came
    // back whole are re-added (unselected, at the end), putBackIncomplete() tells how many did
    // not, and the put-back ends, in one step. Quitting waits for it.
    void undoLastTrash();
    // The worker's part, callable from any thread: touches nothing but its arguments, the
    // trasher and the file system.
    static PutBackOutcome performPutBack(TrashOutcome outcome, const Trasher &trasher);
    // Re-adds what came back and ends the put-back, in one step.
    void applyPutBack(PutBackOutcome putBack);
    // Joins the removal or put-back worker, if any, after asking a removal's worker to stop
    // writing the folder sizes cache: it waits only for a put-back, or for a removal's moves.
    void joinWorker();

Q_SIGNALS:
    void isRemovingChanged();
    void lastTrashChanged();
    // A put-back left items in the Trash: the message to show.
    void putBackIncomplete(const QString &message);

private:
    struct Mailbox : ReceiverMailbox<Removals>
    {};

    // The end of a removal: drops from `findings` and from the selection every finding whose
    // identifier has one of `slots` (FindingsIndex slots of the removed identifiers; none is
    // skipped), after moving findings[moveOut...] (rising positions) into outcome.findings; then
    // keeps the outcome in lastTrash and ends the removal. One pass over the findings.
    void finishRemoval(TrashOutcome outcome, const std::vector<std::uint32_t> &slots,
                       const std::vector<std::size_t> &moveOut);
    // Hands over the worker of the previous removal or put-back, if any, asking a removal's to
    // stop writing the folder sizes cache, and gives the next worker a stop flag of its own. The
    // next worker joins the one handed over before it touches anything, so removals and put-backs
    // still run one after the other, while the window never waits for the cache's last write.
    std::shared_ptr<std::thread> handOverWorker();

    FileSystem &m_fileSystem;
    TrashPlaces m_places;
    fs::path m_home;
    FindingsSelection &m_findings;
    bool m_isRemoving = false;
    std::optional<TrashOutcome> m_lastTrash;
    mutable std::optional<QVariant> m_qmlLastTrash;
    // The put-backs' trasher, used by one worker at a time (isRemoving); joined before it goes.
    std::unique_ptr<Trasher> m_trasher;
    // Where the workers hand their outcomes over.
    std::shared_ptr<Mailbox> m_mailbox;
    // The running removal's or put-back's worker: a put-back's is joined when its outcome is
    // applied, a removal's (which goes on writing the folder sizes cache) when the next removal or
    // put-back starts, or when quitting; see joinWorker().
    std::thread m_thread;
    // The running removal worker's own stop flag: once set, it stops writing the folder sizes
    // cache. Shared with that worker, so that a flag set for a worker handed over to the next
    // one can never stop the next one's.
    std::shared_ptr<std::atomic<bool>> m_stopFollowUp = std::make_shared<std::atomic<bool>>(false);
};

} // namespace quill
