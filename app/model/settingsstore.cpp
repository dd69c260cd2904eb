/*
 * Keeps one JSON object loaded from a settings file, shared by every holder of the same
 * standardized path through a registry of weak pointers. Typed readers convert stored values
 * leniently or all-or-nothing, and the QVariant bridge lets QML read and write keys, with dates
 * stored as one-key "$date" objects holding ISO text. Every set or remove rewrites the whole file
 * at once, skipping the disk when the text and the file's stamp are unchanged, and keeping an
 * unreadable file aside before the first write over it. A key's changed signal follows its write,
 * and writeErrorChanged reports when the last write's error code changes.
 */
#include "settingsstore.h"

#include "xdg.h"

#include "fileio.h"
#include "json.h"
#include "modelvalues.h"

#include <QDateTime>
#include <QVariantList>
#include <QVariantMap>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quill {

namespace {

// A date is stored as an object whose only key is this tag and whose value is the ISO text from
// formatIsoDate.
constexpr std::string_view kDateTag = "$date";
// A settings file is a few kilobytes; anything near this is not ours.
constexpr std::size_t kMaxSettingsBytes = std::size_t(8) << 20;

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back. H. Hinnant's algorithms.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    // Moving January and February into the previous year puts the leap day at the end of the
    // counted year.
    y -= m <= 2;
    // Floor division, so negative years land in the right 400-year era.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from March; the 153/5 formula gives each month's starting day.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 shifts the era-based count so that day 0 is the one named in the comment above.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t &y, unsigned &m, unsigned &d)
{
    z += 719468;
    // Floor division for negative day counts, as in daysFromCivil.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // Months 1 and 2 belong to the following calendar year.
    y += m <= 2;
}

bool isLeap(std::int64_t y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned daysInMonth(std::int64_t y, unsigned m)
{
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12; parseIsoDate checks the month before calling.
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Reads exactly `count` decimal digits at `pos`.
std::optional<unsigned> digits(std::string_view text, std::size_t &pos, std::size_t count)
{
    // pos moves only when all digits are read; a sign or a short field fails.
    if (pos + count > text.size())
        return std::nullopt;
    unsigned value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    pos += count;
    return value;
}

bool expect(std::string_view text, std::size_t &pos, char c)
{
    if (pos >= text.size() || text[pos] != c)
        return false;
    ++pos;
    return true;
}

std::int64_t saturatingFromDouble(double value)
{
    // JSON has no NaN or infinity, but a float may lie far outside the 64-bit range.
    if (!(value > -9223372036854775808.0))
        return kInt64Min;
    // The literal is 2^63, the first double out of range, so the bound excludes it.
    if (!(value < 9223372036854775808.0))
        return kInt64Max;
    return static_cast<std::int64_t>(std::trunc(value));
}

// The leading integer of a string: blanks, one sign, digits; 0 when there are none.
std::int64_t leadingInteger(std::string_view text)
{
    // Example: "  -12 days" gives -12, "abc" gives 0, and a longer run of digits than fits
    // saturates.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\r' || text[i] == '\f' || text[i] == '\v'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (negative) {
            // Checks that value * 10 - digit stays at or above kInt64Min before computing it;
            // "-9223372036854775808" reaches the minimum exactly.
            if (value < (kInt64Min + digit) / 10)
                return kInt64Min;
            value = value * 10 - digit;
        } else {
            if (value > (kInt64Max - digit) / 10)
                return kInt64Max;
            value = value * 10 + digit;
        }
    }
    return value;
}

// A string as a Boolean: true when its number part begins with Y, y, T, t or 1-9.
bool leadingBoolean(std::string_view text)
{
    // Examples: "-0007" and " yes" are true; "0", "no", "false" and "" are false.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\r' || text[i] == '\f' || text[i] == '\v'))
        ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    while (i < text.size() && text[i] == '0')
        ++i;
    if (i >= text.size())
        return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

// The integer a JSON value converts to in a string-to-integer map, if any.
std::optional<std::int64_t> exactInteger(const SettingsStore::Json &value)
{
    // Unsigned values above the signed maximum fail rather than saturate.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(kInt64Max))
            return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Only integral floats in range convert: 3.0 gives 3, but 3.5 fails and so drops the whole
        // map.
        if (std::trunc(d) != d || !(d >= -9223372036854775808.0) || !(d < 9223372036854775808.0))
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    // Strings are rejected here, unlike in integer().
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    return std::nullopt;
}

std::optional<Date> taggedDate(const SettingsStore::Json &value)
{
    // An object with any key besides the tag is not a date.
    if (!value.is_object() || value.size() != 1)
        return std::nullopt;
    const auto it = value.find(kDateTag);
    if (it == value.end() || !it->is_string())
        return std::nullopt;
    return parseIsoDate(it->get_ref<const std::string &>());
}

SettingsStore::Json dateJson(Date date)
{
    SettingsStore::Json tagged = SettingsStore::Json::object();
    tagged[std::string(kDateTag)] = formatIsoDate(date);
    return tagged;
}

QVariant toVariant(const SettingsStore::Json &value)
{
    switch (value.type()) {
    case SettingsStore::Json::value_t::boolean:
        return value.get<bool>();
    case SettingsStore::Json::value_t::number_integer:
        return QVariant::fromValue(value.get<qint64>());
    case SettingsStore::Json::value_t::number_unsigned:
        return QVariant::fromValue(value.get<quint64>());
    case SettingsStore::Json::value_t::number_float:
        return value.get<double>();
    case SettingsStore::Json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case SettingsStore::Json::value_t::array: {
        QVariantList list;
        for (const auto &element : value)
            list.append(toVariant(element));
        return list;
    }
    case SettingsStore::Json::value_t::object: {
        // A tagged date object becomes a UTC QDateTime, truncated to milliseconds; any other
        // object becomes a map.
        if (const auto date = taggedDate(value)) {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(date->time_since_epoch())
                    .count();
            return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        }
        QVariantMap map;
        for (const auto &[key, element] : value.items())
            map.insert(QString::fromStdString(key), toVariant(element));
        return map;
    }
    // A JSON null becomes a nullptr variant, distinct from the invalid QVariant that get() returns
    // for a missing key.
    case SettingsStore::Json::value_t::null:
        return QVariant::fromValue(nullptr);
    default:
        return {};
    }
}

std::optional<SettingsStore::Json> fromVariant(const QVariant &variant)
{
    // The conversion is all-or-nothing: one unsupported element anywhere in a list or map fails
    // the whole value.
    switch (variant.metaType().id()) {
    case QMetaType::Bool:
        return SettingsStore::Json(variant.toBool());
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
        return SettingsStore::Json(variant.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return SettingsStore::Json(variant.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float: {
        // QML numbers are doubles; one with an integral value in range is stored as an integer,
        // which is what every integer reader expects.
        const double d = variant.toDouble();
        // Integral doubles below 2^53 in magnitude become integers, e.g. 30.0 is stored as 30; 2.5
        // and 1e20 stay floats.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9007199254740992.0)
            return SettingsStore::Json(static_cast<std::int64_t>(d));
        // NaN and infinity are rejected, since JSON cannot hold them.
        if (!std::isfinite(d))
            return std::nullopt;
        return SettingsStore::Json(d);
    }
    case QMetaType::QString:
        return SettingsStore::Json(variant.toString().toStdString());
    case QMetaType::QDateTime: {
        const QDateTime dt = variant.toDateTime();
        // An invalid QDateTime is rejected, so setValue leaves the key as it was.
        if (!dt.isValid())
            return std::nullopt;
        return dateJson(Date{std::chrono::milliseconds{dt.toMSecsSinceEpoch()}});
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        SettingsStore::Json array = SettingsStore::Json::array();
        for (const QVariant &element : variant.toList()) {
            auto json = fromVariant(element);
            if (!json)
                return std::nullopt;
            array.push_back(std::move(*json));
        }
        return array;
    }
    case QMetaType::QVariantMap: {
        SettingsStore::Json object = SettingsStore::Json::object();
        const QVariantMap map = variant.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            auto json = fromVariant(it.value());
            if (!json)
                return std::nullopt;
            object[it.key().toStdString()] = std::move(*json);
        }
        return object;
    }
    default:
        return std::nullopt;
    }
}

// The process's live stores by file. Stores are created and used on the GUI thread only. The
// registry is never destroyed, so a store that outlives static destruction can still unregister.
std::map<fs::path, std::weak_ptr<SettingsStore>> &openStores()
{
    // The map is allocated and never deleted, so it is still usable during static destruction.
    static auto *stores = new std::map<fs::path, std::weak_ptr<SettingsStore>>;
    return *stores;
}

} // namespace

std::string formatIsoDate(Date date)
{
    using namespace std::chrono;
    // The count is taken as microseconds; a day is 86400000000 of them.
    const auto micros = date.time_since_epoch().count();
    std::int64_t days = micros / 86400000000LL;
    std::int64_t rest = micros % 86400000000LL;
    // Floor division: -1 µs gives day -1 with 86399999999 µs left, the last microsecond of the day
    // before.
    if (rest < 0) {
        rest += 86400000000LL;
        --days;
    }
    std::int64_t y;
    unsigned m, d;
    civilFromDays(days, y, m, d);
    const auto secondsOfDay = rest / 1000000;
    const auto fraction = rest % 1000000;
    char buffer[64];
    // Always six fractional digits and a Z; years below 1000 are zero-padded to four digits.
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%06lldZ",
                  static_cast<long long>(y), m, d, static_cast<long long>(secondsOfDay / 3600),
                  static_cast<long long>(secondsOfDay / 60 % 60),
                  static_cast<long long>(secondsOfDay % 60), static_cast<long long>(fraction));
    return buffer;
}

// Accepts only YYYY-MM-DDTHH:MM:SS, an optional fraction, then Z or ±HH:MM, with nothing after;
// years 0001 to 9999.
std::optional<Date> parseIsoDate(std::string_view text)
{
    std::size_t pos = 0;
    const auto year = digits(text, pos, 4);
    if (!year || *year < 1 || !expect(text, pos, '-'))
        return std::nullopt;
    const auto month = digits(text, pos, 2);
    if (!month || *month < 1 || *month > 12 || !expect(text, pos, '-'))
        return std::nullopt;
    const auto day = digits(text, pos, 2);
    // The day is checked against its month, leap years included.
    if (!day || *day < 1 || *day > daysInMonth(*year, *month) || !expect(text, pos, 'T'))
        return std::nullopt;
    const auto hour = digits(text, pos, 2);
    if (!hour || *hour > 23 || !expect(text, pos, ':'))
        return std::nullopt;
    const auto minute = digits(text, pos, 2);
    if (!minute || *minute > 59 || !expect(text, pos, ':'))
        return std::nullopt;
    // A leap second (60) is read as the last second of its minute.
    const auto second = digits(text, pos, 2);
    if (!second || *second > 60)
        return std::nullopt;
    std::int64_t micros = 0;
    // Any number of fraction digits is accepted but only the first six are kept: ".5" gives 500000
    // and ".1234567" gives 123456.
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        std::size_t count = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            if (count < 6)
                micros = micros * 10 + (text[pos] - '0');
            ++count;
            ++pos;
        }
        // A dot with no digits after it fails.
        if (count == 0)
            return std::nullopt;
        for (; count < 6; ++count)
            micros *= 10;
    }
    std::int64_t offsetMinutes = 0;
    // The zone is required; Z leaves the offset at zero.
    if (expect(text, pos, 'Z')) {
    } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        const bool negative = text[pos] == '-';
        ++pos;
        const auto oh = digits(text, pos, 2);
        if (!oh || *oh > 23 || !expect(text, pos, ':'))
            return std::nullopt;
        const auto om = digits(text, pos, 2);
        if (!om || *om > 59)
            return std::nullopt;
        // Example: "+02:00" gives 120 minutes, and 7200 seconds are subtracted below so the result
        // is UTC.
        offsetMinutes = (negative ? -1 : 1) * static_cast<std::int64_t>(*oh * 60 + *om);
    } else {
        return std::nullopt;
    }
    // Trailing text fails the parse.
    if (pos != text.size())
        return std::nullopt;
    const std::int64_t seconds = daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 +
                                 *minute * 60 + std::min(*second, 59u) - offsetMinutes * 60;
    return Date{std::chrono::microseconds{seconds * 1000000 + micros}};
}

