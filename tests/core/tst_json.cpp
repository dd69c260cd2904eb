/*
 * Checks the JSON reader against hostile and edge-case input through a data-driven test. Each row
 * pairs a byte string with whether parseJson should accept it, and the check requires a value
 * exactly when the error text is empty. Separate tests check that object members keep their
 * document order, and that a repeated key keeps its first place but takes its last value.
 */
#include "json.h"

#include <QTest>

using namespace quill;

class TestJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hostileInput_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("object keeps order") << QByteArray(R"({"b":1,"a":2})") << true;
        QTest::newRow("truncated") << QByteArray(R"({"a":)") << false;
        QTest::newRow("invalid utf-8 in string") << QByteArray("[\"\xff\"]") << false;
        QTest::newRow("empty") << QByteArray("") << false;
        // Nesting 63 arrays deep is accepted and 65 deep is refused, so the depth bound lies
        // between them; 64 itself is not pinned down by these rows.
        QTest::newRow("nested at limit") << QByteArray(63, '[') + QByteArray(63, ']') << true;
        QTest::newRow("nested past limit") << QByteArray(65, '[') + QByteArray(65, ']') << false;
        // A million unclosed brackets must come back as a refusal, which the test can only observe
        // if the reader returns at all.
        QTest::newRow("deep and unclosed") << QByteArray(1000000, '[') << false;
        QTest::newRow("deep objects") << QByteArray(200000, '{') << false;
        QTest::newRow("number out of range")
            << QByteArray("[1" + QByteArray(5000, '0') + "]") << false;
        // The explicit length 5 keeps the NUL and the x inside the array, so the text is "[1]", a
        // NUL, then "x"; a reader that stopped at the NUL would accept it.
        QTest::newRow("nul after value") << QByteArray("[1]\0x", 5) << false;
        QTest::newRow("trailing garbage") << QByteArray("[1] x") << false;
        // Lists as long as the bound are read; one entry more and the document is not.
        const auto list = [](std::size_t entries, const QByteArray &entry) {
            // For 3 entries of "0" the loop yields "0,0,0": the first entry has no comma and each
            // later one is preceded by one.
            QByteArray text = entry;
            for (std::size_t i = 1; i < entries; ++i)
                text += ',' + entry;
            return text;
        };
        QTest::newRow("array at the entry bound")
            << QByteArray("[" + list(kMaxJsonEntries, "0") + "]") << true;
        QTest::newRow("array past the entry bound")
            << QByteArray("[" + list(kMaxJsonEntries + 1, "0") + "]") << false;
        QTest::newRow("nested array past the entry bound")
            << QByteArray("{\"a\":[[1],[" + list(kMaxJsonEntries + 1, "[]") + "]]}") << false;
        // Two full-size arrays in one document are still accepted, so the bound applies to each
        // container's own entries, not to the document's total.
        QTest::newRow("arrays of the bound side by side")
            << QByteArray("[[" + list(kMaxJsonEntries, "1") + "],[" + list(kMaxJsonEntries, "1") +
                          "]]")
            << true;
        QByteArray members;
        // The loop runs kMaxJsonEntries + 1 times with keys k0, k1, and so on, so every key is
        // distinct and only the member count can break the bound.
        for (std::size_t i = 0; i <= kMaxJsonEntries; ++i)
            members += (i ? ",\"k" : "\"k") + QByteArray::number(qulonglong(i)) + "\":{}";
        QTest::newRow("object past the entry bound") << QByteArray("{" + members + "}") << false;
    }
    void hostileInput()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        // The view carries the byte count, so embedded NUL bytes reach the parser.
        const auto result = parseJson(std::string_view(text.constData(), size_t(text.size())));
        QCOMPARE(result.value.has_value(), accepted);
        QCOMPARE(result.error.empty(), accepted);
    }

    void keyOrderKept()
    {
        const auto result = parseJson(R"({"b":1,"a":2})");
        QVERIFY(result.value);
        QCOMPARE(result.value->begin().key(), std::string("b"));
    }

    // A repeated key keeps its first place and takes the last value, in small objects and in
    // large ones alike.
    void repeatedKeys_data()
    {
        QTest::addColumn<int>("members");
        QTest::newRow("small") << 3;
        QTest::newRow("large") << 5000;
    }
    void repeatedKeys()
    {
        QFETCH(int, members);
        std::string text = "{";
        for (int i = 0; i < members; ++i)
            text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        // The two extra members repeat k1 and k0 in reverse order, so the size must stay at
        // members and k0 must still come first, while each value is the later one.
        text += "\"k1\":\"again\",\"k0\":[true]}";
        const auto result = parseJson(text);
        QVERIFY(result.value);
        const auto &object = *result.value;
        QCOMPARE(object.size(), std::size_t(members));
        QCOMPARE(object.begin().key(), std::string("k0"));
        QCOMPARE(object["k0"].dump(), std::string("[true]"));
        QCOMPARE(std::next(object.begin()).key(), std::string("k1"));
        QCOMPARE(object["k1"].dump(), std::string("\"again\""));
        QCOMPARE(object["k2"].dump(), std::string("2"));
    }
};

QTEST_APPLESS_MAIN(TestJson)
#include "tst_json.moc"
