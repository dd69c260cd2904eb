#include "fulldiskaccess.h"

#include "scanviewmodel.h"

#include <unistd.h>

namespace quill {

fs::path fullDiskAccessProbePath(const fs::path &home)
{
    return home / "Library" / "Mail";
}

bool isMailFolderReadable(const fs::path &home, FileSystem &fileSystem)
{
    const fs::path mail = fullDiskAccessProbePath(home);
    return fileSystem.accessAt(AT_FDCWD, mail.c_str(), R_OK, 0) == 0;
}

bool hasFullDiskAccess(const fs::path &home, FileSystem &fileSystem)
{
    if (isMailFolderReadable(home, fileSystem))
        return true;
    // Unreadable: access is missing exactly when something is there. A failing stat (nothing
    // there, or a folder on the way that cannot be searched) counts as nothing there.
    const fs::path mail = fullDiskAccessProbePath(home);
    struct stat st
    {};
    return fileSystem.statAt(AT_FDCWD, mail.c_str(), &st, 0) != 0;
}

void FullDiskAccessProbe::setViewModel(ScanViewModel *viewModel)
{
    if (m_viewModel == viewModel)
        return;
    m_viewModel = viewModel;
    Q_EMIT viewModelChanged();
}

bool FullDiskAccessProbe::hasFullDiskAccess() const
{
    if (!m_viewModel)
        return true;
    return quill::hasFullDiskAccess(m_viewModel->homeURL(), *m_viewModel->environment().fileSystem);
}

bool FullDiskAccessProbe::isMailFolderReadable() const
{
    if (!m_viewModel)
        return false;
    return quill::isMailFolderReadable(m_viewModel->homeURL(),
                                       *m_viewModel->environment().fileSystem);
}

} // namespace quill