std::shared_ptr<SettingsStore> SettingsStore::open(const fs::path &file, FileSystem &fileSystem)
{
    // Paths whose standardized forms match share one store.
    const fs::path key = standardized(file);
    auto &stores = openStores();
    if (auto it = stores.find(key); it != stores.end()) {
        // An expired entry falls through and is replaced by a new store.
        if (auto live = it->second.lock())
            return live;
    }
    // The constructor is private; shared ownership keeps the registry's weak reference valid.
    std::shared_ptr<SettingsStore> store(new SettingsStore(key, fileSystem));
    stores[key] = store;
    return store;
}

fs::path SettingsStore::defaultFile(const fs::path &home)
{
    return xdg::configHome(xdg::environmentValue("XDG_CONFIG_HOME"), home) / "Quillmore" /
           "settings.json";
}

// The file is read as part of construction.
SettingsStore::SettingsStore(fs::path file, FileSystem &fileSystem)
    : m_file(std::move(file))
    , m_fs(fileSystem)
{
    load();
}

SettingsStore::~SettingsStore()
{
    auto &stores = openStores();
    // Only the registry entry of this very store is removed: a newer store of the same file may
    // have taken the place already when this one was kept alive elsewhere.
    if (auto it = stores.find(m_file); it != stores.end() && it->second.expired())
        stores.erase(it);
}

