// ScanLocations: where a scan looks (the home folder, mounted volumes and extra folders), and the
// refresh that keeps the volume selection in step with what is mounted.
//
// It holds the mounted volumes and the startup disk as the last listing gave them, and owns the
// volume monitor that lists them off the GUI thread and follows mount changes. The location
// settings it reads and edits (homeEnabled, extraRoots, disabledRoots, selectedVolumes) are those
// of the settings binding handed to it at construction, which must outlive it. ScanViewModel owns
// the one instance and sends its change signals on as its own. GUI thread only.
//
// volumes and startupDisk follow the model's assignment rule (scanviewmodel.h) and are not
// persisted. scanRoots() and offlineSelectedVolumes() are computed at every read; scanRootsChanged
// follows every change of homeEnabled, volumes, selectedVolumes, extraRoots and disabledRoots,
// offlineSelectedVolumesChanged every change of volumes and selectedVolumes. Both are connected at
// construction, ahead of whatever else follows those signals later, so that handlers of the
// derived signals run before the other handlers of the change they follow.
//
// Folders are compared by their paths (folderPath(): the bytes without trailing slashes), except
// that removeExtraRoot() removes the folders whose stored path bytes equal the given ones exactly.
#pragma once

#include "diskvolume.h"
#include "settingsbinding.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quill {

class VolumeMonitor;

class ScanLocations final : public QObject
{
    Q_OBJECT

public:
    // Starts listing the volumes at once (the listing is applied later, from the event loop) and,
    // with `watchMounts`, follows mount changes. Without a readable mount table changes are simply
    // not followed; the disk picker still refreshes when it is shown.
    ScanLocations(SettingsBinding &settings, fs::path home, VolumeSources volumeSources,
                  bool watchMounts, QObject *parent = nullptr);
    ~ScanLocations() override;

    const std::vector<DiskVolume> &volumes() const { return m_volumes; }
    const std::optional<DiskVolume> &startupDisk() const { return m_startupDisk; }
    void setVolumes(std::vector<DiskVolume> value);
    void setStartupDisk(std::optional<DiskVolume> value);

    // The folders a scan walks, computed at every read: the home folder when it is on, the
    // selected volumes that are mounted, the extra folders that are on; each path once, and none
    // that lies inside another candidate. May be empty.
    std::vector<fs::path> scanRoots() const;
    // Selected volumes that are not mounted now, as (id, name), sorted by name.
    std::vector<std::pair<std::string, std::string>> offlineSelectedVolumes() const;

    void toggleVolume(const DiskVolume &volume);
    void forgetVolume(const std::string &id);
    void setRootEnabled(const fs::path &folder, bool enabled);
    void removeExtraRoot(const fs::path &folder);
    // Absent when the folder was added or selected a mounted volume; else the message to show.
    std::optional<QString> addExtraRoot(const fs::path &folder);

    // Re-reads the mounted volumes. The listing runs off the GUI thread; when it arrives,
    // applyVolumeListing() reconciles the selection with it and volumesRefreshed() follows.
    // Requests made while a listing runs are served by one more listing.
    void refreshVolumes();
    // The GUI-thread half of refreshVolumes(): the startup disk and volumes become the listing's,
    // the names of mounted selected volumes are refreshed, and an extra folder that is a mounted
    // volume's root becomes a selection of that volume (when it was on) and is removed.
    void applyVolumeListing(const VolumeListing &listing);
    // True while a volume listing is under way.
    bool isListingVolumes() const;
    // True when mount changes are being followed.
    bool isWatchingMounts() const;

    // --- The same operations for QML, with volume ids and path texts ---------------------------

    // Only a mounted volume can be chosen; an id that is none is passed over.
    void toggleVolume(const QString &id);
    void forgetVolume(const QString &id);
    void setRootEnabled(const QString &pathText, bool enabled);
    void removeExtraRoot(const QString &pathText);
    // Takes a path text or a file URL; gives the message, or an empty string when the folder was
    // added or selected a volume.
    QString addExtraRoot(const QString &pathText);

    // --- QML forms (see scanviewmodel.h) --------------------------------------------------------

    QVariantList qmlVolumes() const;
    QVariant qmlStartupDisk() const;
    QStringList qmlScanRoots() const;
    QVariantList qmlOfflineSelectedVolumes() const;

Q_SIGNALS:
    void volumesChanged();
    void startupDiskChanged();
    void scanRootsChanged();
    void offlineSelectedVolumesChanged();
    // A volume listing has been applied (whether or not anything changed).
    void volumesRefreshed();

private:
    SettingsBinding &m_settings;
    const fs::path m_home;
    std::vector<DiskVolume> m_volumes;
    std::optional<DiskVolume> m_startupDisk;
    // Owned; declared last so that it is destroyed first, and no listing reaches state being torn
    // down.
    std::unique_ptr<VolumeMonitor> m_volumeMonitor;
};

} // namespace quill
