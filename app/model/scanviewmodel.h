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
//     value is stored and signalled. `findings` and `lastTrash` are signalled on every
//     assignment;
//   * a change made in place (inserting into or removing from a set, setting or removing a map
//     entry, appending to or removing from a list, toggling a Boolean) is always signalled, even
//     when it changes nothing;
//   * a persisted property also writes its key, by the rules of settingsbinding.h.
// Construction stores the initial values directly, without signals.
// Derived properties (`scanRoots`, `offlineSelectedVolumes`) are computed at every read and
// signalled whenever one of the properties they are computed from is.
//
// C++ callers and tests use the engine's types (std::vector<Finding>, std::filesystem::path,
// 64-bit integers); QML reads the same state in the forms it handles well, beside them: 64-bit
// numbers as double, paths as their pathToText() text (identifiers) or displayText() (display),
// volumes as `diskVolume` values, sets as string lists, maps as objects.
//
// QML and derived values. A binding is re-evaluated only when a notifying property it read
// changes, so every query the views need is a notifying property or a list model:
//   * `totalBytes`, `categories` (per category: count, bytes, share, selection, safe findings),
//     `safeCount`/`safeBytes`, `selectedCount` and `selection` (the selection's bytes and what
//     the remove buttons need) are read from running totals that every change of findings,
//     selectedIDs and runningBundleIDs updates (findingsindex.h), and signalled whenever one of
//     those they are drawn from is; a selection operation updates them by what it changes;
//   * ruleGroupModel(category) and findingsModel(ruleID) present a category's rule groups (for
//     the category page) and a group's findings (for an expanded group) as keyed list models
//     with fine-grained change signals (listmodels.h); the model owns them for its whole life;
//   * the Q_INVOKABLE queries (isGroupSelected(), isAllSelected()) are for handlers, or for
//     bindings that also read `selectedIDs` (or `selectedCount`) and `findingCount`.
// Sizes and counts reach QML as numbers (double: exact below 2^53); a finding's size is
// undefined while unmeasured and counts 0 in every total.
//
// Parts. The model holds no state of its own beyond lastError and the sidebar selection: it owns
// one part per concern and is the face QML sees of them.
//   * SettingsBinding (settingsBinding()): the persisted settings and their settings file;
//   * ScanLocations (scanLocations()): the volumes and where a scan looks;
//   * FindingsSelection (findingsSelection()): the findings, their selection, the running
//     applications and the running totals; FindingsListModels keeps the category page's list
//     models in step with it;
//   * ScanRun (scanRun()): a scan from its start to its end;
//   * Removals (removals()): removal and Undo.
// The model sends each part's change signals on as its own (after the part's own followers, such
// as the list models, have run) and forwards the QML forms and operations; C++ callers assign and
// edit a part's state through its accessor. The model decides what may start when (no scan during
// a removal, no removal during a scan) and turns the parts' errors into lastError.
//
// Threads. A scan's walk runs on a thread of the findings stream (core/findingsstream.h), and a
// removal or an Undo's put-back on a worker of its own; they hand their results to their part on
// the GUI thread through a mailbox and never touch its state (scanrun.h, removals.h). Quitting
// (shutDown()) cancels the walk and waits only for a running removal or put-back, which cannot be
// cancelled.
#pragma once

#include "diskvolume.h"
#include "filesystem.h"
#include "finding.h"
#include "findingslistmodels.h"
#include "findingsselection.h"
#include "installedapps.h"
#include "listmodels.h"
#include "modelvalues.h"
#include "paths.h"
#include "removals.h"
#include "rulestore.h"
#include "safetybadge.h"
#include "scanlocations.h"
#include "scanrun.h"
#include "settingsbinding.h"
#include "sidebaritem.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace quill {

