#include "volumemonitor.h"

#include <QSocketNotifier>

#include <mutex>
#include <system_error>
#include <thread>

namespace quill {

// Where a worker hands its listing over. The monitor closes it in its destructor, under the same
// lock a worker holds while posting, so a worker never posts to a monitor that is being destroyed.
// A result posted just before that is discarded by Qt together with the monitor's other pending
// events.
struct VolumeMonitor::Mailbox
{
    std::mutex mutex;
    VolumeMonitor *receiver = nullptr;
};

VolumeMonitor::VolumeMonitor(VolumeSources sources, Handler handler, QObject *parent)
    : QObject(parent)
    , m_sources(std::move(sources))
    , m_handler(std::move(handler))
    , m_mailbox(std::make_shared<Mailbox>())
{
    m_mailbox->receiver = this;
}

VolumeMonitor::~VolumeMonitor()
{
    // The notifier goes before the descriptor it watches is closed.
    delete m_notifier;
    m_notifier = nullptr;
    std::lock_guard lock(m_mailbox->mutex);
    m_mailbox->receiver = nullptr;
}

void VolumeMonitor::refresh()
{
    if (m_listing) {
        m_again = true;
        return;
    }
    startListing();
}

void VolumeMonitor::startListing()
{
    m_listing = true;
    m_again = false;
    try {
        std::thread([sources = m_sources, prober = m_prober, mailbox = m_mailbox] {
            VolumeListing listing = listVolumes(sources, prober);
            std::lock_guard lock(mailbox->mutex);
            VolumeMonitor *receiver = mailbox->receiver;
            if (!receiver)
                return;
            QMetaObject::invokeMethod(
                receiver, [receiver, listing] { receiver->deliver(listing); },
                Qt::QueuedConnection);
        }).detach();
    } catch (const std::system_error &) {
        // No thread could be started (the process is at its limit). The volumes stay as they were
        // listed last; the next request tries again.
        m_listing = false;
    }
}

void VolumeMonitor::deliver(VolumeListing listing)
{
    m_listing = false;
    if (m_handler)
        m_handler(std::move(listing));
    if (m_again)
        startListing();
}

bool VolumeMonitor::watch()
{
    if (m_notifier)
        return true;
    FileSystem &fs = *m_sources.fileSystem;
    m_table = UniqueFd(fs, fs.openAt(AT_FDCWD, m_sources.mountInfo.c_str(), O_RDONLY));
    if (!m_table)
        return false;
    m_notifier = new QSocketNotifier(m_table.get(), QSocketNotifier::Exception, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        // The kernel clears the condition when it reports it; the table itself is read afresh by
        // the listing, so the descriptor is only rewound to keep it tidy, and a failed rewind
        // changes nothing.
        m_sources.fileSystem->seek(m_table.get(), 0, SEEK_SET);
        refresh();
    });
    return true;
}

} // namespace quill
