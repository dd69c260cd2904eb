// Where a scan looks: the home folder, mounted volumes and extra folders, and the refresh that
// keeps the volume selection in step with what is mounted.
//
// Folders are compared by their paths (folderPath(): the bytes without trailing slashes), except
// that removeExtraRoot() removes the folders whose stored path bytes equal the given ones exactly.

#include "displaytext.h"
#include "scanviewmodel.h"

#include "volumemonitor.h"

#include <algorithm>

namespace quill {

namespace {

// True when the folder at `path` lies inside the folder at `folder` (both folder paths).
bool liesInside(const std::string &path, const std::string &folder)
{
    return isInside(fs::path(path), fs::path(folder));
}

} // namespace

std::vector<fs::path> ScanViewModel::scanRoots() const
{
    std::vector<fs::path> candidates;
    if (m_homeEnabled)
        candidates.push_back(standardized(m_homeURL));
    for (const auto &volume : m_volumes) {
        if (m_selectedVolumes.count(volume.id))
            candidates.push_back(volume.url);
    }
    for (const auto &root : m_extraRoots) {
        if (!m_disabledRoots.count(folderPath(root)))
            candidates.push_back(root);
    }

    std::vector<std::string> paths;
    paths.reserve(candidates.size());
    for (const auto &candidate : candidates)
        paths.push_back(folderPath(candidate));

    std::vector<fs::path> roots;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const bool repeated = std::find(paths.begin(), paths.begin() + static_cast<long>(i),
                                        paths[i]) != paths.begin() + static_cast<long>(i);
        if (repeated)
            continue;
        const bool contained = std::any_of(paths.begin(), paths.end(), [&](const std::string &p) {
            return liesInside(paths[i], p);
        });
        if (!contained)
            roots.push_back(candidates[i]);
    }
    return roots;
}

std::vector<std::pair<std::string, std::string>> ScanViewModel::offlineSelectedVolumes() const
{
    std::set<std::string> mounted;
    for (const auto &volume : m_volumes)
        mounted.insert(volume.id);
    std::vector<std::pair<std::string, std::string>> offline;
    for (const auto &[id, name] : m_selectedVolumes) {
        if (!mounted.count(id))
            offline.emplace_back(id, name);
    }
    std::stable_sort(offline.begin(), offline.end(),
                     [](const auto &a, const auto &b) { return a.second < b.second; });
    return offline;
}

void ScanViewModel::toggleVolume(const DiskVolume &volume)
{
    editSelectedVolumes([&](auto &selected) {
        if (const auto it = selected.find(volume.id); it != selected.end())
            selected.erase(it);
        else
            selected[volume.id] = volume.name;
    });
}

void ScanViewModel::forgetVolume(const std::string &id)
{
    editSelectedVolumes([&](auto &selected) { selected.erase(id); });
}

void ScanViewModel::setRootEnabled(const fs::path &folder, bool enabled)
{
    const std::string path = folderPath(folder);
    editDisabledRoots([&](auto &disabled) {
        if (enabled)
            disabled.erase(path);
        else
            disabled.insert(path);
    });
}

void ScanViewModel::removeExtraRoot(const fs::path &folder)
{
    editExtraRoots([&](auto &roots) {
        std::erase_if(roots,
                      [&](const fs::path &root) { return root.native() == folder.native(); });
    });
    const std::string path = folderPath(folder);
    editDisabledRoots([&](auto &disabled) { disabled.erase(path); });
}

std::optional<QString> ScanViewModel::addExtraRoot(const fs::path &folder)
{
    const fs::path standard = standardized(folder);
    const std::string path = folderPath(standard);

    if (path == folderPath(standardized(m_homeURL)))
        return QStringLiteral("Home is already in the list.");

    for (const auto &volume : m_volumes) {
        if (folderPath(volume.url) == path) {
            editSelectedVolumes([&](auto &selected) { selected[volume.id] = volume.name; });
            return std::nullopt;
        }
    }

    for (const auto &root : m_extraRoots) {
        const std::string rootPath = folderPath(root);
        if (rootPath == path || liesInside(path, rootPath)) {
            return pathForDisplay(path) + QStringLiteral(" is already covered by ") +
                   pathForDisplay(rootPath) + QStringLiteral(".");
        }
    }

    // Folders inside the new one go; their paths stay in disabledRoots, so a folder that was off
    // comes back off should it be added again later.
    editExtraRoots([&](auto &roots) {
        std::erase_if(roots,
                      [&](const fs::path &root) { return liesInside(folderPath(root), path); });
    });
    editExtraRoots([&](auto &roots) { roots.push_back(standard); });
    return std::nullopt;
}

void ScanViewModel::refreshVolumes()
{
    m_volumeMonitor->refresh();
}

bool ScanViewModel::isListingVolumes() const
{
    return m_volumeMonitor->isListing();
}

bool ScanViewModel::isWatchingMounts() const
{
    return m_volumeMonitor->isWatching();
}

void ScanViewModel::applyVolumeListing(const VolumeListing &listing)
{
    setStartupDisk(listing.startupDisk);
    setVolumes(listing.volumes);
    // A copy: removeExtraRoot() below changes other state, never the volumes, but the loop must
    // not depend on that.
    const std::vector<DiskVolume> volumes = m_volumes;
    for (const auto &volume : volumes) {
        if (m_selectedVolumes.count(volume.id))
            editSelectedVolumes([&](auto &selected) { selected[volume.id] = volume.name; });

        const std::string volumePath = folderPath(volume.url);
        const auto root =
            std::find_if(m_extraRoots.begin(), m_extraRoots.end(),
                         [&](const auto &r) { return folderPath(standardized(r)) == volumePath; });
        if (root == m_extraRoots.end())
            continue;
        const fs::path folder = *root;
        if (!m_disabledRoots.count(folderPath(folder)))
            editSelectedVolumes([&](auto &selected) { selected[volume.id] = volume.name; });
        removeExtraRoot(folder);
    }
    Q_EMIT volumesRefreshed();
}

// --- QML entry points ---------------------------------------------------------------------------

void ScanViewModel::toggleVolume(const QString &id)
{
    const std::string key = id.toStdString();
    const auto it = std::find_if(m_volumes.begin(), m_volumes.end(),
                                 [&](const DiskVolume &volume) { return volume.id == key; });
    // Only a mounted volume can be chosen; a disconnected one is forgotten instead.
    if (it != m_volumes.end())
        toggleVolume(*it);
}

void ScanViewModel::forgetVolume(const QString &id)
{
    forgetVolume(id.toStdString());
}

void ScanViewModel::setRootEnabled(const QString &pathText, bool enabled)
{
    if (const auto path = pathFromText(pathText.toStdString()))
        setRootEnabled(*path, enabled);
}

void ScanViewModel::removeExtraRoot(const QString &pathText)
{
    if (const auto path = pathFromText(pathText.toStdString()))
        removeExtraRoot(*path);
}

QString ScanViewModel::addExtraRoot(const QString &pathText)
{
    const auto path = pathFromText(pathText.toStdString());
    // A folder chooser always gives an absolute path; anything else names no folder.
    if (!path || !path->is_absolute())
        return pathText + QStringLiteral(" is not a folder.");
    return addExtraRoot(*path).value_or(QString());
}

} // namespace quill
