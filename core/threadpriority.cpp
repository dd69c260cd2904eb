#include "threadpriority.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quill {

namespace {

constexpr int kBackgroundNice = 10;

// The ioprio_set(2) ABI; glibc has no wrapper.
constexpr int kWhoProcess = 1; // IOPRIO_WHO_PROCESS: one thread by its id, 0 being the caller
constexpr int kClassShift = 13;
constexpr int kClassBestEffort = 2;
constexpr int kLowestBestEffortLevel = 7;

bool setIoPriority(int ioClass, int level)
{
    return ::syscall(SYS_ioprio_set, kWhoProcess, 0, (ioClass << kClassShift) | level) == 0;
}

} // namespace

void lowerThreadPriority()
{
    // On Linux the nice value belongs to the thread, not the process: PRIO_PROCESS with the
    // thread's own id changes this thread alone.
    const id_t self = static_cast<id_t>(::gettid());
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, self);
    if (errno == 0 && current < kBackgroundNice) {
        // Raising the value is always allowed; a refusal all the same keeps the thread as it was.
        ::setpriority(PRIO_PROCESS, self, kBackgroundNice);
    }
    // The lowest best-effort level, not the idle class: an idle-class reader gets the disk only
    // when nothing else has asked for it for a while, so beside a copy or a download a scan
    // stalled for minutes without making the other job any faster (bench/README.md). A refusal
    // leaves the thread's I/O priority as it was.
    setIoPriority(kClassBestEffort, kLowestBestEffortLevel);
}

} // namespace quill
