/*
 * Opens the shared SettingsStore for a settings file, copies each persisted setting into a typed
 * member once at construction, and serves those members to C++ and, converted, to QML. Reading
 * applies defaults and drops entries that do not decode, without writing anything back. Each
 * assignment or in-place edit updates the member, writes that one key through the store, and only
 * then emits the property's change signal. The QML forms turn 64-bit counts into doubles, paths
 * into strings, maps into QVariantMaps and the scan date into a UTC QDateTime.
 */
#include "settingsbinding.h"

#include "modelvalues.h"

#include <QJSEngine>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace quill {

namespace {

QString pathText(const fs::path &path)
{
    return toQString(pathToText(path));
}

// The list follows the set's byte order, so it comes out sorted, not in the order folders were
// disabled.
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

// Paths match only when their bytes match, position by position and with equal lengths; "/a" and
// "/a/" differ here even though fs::path would call them equal.
bool samePaths(const std::vector<fs::path> &a, const std::vector<fs::path> &b)
{
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(),
        [](const fs::path &x, const fs::path &y) { return x.native() == y.native(); });
}

} // namespace

// Example: "/a/b//" gives "/a/b", and "///" stops at "/" because at least one character is always
// kept.
std::string folderPath(const fs::path &folder)
{
    std::string text = folder.native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The store may already be open and shared with other holders of the same file; m_store keeps it
// alive at least as long as this binding.
SettingsBinding::SettingsBinding(const fs::path &file, FileSystem &fileSystem, QObject *parent)
    : QObject(parent)
    , m_store(SettingsStore::open(file, fileSystem))
{
    // QML must never take the store for its own and delete it.
    QJSEngine::setObjectOwnership(m_store.get(), QJSEngine::CppOwnership);
    // Members are filled directly rather than through the setters, so construction emits no
    // signals and writes no keys.
    readSettings();
}

void SettingsBinding::readSettings()
{
    SettingsStore &store = *m_store;

    // integer() yields 0 for a missing key or a value it cannot convert, so a missing, zero or
    // negative value all fall back to the default.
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
    // Unlike extraRoots, these are not checked for being absolute; duplicates that decode to the
    // same bytes collapse in the set.
    if (const auto disabled = store.stringArray(settingsKey::disabledRoots)) {
        for (const auto &text : *disabled) {
            if (const auto path = pathFromText(text))
                m_disabledRoots.insert(path->native());
        }
    }
    // Only true, false, 0 or 1 count here; any other stored value, such as a string, leaves home
    // enabled.
    m_homeEnabled = store.convertibleBoolean(settingsKey::homeEnabled).value_or(true);
    // boolean() is lenient: a missing key reads false, and numbers and strings are converted.
    m_hasCompletedOnboarding = store.boolean(settingsKey::hasCompletedOnboarding);
    // If any value in the stored object is not a whole number, the whole map is dropped and reads
    // empty.
    m_lastScanCounts = store.integerMap(settingsKey::lastScanCounts)
                           .value_or(std::map<std::string, std::int64_t>{});
    // Anything but a tagged date object reads as no date.
    m_lastScanDate = store.date(settingsKey::lastScanDate);
    m_selectedVolumes = store.stringMap(settingsKey::selectedVolumes)
                            .value_or(std::map<std::string, std::string>{});
}

// --- Persistence --------------------------------------------------------------------------------

void SettingsBinding::writeIdleDays()
{
    // The store writes the file on every set; it skips the disk itself when the text and file are
    // unchanged.
    m_store->set(settingsKey::idleDays, m_idleDays);
}

void SettingsBinding::writeChatIdleDays()
{
    m_store->set(settingsKey::chatIdleDays, m_chatIdleDays);
}

void SettingsBinding::saveExtraRoots()
{
    // Only the written form has trailing slashes removed; m_extraRoots keeps the paths as
    // assigned.
    SettingsStore::Json array = SettingsStore::Json::array();
    for (const auto &root : m_extraRoots)
        array.push_back(pathToText(fs::path(folderPath(root))));
    m_store->set(settingsKey::extraRoots, std::move(array));
}

void SettingsBinding::writeDisabledRoots()
{
    SettingsStore::Json array = SettingsStore::Json::array();
    for (const auto &path : m_disabledRoots)
        array.push_back(pathToText(fs::path(path)));
    m_store->set(settingsKey::disabledRoots, std::move(array));
}

void SettingsBinding::writeHomeEnabled()
{
    m_store->set(settingsKey::homeEnabled, m_homeEnabled);
}

void SettingsBinding::writeSelectedVolumes()
{
    SettingsStore::Json object = SettingsStore::Json::object();
    for (const auto &[id, name] : m_selectedVolumes)
        object[id] = name;
    m_store->set(settingsKey::selectedVolumes, std::move(object));
}

void SettingsBinding::writeHasCompletedOnboarding()
{
    m_store->set(settingsKey::hasCompletedOnboarding, m_hasCompletedOnboarding);
}

void SettingsBinding::writeLastScanCounts()
{
    SettingsStore::Json object = SettingsStore::Json::object();
    for (const auto &[id, count] : m_lastScanCounts)
        object[id] = count;
    m_store->set(settingsKey::lastScanCounts, std::move(object));
}

void SettingsBinding::writeLastScanDate()
{
    // An absent date removes the key instead of writing a null.
    if (m_lastScanDate)
        m_store->setDate(settingsKey::lastScanDate, *m_lastScanDate);
    else
        m_store->remove(settingsKey::lastScanDate);
}

// --- Assignments --------------------------------------------------------------------------------

void SettingsBinding::setIdleDays(std::int64_t value)
{
    // The comparison must precede the assignment; the write is unconditional, so an equal value
    // still reaches the store.
    const bool changed = m_idleDays != value;
    m_idleDays = value;
    writeIdleDays();
    if (changed)
        Q_EMIT idleDaysChanged();
}

void SettingsBinding::setChatIdleDays(std::int64_t value)
{
    const bool changed = m_chatIdleDays != value;
    m_chatIdleDays = value;
    writeChatIdleDays();
    if (changed)
        Q_EMIT chatIdleDaysChanged();
}

void SettingsBinding::setExtraRoots(std::vector<fs::path> value)
{
    // Byte comparison: replacing "/a" with "/a/" counts as a change and is signalled.
    const bool changed = !samePaths(m_extraRoots, value);
    m_extraRoots = std::move(value);
    saveExtraRoots();
    if (changed)
        Q_EMIT extraRootsChanged();
}

void SettingsBinding::setDisabledRoots(std::set<std::string> value)
{
    const bool changed = m_disabledRoots != value;
    m_disabledRoots = std::move(value);
    writeDisabledRoots();
    if (changed)
        Q_EMIT disabledRootsChanged();
}

void SettingsBinding::setHomeEnabled(bool value)
{
    const bool changed = m_homeEnabled != value;
    m_homeEnabled = value;
    writeHomeEnabled();
    if (changed)
        Q_EMIT homeEnabledChanged();
}

void SettingsBinding::toggleHomeEnabled()
{
    // A toggle always changes the value, so it signals without comparing.
    m_homeEnabled = !m_homeEnabled;
    writeHomeEnabled();
    Q_EMIT homeEnabledChanged();
}

void SettingsBinding::setSelectedVolumes(std::map<std::string, std::string> value)
{
    const bool changed = m_selectedVolumes != value;
    m_selectedVolumes = std::move(value);
    writeSelectedVolumes();
    if (changed)
        Q_EMIT selectedVolumesChanged();
}

void SettingsBinding::setHasCompletedOnboarding(bool value)
{
    const bool changed = m_hasCompletedOnboarding != value;
    m_hasCompletedOnboarding = value;
    writeHasCompletedOnboarding();
    if (changed)
        Q_EMIT hasCompletedOnboardingChanged();
}

void SettingsBinding::setLastScanCounts(std::map<std::string, std::int64_t> value)
{
    const bool changed = m_lastScanCounts != value;
    m_lastScanCounts = std::move(value);
    writeLastScanCounts();
    if (changed)
        Q_EMIT lastScanCountsChanged();
}

void SettingsBinding::setLastScanDate(std::optional<Date> value)
{
    // An absent date differs from any present one, so clearing a set date signals.
    const bool changed = m_lastScanDate != value;
    m_lastScanDate = value;
    writeLastScanDate();
    if (changed)
        Q_EMIT lastScanDateChanged();
}

// --- QML forms ----------------------------------------------------------------------------------

double SettingsBinding::qmlIdleDays() const
{
    // Exact below 2^53, e.g. 90 returns 90.0.
    return toQmlNumber(m_idleDays);
}

void SettingsBinding::setQmlIdleDays(double days)
{
    // Example: 2.9 assigns 2 and -2.9 assigns -2; no lower bound is applied here.
    setIdleDays(fromQmlNumber(days));
}

double SettingsBinding::qmlChatIdleDays() const
{
    return toQmlNumber(m_chatIdleDays);
}

void SettingsBinding::setQmlChatIdleDays(double days)
{
    setChatIdleDays(fromQmlNumber(days));
}

QStringList SettingsBinding::qmlExtraRoots() const
{
    QStringList list;
    // Kept in assignment order, unlike qmlDisabledRoots, which is sorted.
    for (const auto &root : m_extraRoots)
        list.append(pathText(root));
    return list;
}

QStringList SettingsBinding::qmlDisabledRoots() const
{
    return pathTexts(m_disabledRoots);
}

QVariantMap SettingsBinding::qmlSelectedVolumes() const
{
    QVariantMap map;
    for (const auto &[id, name] : m_selectedVolumes)
        map.insert(toQString(id), toQString(name));
    return map;
}

QVariantMap SettingsBinding::qmlLastScanCounts() const
{
    QVariantMap map;
    // Counts become doubles, so 42 reaches QML as 42.0.
    for (const auto &[id, count] : m_lastScanCounts)
        map.insert(toQString(id), toQmlNumber(count));
    return map;
}

QDateTime SettingsBinding::qmlLastScanDate() const
{
    // An invalid QDateTime stands for no scan date.
    if (!m_lastScanDate)
        return {};
    // duration_cast truncates any part finer than a millisecond.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_lastScanDate->time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(ms.count(), Qt::UTC);
}

} // namespace quill
