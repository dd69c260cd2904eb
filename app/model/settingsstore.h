// The application's persisted settings: one JSON object in
// $XDG_CONFIG_HOME/Quillmore/settings.json.
//
// Values keep their JSON types (Boolean, integer, float, string, array, object), so a Boolean
// never reads back as the string "true" and 30 never as "30". A date is stored tagged,
// {"$date": "2025-01-02T03:04:05.000000Z"}, so that a stored string never reads as a date and a
// date never as a string.
//
// The file is read once, when the store is opened, and written whole and atomically after every
// set() or remove(): the store is the truth while the process runs and is never re-read. Keys the
// store does not know (written by a newer version, or by hand) are kept as they are and in their
// order. A settings file that is a symbolic link (a dotfile manager's) stays one: its target is
// replaced.
//
// A file that exists but cannot be read as settings (unreadable, cut short, not UTF-8, not a JSON
// object, beyond the size bound) reads as empty, so every setting takes its default, and is left
// untouched until the first write. That write first moves it aside, to
// "settings.json.damaged-<date>" beside it (keepAside()), where nothing of ours ever writes or
// deletes it; when it cannot be moved, nothing is written.
//
// A write that fails keeps every value in the store, so the running application goes on with
// them; writeErrorText tells the user, and the next write tries the whole file again.
//
// One store per file per process: open() hands out the live store of a file when there is one, so
// the view model and the appearance picker write one document and see each other's changes
// (changed()). The store lives on the GUI thread and is used only there.
//
// The typed readers are lenient the way settings readers traditionally are, so that a value edited
// by hand or written by an older version still reads sensibly; each documents what it accepts.
#pragma once

#include "filesystem.h"
#include "paths.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

// ISO 8601 in UTC with microseconds: "2025-01-02T03:04:05.123456Z".
std::string formatIsoDate(Date date);
// Reads "YYYY-MM-DDTHH:MM:SS" with an optional fraction (any number of digits; digits beyond
// microseconds are dropped) and a zone "Z" or "+HH:MM"/"-HH:MM". Years 0001 to 9999. Anything
// else gives no date.
std::optional<Date> parseIsoDate(std::string_view text);

class SettingsStore : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings store belongs to the view model: use viewModel.settings.")

    // Why the settings could not be saved, for the user; empty while the last write succeeded.
    Q_PROPERTY(QString writeErrorText READ writeErrorText NOTIFY writeErrorChanged)

