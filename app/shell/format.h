// The one place where numbers, sizes and dates become text for the interface. Every view shows a
// size through formatBytes() and a share through formatPercent(), so the whole application reads
// the same way; the QML singleton Format hands the same functions to the views.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace quill {

// A byte count the way a file manager writes it, in decimal units (1 KB = 1000 bytes):
//   0 -> "0 bytes", 1 -> "1 byte", 999 -> "999 bytes",
//   then KB with no fraction digits, MB with one and GB and above with two, trailing zeros
//   dropped ("12 KB", "1.5 MB", "2 MB", "3.25 GB"). A value that would round up to 1000 of its
//   unit is written in the next one (999,999 bytes -> "1 MB"). The decimal separator is the
//   locale's; negative counts keep their sign.
QString formatBytes(qint64 bytes, const QLocale &locale = QLocale());

// A fraction (0.25 for a quarter) as a percentage with no fraction digits in the locale's digits
// and percent sign: 0.004 -> "0%", 1 -> "100%". Values that are not finite count as 0.
QString formatPercent(double fraction, const QLocale &locale = QLocale());

// A date in the locale's abbreviated form with its short time: "Dec 17, 2026, 10:24 AM" in
// en_US. An invalid date gives an empty text.
QString formatDateTime(const QDateTime &dateTime, const QLocale &locale = QLocale());

// A date and time in the locale's numeric short form: "12/17/26, 10:24 AM" in en_US. An invalid
// date gives an empty text.
QString formatNumericDateTime(const QDateTime &dateTime, const QLocale &locale = QLocale());

// The same functions for QML, in the application's locale. Byte counts arrive from QML as
// numbers (double: exact for every size below 2^53 bytes).
class Formatter : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Format)
    QML_SINGLETON

public:
    using QObject::QObject;

    Q_INVOKABLE QString bytes(double bytes) const;
    Q_INVOKABLE QString percent(double fraction) const;
    Q_INVOKABLE QString dateTime(const QDateTime &dateTime) const;
    Q_INVOKABLE QString numericDateTime(const QDateTime &dateTime) const;
};

} // namespace quill
