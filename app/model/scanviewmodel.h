// ScanViewModel: the one observable state object of the application, and the only bridge
// between the engine and QML.
//
// The application creates exactly one, on the GUI thread, and hands it to the root window once
// (`required property ScanViewModel viewModel`); every page declares the same required property.
// Every member is used on the GUI thread only.
//
// Observation. Every observed property is a Q_PROPERTY with a NOTIFY signal, and every change goes
// through one rule:
//   * assigning a whole value that equals the current one stores it without a signal; any other
//     value is stored and signalled. `findings` is signalled on every assignment;
//   * a change made in place (inserting into or removing from a set, setting or removing a map
//     entry, appending to or removing from a list, toggling a Boolean) is always signalled, even
//     when it changes nothing;
//   * a persisted property writes its key right after every assignment and in-place change, also
//     when the value was equal and nothing was signalled, and before the signal goes out (a
//     handler that reads the settings file sees the new value).
// Construction stores the initial and persisted values directly, without signals or writes.
// Derived properties (`scanRoots`, `offlineSelectedVolumes`) are computed at every read and
// signalled whenever one of the properties they are computed from is.
//
// C++ callers and tests use the engine's types (std::vector<Finding>, std::filesystem::path,
// 64-bit integers); QML reads the same state in the forms it handles well, beside them: 64-bit
// numbers as double, paths as their pathToText() text (identifiers) or displayText() (display),
// volumes as `diskVolume` values, sets as string lists, maps as objects.
//
// Settings are read once, at construction, from the settings store and written through after
// every change. A stored value that a read rule corrects (an "idleDays" of 0 reads as 30) is not
// written back: the key keeps what it holds until the property is next assigned.
#pragma once

#include "diskvolume.h"
#include "filesystem.h"
#include "finding.h"
#include "paths.h"
#include "settingsstore.h"
#include "sidebaritem.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quill {

class VolumeMonitor;

// Everything the model reads from the system. The application uses system(); tests build their own
// with a temporary home, settings file and volume fixtures.
struct ModelEnvironment
{
    fs::path home;         // the user's home folder
    fs::path settingsFile; // the settings store's file
    VolumeSources volumes; // the mount table, sysfs, /dev/disk and the display rules' roots
    FileSystem *fileSystem = &FileSystem::system();
    // Follow mount changes with a notifier on the mount table.
    bool watchMounts = true;

    // The running system: the home folder from $HOME when it is an absolute path, else from the
    // password database; settings in $XDG_CONFIG_HOME/Quillmore/settings.json.
    static ModelEnvironment system();
};

// The keys of the persisted settings.
namespace settingsKey {
inline constexpr std::string_view idleDays = "idleDays";
inline constexpr std::string_view chatIdleDays = "chatIdleDays";
inline constexpr std::string_view extraRoots = "extraRoots";
inline constexpr std::string_view disabledRoots = "disabledRoots";
inline constexpr std::string_view homeEnabled = "homeEnabled";
inline constexpr std::string_view hasCompletedOnboarding = "hasCompletedOnboarding";
inline constexpr std::string_view lastScanCounts = "lastScanCounts";
inline constexpr std::string_view lastScanDate = "lastScanDate";
inline constexpr std::string_view selectedVolumes = "selectedVolumes";
inline constexpr std::string_view appearance = "appearance";
} // namespace settingsKey

inline constexpr std::int64_t kDefaultIdleDays = 30;
inline constexpr std::int64_t kDefaultChatIdleDays = 90;

class ScanViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the one ScanViewModel and hands it to the window.")

    // --- Scan and removal state (QML forms) ---
    Q_PROPERTY(int findingCount READ findingCount NOTIFY findingsChanged)
    Q_PROPERTY(bool isScanning READ isScanning NOTIFY isScanningChanged)
    // The message, or an empty string when there is none.
    Q_PROPERTY(QString lastError READ qmlLastError NOTIFY lastErrorChanged)
    Q_PROPERTY(QStringList selectedIDs READ qmlSelectedIDs NOTIFY selectedIDsChanged)
    // For display; an empty string when absent.
    Q_PROPERTY(QString currentPath READ qmlCurrentPath NOTIFY currentPathChanged)
    Q_PROPERTY(bool hasScanned READ hasScanned NOTIFY hasScannedChanged)
    Q_PROPERTY(QStringList runningBundleIDs READ qmlRunningBundleIDs NOTIFY runningBundleIDsChanged)
    Q_PROPERTY(bool isRemoving READ isRemoving NOTIFY isRemovingChanged)
    // A SidebarItem case (SidebarItem.Scan ...), or -1 for no selection.
    Q_PROPERTY(int sidebarSelection READ qmlSidebarSelection WRITE setQmlSidebarSelection NOTIFY
                   sidebarSelectionChanged)
    // The cases in order, as numbers, for a list of panes.
    Q_PROPERTY(QVariantList sidebarItems READ qmlSidebarItems CONSTANT)

    // --- Settings ---
    Q_PROPERTY(double idleDays READ qmlIdleDays WRITE setQmlIdleDays NOTIFY idleDaysChanged)
    Q_PROPERTY(double chatIdleDays READ qmlChatIdleDays WRITE setQmlChatIdleDays NOTIFY
                   chatIdleDaysChanged)
    // Path texts, in the order added.
    Q_PROPERTY(QStringList extraRoots READ qmlExtraRoots NOTIFY extraRootsChanged)
    // Path texts, sorted.
    Q_PROPERTY(QStringList disabledRoots READ qmlDisabledRoots NOTIFY disabledRootsChanged)
    Q_PROPERTY(bool homeEnabled READ homeEnabled WRITE setHomeEnabled NOTIFY homeEnabledChanged)
    // Volume id -> last known name.
    Q_PROPERTY(QVariantMap selectedVolumes READ qmlSelectedVolumes NOTIFY selectedVolumesChanged)
    // `diskVolume` values, in listing order.
    Q_PROPERTY(QVariantList volumes READ qmlVolumes NOTIFY volumesChanged)
    // A `diskVolume`, or undefined.
    Q_PROPERTY(QVariant startupDisk READ qmlStartupDisk NOTIFY startupDiskChanged)
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE
                   setHasCompletedOnboarding NOTIFY hasCompletedOnboardingChanged)
    Q_PROPERTY(QString homePath READ qmlHomePath CONSTANT)
    Q_PROPERTY(QString homeDisplayPath READ qmlHomeDisplayPath CONSTANT)
    // Rule id -> number of findings.
    Q_PROPERTY(QVariantMap lastScanCounts READ qmlLastScanCounts NOTIFY lastScanCountsChanged)
    // Invalid when absent.
    Q_PROPERTY(QDateTime lastScanDate READ qmlLastScanDate NOTIFY lastScanDateChanged)

    // --- Derived ---
    // Path texts of the folders a scan walks.
    Q_PROPERTY(QStringList scanRoots READ qmlScanRoots NOTIFY scanRootsChanged)
    // Objects {id, name}, sorted by name.
    Q_PROPERTY(QVariantList offlineSelectedVolumes READ qmlOfflineSelectedVolumes NOTIFY
                   offlineSelectedVolumesChanged)

    // The settings store this model writes; the appearance picker keeps "appearance" in it.
    Q_PROPERTY(quill::SettingsStore *settings READ settings CONSTANT)