void SettingsStore::load()
{
    // Missing, unreadable and oversized files all fail here and leave the document empty.
    const FileReadResult read = readFile(m_fs, AT_FDCWD, m_file, kMaxSettingsBytes);
    // A missing, unreadable or oversized file reads as empty. Nothing is reported: the settings
    // then take their defaults. Anything but a missing file is the user's, and is kept aside
    // before the first write.
    if (!read.ok()) {
        m_damaged = read.error != ENOENT;
        return;
    }
    JsonParseResult parsed = parseJson(read.bytes);
    // Valid JSON that is not an object is treated as damaged too.
    if (!parsed.value || !parsed.value->is_object()) {
        m_damaged = true;
        return;
    }
    m_document = std::move(*parsed.value);
    // m_onDisk holds the parsed document re-dumped, not the raw bytes, so a file differing only in
    // formatting is not rewritten until its content changes.
    m_onDisk = m_document.dump(2, ' ', false, Json::error_handler_t::replace);
    m_onDiskStamp = stamp();
}

// Device, inode, size and modification time together detect a file replaced or edited behind the
// store; a failed stat gives nothing, which never matches.
std::optional<SettingsStore::FileStamp> SettingsStore::stamp() const
{
    struct stat st
    {};
    if (m_fs.statAt(AT_FDCWD, m_file.c_str(), &st, 0) != 0)
        return std::nullopt;
    return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

std::optional<SettingsStore::Json> SettingsStore::value(std::string_view key) const
{
    const auto it = m_document.find(key);
    if (it == m_document.end())
        return std::nullopt;
    return *it;
}

bool SettingsStore::contains(std::string_view key) const
{
    return m_document.contains(key);
}

void SettingsStore::set(std::string_view key, Json value)
{
    store(key, std::move(value));
}

void SettingsStore::setDate(std::string_view key, Date date)
{
    store(key, dateJson(date));
}

void SettingsStore::remove(std::string_view key)
{
    store(key, std::nullopt);
}

void SettingsStore::store(std::string_view key, std::optional<Json> value)
{
    const auto it = m_document.find(key);
    bool changedValue;
    if (value) {
        // Compares JSON values, so a key set to what it already holds emits no changed signal.
        changedValue = it == m_document.end() || *it != *value;
        if (it == m_document.end())
            m_document[std::string(key)] = std::move(*value);
        else
            *it = std::move(*value);
    } else {
        changedValue = it != m_document.end();
        if (it != m_document.end())
            m_document.erase(it);
    }
    // The write runs even when nothing changed; write() decides whether the disk is touched.
    write();
    if (changedValue)
        Q_EMIT changed(QString::fromUtf8(key.data(), qsizetype(key.size())));
}

void SettingsStore::write()
{
    // Every string the store holds came from valid JSON or from our own valid UTF-8 texts; the
    // replacing handler only keeps dump() from throwing should that ever not hold.
    std::string text = m_document.dump(2, ' ', false, Json::error_handler_t::replace);
    // The write is skipped only when both the text and the file's stamp match the last write; an
    // outside edit forces a rewrite.
    if (m_onDisk && *m_onDisk == text && m_onDiskStamp && stamp() == m_onDiskStamp) {
        setWriteError(0);
        return;
    }
    // Cleared first, so a failed write never leaves a stale record of what is on disk.
    m_onDisk.reset();
    m_onDiskStamp.reset();
    // The file written is the one a link points to; a damaged one goes aside from there.
    const fs::path target = followLinks(m_fs, m_file);
    if (m_damaged) {
        fs::path kept;
        const int error = keepAside(m_fs, target, &kept);
        // Gone meanwhile: there is nothing left to keep.
        if (error != 0 && error != ENOENT) {
            setWriteError(error);
            return;
        }
        m_damaged = false;
        if (error == 0)
            m_damagedCopy = kept;
    }
    if (int error = makeDirectories(m_fs, target.parent_path())) {
        setWriteError(error);
        return;
    }
    // The file ends with a newline; it is removed again so m_onDisk compares equal to the next
    // dump().
    text.push_back('\n');
    if (int error = writeFileAtomically(m_fs, target, text)) {
        setWriteError(error);
        return;
    }
    text.pop_back();
    m_onDisk = std::move(text);
    // The stamp is taken after the write so that later outside changes are noticed.
    m_onDiskStamp = stamp();
    setWriteError(0);
}

void SettingsStore::setWriteError(int error)
{
    // The signal fires only when the code changes; 0 means the last write succeeded or was not
    // needed.
    if (m_lastWriteError == error)
        return;
    m_lastWriteError = error;
    Q_EMIT writeErrorChanged();
}

QString SettingsStore::writeErrorText() const
{
    if (m_lastWriteError == 0)
        return {};
    return QStringLiteral("Settings couldn’t be saved to “") + toQString(displayText(m_file)) +
           QStringLiteral("”: ") + QString::fromStdString(errorText(m_lastWriteError)) +
           QStringLiteral(". Your changes are kept until Quillmore quits.");
}

// Lenient: unsigned above the maximum saturates, floats truncate and saturate, true is 1, "12
// days" gives 12, and arrays, objects and null give 0.
std::int64_t SettingsStore::integer(std::string_view key) const
{
    const auto it = m_document.find(key);
    if (it == m_document.end())
        return 0;
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(kInt64Max) ? kInt64Max : static_cast<std::int64_t>(v);
    }
    if (it->is_number_integer())
        return it->get<std::int64_t>();
    if (it->is_number_float())
        return saturatingFromDouble(it->get<double>());
    if (it->is_boolean())
        return it->get<bool>() ? 1 : 0;
    if (it->is_string())
        return leadingInteger(it->get_ref<const std::string &>());
    return 0;
}

