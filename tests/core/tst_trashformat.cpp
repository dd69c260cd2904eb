/*
 * Checks the byte-level helpers of the trash format with table-driven Qt tests: percent encoding
 * and its tolerant decoding, the .trashinfo text that is written, the Path read back from such
 * text, numbered entry names, and the rewriting of the directory sizes text. QTest feeds each row
 * made by a *_data slot to the slot of the same name without that suffix, which reads the row with
 * QFETCH. The helpers take and return std::string, so the two converters in the anonymous
 * namespace carry bytes between QByteArray and std::string.
 */
#include "escapes.h"
#include "trashformat.h"

#include <QTest>

using namespace quill;
using namespace quill::trashformat;

namespace {
std::string bytes(const QByteArray &array)
{
    // The copy uses the array's length rather than a C string, so zero bytes and non-UTF-8 bytes
    // are kept.
    return std::string(array.constData(), std::size_t(array.size()));
}
QByteArray array(const std::string &bytes)
{
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}
} // namespace

class TestTrashFormat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void percentEncoding_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("encoded");
        // Letters, digits, '-', '_', '.', '~' and '/' pass through unencoded.
        QTest::newRow("plain") << QByteArray("/home/u/a-b_c.d~e")
                               << QByteArray("/home/u/a-b_c.d~e");
        QTest::newRow("space") << QByteArray("/x/a b") << QByteArray("/x/a%20b");
        // The percent sign is itself escaped as %25, so a literal "%41" in a name is not read back
        // as 'A'.
        QTest::newRow("percent") << QByteArray("/x/pct%41.txt") << QByteArray("/x/pct%2541.txt");
        QTest::newRow("hash question") << QByteArray("a#1?b") << QByteArray("a%231%3Fb");
        QTest::newRow("newline") << QByteArray("a\nb\r") << QByteArray("a%0Ab%0D");
        // Encoding works on bytes: the two UTF-8 bytes of ü become two escapes, and the invalid
        // UTF-8 in the next row is handled the same way.
        QTest::newRow("utf-8") << QByteArray("\xc3\xbc") << QByteArray("%C3%BC");
        QTest::newRow("not utf-8") << QByteArray("\xff\x80") << QByteArray("%FF%80");
        // Every character in this row is escaped, always with upper-case hex digits.
        QTest::newRow("reserved") << QByteArray("+;=&,@:'!$()*[]")
                                  << QByteArray("%2B%3B%3D%26%2C%40%3A%27%21%24%28%29%2A%5B%5D");
        QTest::newRow("nul-free control") << QByteArray("\x01\x7f") << QByteArray("%01%7F");
    }
    void percentEncoding()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, encoded);
        // Each row is checked both ways: encoding gives `encoded`, and decoding that gives the
        // path back.
        QCOMPARE(array(percentEncode(bytes(path))), encoded);
        QCOMPARE(array(percentDecode(bytes(encoded))), path);
    }

    void tolerantDecoding_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("decoded");
        QTest::newRow("unencoded utf-8")
            << QByteArray("/x/\xc3\xbc b") << QByteArray("/x/\xc3\xbc b");
        // A '%' that is not followed by two hex digits is kept as it is instead of being rejected,
        // and raw UTF-8 passes through.
        QTest::newRow("lone percent") << QByteArray("100%") << QByteArray("100%");
        QTest::newRow("percent one digit") << QByteArray("a%4") << QByteArray("a%4");
        QTest::newRow("percent not hex") << QByteArray("a%zz") << QByteArray("a%zz");
        // Lower-case hex is decoded as well, although the encoder writes only upper-case hex.
        QTest::newRow("lower-case hex") << QByteArray("a%c3%bc") << QByteArray("a\xc3\xbc");
    }
    void tolerantDecoding()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, decoded);
        QCOMPARE(array(percentDecode(bytes(text))), decoded);
    }

    void infoText()
    {
        // 2025-03-04 05:06:07 local time.
        struct tm local
        {};
        // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 give 2025 and March.
        local.tm_year = 125;
        local.tm_mon = 2;
        local.tm_mday = 4;
        local.tm_hour = 5;
        local.tm_min = 6;
        local.tm_sec = 7;
        // With -1, mktime decides whether daylight saving applies, so the time_t maps back to the
        // same local clock reading, which is written without a zone.
        local.tm_isdst = -1;
        const std::time_t when = std::mktime(&local);
        // The Path is percent-encoded (space to %20, '#' to %23) while '/' stays, and each line
        // ends with a single '\n'.
        QCOMPARE(array(trashInfo("sub/a b#1.txt", when)),
                 QByteArray("[Trash Info]\nPath=sub/a%20b%231.txt\n"
                            "DeletionDate=2025-03-04T05:06:07\n"));
    }

    void infoPath_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("ours") << QByteArray("[Trash Info]\nPath=/a%20b\nDeletionDate=x\n") << true
                              << QByteArray("/a b");
        // CRLF line ends and spaces around '=' and after the value are tolerated, and the decoded
        // value may contain a newline.
        QTest::newRow("crlf and spaces")
            << QByteArray("[Trash Info]\r\nPath = /a%0Ab \r\n") << true << QByteArray("/a\nb");
        // Only a Path inside the [Trash Info] group counts, even when another group has one
        // earlier.
        QTest::newRow("other group first")
            << QByteArray("[Other]\nPath=/wrong\n[Trash Info]\nPath=/right\n") << true
            << QByteArray("/right");
        QTest::newRow("path outside group")
            << QByteArray("Path=/loose\n[Trash Info]\nDeletionDate=x\n") << false << QByteArray();
        QTest::newRow("no group") << QByteArray("Path=/a\n") << false << QByteArray();
        // A key that is cut off before its '=' yields no path.
        QTest::newRow("truncated") << QByteArray("[Trash Info]\nPa") << false << QByteArray();
        // Lines that start with '#' are skipped, and a last line without a newline is still read.
        QTest::newRow("comment") << QByteArray("[Trash Info]\n# Path=/c\nPath=/d") << true
                                 << QByteArray("/d");
        // The key must match exactly; a key that merely starts with "Path" is ignored.
        QTest::newRow("key prefix only")
            << QByteArray("[Trash Info]\nPathX=/e\n") << false << QByteArray();
    }
    void infoPath()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, found);
        QFETCH(QByteArray, path);
        const auto result = trashInfoPath(bytes(text));
        // Presence is checked first, so the value is read only when a row expects one.
        QCOMPARE(result.has_value(), found);
        if (found)
            QCOMPARE(array(*result), path);
    }

    void entryNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<int>("n");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("first try") << QByteArray("a.txt") << 1 << QByteArray("a.txt");
        // n = 1 leaves the name as it is. From n = 2 on, the number goes before the extension,
        // which starts at the first dot that is not at the start, as the rows for ".tar.gz",
        // ".bashrc" and "a." show.
        QTest::newRow("second") << QByteArray("a.txt") << 2 << QByteArray("a.2.txt");
        QTest::newRow("double extension")
            << QByteArray("archive.tar.gz") << 3 << QByteArray("archive.3.tar.gz");
        QTest::newRow("no extension")
            << QByteArray("node_modules") << 12 << QByteArray("node_modules.12");
        QTest::newRow("hidden") << QByteArray(".bashrc") << 2 << QByteArray(".bashrc.2");
        QTest::newRow("hidden with extension")
            << QByteArray(".config.json") << 2 << QByteArray(".config.2.json");
        QTest::newRow("trailing dot") << QByteArray("a.") << 2 << QByteArray("a.2.");
        // Names are cut so that 10 bytes remain within 255: 250 bytes become 245.
        QTest::newRow("long name first try") << QByteArray(250, 'x') << 1 << QByteArray(245, 'x');
        // The stem is shortened and the extension kept: 239 + ".2.txt" (6) = 245 bytes.
        QTest::newRow("long stem keeps extension")
            << QByteArray(250, 'x') + ".txt" << 2 << QByteArray(239, 'x') + ".2.txt";
        // When the extension is too long to keep, the number goes at the end and the extension is
        // cut: 2 + 241 + ".2" = 245 bytes.
        QTest::newRow("long extension")
            << "a." + QByteArray(250, 'e') << 2 << "a." + QByteArray(241, 'e') + ".2";
        // 2-byte characters: a cut never splits one.
        QTest::newRow("long utf-8") << QByteArray("\xc3\xbc").repeated(125) << 2
                                    << QByteArray("\xc3\xbc").repeated(121) + ".2";
        // Bytes that are not UTF-8 are cut by count. In the UTF-8 row above, 243 bytes remain
        // before ".2", which would split a character, so it keeps 121 characters (242 bytes) and
        // reaches 244.
        QTest::newRow("long not utf-8") << QByteArray(250, '\xff') << 1 << QByteArray(245, '\xff');
    }
    void entryNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(int, n);
        QFETCH(QByteArray, expected);
        const std::string result = entryName(bytes(name), n);
        QCOMPARE(array(result), expected);
        // Every row, whatever its n, leaves room for 10 more bytes within a 255-byte name.
        QVERIFY(result.size() + 10 <= 255);
    }

    void directorySizes_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("add");
        QTest::addColumn<QByteArray>("expected");
        // An empty text gets one line: the two numbers, the percent-encoded name, then '\n'.
        QTest::newRow("first line")
            << QByteArray() << QByteArray("a b") << true << QByteArray("4096 100 a%20b\n");
        // The name's old line is dropped and the new one is appended at the end; the other lines
        // keep their order.
        QTest::newRow("replaces own line")
            << QByteArray("1 2 x\n5 6 a%20b\n7 8 y\n") << QByteArray("a b") << true
            << QByteArray("1 2 x\n7 8 y\n4096 100 a%20b\n");
        // Without a line, the name's line is removed, and a last line that lacked '\n' gains one.
        QTest::newRow("removes own line")
            << QByteArray("1 2 x\n5 6 a%20b\n7 8 y") << QByteArray("a b") << false
            << QByteArray("1 2 x\n7 8 y\n");
        // Names are compared whole after encoding, so "a%20b.2" is not taken for "a b".
        QTest::newRow("similar name kept") << QByteArray("5 6 a%20b.2\n") << QByteArray("a b")
                                           << false << QByteArray("5 6 a%20b.2\n");
        // Lines that do not parse are kept untouched.
        QTest::newRow("malformed kept")
            << QByteArray("garbage\n") << QByteArray("n") << false << QByteArray("garbage\n");
    }
    void directorySizes()
    {
        QFETCH(QByteArray, text);
        QFETCH(QByteArray, name);
        QFETCH(bool, add);
        QFETCH(QByteArray, expected);
        const std::optional<std::string> line =
            add ? std::optional(directorySizesLine(4096, 100, bytes(name))) : std::nullopt;
        QCOMPARE(array(directorySizesWith(bytes(text), bytes(name), line)), expected);
    }
};

// No application object is made; none of these helpers needs one.
QTEST_APPLESS_MAIN(TestTrashFormat)
#include "tst_trashformat.moc"