// Everything the model reads from the system. The application uses system(); tests build their own
// with a temporary home, settings file and volume fixtures.
struct ModelEnvironment
{
    fs::path home;         // the user's home folder
    fs::path settingsFile; // the settings store's file
    VolumeSources volumes; // the mount table, sysfs, /dev/disk and the display rules' roots
    // Every file-system call of the model, its scans and its removals. It must outlive the model
    // and every scan thread the model started (ScanThreads::running() reaching 0): a stopped walk
    // winds down on its own after the model has let go of it.
    FileSystem *fileSystem = &FileSystem::system();
    // Follow mount changes with a notifier on the mount table.
    bool watchMounts = true;
    // Where removals put things and undo takes them back from. Absent: the home trash inside
    // `home` (home/.local/share/Trash) and the volumes' trashes, for the effective user.
    std::optional<TrashPlaces> trashPlaces;
    // The rule store every scan, and the Rules page, loads the rules from. Absent: the engine's
    // built-in rules with the user's rule file inside `home`
    // (home/.local/share/Quillmore/rules.json).
    std::shared_ptr<const RuleStore> ruleStore;
    // Whether an application is installed, for the scanner's conditions. Absent: the system's
    // answer (InstalledApps), asked afresh by every scan.
    std::shared_ptr<const InstalledAppsChecking> installedApps;
    // The process table the running applications are read from.
    fs::path procRoot = "/proc";
    // Worker threads of a scan's walk; 0 gives one per processor.
    unsigned scanWorkerThreads = 0;

    // The running system: the home folder from $HOME when it is an absolute path, else from the
    // password database; settings in $XDG_CONFIG_HOME/Quillmore/settings.json; the user's trash
    // and rule file under $XDG_DATA_HOME.
    static ModelEnvironment system();
};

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

    // --- Findings, totals and selection (derived; see "QML and derived values" above) ---
    // Bytes of all findings.
    Q_PROPERTY(double totalBytes READ qmlTotalBytes NOTIFY findingsChanged)
    // One `categorySummary` per category, in category order: categories[Category.ModelCache].
    Q_PROPERTY(QVariantList categories READ qmlCategories NOTIFY categoriesChanged)
    // The safe findings of all categories: what Select All Safe adds, and their bytes.
    Q_PROPERTY(int safeCount READ qmlSafeCount NOTIFY safeFindingsChanged)
    Q_PROPERTY(double safeBytes READ qmlSafeBytes NOTIFY safeFindingsChanged)
    // The number of selected findings.
    Q_PROPERTY(int selectedCount READ qmlSelectedCount NOTIFY selectedIDsChanged)
    // The selection's totals, in one `selectionSummary`: what the selection text and the remove
    // buttons show. Read it once per binding (or into one property) to compute it once.
    Q_PROPERTY(
        quill::SelectionSummary selection READ selectionSummary NOTIFY selectionSummaryChanged)
    // The last removal: a `trashOutcome`, or undefined when there is none.
    Q_PROPERTY(QVariant lastTrash READ qmlLastTrash NOTIFY lastTrashChanged)

