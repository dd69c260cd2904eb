// Where a worker thread hands results to an object of the GUI thread.
//
// The receiver's destructor closes the mailbox under the same lock a worker holds while posting,
// so nothing is posted to an object being destroyed; a call posted just before is discarded by
// Qt with the object's other pending events. The worker keeps the mailbox (a shared pointer) and
// may outlive the receiver.
#pragma once

#include <QMetaObject>

#include <mutex>
#include <utility>

namespace quill {

template<typename Receiver>
struct ReceiverMailbox
{
    std::mutex mutex;
    Receiver *receiver = nullptr;

    // Runs call(receiver) on the receiver's thread from its event loop; dropped when the mailbox
    // is closed. Callable from any thread.
    template<typename Call>
    void post(Call &&call)
    {
        std::lock_guard lock(mutex);
        Receiver *target = receiver;
        if (!target)
            return;
        QMetaObject::invokeMethod(
            target, [target, call = std::forward<Call>(call)]() mutable { call(*target); },
            Qt::QueuedConnection);
    }

    // Nothing reaches the receiver any more.
    void close()
    {
        std::lock_guard lock(mutex);
        receiver = nullptr;
    }
};

} // namespace quill
