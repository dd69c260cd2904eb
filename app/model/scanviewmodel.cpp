/*
 * Builds the scan model from a model environment, either the running system's or one handed in,
 * and fills in a rule store and trash places under the home folder when the environment gives
 * none. The constructor creates the settings binding, the scan locations, the findings selection
 * with its list models, the scan run and the removals, then forwards their change signals as the
 * model's own. It also derives categoriesChanged, safeFindingsChanged and selectionSummaryChanged
 * from the findings, selection and running-application signals. The remaining methods gate scan
 * starts, keep lastError and the sidebar selection, and turn state into the ints, strings and
 * lists that QML reads.
 */
#include "scanviewmodel.h"

#include "displaytext.h"
#include "xdg.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>
#include <utility>
#include <vector>

namespace quill {

namespace {

QString pathText(const fs::path &path)
{
    return toQString(pathToText(path));
}

// The QML number is taken as the enum value itself, and only within 0 to the category count minus
// one. With N categories, -1 or N give nullopt, which toggleSelectAll ignores, isAllSelected
// answers false and ruleGroupModel answers with null.
std::optional<Category> categoryFromQml(int category)
{
    if (category < 0 || category >= int(kAllCategories.size()))
        return std::nullopt;
    return static_cast<Category>(category);
}

} // namespace

// Home comes from XDG, the settings file is placed under that home, and the volume sources, trash
// places and a default rule store are set from the system; every other field keeps its default.
ModelEnvironment ModelEnvironment::system()
{
    ModelEnvironment environment;
    environment.home = xdg::homeFolder();
    environment.settingsFile = SettingsStore::defaultFile(environment.home);
    environment.volumes = VolumeSources::system(environment.home);
    environment.trashPlaces = TrashPlaces::current();
    environment.ruleStore = std::make_shared<RuleStore>();
    return environment;
}

ScanViewModel::ScanViewModel(QObject *parent)
    : ScanViewModel(ModelEnvironment::system(), parent)
{}

ScanViewModel::ScanViewModel(ModelEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
{
    // The state starts from the member initialisers; the settings then replace the persisted
    // ones.
    FileSystem &fileSystem = *m_environment.fileSystem;
    // Without a given store, one is made whose user rule file lies under the home folder and is
    // read through the environment's file system.
    if (!m_environment.ruleStore) {
        m_environment.ruleStore = std::make_shared<RuleStore>(
            std::nullopt, m_environment.home / ".local/share/Quillmore/rules.json", fileSystem);
    }
    m_ruleStore = m_environment.ruleStore;
    // Without given trash places, the home trash under the home folder and the process's effective
    // user id are used.
    if (!m_environment.trashPlaces) {
        TrashPlaces places;
        places.homeTrash = m_environment.home / ".local/share/Trash";
        places.uid = ::geteuid();
        m_environment.trashPlaces = places;
    }
    m_homeURL = m_environment.home;
    m_settingsBinding =
        std::make_unique<SettingsBinding>(m_environment.settingsFile, *m_environment.fileSystem);
    // Starts the volume listing, which is applied later, from the event loop, and follows mount
    // changes when the environment says so.
    m_scanLocations = std::make_unique<ScanLocations>(
        *m_settingsBinding, m_environment.home, m_environment.volumes, m_environment.watchMounts);

    // The parts' change signals go out as the model's own. The locations connected their derived
    // signals first, so that scanRootsChanged and offlineSelectedVolumesChanged go out before the
    // model's signal of the change they follow.
    using SettingsSignal = void (SettingsBinding::*)();
    using LocationsSignal = void (ScanLocations::*)();
    using ModelSignal = void (ScanViewModel::*)();
    // Each pair connects a binding signal to the model signal of the same name, so QML sees one
    // object.
    const std::pair<SettingsSignal, ModelSignal> settingsSignals[] = {
        {&SettingsBinding::idleDaysChanged, &ScanViewModel::idleDaysChanged},
        {&SettingsBinding::chatIdleDaysChanged, &ScanViewModel::chatIdleDaysChanged},
        {&SettingsBinding::extraRootsChanged, &ScanViewModel::extraRootsChanged},
        {&SettingsBinding::disabledRootsChanged, &ScanViewModel::disabledRootsChanged},
        {&SettingsBinding::homeEnabledChanged, &ScanViewModel::homeEnabledChanged},
        {&SettingsBinding::selectedVolumesChanged, &ScanViewModel::selectedVolumesChanged},
        {&SettingsBinding::hasCompletedOnboardingChanged,
         &ScanViewModel::hasCompletedOnboardingChanged},
        {&SettingsBinding::lastScanCountsChanged, &ScanViewModel::lastScanCountsChanged},
        {&SettingsBinding::lastScanDateChanged, &ScanViewModel::lastScanDateChanged},
    };
    for (const auto &[from, to] : settingsSignals)
        connect(m_settingsBinding.get(), from, this, to);
    const std::pair<LocationsSignal, ModelSignal> locationsSignals[] = {
        {&ScanLocations::volumesChanged, &ScanViewModel::volumesChanged},
        {&ScanLocations::startupDiskChanged, &ScanViewModel::startupDiskChanged},
        {&ScanLocations::scanRootsChanged, &ScanViewModel::scanRootsChanged},
        {&ScanLocations::offlineSelectedVolumesChanged,
         &ScanViewModel::offlineSelectedVolumesChanged},
        {&ScanLocations::volumesRefreshed, &ScanViewModel::volumesRefreshed},
    };
    for (const auto &[from, to] : locationsSignals)
        connect(m_scanLocations.get(), from, this, to);

    // The list models follow first, so that whatever reacts to a change sees them current. (The
    // running totals are brought up to date before the change is signalled.)
    m_findings = new FindingsSelection(m_environment.procRoot, fileSystem, this);
    m_listModels = new FindingsListModels(*m_findings, this);
    connect(m_findings, &FindingsSelection::findingsChanged, this, &ScanViewModel::findingsChanged);
    connect(m_findings, &FindingsSelection::selectedIDsChanged, this,
            &ScanViewModel::selectedIDsChanged);
    connect(m_findings, &FindingsSelection::runningBundleIDsChanged, this,
            &ScanViewModel::runningBundleIDsChanged);

    ScanRun::Sources sources;
    sources.ruleStore = m_ruleStore;
    sources.installedApps = m_environment.installedApps;
    sources.fileSystem = m_environment.fileSystem;
    sources.workerThreads = m_environment.scanWorkerThreads;
    sources.home = m_homeURL;
    // Runs when a run's walk is prepared, not at startScan, so roots and age limits changed in
    // between still apply to that run.
    sources.request = [this] {
        return ScanRun::Request{m_scanLocations->scanRoots(), m_settingsBinding->idleDays(),
                                m_settingsBinding->chatIdleDays()};
    };
    // The run and the removals have this object as parent, so Qt deletes them after the destructor
    // body has already cancelled the walk and joined the removal worker.
    m_scanRun = new ScanRun(std::move(sources), *m_findings, this);
    m_removals = new Removals(fileSystem, *m_environment.trashPlaces, m_homeURL, *m_findings, this);
    connect(m_removals, &Removals::isRemovingChanged, this, &ScanViewModel::isRemovingChanged);
    connect(m_removals, &Removals::lastTrashChanged, this, &ScanViewModel::lastTrashChanged);
    // A put-back that could not finish is shown the same way as a failed scan, through lastError.
    connect(m_removals, &Removals::putBackIncomplete, this,
            [this](const QString &message) { setLastError(message); });

    connect(m_scanRun, &ScanRun::isScanningChanged, this, &ScanViewModel::isScanningChanged);
    connect(m_scanRun, &ScanRun::currentPathChanged, this, &ScanViewModel::currentPathChanged);
    connect(m_scanRun, &ScanRun::hasScannedChanged, this, &ScanViewModel::hasScannedChanged);
    // A new run makes the last error and the last removal's banner stale.
    connect(m_scanRun, &ScanRun::starting, this, [this] {
        setLastError(std::nullopt);
        m_removals->setLastTrash(std::nullopt);
    });
    connect(m_scanRun, &ScanRun::failed, this,
            [this](const QString &message) { setLastError(message); });
    // Only a run that walked to its end gets here, so a stopped or failed run leaves the last
    // counts and date as they were. The counts are keyed by rule id, and a later group with the
    // same id overwrites an earlier one.
    connect(m_scanRun, &ScanRun::completed, this, [this] {
        std::map<std::string, std::int64_t> counts;
        for (const FindingsIndex::Group &group : m_findings->index().groups())
            counts[group.ruleID] = group.count;
        m_settingsBinding->setLastScanCounts(std::move(counts));
        m_settingsBinding->setLastScanDate(now());
    });
    // Connected to the model's own forwarded signals, so these derived signals go out after the
    // forwarding handlers they follow.
    for (const auto signal : {&ScanViewModel::findingsChanged, &ScanViewModel::selectedIDsChanged,
                              &ScanViewModel::runningBundleIDsChanged})
        connect(this, signal, this, &ScanViewModel::categoriesChanged);
    for (const auto signal :
         {&ScanViewModel::findingsChanged, &ScanViewModel::runningBundleIDsChanged})
        connect(this, signal, this, &ScanViewModel::safeFindingsChanged);
    for (const auto signal : {&ScanViewModel::findingsChanged, &ScanViewModel::selectedIDsChanged})
        connect(this, signal, this, &ScanViewModel::selectionSummaryChanged);
    // Quitting must neither wait for a walk nor cut a removal short.
    if (QCoreApplication *application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &ScanViewModel::shutDown);
}

ScanViewModel::~ScanViewModel()
{
    shutDown();
    // The locations, and with them their volume monitor, go before the other members and before
    // the children that QObject deletes, while the settings binding they reference is still alive.
    m_scanLocations.reset();
}

void ScanViewModel::shutDown()
{
    // The walk is only told to stop, which returns at once; the removal worker is joined after it.
    m_scanRun->cancel();
    m_removals->joinWorker();
}

void ScanViewModel::startScan()
{
    // A scan never starts while one runs or a removal is under way; such a request is passed over
    // without any message.
    if (isScanning() || isRemoving())
        return;
    // With every location off there is nothing to walk, so the message is set instead of starting
    // a run that would find nothing.
    if (scanRoots().empty()) {
        setLastError(QStringLiteral("No scan location is enabled. Turn one on in Settings."));
        return;
    }
    m_scanRun->start();
}

// --- Assignments --------------------------------------------------------------------------------

void ScanViewModel::setLastError(std::optional<QString> value)
{
    // Signals only on a real change, so setting the same message again triggers nothing.
    if (m_lastError == value)
        return;
    m_lastError = std::move(value);
    Q_EMIT lastErrorChanged();
}

void ScanViewModel::setSidebarSelection(std::optional<SidebarItem> value)
{
    if (m_sidebarSelection == value)
        return;
    m_sidebarSelection = value;
    Q_EMIT sidebarSelectionChanged();
}

// --- QML forms ----------------------------------------------------------------------------------

int ScanViewModel::findingCount() const
{
    return toQmlCount(std::int64_t(findings().size()));
}

QStringList ScanViewModel::qmlSelectedIDs() const
{
    QStringList list;
    const std::set<std::string> &ids = selectedIDs();
    list.reserve(qsizetype(ids.size()));
    for (const auto &id : ids)
        list.append(toQString(id));
    return list;
}

QString ScanViewModel::qmlCurrentPath() const
{
    // With no current path QML gets an empty string, not a null one.
    return currentPath() ? pathForDisplay(*currentPath()) : QString();
}

QStringList ScanViewModel::qmlRunningBundleIDs() const
{
    QStringList list;
    for (const auto &id : runningBundleIDs())
        list.append(toQString(id));
    return list;
}

int ScanViewModel::qmlSidebarSelection() const
{
    // -1 means no selection, the same value that setQmlSidebarSelection maps back to nullopt.
    return m_sidebarSelection ? static_cast<int>(*m_sidebarSelection) : -1;
}

void ScanViewModel::setQmlSidebarSelection(int item)
{
    // Any number that is not a case means no selection, as a deselected list reports it.
    if (item >= 0 && item < static_cast<int>(kAllSidebarItems.size()))
        setSidebarSelection(static_cast<SidebarItem>(item));
    else
        setSidebarSelection(std::nullopt);
}

QVariantList ScanViewModel::qmlSidebarItems() const
{
    QVariantList list;
    for (const SidebarItem item : kAllSidebarItems)
        list.append(static_cast<int>(item));
    return list;
}

QString ScanViewModel::sidebarItemTitle(int item) const
{
    // A number outside the sidebar items gets an empty title.
    if (item < 0 || item >= static_cast<int>(kAllSidebarItems.size()))
        return {};
    return stringValue(static_cast<SidebarItem>(item));
}

QString ScanViewModel::qmlHomePath() const
{
    return pathText(m_homeURL);
}

// --- Scan locations -----------------------------------------------------------------------------

QString ScanViewModel::displayPath(const QString &text) const
{
    const auto path = pathFromText(text.toStdString());
    // Text that does not parse as a path is shown as it was given.
    return path ? pathForDisplay(*path) : text;
}

QString ScanViewModel::displayName(const QString &text) const
{
    const auto path = pathFromText(text.toStdString());
    if (!path)
        return text;
    // folderPath drops trailing slashes, so "/data/photos/" is named "photos". The root "/" has an
    // empty filename and is named "/".
    const fs::path name = fs::path(folderPath(*path)).filename();
    return nameForDisplay(name.empty() ? std::string_view("/") : std::string_view(name.native()));
}

// --- Derived values for QML ---------------------------------------------------------------------

QVariantList ScanViewModel::qmlCategories() const
{
    QVariantList list;
    for (const CategorySummary &summary : categorySummaries())
        list.append(QVariant::fromValue(summary));
    return list;
}

int ScanViewModel::qmlSafeCount() const
{
    // Sums the safe counts over all category summaries, so the total follows the same rules as
    // each category's figure.
    std::int64_t count = 0;
    for (const CategorySummary &summary : categorySummaries())
        count += summary.safeCount;
    return toQmlCount(count);
}

double ScanViewModel::qmlSafeBytes() const
{
    // Kept as a double, which QML reads as its number type and which does not wrap on large
    // totals.
    double bytes = 0;
    for (const CategorySummary &summary : categorySummaries())
        bytes += summary.safeBytes;
    return bytes;
}

int ScanViewModel::qmlSelectedCount() const
{
    return toQmlCount(m_findings->index().selectedIDCount());
}

void ScanViewModel::toggleSelectAll(int category)
{
    if (const auto c = categoryFromQml(category))
        m_findings->toggleSelectAll(*c);
}

void ScanViewModel::selectSafe(int category)
{
    // Any number that is no category means all of them, as the overview's Select All Safe asks.
    m_findings->selectSafe(categoryFromQml(category));
}

bool ScanViewModel::isAllSelected(int category) const
{
    // An out-of-range category is never all selected.
    const auto c = categoryFromQml(category);
    return c && m_findings->isAllSelected(*c);
}

// --- List models --------------------------------------------------------------------------------

RuleGroupModel *ScanViewModel::ruleGroupModel(int category)
{
    const auto c = categoryFromQml(category);
    return c ? ruleGroupModel(*c) : nullptr;
}

} // namespace quill