public:
    // The record of one removal, and what a put-back gives (removals.h).
    using TrashOutcome = Removals::TrashOutcome;
    using PutBackOutcome = Removals::PutBackOutcome;

    // The running system's environment.
    explicit ScanViewModel(QObject *parent = nullptr);
    explicit ScanViewModel(ModelEnvironment environment, QObject *parent = nullptr);
    ~ScanViewModel() override;

    // --- State, engine-typed ------------------------------------------------------------------

    const std::vector<Finding> &findings() const { return m_findings->findings(); }
    bool isScanning() const { return m_scanRun->isScanning(); }
    const std::optional<QString> &lastError() const { return m_lastError; }
    // Built at the first read after a change of the selection.
    const std::set<std::string> &selectedIDs() const { return m_findings->selectedIDs(); }
    const std::optional<fs::path> &currentPath() const { return m_scanRun->currentPath(); }
    bool hasScanned() const { return m_scanRun->hasScanned(); }
    const std::set<std::string> &runningBundleIDs() const { return m_findings->runningBundleIDs(); }
    bool isRemoving() const { return m_removals->isRemoving(); }
    const std::optional<TrashOutcome> &lastTrash() const { return m_removals->lastTrash(); }
    std::int64_t scanGeneration() const { return m_scanRun->scanGeneration(); }
    std::optional<SidebarItem> sidebarSelection() const { return m_sidebarSelection; }
    std::int64_t idleDays() const { return m_settingsBinding->idleDays(); }
    std::int64_t chatIdleDays() const { return m_settingsBinding->chatIdleDays(); }
    const std::vector<fs::path> &extraRoots() const { return m_settingsBinding->extraRoots(); }
    // Folder paths (bytes), as the folders' paths are compared.
    const std::set<std::string> &disabledRoots() const
    {
        return m_settingsBinding->disabledRoots();
    }
    bool homeEnabled() const { return m_settingsBinding->homeEnabled(); }
    const std::map<std::string, std::string> &selectedVolumes() const
    {
        return m_settingsBinding->selectedVolumes();
    }
    const std::vector<DiskVolume> &volumes() const { return m_scanLocations->volumes(); }
    const std::optional<DiskVolume> &startupDisk() const { return m_scanLocations->startupDisk(); }
    bool hasCompletedOnboarding() const { return m_settingsBinding->hasCompletedOnboarding(); }
    const fs::path &homeURL() const { return m_homeURL; }
    const std::map<std::string, std::int64_t> &lastScanCounts() const
    {
        return m_settingsBinding->lastScanCounts();
    }
    const std::optional<Date> &lastScanDate() const { return m_settingsBinding->lastScanDate(); }
    SettingsStore *settings() const { return m_settingsBinding->store(); }
    // The persisted settings, with their assignments and edits.
    SettingsBinding &settingsBinding() { return *m_settingsBinding; }
    const SettingsBinding &settingsBinding() const { return *m_settingsBinding; }
    // Where a scan looks: the volumes, the location operations and the volume refresh.
    ScanLocations &scanLocations() { return *m_scanLocations; }
    const ScanLocations &scanLocations() const { return *m_scanLocations; }
    const ModelEnvironment &environment() const { return m_environment; }
    const RuleStore &ruleStore() const { return *m_ruleStore; }
    std::shared_ptr<const RuleStore> sharedRuleStore() const { return m_ruleStore; }
    // The findings, their selection and the running applications, with their totals and the
    // selection operations.
    FindingsSelection &findingsSelection() { return *m_findings; }
    const FindingsSelection &findingsSelection() const { return *m_findings; }
    // The scan: its run, progress and state.
    ScanRun &scanRun() { return *m_scanRun; }
    const ScanRun &scanRun() const { return *m_scanRun; }
    // Removal and Undo.
    Removals &removals() { return *m_removals; }
    const Removals &removals() const { return *m_removals; }

    // Whole-value assignments, by the assignment rule.
    void setLastError(std::optional<QString> value);
    void setSidebarSelection(std::optional<SidebarItem> value);

    // --- Scan locations (see scanlocations.h) ---------------------------------------------------

    std::vector<fs::path> scanRoots() const { return m_scanLocations->scanRoots(); }
    std::vector<std::pair<std::string, std::string>> offlineSelectedVolumes() const
    {
        return m_scanLocations->offlineSelectedVolumes();
    }
    // Re-reads the mounted volumes off the GUI thread; volumesRefreshed() follows.
    Q_INVOKABLE void refreshVolumes() { m_scanLocations->refreshVolumes(); }

    // --- Scan run --------------------------------------------------------------------------------

    // Starts a scan of scanRoots() (ScanRun::start()) unless a scan or a removal runs. With no
    // scan location, lastError says so and nothing else changes. Otherwise findings, selection,
    // lastError, lastTrash and currentPath are cleared, isScanning turns true and the scan
    // generation is raised. A run that completes writes lastScanCounts and lastScanDate.
    Q_INVOKABLE void startScan();
    // ScanRun::stop(): writes no counts and no date.
    Q_INVOKABLE void stopScan() { m_scanRun->stop(); }

    // Sets runningBundleIDs from one pass over the process table (see core/runningapps.h).
    Q_INVOKABLE void refreshRunningApps() { m_findings->refreshRunningApps(); }
    Q_INVOKABLE void clearSelection() { m_findings->clearSelection(); }

    // --- Removal and undo ---------------------------------------------------------------------

    // Removals::removeSelected(), unless a scan runs.
    Q_INVOKABLE void removeSelected(bool permanently)
    {
        if (!isScanning())
            m_removals->removeSelected(permanently);
    }
    // Removals::undoLastTrash(); lastError tells how many items did not come back whole.
    Q_INVOKABLE void undoLastTrash() { m_removals->undoLastTrash(); }
    // The trash banner's Dismiss: lastTrash becomes none.
    Q_INVOKABLE void dismissLastTrash() { m_removals->setLastTrash(std::nullopt); }

    // --- List models for the category page (see listmodels.h) ----------------------------------

    // The rule groups of a category; owned by this model, one per category for its whole life.
    RuleGroupModel *ruleGroupModel(Category category)
    {
        return m_listModels->ruleGroupModel(category);
    }
    // The findings of a rule; owned by this model, one per rule id for its whole life.
    FindingsModel *findingsModel(const std::string &ruleID)
    {
        return m_listModels->findingsModel(ruleID);
    }

    // Text literals name a finding or rule for C++ callers (QML passes QString).
    void toggleSelection(const char *id) { m_findings->toggleSelection(id); }
    void toggleGroup(const char *ruleID) { m_findings->toggleGroup(ruleID); }
    bool isGroupSelected(const char *ruleID) const { return m_findings->isGroupSelected(ruleID); }
    FindingsModel *findingsModel(const char *ruleID) { return findingsModel(std::string(ruleID)); }

    // Stops what must not outlive the event loop: the scan is cancelled (its walk winds down on
    // its own) and a running removal or put-back is waited for. Connected to the application's
    // aboutToQuit and run again by the destructor; results arriving afterwards are dropped.
    void shutDown();

    // --- The same operations for QML, with path texts ------------------------------------------

    Q_INVOKABLE void toggleVolume(const QString &id) { m_scanLocations->toggleVolume(id); }
    Q_INVOKABLE void forgetVolume(const QString &id) { m_scanLocations->forgetVolume(id); }
    Q_INVOKABLE void setRootEnabled(const QString &pathText, bool enabled)
    {
        m_scanLocations->setRootEnabled(pathText, enabled);
    }
    Q_INVOKABLE void removeExtraRoot(const QString &pathText)
    {
        m_scanLocations->removeExtraRoot(pathText);
    }
    // Takes a path text or a file URL ("file:///home/me/My%20Folder"); gives the message, or an
    // empty string when the folder was added or selected a volume.
    Q_INVOKABLE QString addExtraRoot(const QString &pathText)
    {
        return m_scanLocations->addExtraRoot(pathText);
    }
    // A path text for display (invalid bytes replaced), and its last component.
    Q_INVOKABLE QString displayPath(const QString &pathText) const;
    Q_INVOKABLE QString displayName(const QString &pathText) const;
    // "Overview", "Rules", "Settings", "Help"; empty for a number that is no case.
    Q_INVOKABLE QString sidebarItemTitle(int item) const;
    // Findings are identified by their identifier text (Finding::id()), rule groups by rule id,
    // categories by their Category case.
    Q_INVOKABLE void toggleSelection(const QString &id)
    {
        m_findings->toggleSelection(id.toStdString());
    }
    Q_INVOKABLE void toggleGroup(const QString &ruleID)
    {
        m_findings->toggleGroup(ruleID.toStdString());
    }
    Q_INVOKABLE void toggleSelectAll(int category);
    // A Category case, or -1 (the default) for all categories.
    Q_INVOKABLE void selectSafe(int category = -1);
    // Read `selectedIDs` (or a count or row that follows it) in the same binding.
    Q_INVOKABLE bool isGroupSelected(const QString &ruleID) const
    {
        return m_findings->isGroupSelected(ruleID.toStdString());
    }
    Q_INVOKABLE bool isAllSelected(int category) const;
    // Null for a number that is no category.
    Q_INVOKABLE quill::RuleGroupModel *ruleGroupModel(int category);
    Q_INVOKABLE quill::FindingsModel *findingsModel(const QString &ruleID)
    {
        return findingsModel(ruleID.toStdString());
    }

    // --- QML forms ----------------------------------------------------------------------------

    int findingCount() const;
    QString qmlLastError() const { return m_lastError.value_or(QString()); }
    QStringList qmlSelectedIDs() const;
    QString qmlCurrentPath() const;
    QStringList qmlRunningBundleIDs() const;
    int qmlSidebarSelection() const;
    void setQmlSidebarSelection(int item);
    QVariantList qmlSidebarItems() const;
    double qmlIdleDays() const { return m_settingsBinding->qmlIdleDays(); }
    void setQmlIdleDays(double days) { m_settingsBinding->setQmlIdleDays(days); }
    double qmlChatIdleDays() const { return m_settingsBinding->qmlChatIdleDays(); }
    void setQmlChatIdleDays(double days) { m_settingsBinding->setQmlChatIdleDays(days); }
    // The WRITEs of homeEnabled and hasCompletedOnboarding.
    void setHomeEnabled(bool value) { m_settingsBinding->setHomeEnabled(value); }
    void setHasCompletedOnboarding(bool value)
    {
        m_settingsBinding->setHasCompletedOnboarding(value);
    }
    QStringList qmlExtraRoots() const { return m_settingsBinding->qmlExtraRoots(); }
    QStringList qmlDisabledRoots() const { return m_settingsBinding->qmlDisabledRoots(); }
    QVariantMap qmlSelectedVolumes() const { return m_settingsBinding->qmlSelectedVolumes(); }
    QVariantList qmlVolumes() const { return m_scanLocations->qmlVolumes(); }
    QVariant qmlStartupDisk() const { return m_scanLocations->qmlStartupDisk(); }
    QString qmlHomePath() const;
    QVariantMap qmlLastScanCounts() const { return m_settingsBinding->qmlLastScanCounts(); }
    QDateTime qmlLastScanDate() const { return m_settingsBinding->qmlLastScanDate(); }
    QStringList qmlScanRoots() const { return m_scanLocations->qmlScanRoots(); }
    QVariantList qmlOfflineSelectedVolumes() const
    {
        return m_scanLocations->qmlOfflineSelectedVolumes();
    }
    double qmlTotalBytes() const { return double(m_findings->totalBytes()); }
    QVariantList qmlCategories() const;
    std::array<CategorySummary, 4> categorySummaries() const
    {
        return m_findings->categorySummaries();
    }
    int qmlSafeCount() const;
    double qmlSafeBytes() const;
    int qmlSelectedCount() const;
    SelectionSummary selectionSummary() const { return m_findings->selectionSummary(); }
    QVariant qmlLastTrash() const { return m_removals->qmlLastTrash(); }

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
    void lastTrashChanged();
    // The derived values: `categories` (findings, selection, running applications), the safe
    // findings (findings, running applications), `selection` (findings, selection).
    void categoriesChanged();
    void safeFindingsChanged();
    void selectionSummaryChanged();
    // A volume listing has been applied (whether or not anything changed).
    void volumesRefreshed();

private:
    ModelEnvironment m_environment;
    // Owned; lives as long as the model.
    std::unique_ptr<SettingsBinding> m_settingsBinding;

    // Stored state, in the order of construction.
    // The findings, selection and running applications; a child of this object.
    FindingsSelection *m_findings = nullptr;
    // Keeps the category page's list models in step with m_findings; a child of this object.
    FindingsListModels *m_listModels = nullptr;
    std::optional<QString> m_lastError;
    std::optional<SidebarItem> m_sidebarSelection = SidebarItem::scan;
    fs::path m_homeURL;

    std::shared_ptr<const RuleStore> m_ruleStore;
    // The scan; a child of this object.
    ScanRun *m_scanRun = nullptr;
    // Removal and Undo; a child of this object.
    Removals *m_removals = nullptr;

    // Owned, with the volume monitor; destroyed first, so that no listing reaches a model being
    // torn down.
    std::unique_ptr<ScanLocations> m_scanLocations;
};

} // namespace quill
