#include "scanlocations.h"

#include "displaytext.h"
#include "modelvalues.h"
#include "volumemonitor.h"

#include <QVariantMap>

#include <algorithm>
#include <string_view>

namespace quill {

namespace {

// True when the folder at `path` lies inside the folder at `folder` (both folder paths).
bool liesInside(const std::string &path, const std::string &folder)
{
    return isInside(fs::path(path), fs::path(folder));
}

} // namespace

ScanLocations::ScanLocations(SettingsBinding &settings, fs::path home, VolumeSources volumeSources,
                             bool watchMounts, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_home(std::move(home))
{
    // The derived values follow their inputs.
    for (const auto signal :
         {&SettingsBinding::homeEnabledChanged, &SettingsBinding::selectedVolumesChanged,
          &SettingsBinding::extraRootsChanged, &SettingsBinding::disabledRootsChanged}) {
        connect(&m_settings, signal, this, &ScanLocations::scanRootsChanged);
    }
    connect(this, &ScanLocations::volumesChanged, this, &ScanLocations::scanRootsChanged);
    connect(this, &ScanLocations::volumesChanged, this,
            &ScanLocations::offlineSelectedVolumesChanged);
    connect(&m_settings, &SettingsBinding::selectedVolumesChanged, this,
            &ScanLocations::offlineSelectedVolumesChanged);

    // The listing arrives later, off the GUI thread, and is applied here. The handler runs only
    // while the monitor lives, and the monitor is destroyed first.
    m_volumeMonitor = std::make_unique<VolumeMonitor>(
        std::move(volumeSources), [this](VolumeListing listing) { applyVolumeListing(listing); });
    refreshVolumes();
    if (watchMounts)
        m_volumeMonitor->watch();
}

ScanLocations::~ScanLocations() = default;

void ScanLocations::setVolumes(std::vector<DiskVolume> value)
{
    if (m_volumes == value)
        return;
    m_volumes = std::move(value);
    Q_EMIT volumesChanged();
}

void ScanLocations::setStartupDisk(std::optional<DiskVolume> value)
{
    if (m_startupDisk == value)
        return;
    m_startupDisk = std::move(value);
    Q_EMIT startupDiskChanged();
}

std::vector<fs::path> ScanLocations::scanRoots() const
{
    // The candidates, in order, as their folder paths (views of the state's own paths, so that
    // reading the roots allocates for the roots alone).
    struct Candidate
    {
        const fs::path *url;
        std::string_view path;
    };
    const auto folderView = [](const fs::path &folder) {
        std::string_view text = folder.native();
        while (text.size() > 1 && text.back() == '/')
            text.remove_suffix(1);
        return text;
    };
    const std::vector<fs::path> &extraRoots = m_settings.extraRoots();
    const std::set<std::string> &disabledRoots = m_settings.disabledRoots();
    const std::map<std::string, std::string> &selectedVolumes = m_settings.selectedVolumes();
    std::vector<Candidate> candidates;
    candidates.reserve(1 + m_volumes.size() + extraRoots.size());
    const fs::path home = standardized(m_home);
    if (m_settings.homeEnabled())
        candidates.push_back({&home, folderView(home)});
    for (const auto &volume : m_volumes) {
        if (selectedVolumes.count(volume.id))
            candidates.push_back({&volume.url, folderView(volume.url)});
    }
    std::string key; // reused for the lookups in disabledRoots
    for (const auto &root : extraRoots) {
        const std::string_view path = folderView(root);
        if (!disabledRoots.empty() && disabledRoots.count(key.assign(path)))
            continue;
        candidates.push_back({&root, path});
    }

    // A candidate is left out when an earlier one has its path, or when another one is a folder
    // that contains it. The folders that could contain a path are its own leading parts, so each
    // candidate is looked up once per "/" of its path in the sorted paths: n log n in the number
    // of candidates, however many the settings hold.
    std::vector<std::string_view> sorted;
    sorted.reserve(candidates.size());
    for (const Candidate &candidate : candidates)
        sorted.push_back(candidate.path);
    std::sort(sorted.begin(), sorted.end());
    const auto isCandidate = [&](std::string_view path) {
        return std::binary_search(sorted.begin(), sorted.end(), path);
    };
    const bool rootIsCandidate = isCandidate("/");
    const auto contained = [&](std::string_view path) {
        // What isInside() tells for every other candidate, found by its leading parts.
        if (rootIsCandidate && path.size() > 1 && path.front() == '/')
            return true;
        for (std::size_t slash = path.find('/', 1);
             slash != std::string_view::npos && slash + 1 < path.size();
             slash = path.find('/', slash + 1)) {
            if (isCandidate(path.substr(0, slash)))
                return true;
        }
        return false;
    };
    // The candidates whose path an earlier one has: those after the first of each run of equal
    // paths in path order, the candidates in their own order within a run.
    std::vector<std::size_t> order(candidates.size());
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return candidates[a].path < candidates[b].path;
    });
    std::vector<bool> repeated(candidates.size(), false);
    for (std::size_t i = 1; i < order.size(); ++i)
        repeated[order[i]] = candidates[order[i]].path == candidates[order[i - 1]].path;

