#include "scanviewmodel.h"

#include "displaytext.h"
#include "scanmodelinternal.h"
#include "volumemonitor.h"
#include "xdg.h"

#include <QCoreApplication>
#include <QJSEngine>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unistd.h>
#include <vector>

namespace quill {

namespace {

QString pathText(const fs::path &path)
{
    return toQString(pathToText(path));
}

QStringList pathTexts(const std::set<std::string> &paths)
{
    QStringList list;
    list.reserve(qsizetype(paths.size()));
    for (const auto &path : paths)
        list.append(pathText(fs::path(path)));
    return list;
}

// 64-bit counts as QML numbers; doubles are exact up to 2^53, far beyond any day count or file
// count.
double toQmlNumber(std::int64_t value)
{
    return static_cast<double>(value);
}

// A number QML assigned, as a whole number of days: truncated, saturating at the 64-bit range.
std::int64_t fromQmlNumber(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::trunc(value));
}

bool samePaths(const std::vector<fs::path> &a, const std::vector<fs::path> &b)
{
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const fs::path &x, const fs::path &y) { return x.native() == y.native(); });
}

} // namespace

std::string folderPath(const fs::path &folder)
{
    std::string text = folder.native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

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
    if (!m_environment.ruleStore) {
        m_environment.ruleStore = std::make_shared<RuleStore>(
            std::nullopt, m_environment.home / ".local/share/Quillmore/rules.json", fileSystem);
    }
    m_ruleStore = m_environment.ruleStore;
    if (!m_environment.trashPlaces) {
        TrashPlaces places;
        places.homeTrash = m_environment.home / ".local/share/Trash";
        places.uid = ::geteuid();
        m_environment.trashPlaces = places;
    }
    m_trasher = std::make_unique<Trasher>(fileSystem, *m_environment.trashPlaces);
    m_mailbox = std::make_shared<Mailbox>();
    m_mailbox->receiver = this;
    m_homeURL = m_environment.home;
    m_settings = SettingsStore::open(m_environment.settingsFile, *m_environment.fileSystem);
    // QML must never take the store for its own and delete it.
    QJSEngine::setObjectOwnership(m_settings.get(), QJSEngine::CppOwnership);
    readSettings();

    // Derived properties follow their inputs.
    for (const auto signal :
         {&ScanViewModel::homeEnabledChanged, &ScanViewModel::volumesChanged,
          &ScanViewModel::selectedVolumesChanged, &ScanViewModel::extraRootsChanged,
          &ScanViewModel::disabledRootsChanged}) {
        connect(this, signal, this, &ScanViewModel::scanRootsChanged);
    }
    connect(this, &ScanViewModel::volumesChanged, this,
            &ScanViewModel::offlineSelectedVolumesChanged);
    connect(this, &ScanViewModel::selectedVolumesChanged, this,
            &ScanViewModel::offlineSelectedVolumesChanged);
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
    sources.request = [this] { return ScanRun::Request{scanRoots(), m_idleDays, m_chatIdleDays}; };
    m_scanRun = new ScanRun(std::move(sources), *m_findings, this);
    connect(m_scanRun, &ScanRun::isScanningChanged, this, &ScanViewModel::isScanningChanged);
    connect(m_scanRun, &ScanRun::currentPathChanged, this, &ScanViewModel::currentPathChanged);
    connect(m_scanRun, &ScanRun::hasScannedChanged, this, &ScanViewModel::hasScannedChanged);
    // A new run makes the last error and the last removal's banner stale.
    connect(m_scanRun, &ScanRun::starting, this, [this] {
        setLastError(std::nullopt);
        setLastTrash(std::nullopt);
    });
    connect(m_scanRun, &ScanRun::failed, this,
            [this](const QString &message) { setLastError(message); });
    connect(m_scanRun, &ScanRun::completed, this, [this] {
        std::map<std::string, std::int64_t> counts;
        for (const FindingsIndex::Group &group : m_findings->index().groups())
            counts[group.ruleID] = group.count;
        setLastScanCounts(std::move(counts));
        setLastScanDate(now());
    });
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

    // The volume refresh: its listing arrives later, off the GUI thread, and is applied here.
    // The handler runs only while the monitor lives, and the model destroys the monitor first.
    m_volumeMonitor = std::make_unique<VolumeMonitor>(
        m_environment.volumes, [this](VolumeListing listing) { applyVolumeListing(listing); });
    refreshVolumes();
    // Mount and unmount notifications. Without a readable mount table the model simply does not
    // follow changes; the disk picker still refreshes when it is shown.
    if (m_environment.watchMounts)
        m_volumeMonitor->watch();
}

