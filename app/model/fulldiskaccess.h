// Whether the application may read the protected part of the user's Library folder, judged the
// only way an application can: by trying the mail folder ("Library/Mail" in the home folder),
// which the system keeps behind that access. On a system without such protection the folder is
// simply absent or readable.
//
// Two questions are asked of it, with different answers for a missing folder:
//   * the settings page hides its notice unless the folder exists and cannot be read
//     (hasFullDiskAccess: a missing folder counts as access);
//   * the diagnostic report says "yes" only when the folder can be read (isMailFolderReadable: a
//     missing folder counts as no access).
#pragma once

#include "filesystem.h"
#include "paths.h"
#include "scanviewmodel.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace quill {

// The folder probed: <home>/Library/Mail.
fs::path fullDiskAccessProbePath(const fs::path &home);

// True when the mail folder is readable, or when nothing exists at its path.
bool hasFullDiskAccess(const fs::path &home, FileSystem &fileSystem);

// True when the mail folder is readable (access(2) with R_OK, links followed).
bool isMailFolderReadable(const fs::path &home, FileSystem &fileSystem);

// The probes for QML, on the view model's home folder and file system. Every call asks anew.
class FullDiskAccessProbe : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(
        quill::ScanViewModel *viewModel READ viewModel WRITE setViewModel NOTIFY viewModelChanged)

public:
    using QObject::QObject;

    ScanViewModel *viewModel() const { return m_viewModel; }
    void setViewModel(ScanViewModel *viewModel);

    // hasFullDiskAccess(); true without a view model (no notice for what cannot be asked).
    Q_INVOKABLE bool hasFullDiskAccess() const;
    // isMailFolderReadable(); false without a view model.
    Q_INVOKABLE bool isMailFolderReadable() const;

Q_SIGNALS:
    void viewModelChanged();

private:
    QPointer<ScanViewModel> m_viewModel;
};

} // namespace quill