public:
    using Json = nlohmann::ordered_json;

    // The live store of `file`, or a new one that reads it now. The file system is used for every
    // read and write of this store (the first opener's wins while the store lives).
    static std::shared_ptr<SettingsStore> open(const fs::path &file,
                                               FileSystem &fileSystem = FileSystem::system());
    // $XDG_CONFIG_HOME/Quillmore/settings.json; XDG_CONFIG_HOME defaults to `home`/.config and is
    // ignored unless it is an absolute path, as the XDG base directory rules say.
    static fs::path defaultFile(const fs::path &home);

    ~SettingsStore() override;

    const fs::path &file() const { return m_file; }

    // The stored value, untouched; absent when there is no such key.
    std::optional<Json> value(std::string_view key) const;
    bool contains(std::string_view key) const;

    // Stores `value` under `key` and writes the file (also when the value is the one stored).
    void set(std::string_view key, Json value);
    void setDate(std::string_view key, Date date);
    // Removes the key and writes the file (also when there was no such key).
    void remove(std::string_view key);

    // The errno of the last failed write, 0 when the last write succeeded (or none was needed).
    // A failed write keeps the value in the store; the next write tries the whole file again.
    int lastWriteError() const { return m_lastWriteError; }
    QString writeErrorText() const;
    // Where a file that could not be read as settings was kept; absent when none was moved aside.
    const std::optional<fs::path> &damagedCopy() const { return m_damagedCopy; }

    // --- Typed reads --------------------------------------------------------------------------

    // An integer reading: an integer gives itself (an unsigned one above the 64-bit range gives the
    // largest value); a Boolean gives 0 or 1; a float is truncated toward zero and saturates at
    // the 64-bit range; a string gives the value of its leading decimal digits after optional
    // blanks and one sign ("12abc" gives 12, "3.7" gives 3, "abc" gives 0), saturating as well.
    // Anything else, and no value, gives 0.
    std::int64_t integer(std::string_view key) const;
    // A Boolean reading: a Boolean gives itself; a number gives true when it is not zero; a string
    // gives true when, after blanks, one optional sign and leading zeros, it begins with Y, y, T, t
    // or a digit 1-9 ("YES", "true", "1"; not "no", "0", ""). Anything else gives false.
    bool boolean(std::string_view key) const;
    // A strict Boolean reading: a Boolean gives itself, a number that is exactly 0 or 1 gives
    // false or true; anything else (other numbers, strings such as "true", arrays, no value)
    // gives no value.
    std::optional<bool> convertibleBoolean(std::string_view key) const;
    // The array when it is one and every element is a string.
    std::optional<std::vector<std::string>> stringArray(std::string_view key) const;
    // The object as a string-to-integer map: every value must be an integer within the 64-bit
    // range, a float with an integral value in that range, or a Boolean (0 or 1); one value of
    // another kind and the whole map gives no value.
    std::optional<std::map<std::string, std::int64_t>> integerMap(std::string_view key) const;
    // The object as a string-to-string map: every value must be a string, otherwise no value.
    std::optional<std::map<std::string, std::string>> stringMap(std::string_view key) const;
    // A tagged date: exactly {"$date": <ISO 8601 text>}. Anything else, a plain string included,
    // gives no value.
    std::optional<Date> date(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;

    // --- For QML and the shell (the appearance picker) --------------------------------------

    // The stored value as a QVariant: strings, numbers, Booleans, lists and maps as QML reads them,
    // a tagged date as a QDateTime; undefined when absent.
    Q_INVOKABLE QVariant get(const QString &key) const;
    // The stored string, or an empty string when the key is absent or holds something else.
    Q_INVOKABLE QString stringValue(const QString &key) const;
    // Stores a string, number, Boolean, list, map or QDateTime (as a tagged date); an undefined or
    // null value removes the key.
    Q_INVOKABLE void setValue(const QString &key, const QVariant &value);

Q_SIGNALS:
    // The value under `key` was set to something else or removed. Not emitted for a write of the
    // value already stored.
    void changed(const QString &key);
    void writeErrorChanged();

private:
    SettingsStore(fs::path file, FileSystem &fileSystem);
    // What identifies the file's current content cheaply: a replace, an edit or a removal by
    // someone else changes it.
    struct FileStamp
    {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        struct timespec modified = {};
        bool operator==(const FileStamp &o) const
        {
            return device == o.device && inode == o.inode && size == o.size &&
                   modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
        }
    };

    void load();
    void store(std::string_view key, std::optional<Json> value);
    void write();
    void setWriteError(int error);
    std::optional<FileStamp> stamp() const;

    fs::path m_file;
    FileSystem &m_fs;
    Json m_document = Json::object();
    // The serialised document as the file is known to hold it, and the file's stamp when it did;
    // absent when the file's content is unknown (not read, unreadable, corrupt) or the last write
    // failed. A write whose text equals it is skipped while the file still has that stamp: the
    // file already says exactly that. (Redundant writes are frequent, the volume refresh writes
    // the selection at every mount event, and each costs a flush to disk.)
    std::optional<std::string> m_onDisk;
    std::optional<FileStamp> m_onDiskStamp;
    int m_lastWriteError = 0;
    // The file exists but could not be read as settings: it goes aside before the first write.
    bool m_damaged = false;
    std::optional<fs::path> m_damagedCopy;
};

} // namespace quill
