/*
 * Tests the byte-level path helpers: lexical standardizing and strict containment, the text form
 * of a path and its way back, display text, per-component NFC, escaped display and the
 * distant-past time point. Each check is a Qt data-driven pair: the `_data` slot declares columns
 * and adds named rows, and the slot of the same name runs once per row, reading its values with
 * QFETCH. Paths are compared as raw bytes through `native()` and QByteArray, so bytes that are not
 * UTF-8 are checked exactly rather than through a lossy QString.
 */
#include "normalform.h"
#include "paths.h"

#include <QTest>

using namespace quill;

// Registers std::string with Qt's meta-type system so it can be held in a QVariant and in QTest
// data.
Q_DECLARE_METATYPE(std::string)

class TestPaths : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // standardized works on the text alone. ".." drops the component before it and stops at the
    // root, so "/.." gives "/". "." components, doubled slashes and a trailing slash go away. In
    // the last row the ".." removes the invalid "\xff\xfe" component, and "c\x80" passes through
    // untouched.
    void standardizedForms_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("plain") << QByteArray("/a/b") << QByteArray("/a/b");
        QTest::newRow("trailing slash") << QByteArray("/a/b/") << QByteArray("/a/b");
        QTest::newRow("dot") << QByteArray("/a/./b") << QByteArray("/a/b");
        QTest::newRow("dot dot") << QByteArray("/a/x/../b") << QByteArray("/a/b");
        QTest::newRow("above root") << QByteArray("/..") << QByteArray("/");
        QTest::newRow("root") << QByteArray("/") << QByteArray("/");
        QTest::newRow("double slash") << QByteArray("/a//b") << QByteArray("/a/b");
        QTest::newRow("not utf-8 kept")
            << QByteArray("/a/\xff\xfe/../c\x80") << QByteArray("/a/c\x80");
    }
    void standardizedForms()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        // The comparison is made on native bytes so that an invalid byte such as \x80 must survive
        // exactly.
        QCOMPARE(QByteArray::fromStdString(standardized(input.toStdString()).native()), expected);
    }

    // isInside means strictly below the folder, judged by whole components. A path equal to the
    // folder is not inside it, and "/data2" is not inside "/data" although it starts with the same
    // text. The root contains every path except itself.
    void inside_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<bool>("expected");
        QTest::newRow("child") << QByteArray("/data/a") << QByteArray("/data") << true;
        QTest::newRow("same") << QByteArray("/data") << QByteArray("/data") << false;
        QTest::newRow("sibling sharing text")
            << QByteArray("/data2") << QByteArray("/data") << false;
        QTest::newRow("under root") << QByteArray("/data") << QByteArray("/") << true;
        QTest::newRow("root in root") << QByteArray("/") << QByteArray("/") << false;
    }
    void inside()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, folder);
        QFETCH(bool, expected);
        QCOMPARE(isInside(path.toStdString(), folder.toStdString()), expected);
    }

    // Every path survives the text form byte for byte, and valid UTF-8 is written as itself.
    void textRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("ascii") << QByteArray("/home/u/a b") << QByteArray("/home/u/a b");
        QTest::newRow("utf-8") << QByteArray("/home/u/caf\xc3\xa9")
                               << QByteArray("/home/u/caf\xc3\xa9");
        QTest::newRow("percent stays") << QByteArray("/x/100%") << QByteArray("/x/100%");
        QTest::newRow("latin-1 byte")
            << QByteArray("/home/u/caf\xe9") << QByteArray("file:///home/u/caf%E9");
        QTest::newRow("escaped percent")
            << QByteArray("/a%/\xff") << QByteArray("file:///a%25/%FF");
        QTest::newRow("overlong slash")
            << QByteArray("/a\xc0\xaf") << QByteArray("file:///a%C0%AF");
        QTest::newRow("surrogate")
            << QByteArray("/\xed\xa0\x80") << QByteArray("file:///%ED%A0%80");
        QTest::newRow("looks escaped")
            << QByteArray("file:///x") << QByteArray("file://file%3A///x");
        QTest::newRow("truncated sequence")
            << QByteArray("/a\xe2\x82") << QByteArray("file:///a%E2%82");
    }
    void textRoundTrip()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, text);
        const fs::path path(bytes.toStdString());
        // Both directions are checked: the bytes give the expected text, and that text gives back
        // exactly the same bytes.
        QCOMPARE(QByteArray::fromStdString(pathToText(path)), text);
        const auto back = pathFromText(text.toStdString());
        QVERIFY(back.has_value());
        QCOMPARE(QByteArray::fromStdString(back->native()), bytes);
    }

    // A "%" followed by fewer than two characters, or by characters that are not hex digits, makes
    // pathFromText return an empty optional instead of a guessed path.
    void malformedEscapes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("short") << QByteArray("file:///a%F");
        QTest::newRow("at end") << QByteArray("file:///a%");
        QTest::newRow("not hex") << QByteArray("file:///a%GZ");
    }
    void malformedEscapes()
    {
        QFETCH(QByteArray, text);
        QVERIFY(!pathFromText(text.toStdString()).has_value());
    }

    // displayText is one-way: each byte that is not UTF-8 becomes the replacement sequence EF BF
    // BD, while valid UTF-8 is kept.
    void displayReplacesInvalidBytes()
    {
        // The literal is split after "\xff" because a hex escape takes every following hex digit,
        // so "\xffb" would be read as a single escape.
        QCOMPARE(displayText(fs::path("/a/\xff"
                                      "b")),
                 std::string("/a/\xEF\xBF\xBD"
                             "b"));
        QCOMPARE(displayText(fs::path("/caf\xc3\xa9")), std::string("/caf\xc3\xa9"));
    }

    // The text form names and paths are compared in: NFC, one path component at a time, bytes
    // that are not UTF-8 left as they are.
    void normalForms_data()
    {
        // Only canonical composition is applied: the compatibility row stays as it was while the
        // singleton row is mapped. A component holding a byte that is not UTF-8 is left whole,
        // while the component after it is still composed. The four-byte and 300-letter rows
        // exercise names whose byte length differs from, or exceeds, small buffers.
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("ASCII") << QByteArray("/home/u/node_modules")
                               << QByteArray("/home/u/node_modules");
        QTest::newRow("decomposed")
            << QByteArray("/cafe\xcc\x81/x") << QByteArray("/caf\xc3\xa9/x");
        QTest::newRow("composed") << QByteArray("caf\xc3\xa9") << QByteArray("caf\xc3\xa9");
        QTest::newRow("combining marks reordered")
            << QByteArray("a\xcc\x81\xcc\xa3") << QByteArray("\xe1\xba\xa1\xcc\x81");
        QTest::newRow("a singleton") << QByteArray("\xe2\x84\xaa") << QByteArray("K");
        QTest::newRow("a compatibility form stays")
            << QByteArray("\xef\xac\x81") << QByteArray("\xef\xac\x81");
        QTest::newRow("not UTF-8 beside a decomposed component")
            << QByteArray("/\xff"
                          "e\xcc\x81/e\xcc\x81")
            << QByteArray("/\xff"
                          "e\xcc\x81/\xc3\xa9");
        QTest::newRow("four-byte characters only")
            << QByteArray("\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80")
            << QByteArray("\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xf0\x9f\x98\x80");
        QTest::newRow("a long name of decomposed letters")
            << QByteArray("e\xcc\x81").repeated(300) << QByteArray("\xc3\xa9").repeated(300);
    }
    void normalForms()
    {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, expected);
        // The reused NormalForm is first run on 500 decomposed letters, more than any row holds,
        // so its storage holds longer leftovers than the new result. An equal result shows that
        // none of the leftovers leak into the result.
        QCOMPARE(QByteArray::fromStdString(normalForm(input.toStdString())), expected);
        // Reused storage gives the same as fresh storage, whatever came before.
        NormalForm reused;
        reused.of(std::string(QByteArray("e\xcc\x81").repeated(500).toStdString()));
        const std::string text = input.toStdString();
        QCOMPARE(QByteArray::fromStdString(std::string(reused.of(text))), expected);
    }

    // Names that would pose as others show what they hold.
    void escapedDisplay_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("shown");
        QTest::newRow("plain") << QByteArray("node_modules") << QByteArray("node_modules");
        QTest::newRow("accents and CJK")
            << QByteArray("caf\xc3\xa9 \xe6\x97\xa5") << QByteArray("caf\xc3\xa9 \xe6\x97\xa5");
        QTest::newRow("Hebrew letters stay")
            << QByteArray("\xd7\x90\xd7\x91") << QByteArray("\xd7\x90\xd7\x91");
        QTest::newRow("line feed") << QByteArray("a\nb") << QByteArray("a\\nb");
        QTest::newRow("tab and return") << QByteArray("a\tb\r") << QByteArray("a\\tb\\r");
        QTest::newRow("escape and delete")
            << QByteArray("a\x1b[31m\x7f") << QByteArray("a\\x1B[31m\\x7F");
        QTest::newRow("right-to-left override")
            << QByteArray("invoice\xe2\x80\xaegpj.exe") << QByteArray("invoice\\u202Egpj.exe");
        QTest::newRow("isolates and marks")
            << QByteArray("\xe2\x81\xa6x\xe2\x81\xa9\xe2\x80\x8f\xd8\x9c")
            << QByteArray("\\u2066x\\u2069\\u200F\\u061C");
        QTest::newRow("line separator and zero width")
            << QByteArray("a\xe2\x80\xa8\xe2\x80\x8b\xef\xbb\xbf")
            << QByteArray("a\\u2028\\u200B\\uFEFF");
        QTest::newRow("C1 control") << QByteArray("a\xc2\x85") << QByteArray("a\\u0085");
        QTest::newRow("invalid bytes") << QByteArray("a\xff\xc3") << QByteArray("a\\xFF\\xC3");
        QTest::newRow("a backslash is doubled") << QByteArray("a\\nb") << QByteArray("a\\\\nb");
        QTest::newRow("joiners of emoji stay")
            << QByteArray("\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb")
            << QByteArray("\xf0\x9f\x91\xa9\xe2\x80\x8d\xf0\x9f\x92\xbb");
    }
    void escapedDisplay()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, shown);
        QCOMPARE(QByteArray::fromStdString(escapedDisplayText(bytes.toStdString())), shown);
        // Whatever bytes go in, the escaped text must itself be valid UTF-8.
        QVERIFY(isValidUtf8(escapedDisplayText(bytes.toStdString())));
    }

    // kDistantPast, floored to whole days, must fall on 1 January of year 1. Two thousand years
    // are about 2000 × 365.25 × 86400 ≈ 6.31e10 seconds, so the 6.3e10 bound holds for any present
    // time after about year 2000.
    void distantPastIsYearOne()
    {
        const auto days = std::chrono::floor<std::chrono::days>(kDistantPast);
        const std::chrono::year_month_day ymd{days};
        QCOMPARE(int(ymd.year()), 1);
        QCOMPARE(unsigned(ymd.month()), 1u);
        QCOMPARE(unsigned(ymd.day()), 1u);
        QVERIFY(secondsBetween(kDistantPast, now()) > 6.3e10);
    }
};

// QTEST_APPLESS_MAIN builds a main without a QCoreApplication. The .moc include supplies the
// meta-object code for a Q_OBJECT class defined in a .cpp file.
QTEST_APPLESS_MAIN(TestPaths)
#include "tst_paths.moc"