ScanViewModel::~ScanViewModel()
{
    {
        std::lock_guard lock(m_mailbox->mutex);
        m_mailbox->receiver = nullptr;
    }
    shutDown();
    m_volumeMonitor.reset();
}

void ScanViewModel::shutDown()
{
    m_scanRun->cancel();
    joinRemovalWorker();
}

void ScanViewModel::startScan()
{
    if (isScanning() || m_isRemoving)
        return;
    if (scanRoots().empty()) {
        setLastError(QStringLiteral("No scan location is enabled. Turn one on in Settings."));
        return;
    }
    m_scanRun->start();
}

void ScanViewModel::readSettings()
{
    SettingsStore &store = *m_settings;

    const std::int64_t idle = store.integer(settingsKey::idleDays);
    m_idleDays = idle < 1 ? kDefaultIdleDays : idle;
    const std::int64_t chatIdle = store.integer(settingsKey::chatIdleDays);
    m_chatIdleDays = chatIdle < 1 ? kDefaultChatIdleDays : chatIdle;

    // Each string is a folder path as written by pathToText(). A text that does not decode, and
    // one that is not an absolute path (an empty string would otherwise stand for the current
    // folder of whoever started the program), names no folder and is passed over.
    if (const auto roots = store.stringArray(settingsKey::extraRoots)) {
        for (const auto &text : *roots) {
            const auto path = pathFromText(text);
            if (path && path->is_absolute())
                m_extraRoots.push_back(*path);
        }
    }
    if (const auto disabled = store.stringArray(settingsKey::disabledRoots)) {
        for (const auto &text : *disabled) {
            if (const auto path = pathFromText(text))
                m_disabledRoots.insert(path->native());
        }
    }
    m_homeEnabled = store.convertibleBoolean(settingsKey::homeEnabled).value_or(true);
    m_hasCompletedOnboarding = store.boolean(settingsKey::hasCompletedOnboarding);
    m_lastScanCounts = store.integerMap(settingsKey::lastScanCounts)
                           .value_or(std::map<std::string, std::int64_t>{});
    m_lastScanDate = store.date(settingsKey::lastScanDate);
    m_selectedVolumes = store.stringMap(settingsKey::selectedVolumes)
                            .value_or(std::map<std::string, std::string>{});
}

// --- Persistence --------------------------------------------------------------------------------

void ScanViewModel::writeIdleDays()
{
    m_settings->set(settingsKey::idleDays, m_idleDays);
}

void ScanViewModel::writeChatIdleDays()
{
    m_settings->set(settingsKey::chatIdleDays, m_chatIdleDays);
}

void ScanViewModel::saveExtraRoots()
{
    SettingsStore::Json array = SettingsStore::Json::array();
    for (const auto &root : m_extraRoots)
        array.push_back(pathToText(fs::path(folderPath(root))));
    m_settings->set(settingsKey::extraRoots, std::move(array));
}

void ScanViewModel::writeDisabledRoots()
{
    SettingsStore::Json array = SettingsStore::Json::array();
    for (const auto &path : m_disabledRoots)
        array.push_back(pathToText(fs::path(path)));
    m_settings->set(settingsKey::disabledRoots, std::move(array));
}

void ScanViewModel::writeHomeEnabled()
{
    m_settings->set(settingsKey::homeEnabled, m_homeEnabled);
}

void ScanViewModel::writeSelectedVolumes()
{
    SettingsStore::Json object = SettingsStore::Json::object();
    for (const auto &[id, name] : m_selectedVolumes)
        object[id] = name;
    m_settings->set(settingsKey::selectedVolumes, std::move(object));
}