// Numbers are true when non-zero (0.5 is true); strings go through leadingBoolean, so "true" is
// true and "false" is false.
bool SettingsStore::boolean(std::string_view key) const
{
    const auto it = m_document.find(key);
    if (it == m_document.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number_float())
        return it->get<double>() != 0.0;
    if (it->is_number_unsigned())
        return it->get<std::uint64_t>() != 0;
    if (it->is_number_integer())
        return it->get<std::int64_t>() != 0;
    if (it->is_string())
        return leadingBoolean(it->get_ref<const std::string &>());
    return false;
}

// Only a Boolean, or a number exactly 0 or 1, converts; 2 or any string gives nothing, leaving the
// caller's default.
std::optional<bool> SettingsStore::convertibleBoolean(std::string_view key) const
{
    const auto it = m_document.find(key);
    if (it == m_document.end())
        return std::nullopt;
    if (it->is_boolean())
        return it->get<bool>();
    if (it->is_number()) {
        const double d = it->get<double>();
        if (d == 0.0)
            return false;
        if (d == 1.0)
            return true;
    }
    return std::nullopt;
}

// All-or-nothing: one non-string element makes the whole array read as absent.
std::optional<std::vector<std::string>> SettingsStore::stringArray(std::string_view key) const
{
    const auto it = m_document.find(key);
    if (it == m_document.end() || !it->is_array())
        return std::nullopt;
    std::vector<std::string> strings;
    strings.reserve(it->size());
    for (const auto &element : *it) {
        if (!element.is_string())
            return std::nullopt;
        strings.push_back(element.get<std::string>());
    }
    return strings;
}

