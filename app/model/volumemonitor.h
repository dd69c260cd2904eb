// Keeps the volume listing off the GUI thread and follows mount changes.
//
// refresh() lists the volumes on a worker thread (listVolumes(), which waits for slow mounts only
// up to its probe deadline) and hands the listing to the handler on the monitor's own thread. One
// listing runs at a time: requests made meanwhile collapse into one more listing that starts when
// the running one has been delivered, so a burst of mount events costs at most two listings and
// every change is seen by a listing that started after it.
//
// watch() follows the kernel's mount table: /proc/self/mountinfo signals every mount and unmount
// as an exceptional condition on an open descriptor (poll's POLLPRI), which a QSocketNotifier of
// type Exception receives; each one requests a refresh. A label change does not touch the table,
// so views that show volume names also call refresh() when they are shown.
//
// Once the monitor is destroyed nothing reaches the handler any more: a listing still running
// finds the mailbox closed and drops its result.
#pragma once

#include "diskvolume.h"
#include "filesystem.h"

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace quill {

class VolumeMonitor final : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(VolumeListing)>;

    VolumeMonitor(VolumeSources sources, Handler handler, QObject *parent = nullptr);
    ~VolumeMonitor() override;

    void refresh();
    // Starts following the mount table; false when it cannot be opened (no notifications then).
    bool watch();

    bool isListing() const { return m_listing; }
    bool isWatching() const { return m_notifier != nullptr; }

private:
    struct Mailbox;

    void startListing();
    void deliver(VolumeListing listing);

    VolumeSources m_sources;
    Handler m_handler;
    VolumeProber m_prober;
    std::shared_ptr<Mailbox> m_mailbox;
    UniqueFd m_table;
    QSocketNotifier *m_notifier = nullptr;
    bool m_listing = false;
    bool m_again = false;
};

} // namespace quill