void ScanViewModel::writeHasCompletedOnboarding()
{
    m_settings->set(settingsKey::hasCompletedOnboarding, m_hasCompletedOnboarding);
}

void ScanViewModel::writeLastScanCounts()
{
    SettingsStore::Json object = SettingsStore::Json::object();
    for (const auto &[id, count] : m_lastScanCounts)
        object[id] = count;
    m_settings->set(settingsKey::lastScanCounts, std::move(object));
}

void ScanViewModel::writeLastScanDate()
{
    if (m_lastScanDate)
        m_settings->setDate(settingsKey::lastScanDate, *m_lastScanDate);
    else
        m_settings->remove(settingsKey::lastScanDate);
}

// --- Assignments --------------------------------------------------------------------------------

void ScanViewModel::setLastError(std::optional<QString> value)
{
    if (m_lastError == value)
        return;
    m_lastError = std::move(value);
    Q_EMIT lastErrorChanged();
}

void ScanViewModel::setIsRemoving(bool value)
{
    if (m_isRemoving == value)
        return;
    m_isRemoving = value;
    Q_EMIT isRemovingChanged();
}

void ScanViewModel::setLastTrash(std::optional<TrashOutcome> value)
{
    m_lastTrash = std::move(value);
    m_qmlLastTrash.reset();
    Q_EMIT lastTrashChanged();
}

void ScanViewModel::setSidebarSelection(std::optional<SidebarItem> value)
{
    if (m_sidebarSelection == value)
        return;
    m_sidebarSelection = value;
    Q_EMIT sidebarSelectionChanged();
}

void ScanViewModel::setIdleDays(std::int64_t value)
{
    const bool changed = m_idleDays != value;
    m_idleDays = value;
    writeIdleDays();
    if (changed)
        Q_EMIT idleDaysChanged();
}

void ScanViewModel::setChatIdleDays(std::int64_t value)
{
    const bool changed = m_chatIdleDays != value;
    m_chatIdleDays = value;
    writeChatIdleDays();
    if (changed)
        Q_EMIT chatIdleDaysChanged();
}

void ScanViewModel::setExtraRoots(std::vector<fs::path> value)
{
    const bool changed = !samePaths(m_extraRoots, value);
    m_extraRoots = std::move(value);
    saveExtraRoots();
    if (changed)
        Q_EMIT extraRootsChanged();
}

void ScanViewModel::setDisabledRoots(std::set<std::string> value)
{
    const bool changed = m_disabledRoots != value;
    m_disabledRoots = std::move(value);
    writeDisabledRoots();
    if (changed)
        Q_EMIT disabledRootsChanged();
}

void ScanViewModel::setHomeEnabled(bool value)
{
    const bool changed = m_homeEnabled != value;
    m_homeEnabled = value;
    writeHomeEnabled();
    if (changed)
        Q_EMIT homeEnabledChanged();
}

void ScanViewModel::toggleHomeEnabled()
{
    m_homeEnabled = !m_homeEnabled;
    writeHomeEnabled();
    Q_EMIT homeEnabledChanged();
}

void ScanViewModel::setSelectedVolumes(std::map<std::string, std::string> value)
{
    const bool changed = m_selectedVolumes != value;
    m_selectedVolumes = std::move(value);
    writeSelectedVolumes();
    if (changed)
        Q_EMIT selectedVolumesChanged();
}

void ScanViewModel::setVolumes(std::vector<DiskVolume> value)
{
    if (m_volumes == value)
        return;
    m_volumes = std::move(value);
    Q_EMIT volumesChanged();
}

void ScanViewModel::setStartupDisk(std::optional<DiskVolume> value)
{
    if (m_startupDisk == value)
        return;
    m_startupDisk = std::move(value);
    Q_EMIT startupDiskChanged();
}

void ScanViewModel::setHasCompletedOnboarding(bool value)
{
    const bool changed = m_hasCompletedOnboarding != value;
    m_hasCompletedOnboarding = value;
    writeHasCompletedOnboarding();
    if (changed)
        Q_EMIT hasCompletedOnboardingChanged();
}