    std::vector<fs::path> roots;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (!repeated[i] && !contained(candidates[i].path))
            roots.push_back(*candidates[i].url);
    }
    return roots;
}

std::vector<std::pair<std::string, std::string>> ScanLocations::offlineSelectedVolumes() const
{
    std::set<std::string> mounted;
    for (const auto &volume : m_volumes)
        mounted.insert(volume.id);
    std::vector<std::pair<std::string, std::string>> offline;
    for (const auto &[id, name] : m_settings.selectedVolumes()) {
        if (!mounted.count(id))
            offline.emplace_back(id, name);
    }
    std::stable_sort(offline.begin(), offline.end(),
                     [](const auto &a, const auto &b) { return a.second < b.second; });
    return offline;
}

void ScanLocations::toggleVolume(const DiskVolume &volume)
{
    m_settings.editSelectedVolumes([&](auto &selected) {
        if (const auto it = selected.find(volume.id); it != selected.end())
            selected.erase(it);
        else
            selected[volume.id] = volume.name;
    });
}

void ScanLocations::forgetVolume(const std::string &id)
{
    m_settings.editSelectedVolumes([&](auto &selected) { selected.erase(id); });
}

void ScanLocations::setRootEnabled(const fs::path &folder, bool enabled)
{
    const std::string path = folderPath(folder);
    m_settings.editDisabledRoots([&](auto &disabled) {
        if (enabled)
            disabled.erase(path);
        else
            disabled.insert(path);
    });
}

void ScanLocations::removeExtraRoot(const fs::path &folder)
{
    m_settings.editExtraRoots([&](auto &roots) {
        std::erase_if(roots,
                      [&](const fs::path &root) { return root.native() == folder.native(); });
    });
    const std::string path = folderPath(folder);
    m_settings.editDisabledRoots([&](auto &disabled) { disabled.erase(path); });
}

std::optional<QString> ScanLocations::addExtraRoot(const fs::path &folder)
{
    const fs::path standard = standardized(folder);
    const std::string path = folderPath(standard);

    if (path == folderPath(standardized(m_home)))
        return QStringLiteral("Home is already in the list.");

    for (const auto &volume : m_volumes) {
        if (folderPath(volume.url) == path) {
            m_settings.editSelectedVolumes(
                [&](auto &selected) { selected[volume.id] = volume.name; });
            return std::nullopt;
        }
    }

    for (const auto &root : m_settings.extraRoots()) {
        const std::string rootPath = folderPath(root);
        if (rootPath == path || liesInside(path, rootPath)) {
            return pathForDisplay(path) + QStringLiteral(" is already covered by ") +
                   pathForDisplay(rootPath) + QStringLiteral(".");
        }
    }

    // Folders inside the new one go; their paths stay in disabledRoots, so a folder that was off
    // comes back off should it be added again later.
    m_settings.editExtraRoots([&](auto &roots) {
        std::erase_if(roots,
                      [&](const fs::path &root) { return liesInside(folderPath(root), path); });
    });
    m_settings.editExtraRoots([&](auto &roots) { roots.push_back(standard); });
    return std::nullopt;
}

