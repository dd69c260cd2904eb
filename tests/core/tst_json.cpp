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
        QTest::newRow("nested at limit") << QByteArray(63, '[') + QByteArray(63, ']') << true;
        QTest::newRow("nested past limit") << QByteArray(65, '[') + QByteArray(65, ']') << false;
        QTest::newRow("deep and unclosed") << QByteArray(1000000, '[') << false;
        QTest::newRow("deep objects") << QByteArray(200000, '{') << false;
        QTest::newRow("number out of range")
            << QByteArray("[1" + QByteArray(5000, '0') + "]") << false;
        QTest::newRow("nul after value") << QByteArray("[1]\0x", 5) << false;
        QTest::newRow("trailing garbage") << QByteArray("[1] x") << false;
    }
    void hostileInput()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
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
};

QTEST_APPLESS_MAIN(TestJson)
#include "tst_json.moc"
