// What the source files of ScanViewModel share among themselves and with their worker threads.
#pragma once

#include "findingsstream.h"
#include "scanviewmodel.h"

#include <QMetaObject>

#include <cstdint>
#include <mutex>
#include <utility>

namespace quill {

// Where threads hand results to the model. The destructor closes it under the same lock a thread
// holds while posting, so nothing is posted to a model being destroyed; a call posted just before
// is discarded by Qt with the model's other pending events.
struct ScanViewModel::Mailbox
{
    std::mutex mutex;
    ScanViewModel *receiver = nullptr;

    // Runs call(model) on the model's thread from its event loop; dropped when the mailbox is
    // closed. Callable from any thread.
    template<typename Call>
    void post(Call &&call)
    {
        std::lock_guard lock(mutex);
        ScanViewModel *model = receiver;
        if (!model)
            return;
        QMetaObject::invokeMethod(
            model, [model, call = std::forward<Call>(call)]() mutable { call(*model); },
            Qt::QueuedConnection);
    }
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