void ScanLocations::refreshVolumes()
{
    m_volumeMonitor->refresh();
}

bool ScanLocations::isListingVolumes() const
{
    return m_volumeMonitor->isListing();
}

bool ScanLocations::isWatchingMounts() const
{
    return m_volumeMonitor->isWatching();
}

void ScanLocations::applyVolumeListing(const VolumeListing &listing)
{
    setStartupDisk(listing.startupDisk);
    setVolumes(listing.volumes);
    // A copy: removeExtraRoot() below changes other state, never the volumes, but the loop must
    // not depend on that.
    const std::vector<DiskVolume> volumes = m_volumes;
    for (const auto &volume : volumes) {
        if (m_settings.selectedVolumes().count(volume.id))
            m_settings.editSelectedVolumes(
                [&](auto &selected) { selected[volume.id] = volume.name; });

        const std::string volumePath = folderPath(volume.url);
        const std::vector<fs::path> &extraRoots = m_settings.extraRoots();
        const auto root = std::find_if(extraRoots.begin(), extraRoots.end(), [&](const auto &r) {
            return folderPath(standardized(r)) == volumePath;
        });
        if (root == extraRoots.end())
            continue;
        const fs::path folder = *root;
        if (!m_settings.disabledRoots().count(folderPath(folder)))
            m_settings.editSelectedVolumes(
                [&](auto &selected) { selected[volume.id] = volume.name; });
        removeExtraRoot(folder);
    }
    Q_EMIT volumesRefreshed();
}

// --- QML entry points ---------------------------------------------------------------------------

void ScanLocations::toggleVolume(const QString &id)
{
    const std::string key = id.toStdString();
    const auto it = std::find_if(m_volumes.begin(), m_volumes.end(),
                                 [&](const DiskVolume &volume) { return volume.id == key; });
    // Only a mounted volume can be chosen; a disconnected one is forgotten instead.
    if (it != m_volumes.end())
        toggleVolume(*it);
}

void ScanLocations::forgetVolume(const QString &id)
{
    forgetVolume(id.toStdString());
}

void ScanLocations::setRootEnabled(const QString &pathText, bool enabled)
{
    if (const auto path = pathFromText(pathText.toStdString()))
        setRootEnabled(*path, enabled);
}

void ScanLocations::removeExtraRoot(const QString &pathText)
{
    if (const auto path = pathFromText(pathText.toStdString()))
        removeExtraRoot(*path);
}

QString ScanLocations::addExtraRoot(const QString &pathText)
{
    const auto path = pathFromText(pathText.toStdString());
    // A folder chooser always gives an absolute path; anything else names no folder.
    if (!path || !path->is_absolute())
        return pathText + QStringLiteral(" is not a folder.");
    return addExtraRoot(*path).value_or(QString());
}

// --- QML forms ----------------------------------------------------------------------------------

QVariantList ScanLocations::qmlVolumes() const
{
    QVariantList list;
    for (const auto &volume : m_volumes)
        list.append(QVariant::fromValue(volume));
    return list;
}

QVariant ScanLocations::qmlStartupDisk() const
{
    return m_startupDisk ? QVariant::fromValue(*m_startupDisk) : QVariant();
}

QStringList ScanLocations::qmlScanRoots() const
{
    QStringList list;
    for (const auto &root : scanRoots())
        list.append(toQString(pathToText(root)));
    return list;
}

QVariantList ScanLocations::qmlOfflineSelectedVolumes() const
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

} // namespace quill
