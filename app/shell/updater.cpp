/*
 * Answers each update check with a fixed package-manager note; start() only sets the started flag.
 */
#include "updater.h"

using namespace Qt::StringLiterals;

namespace quill {

QString Updater::packageManagerNote()
{
    return u"Quillmore is updated through your system's package manager. "
           u"Use your software center or package manager to check for a newer version."_s;
}

void Updater::start()
{
    // Repeat calls do nothing, so startedChanged is emitted at most once.
    if (m_started)
        return;
    m_started = true;
    Q_EMIT startedChanged();
}

void Updater::checkForUpdates()
{
    Q_EMIT noteRequested(packageManagerNote());
}

} // namespace quill