// All-or-nothing, through exactInteger: one value that is not an exact whole number makes the
// whole map absent.
std::optional<std::map<std::string, std::int64_t>>
SettingsStore::integerMap(std::string_view key) const
{
    const auto it = m_document.find(key);
    if (it == m_document.end() || !it->is_object())
        return std::nullopt;
    std::map<std::string, std::int64_t> map;
    for (const auto &[name, element] : it->items()) {
        const auto number = exactInteger(element);
        if (!number)
            return std::nullopt;
        map[name] = *number;
    }
    return map;
}

std::optional<std::map<std::string, std::string>>
SettingsStore::stringMap(std::string_view key) const
{
    const auto it = m_document.find(key);
    if (it == m_document.end() || !it->is_object())
        return std::nullopt;
    std::map<std::string, std::string> map;
    for (const auto &[name, element] : it->items()) {
        if (!element.is_string())
            return std::nullopt;
        map[name] = element.get<std::string>();
    }
    return map;
}

std::optional<Date> SettingsStore::date(std::string_view key) const
{
    const auto it = m_document.find(key);
    if (it == m_document.end())
        return std::nullopt;
    return taggedDate(*it);
}

// Only string values count; a number under the key reads as absent.
std::optional<std::string> SettingsStore::string(std::string_view key) const
{
    const auto it = m_document.find(key);
    if (it == m_document.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// A missing key gives an invalid QVariant.
QVariant SettingsStore::get(const QString &key) const
{
    const auto it = m_document.find(key.toStdString());
    if (it == m_document.end())
        return {};
    return toVariant(*it);
}

QString SettingsStore::stringValue(const QString &key) const
{
    const auto text = string(key.toStdString());
    return text ? QString::fromStdString(*text) : QString();
}

void SettingsStore::setValue(const QString &key, const QVariant &value)
{
    // An invalid or null variant removes the key.
    if (!value.isValid() || value.isNull()) {
        remove(key.toStdString());
        return;
    }
    auto json = fromVariant(value);
    // A value of a kind the file cannot hold (an object pointer, a colour...) is not stored; the
    // key keeps what it held.
    if (!json)
        return;
    set(key.toStdString(), std::move(*json));
}

} // namespace quill
