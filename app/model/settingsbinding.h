// SettingsBinding: the scan model's persisted settings, held as values and bound to the settings
// store they are read from and written to.
//
// It owns the model's handle on the store (shared with whoever else opened the same file: the
// appearance picker keeps "appearance" in it) and holds idleDays, chatIdleDays, extraRoots,
// disabledRoots, homeEnabled, selectedVolumes, hasCompletedOnboarding, lastScanCounts and
// lastScanDate. ScanViewModel owns the one binding and sends each of its change signals on as its
// own; the scan locations read and edit the location settings through it. GUI thread only.
//
// The settings are read once, at construction; construction stores them directly, without signals
// or writes. A stored value that a read rule corrects (an "idleDays" of 0 reads as 30) is not
// written back: the key keeps what it holds until the property is next assigned.
//
// Changes follow the model's assignment rule (scanviewmodel.h): a whole value equal to the current
// one is stored without a signal, any other is stored and signalled; a change made in place is
// always signalled. In both cases the property's key is written right after the assignment or
// change, also when the value was equal and nothing was signalled, and before the signal goes out
// (a handler that reads the settings file sees the new value).
#pragma once

#include "paths.h"
#include "settingsstore.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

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

// The path of a folder as folders are compared: its bytes without trailing slashes, except for
// the root folder "/". extraRoots are written in this form.
std::string folderPath(const fs::path &folder);

class SettingsBinding final : public QObject
{
    Q_OBJECT

public:
    // Opens the store of `file` (through `fileSystem`, which must outlive it) and reads the
    // settings from it.
    SettingsBinding(const fs::path &file, FileSystem &fileSystem, QObject *parent = nullptr);

    // Lives as long as this binding at least; never owned by QML.
    SettingsStore *store() const { return m_store.get(); }

    // --- Values, engine-typed -------------------------------------------------------------------

    std::int64_t idleDays() const { return m_idleDays; }
    std::int64_t chatIdleDays() const { return m_chatIdleDays; }
    const std::vector<fs::path> &extraRoots() const { return m_extraRoots; }
    // Folder paths (bytes), as the folders' paths are compared.
    const std::set<std::string> &disabledRoots() const { return m_disabledRoots; }
    bool homeEnabled() const { return m_homeEnabled; }
    const std::map<std::string, std::string> &selectedVolumes() const { return m_selectedVolumes; }
    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    const std::map<std::string, std::int64_t> &lastScanCounts() const { return m_lastScanCounts; }
    const std::optional<Date> &lastScanDate() const { return m_lastScanDate; }

    // Whole-value assignments, by the assignment rule.
    void setIdleDays(std::int64_t value);
    void setChatIdleDays(std::int64_t value);
    void setExtraRoots(std::vector<fs::path> value);
    void setDisabledRoots(std::set<std::string> value);
    void setHomeEnabled(bool value);
    void setSelectedVolumes(std::map<std::string, std::string> value);
    void setHasCompletedOnboarding(bool value);
    void setLastScanCounts(std::map<std::string, std::int64_t> value);
    void setLastScanDate(std::optional<Date> value); // absent removes the key

    // In-place changes: `edit` changes the value through a reference; always signalled, and the
    // key is written.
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
    void saveExtraRoots();

    // --- QML forms (see scanviewmodel.h) --------------------------------------------------------

    double qmlIdleDays() const;
    // Truncated to whole days, saturating at the 64-bit range; NaN is 0.
    void setQmlIdleDays(double days);
    double qmlChatIdleDays() const;
    void setQmlChatIdleDays(double days);
    QStringList qmlExtraRoots() const;
    QStringList qmlDisabledRoots() const;
    QVariantMap qmlSelectedVolumes() const;
    QVariantMap qmlLastScanCounts() const;
    QDateTime qmlLastScanDate() const;

Q_SIGNALS:
    void idleDaysChanged();
    void chatIdleDaysChanged();
    void extraRootsChanged();
    void disabledRootsChanged();
    void homeEnabledChanged();
    void selectedVolumesChanged();
    void hasCompletedOnboardingChanged();
    void lastScanCountsChanged();
    void lastScanDateChanged();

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

    std::shared_ptr<SettingsStore> m_store;

    std::int64_t m_idleDays = kDefaultIdleDays;
    std::int64_t m_chatIdleDays = kDefaultChatIdleDays;
    std::vector<fs::path> m_extraRoots;
    std::set<std::string> m_disabledRoots;
    bool m_homeEnabled = true;
    std::map<std::string, std::string> m_selectedVolumes;
    bool m_hasCompletedOnboarding = false;
    std::map<std::string, std::int64_t> m_lastScanCounts;
    std::optional<Date> m_lastScanDate;
};

} // namespace quill
