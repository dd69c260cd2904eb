// The one byte formatter, the percent formatter and the date texts.
#include "format.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Qt Test runs each private slot as a test; a slot named with _data fills a table whose rows
// QFETCH hands one at a time to the slot of the same name.
class TestFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bytes_data();
    void bytes();
    void bytesUseTheLocaleSeparator();
    void percent_data();
    void percent();
    void dates();
};

// Units step by 1000, not 1024. Kilobytes show no fraction, megabytes one digit and larger units
// two, with trailing zeros dropped; 2'345'678 is 2.345678 MB, which shows as 2.3 MB.
void TestFormat::bytes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");

    QTest::addRow("zero") << qint64(0) << u"0 bytes"_s;
    QTest::addRow("one, singular") << qint64(1) << u"1 byte"_s;
    QTest::addRow("two") << qint64(2) << u"2 bytes"_s;
    QTest::addRow("largest plain count") << qint64(999) << u"999 bytes"_s;
    QTest::addRow("one kilobyte is 1000 bytes") << qint64(1000) << u"1 KB"_s;
    QTest::addRow("kilobytes have no fraction") << qint64(1499) << u"1 KB"_s;
    QTest::addRow("kilobytes round half up") << qint64(1500) << u"2 KB"_s;
    // 999'500 bytes is 999.5 KB, which rounds to 1000 KB, so the text moves up to the next unit
    // instead of reading "1000 KB".
    QTest::addRow("not 1000 KB but 1 MB") << qint64(999'500) << u"1 MB"_s;
    QTest::addRow("just below a megabyte") << qint64(999'499) << u"999 KB"_s;
    QTest::addRow("megabytes, one fraction digit") << qint64(1'500'000) << u"1.5 MB"_s;
    QTest::addRow("trailing zero dropped") << qint64(2'000'000) << u"2 MB"_s;
    QTest::addRow("megabytes rounded") << qint64(2'345'678) << u"2.3 MB"_s;
    // 999'960'000 bytes is 999.96 MB, which rounds to 1000.0 at one digit and so becomes 1 GB.
    QTest::addRow("not 1000 MB but 1 GB") << qint64(999'960'000) << u"1 GB"_s;
    QTest::addRow("gigabytes, two fraction digits") << qint64(3'254'000'000) << u"3.25 GB"_s;
    QTest::addRow("gigabytes, one trailing zero dropped") << qint64(3'200'000'000) << u"3.2 GB"_s;
    QTest::addRow("terabytes") << qint64(1'234'567'890'123) << u"1.23 TB"_s;
    QTest::addRow("petabytes") << qint64(5'000'000'000'000'000) << u"5 PB"_s;
    QTest::addRow("largest value") << std::numeric_limits<qint64>::max() << u"9.22 EB"_s;
    QTest::addRow("negative keeps its sign") << qint64(-1'500'000) << u"-1.5 MB"_s;
    // The qint64 minimum is one larger in magnitude than the maximum, so this row checks that its
    // sign and size still come out as -9.22 EB.
    QTest::addRow("smallest value") << std::numeric_limits<qint64>::min() << u"-9.22 EB"_s;
}

void TestFormat::bytes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    // A fixed en_US locale keeps the dot as decimal separator whatever the machine's own locale
    // is.
    QCOMPARE(quill::formatBytes(bytes, QLocale(QLocale::English, QLocale::UnitedStates)), text);
}

void TestFormat::bytesUseTheLocaleSeparator()
{
    const QLocale german(QLocale::German, QLocale::Germany);
    // German writes the decimal comma; the 2 MB row has no fraction, so no separator appears at
    // all.
    QCOMPARE(quill::formatBytes(1'500'000, german), u"1,5 MB"_s);
    QCOMPARE(quill::formatBytes(3'200'000'000, german), u"3,2 GB"_s);
    QCOMPARE(quill::formatBytes(2'000'000, german), u"2 MB"_s);
    // QML hands sizes over as numbers.
    quill::Formatter formatter;
    // Formatter takes a double from QML and is compared with formatBytes in the default locale.
    QCOMPARE(formatter.bytes(0), quill::formatBytes(0));
    QCOMPARE(formatter.bytes(1'500'000), quill::formatBytes(1'500'000));
    // A NaN size yields the same text as 0 bytes.
    QCOMPARE(formatter.bytes(qQNaN()), quill::formatBytes(0));
}

void TestFormat::percent_data()
{
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QString>("text");

    // Fractions become whole percents: 0.004 is 0.4%, which rounds to 0, and 0.6666 is 66.66%,
    // which rounds to 67.
    QTest::addRow("nothing") << 0.0 << u"0%"_s;
    QTest::addRow("a sliver shows no fraction") << 0.004 << u"0%"_s;
    QTest::addRow("a quarter") << 0.25 << u"25%"_s;
    QTest::addRow("rounded to a whole percent") << 0.6666 << u"67%"_s;
    QTest::addRow("all of it") << 1.0 << u"100%"_s;
    QTest::addRow("not a number counts as 0") << qQNaN() << u"0%"_s;
    // -0.001 is -0.1%, which rounds to zero and must print as "0%" without a minus sign.
    QTest::addRow("tiny negative is no -0") << -0.001 << u"0%"_s;
}

void TestFormat::percent()
{
    QFETCH(double, fraction);
    QFETCH(QString, text);
    QCOMPARE(quill::formatPercent(fraction, QLocale(QLocale::English, QLocale::UnitedStates)),
             text);
}

void TestFormat::dates()
{
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QDateTime moment(QDate(2026, 12, 17), QTime(10, 24), Qt::LocalTime);
    // Abbreviated date (no weekday, short month name) with the short time.
    const QString text = quill::formatDateTime(moment, english);
    // Only the part before ", 10" is compared, because newer locale data puts a narrow no-break
    // space (U+202F) before AM while older data puts a plain space.
    QCOMPARE(text.left(text.indexOf(u", 10"_s)), u"Dec 17, 2026"_s);
    QVERIFY2(text.endsWith(u"10:24 AM"_s) || text.endsWith(u"10:24\u202fAM"_s), qPrintable(text));
    QVERIFY(!text.contains(u"Thursday"_s));

    const QString german =
        quill::formatDateTime(moment, QLocale(QLocale::German, QLocale::Germany));
    QVERIFY2(german.startsWith(u"17. Dez"_s) && german.contains(u"2026"_s) &&
                 german.endsWith(u"10:24"_s) && !german.contains(u"Donnerstag"_s),
             qPrintable(german));

    const QString numeric = quill::formatNumericDateTime(moment, english);
    QVERIFY2(numeric.startsWith(u"12/17/26, 10:24"_s), qPrintable(numeric));

    // An invalid QDateTime yields an empty text in both the abbreviated and the numeric form.
    QCOMPARE(quill::formatDateTime(QDateTime(), english), QString());
    QCOMPARE(quill::formatNumericDateTime(QDateTime(), english), QString());
}

QTEST_GUILESS_MAIN(TestFormat)
#include "tst_format.moc"