public:
    // The running system's environment.
    explicit ScanViewModel(QObject *parent = nullptr);
    explicit ScanViewModel(ModelEnvironment environment, QObject *parent = nullptr);
    ~ScanViewModel() override;

    // --- State, engine-typed ------------------------------------------------------------------

    const std::vector<Finding> &findings() const { return m_findings; }
    bool isScanning() const { return m_isScanning; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    const std::set<std::string> &selectedIDs() const { return m_selectedIDs; }
    const std::optional<fs::path> &currentPath() const { return m_currentPath; }
    bool hasScanned() const { return m_hasScanned; }
    const std::set<std::string> &runningBundleIDs() const { return m_runningBundleIDs; }
    bool isRemoving() const { return m_isRemoving; }
    std::int64_t scanGeneration() const { return m_scanGeneration; }
    std::optional<SidebarItem> sidebarSelection() const { return m_sidebarSelection; }
    std::int64_t idleDays() const { return m_idleDays; }
    std::int64_t chatIdleDays() const { return m_chatIdleDays; }
    const std::vector<fs::path> &extraRoots() const { return m_extraRoots; }
    // Folder paths (bytes), as the folders' paths are compared.
    const std::set<std::string> &disabledRoots() const { return m_disabledRoots; }
    bool homeEnabled() const { return m_homeEnabled; }
    const std::map<std::string, std::string> &selectedVolumes() const { return m_selectedVolumes; }
    const std::vector<DiskVolume> &volumes() const { return m_volumes; }
    const std::optional<DiskVolume> &startupDisk() const { return m_startupDisk; }
    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    const fs::path &homeURL() const { return m_homeURL; }
    const std::map<std::string, std::int64_t> &lastScanCounts() const { return m_lastScanCounts; }
    const std::optional<Date> &lastScanDate() const { return m_lastScanDate; }
    SettingsStore *settings() const { return m_settings.get(); }
    const ModelEnvironment &environment() const { return m_environment; }

    // Whole-value assignments, by the assignment rule.
    void setFindings(std::vector<Finding> findings); // always signalled
    void setIsScanning(bool value);
    void setLastError(std::optional<QString> value);
    void setSelectedIDs(std::set<std::string> value);
    void setCurrentPath(std::optional<fs::path> value);
    void setHasScanned(bool value);
    void setRunningBundleIDs(std::set<std::string> value);
    void setIsRemoving(bool value);
    void setSidebarSelection(std::optional<SidebarItem> value);
    void setIdleDays(std::int64_t value);
    void setChatIdleDays(std::int64_t value);
    void setExtraRoots(std::vector<fs::path> value);
    void setDisabledRoots(std::set<std::string> value);
    void setHomeEnabled(bool value);
    void setSelectedVolumes(std::map<std::string, std::string> value);
    void setVolumes(std::vector<DiskVolume> value);
    void setStartupDisk(std::optional<DiskVolume> value);
    void setHasCompletedOnboarding(bool value);
    void setLastScanCounts(std::map<std::string, std::int64_t> value);
    void setLastScanDate(std::optional<Date> value); // absent removes the key

    // In-place changes: `edit` changes the value through a reference; always signalled, and the
    // persisted ones write their key.
    template<typename Edit>
    void editFindings(Edit &&edit)
    {
        edit(m_findings);
        Q_EMIT findingsChanged();
    }
    template<typename Edit>
    void editSelectedIDs(Edit &&edit)
    {
        edit(m_selectedIDs);
        Q_EMIT selectedIDsChanged();
    }
    template<typename Edit>
    void editRunningBundleIDs(Edit &&edit)
    {
        edit(m_runningBundleIDs);
        Q_EMIT runningBundleIDsChanged();
    }
    template<typename Edit>
    void editExtraRoots(Edit &&edit)
    {
        edit(m_extraRoots);
        saveExtraRoots();
        Q_EMIT extraRootsChanged();
    }
    template<typename Edit>
    void editDisabledRoots(Edit &&edit)
    {
        edit(m_disabledRoots);
        writeDisabledRoots();
        Q_EMIT disabledRootsChanged();
    }
    template<typename Edit>
    void editSelectedVolumes(Edit &&edit)
    {
        edit(m_selectedVolumes);
        writeSelectedVolumes();
        Q_EMIT selectedVolumesChanged();
    }
    template<typename Edit>
    void editLastScanCounts(Edit &&edit)
    {
        edit(m_lastScanCounts);
        writeLastScanCounts();
        Q_EMIT lastScanCountsChanged();
    }
    void toggleHomeEnabled();

    // --- Scan locations -------------------------------------------------------------------------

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
    void saveExtraRoots();

    // Re-reads the mounted volumes. The listing runs off the GUI thread; when it arrives,
    // applyVolumeListing() reconciles the selection with it and volumesRefreshed() follows.
    // Requests made while a listing runs are served by one more listing.
    Q_INVOKABLE void refreshVolumes();
    // The GUI-thread half of refreshVolumes(): the startup disk and volumes become the listing's,
    // the names of mounted selected volumes are refreshed, and an extra folder that is a mounted
    // volume's root becomes a selection of that volume (when it was on) and is removed.
    void applyVolumeListing(const VolumeListing &listing);
    // True while a volume listing is under way.
    bool isListingVolumes() const;
    // True when mount changes are being followed.
    bool isWatchingMounts() const;

    // --- The same operations for QML, with path texts ------------------------------------------

    Q_INVOKABLE void toggleVolume(const QString &id);
    Q_INVOKABLE void forgetVolume(const QString &id);
    Q_INVOKABLE void setRootEnabled(const QString &pathText, bool enabled);
    Q_INVOKABLE void removeExtraRoot(const QString &pathText);
    // Takes a path text or a file URL ("file:///home/me/My%20Folder"); gives the message, or an
    // empty string when the folder was added or selected a volume.
    Q_INVOKABLE QString addExtraRoot(const QString &pathText);
    // A path text for display (invalid bytes replaced), and its last component.
    Q_INVOKABLE QString displayPath(const QString &pathText) const;
    Q_INVOKABLE QString displayName(const QString &pathText) const;
    // "Overview", "Rules", "Settings", "Help"; empty for a number that is no case.
    Q_INVOKABLE QString sidebarItemTitle(int item) const;

    // --- QML forms ----------------------------------------------------------------------------

    int findingCount() const;
    QString qmlLastError() const;
    QStringList qmlSelectedIDs() const;
    QString qmlCurrentPath() const;
    QStringList qmlRunningBundleIDs() const;
    int qmlSidebarSelection() const;
    void setQmlSidebarSelection(int item);
    QVariantList qmlSidebarItems() const;
    double qmlIdleDays() const;
    void setQmlIdleDays(double days);
    double qmlChatIdleDays() const;
    void setQmlChatIdleDays(double days);
    QStringList qmlExtraRoots() const;
    QStringList qmlDisabledRoots() const;
    QVariantMap qmlSelectedVolumes() const;
    QVariantList qmlVolumes() const;
    QVariant qmlStartupDisk() const;
    QString qmlHomePath() const;
    QString qmlHomeDisplayPath() const;
    QVariantMap qmlLastScanCounts() const;
    QDateTime qmlLastScanDate() const;
    QStringList qmlScanRoots() const;
    QVariantList qmlOfflineSelectedVolumes() const;

Q_SIGNALS:
    void findingsChanged();
    void isScanningChanged();
    void lastErrorChanged();
    void selectedIDsChanged();
    void currentPathChanged();
    void hasScannedChanged();
    void runningBundleIDsChanged();
    void isRemovingChanged();
    void sidebarSelectionChanged();
    void idleDaysChanged();
    void chatIdleDaysChanged();
    void extraRootsChanged();
    void disabledRootsChanged();
    void homeEnabledChanged();
    void selectedVolumesChanged();
    void volumesChanged();
    void startupDiskChanged();
    void hasCompletedOnboardingChanged();
    void lastScanCountsChanged();
    void lastScanDateChanged();
    void scanRootsChanged();
    void offlineSelectedVolumesChanged();
    // A volume listing has been applied (whether or not anything changed).
    void volumesRefreshed();

private:
    void readSettings();
    void writeIdleDays();
    void writeChatIdleDays();
    void writeDisabledRoots();
    void writeHomeEnabled();
    void writeSelectedVolumes();
    void writeHasCompletedOnboarding();
    void writeLastScanCounts();
    void writeLastScanDate();

    ModelEnvironment m_environment;
    std::shared_ptr<SettingsStore> m_settings;

    // Stored state, in the order of construction.
    std::vector<Finding> m_findings;
    bool m_isScanning = false;
    std::optional<QString> m_lastError;
    std::set<std::string> m_selectedIDs;
    std::optional<fs::path> m_currentPath;
    bool m_hasScanned = false;
    std::set<std::string> m_runningBundleIDs;
    bool m_isRemoving = false;
    std::int64_t m_scanGeneration = 0;
    std::optional<SidebarItem> m_sidebarSelection = SidebarItem::scan;
    std::int64_t m_idleDays = kDefaultIdleDays;
    std::int64_t m_chatIdleDays = kDefaultChatIdleDays;
    std::vector<fs::path> m_extraRoots;
    std::set<std::string> m_disabledRoots;
    bool m_homeEnabled = true;
    std::map<std::string, std::string> m_selectedVolumes;
    std::vector<DiskVolume> m_volumes;
    std::optional<DiskVolume> m_startupDisk;
    bool m_hasCompletedOnboarding = false;
    fs::path m_homeURL;
    std::map<std::string, std::int64_t> m_lastScanCounts;
    std::optional<Date> m_lastScanDate;

    // Owned; destroyed first, so that no listing reaches a model being torn down.
    std::unique_ptr<VolumeMonitor> m_volumeMonitor;
};

// The path of a folder as folders are compared: its bytes without trailing slashes, except for
// the root folder "/".
std::string folderPath(const fs::path &folder);

} // namespace quill