void ScanViewModel::setLastScanCounts(std::map<std::string, std::int64_t> value)
{
    const bool changed = m_lastScanCounts != value;
    m_lastScanCounts = std::move(value);
    writeLastScanCounts();
    if (changed)
        Q_EMIT lastScanCountsChanged();
}

void ScanViewModel::setLastScanDate(std::optional<Date> value)
{
    const bool changed = m_lastScanDate != value;
    m_lastScanDate = value;
    writeLastScanDate();
    if (changed)
        Q_EMIT lastScanDateChanged();
}

// --- QML forms ----------------------------------------------------------------------------------

int ScanViewModel::findingCount() const
{
    return static_cast<int>(std::min<std::size_t>(findings().size(), INT_MAX));
}

QString ScanViewModel::qmlLastError() const
{
    return m_lastError.value_or(QString());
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
    if (item < 0 || item >= static_cast<int>(kAllSidebarItems.size()))
        return {};
    return stringValue(static_cast<SidebarItem>(item));
}

double ScanViewModel::qmlIdleDays() const
{
    return toQmlNumber(m_idleDays);
}

void ScanViewModel::setQmlIdleDays(double days)
{
    setIdleDays(fromQmlNumber(days));
}

double ScanViewModel::qmlChatIdleDays() const
{
    return toQmlNumber(m_chatIdleDays);
}

void ScanViewModel::setQmlChatIdleDays(double days)
{
    setChatIdleDays(fromQmlNumber(days));
}

QStringList ScanViewModel::qmlExtraRoots() const
{
    QStringList list;
    for (const auto &root : m_extraRoots)
        list.append(pathText(root));
    return list;
}

QStringList ScanViewModel::qmlDisabledRoots() const
{
    return pathTexts(m_disabledRoots);
}

QVariantMap ScanViewModel::qmlSelectedVolumes() const
{
    QVariantMap map;
    for (const auto &[id, name] : m_selectedVolumes)
        map.insert(toQString(id), toQString(name));
    return map;
}

QVariantList ScanViewModel::qmlVolumes() const
{
    QVariantList list;
    for (const auto &volume : m_volumes)
        list.append(QVariant::fromValue(volume));
    return list;
}

QVariant ScanViewModel::qmlStartupDisk() const
{
    return m_startupDisk ? QVariant::fromValue(*m_startupDisk) : QVariant();
}

QString ScanViewModel::qmlHomePath() const
{
    return pathText(m_homeURL);
}

QVariantMap ScanViewModel::qmlLastScanCounts() const
{
    QVariantMap map;
    for (const auto &[id, count] : m_lastScanCounts)
        map.insert(toQString(id), toQmlNumber(count));
    return map;
}

QDateTime ScanViewModel::qmlLastScanDate() const
{
    if (!m_lastScanDate)
        return {};
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_lastScanDate->time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(ms.count(), Qt::UTC);
}

QStringList ScanViewModel::qmlScanRoots() const
{
    QStringList list;
    for (const auto &root : scanRoots())
        list.append(pathText(root));
    return list;
}

QVariantList ScanViewModel::qmlOfflineSelectedVolumes() const
{
    QVariantList list;
    for (const auto &[id, name] : offlineSelectedVolumes()) {
        QVariantMap entry;
        entry.insert(QStringLiteral("id"), toQString(id));
        entry.insert(QStringLiteral("name"), toQString(name));
        list.append(entry);
    }
    return list;
}

QString ScanViewModel::displayPath(const QString &text) const
{
    const auto path = pathFromText(text.toStdString());
    return path ? pathForDisplay(*path) : text;
}

QString ScanViewModel::displayName(const QString &text) const
{
    const auto path = pathFromText(text.toStdString());
    if (!path)
        return text;
    const fs::path name = fs::path(folderPath(*path)).filename();
    return nameForDisplay(name.empty() ? std::string_view("/") : std::string_view(name.native()));
}

} // namespace quill
