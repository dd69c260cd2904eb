#include "format.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace quill {

namespace {

struct Unit
{
    QString name;
    int fractionDigits;
};

// Removes trailing zeros of the fraction, and the separator when nothing is left after it.
QString trimFraction(QString text, const QLocale &locale)
{
    const QString point = locale.decimalPoint();
    const qsizetype at = text.lastIndexOf(point);
    if (at < 0)
        return text;
    const QString zero = locale.zeroDigit();
    while (text.endsWith(zero) && text.size() > at + point.size())
        text.chop(zero.size());
    if (text.size() == at + point.size())
        text.chop(point.size());
    return text;
}

} // namespace

QString formatBytes(qint64 bytes, const QLocale &locale)
{
    static const std::array<Unit, 6> units = {
        {{u"KB"_s, 0}, {u"MB"_s, 1}, {u"GB"_s, 2}, {u"TB"_s, 2}, {u"PB"_s, 2}, {u"EB"_s, 2}}};
    const QString sign = bytes < 0 ? locale.negativeSign() : QString();
    // The magnitude of the most negative value does not fit in qint64; long double holds every
    // qint64 exactly, and the formatter never needs more than two fraction digits.
    const long double magnitude = std::fabs(static_cast<long double>(bytes));
    if (magnitude < 1000) {
        const auto count = static_cast<qint64>(magnitude);
        return sign + locale.toString(count) + (count == 1 ? u" byte"_s : u" bytes"_s);
    }
    long double scale = 1000;
    for (std::size_t i = 0; i < units.size(); ++i, scale *= 1000) {
        const Unit &unit = units[i];
        const long double factor = std::pow(10.0L, unit.fractionDigits);
        const long double rounded = std::round(magnitude / scale * factor) / factor;
        if (rounded >= 1000 && i + 1 < units.size())
            continue;
        const QString number =
            locale.toString(static_cast<double>(rounded), 'f', unit.fractionDigits);
        return sign + trimFraction(number, locale) + u' ' + unit.name;
    }
    return {}; // not reached: the last unit always returns
}

QString formatPercent(double fraction, const QLocale &locale)
{
    double value = std::isfinite(fraction) ? fraction * 100.0 : 0.0;
    value = std::round(value);
    if (value == 0)
        value = 0; // no "-0%"
    return locale.toString(value, 'f', 0) + locale.percent();
}

namespace {

// The locale's long date form without the day of the week and with abbreviated month names:
// "dddd, MMMM d, yyyy" becomes "MMM d, yyyy".
QString abbreviatedDateFormat(const QLocale &locale)
{
    QString format = locale.dateFormat(QLocale::LongFormat);
    static const QRegularExpression weekday(u"(^|[^d])d{3,4}(?!d)[,.]?\\s*"_s);
    format.replace(weekday, u"\\1"_s);
    static const QRegularExpression trailing(u"[,\\s]+$"_s);
    format.remove(trailing);
    format.replace(u"MMMM"_s, u"MMM"_s);
    return format;
}

} // namespace

QString formatDateTime(const QDateTime &dateTime, const QLocale &locale)
{
    if (!dateTime.isValid())
        return {};
    const QDateTime local = dateTime.toLocalTime();
    return locale.toString(local.date(), abbreviatedDateFormat(locale)) + u", "_s +
           locale.toString(local.time(), QLocale::ShortFormat);
}

QString formatNumericDateTime(const QDateTime &dateTime, const QLocale &locale)
{
    if (!dateTime.isValid())
        return {};
    const QDateTime local = dateTime.toLocalTime();
    return locale.toString(local.date(), QLocale::ShortFormat) + u", "_s +
           locale.toString(local.time(), QLocale::ShortFormat);
}

QString Formatter::bytes(double bytes) const
{
    if (!std::isfinite(bytes))
        return formatBytes(0);
    // Clamp before converting: a double beyond qint64's range has no defined conversion.
    constexpr double limit = 9.2e18;
    return formatBytes(static_cast<qint64>(std::llround(std::clamp(bytes, -limit, limit))));
}

QString Formatter::percent(double fraction) const
{
    return formatPercent(fraction);
}

QString Formatter::dateTime(const QDateTime &dateTime) const
{
    return formatDateTime(dateTime);
}

QString Formatter::numericDateTime(const QDateTime &dateTime) const
{
    return formatNumericDateTime(dateTime);
}

} // namespace quill
