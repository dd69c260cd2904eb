#include "remover.h"

#include "directory.h"
#include "ollamamodels.h"
#include "safetylist.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <utility>

namespace quill {

Remover::Remover(const Trasher &trasher)
    : m_trasher(trasher)
    , m_batch(trasher)
{}

RemovalReport Remover::moveToTrash(std::vector<RemovalItem> items)
{
    return remove(std::move(items), false);
}

RemovalReport Remover::deletePermanently(std::vector<RemovalItem> items)
{
    return remove(std::move(items), true);
}

RemovalReport Remover::remove(std::vector<RemovalItem> items, bool permanently)
{
    FileSystem &fileSystem = m_trasher.fileManager();
    const auto apply = [&](const std::vector<fs::path> &urls) {
        return permanently ? m_trasher.deletePermanently(urls) : m_batch.moveToTrash(urls);
    };

    // The main items come in this order, bar those refused below: the batch reserves their
    // entries ahead, so that making their info files durable costs one commit for many.
    if (!permanently) {
        std::vector<fs::path> mains;
        mains.reserve(items.size());
        for (const RemovalItem &item : items)
            mains.push_back(item.url);
        m_batch.expect(std::move(mains));
    }

    RemovalReport report;
    report.permanent = permanently;
    for (RemovalItem &item : items) {
        // The item as it is now, not following a link.
        struct stat st
        {};
        const PathAt at(fileSystem, item.url);
        if (!at.valid() ||
            fileSystem.statAt(at.dirFd(), at.name(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            S_ISLNK(st.st_mode)) {
            ++report.failedCount;
            continue;
        }
        if (SafetyList::isProtected(standardized(item.url), m_trasher.home())) {
            ++report.failedCount;
            continue;
        }
        const std::vector<fs::path> extras =
            item.ollamaModel
                ? OllamaModels::stillExclusiveBlobs(item.extraURLs, item.url, fileSystem)
                : item.extraURLs;

        const std::vector<TrashResult> main = apply({item.url});
        if (main.empty() || !main.front().success) {
            ++report.failedCount;
            continue;
        }
        report.results.push_back(main.front());
        for (TrashResult &result : apply(extras)) {
            if (result.success)
                report.results.push_back(std::move(result));
        }
        report.removed.push_back(std::move(item));
    }
    // Nothing stays reserved for an item refused at the end.
    m_batch.forgetExpected();
    return report;
}

void Remover::writeDirectorySizes(const std::atomic<bool> *stop)
{
    m_batch.writeDirectorySizes(stop);
}

} // namespace quill
