/*
 * Tests the rule file codec: decodeRules reads a JSON array of rule objects, and encodeRules
 * writes them back. Decoding fills defaults and treats null optional keys as absent. It accepts
 * whole-valued numbers in any notation and fails with a DecodingError carrying a kind, a coding
 * path and a debug text; the checks are made in a fixed key order. Encoding writes keys in that
 * same order, omits absent conditions, escapes non-UTF-8 path values, and throws EncodingError for
 * other text that is not UTF-8. Round trips, huge inputs, many rules and randomly damaged
 * documents check that decoding never loses data and only ever fails with DecodingError.
 */
#include "rulejson.h"

#include <QTest>

#include <limits>
#include <random>
#include <set>

using namespace quill;

// Lets DecodingError::Kind be stored as a QTest column value.
Q_DECLARE_METATYPE(DecodingError::Kind)

namespace {

// The view is built from the pointer and the size, so bytes after an embedded NUL (the "NUL byte"
// row) still reach the decoder; a bare const char* would stop at the NUL.
std::string_view view(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

// A whole rule file holding one rule object whose keys are `body` followed by the required
// keys that `body` does not override.
QByteArray file(const QByteArray &object)
{
    // Only the array brackets are added; the object text must already hold every key the row
    // needs.
    return "[" + object + "]";
}

// Holds just the four required keys, so decoding it shows every default.
const QByteArray kMinimal =
    R"({"id":"a.b","category":"aiTool","match":{"type":"dirName","value":"x"},"description":"d"})";

// Every optional field is set and both enabled and riskLevel differ from their defaults, so the
// written form includes every key.
Rule fullRule()
{
    Rule rule;
    rule.id = "dev.node";
    rule.category = Category::devLeftover;
    rule.match = {Match::Kind::dirName, "node_modules"};
    rule.enabled = false;
    rule.requireProjectIdleDays = 30;
    rule.requireAppNotInstalled = "com.example.editor";
    rule.requireItemIdleDays = 90;
    rule.projectMarkers = std::vector<std::string>{"package.json", "*.lock"};
    rule.description = "Dependencies";
    rule.riskLevel = RiskLevel::safe;
    return rule;
}

} // namespace

class TestRuleJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // An invalid QVariant means the field must be absent. Missing or null enabled decodes as true,
    // and missing or null riskLevel as caution. Null conditions are absent, while an empty marker
    // list is kept as present. Day counts may be negative. A number with no fraction counts as
    // whole however written: 30.0 gives 30, 1e2 gives 100, -2.5e1 gives -25, and -0.0 gives 0.
    // Unknown keys are ignored at any depth.
    void defaults_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("risk");
        QTest::addColumn<QVariant>("projectIdle"); // invalid: absent
        QTest::addColumn<QVariant>("itemIdle");
        QTest::addColumn<QVariant>("app");
        QTest::addColumn<QVariant>("markers"); // QStringList, invalid: absent

        // A default-constructed QVariant is invalid, which marks an absent field.
        const QVariant none;
        QTest::newRow("minimal") << kMinimal << true << "caution" << none << none << none << none;
        QTest::newRow("enabled null, risk null")
            << QByteArray(R"({"id":"a","category":"aiTool","match":{"type":"glob","value":"~/x"},)"
                          R"("enabled":null,"description":"d","riskLevel":null})")
            << true << "caution" << none << none << none << none;
        QTest::newRow("enabled false stays false")
            << QByteArray(R"({"id":"a","category":"aiTool","match":{"type":"glob","value":"~/x"},)"
                          R"("enabled":false,"description":"d","riskLevel":"risky"})")
            << false << "risky" << none << none << none << none;
        QTest::newRow("null conditions are absent")
            << QByteArray(R"({"id":"a","category":"aiTool","match":{"type":"path","value":"/x"},)"
                          R"("requireProjectIdleDays":null,"requireAppNotInstalled":null,)"
                          R"("requireItemIdleDays":null,"projectMarkers":null,"description":"d"})")
            << true << "caution" << none << none << none << none;
        QTest::newRow("all conditions")
            << QByteArray(
                   R"({"id":"a","category":"aiTool","match":{"type":"fileName","value":"x"},)"
                   R"("requireProjectIdleDays":30,"requireAppNotInstalled":"com.example.editor",)"
                   R"("requireItemIdleDays":-2,"projectMarkers":["package.json","*.csproj"],)"
                   R"("description":"d","riskLevel":"safe"})")
            << true << "safe" << QVariant(qint64(30)) << QVariant(qint64(-2))
            << QVariant(QString("com.example.editor"))
            << QVariant(QStringList{"package.json", "*.csproj"});
        QTest::newRow("empty marker list is kept")
            << QByteArray(R"({"id":"a","category":"aiTool","match":{"type":"dirName","value":"x"},)"
                          R"("projectMarkers":[],"description":"d"})")
            << true << "caution" << none << none << none << QVariant(QStringList{});
        QTest::newRow("largest 64-bit day count")
            << QByteArray(R"({"id":"a","category":"aiTool","match":{"type":"dirName","value":"x"},)"
                          R"("requireItemIdleDays":9223372036854775807,"description":"d"})")
            << true << "caution" << none << QVariant(qint64(std::numeric_limits<qint64>::max()))
            << none << none;
        // A number without fraction is a whole number of days however it is written.
        QTest::newRow("whole days written with a fraction or an exponent")
            << QByteArray(R"({"id":"a","category":"aiTool","match":{"type":"dirName","value":"x"},)"
                          R"("requireProjectIdleDays":30.0,"requireItemIdleDays":1e2,)"
                          R"("description":"d"})")
            << true << "caution" << QVariant(qint64(30)) << QVariant(qint64(100)) << none << none;
        QTest::newRow("negative whole days written with an exponent")
            << QByteArray(R"({"id":"a","category":"aiTool","match":{"type":"dirName","value":"x"},)"
                          R"("requireProjectIdleDays":-2.5e1,"requireItemIdleDays":-0.0,)"
                          R"("description":"d"})")
            << true << "caution" << QVariant(qint64(-25)) << QVariant(qint64(0)) << none << none;
        QTest::newRow("unknown keys ignored")
            << QByteArray(R"({"id":"a","category":"aiTool","match":{"type":"dirName","value":"x",)"
                          R"("extra":[1,{"deep":null}]},"protected":true,"description":"d"})")
            << true << "caution" << none << none << none << none;
    }
    void defaults()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, enabled);
        QFETCH(QString, risk);
        QFETCH(QVariant, projectIdle);
        QFETCH(QVariant, itemIdle);
        QFETCH(QVariant, app);
        QFETCH(QVariant, markers);

        const std::vector<Rule> rules = decodeRules(view(file(text)));
        QCOMPARE(rules.size(), std::size_t(1));
        const Rule &rule = rules.front();
        QCOMPARE(rule.enabled, enabled);
        QCOMPARE(QString::fromUtf8(toString(rule.riskLevel)), risk);
        // Presence is compared before the value, so an absent condition cannot pass as zero or as
        // an empty string.
        QCOMPARE(rule.requireProjectIdleDays.has_value(), projectIdle.isValid());
        if (projectIdle.isValid())
            QCOMPARE(*rule.requireProjectIdleDays, projectIdle.toLongLong());
        QCOMPARE(rule.requireItemIdleDays.has_value(), itemIdle.isValid());
        if (itemIdle.isValid())
            QCOMPARE(*rule.requireItemIdleDays, itemIdle.toLongLong());
        QCOMPARE(rule.requireAppNotInstalled.has_value(), app.isValid());
        if (app.isValid())
            QCOMPARE(QString::fromStdString(*rule.requireAppNotInstalled), app.toString());
        QCOMPARE(rule.projectMarkers.has_value(), markers.isValid());
        if (markers.isValid()) {
            QStringList got;
            for (const std::string &m : *rule.projectMarkers)
                got << QString::fromStdString(m);
            QCOMPARE(got, markers.toStringList());
        }
    }

    // The required fields land in the rule exactly as written.
    void minimalRuleFields()
    {
        const Rule rule = decodeRules(view(file(kMinimal))).at(0);
        QCOMPARE(rule.id, std::string("a.b"));
        QVERIFY(rule.category == Category::aiTool);
        QCOMPARE(rule.match, (Match{Match::Kind::dirName, "x"}));
        QCOMPARE(rule.description, std::string("d"));
    }

    // The path column uses the codingPathText form: an array index in brackets and object keys
    // after dots, as in "[0].match.type"; it is empty for a fault in the document as a whole.
    void errors_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<DecodingError::Kind>("kind");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("debug"); // empty: not compared

        using K = DecodingError::Kind;
        // Wraps the given keys into one object inside the array, so a row writes only the keys
        // under test.
        const auto rule = [](const QByteArray &keys) { return file("{" + keys + "}"); };
        const QByteArray match = R"("match":{"type":"dirName","value":"x"})";

        // The document as a whole.
        QTest::newRow("top-level object")
            << QByteArray(kMinimal) << K::typeMismatch << ""
            << "Expected to decode Array<Rule> but found an object instead.";
        // Syntax faults are all dataCorrupted with an empty path: unparsable text, empty text,
        // invalid UTF-8 inside a string, a trailing NUL, excessive nesting and an out-of-range
        // number.
        QTest::newRow("not JSON") << QByteArray("[{") << K::dataCorrupted << ""
                                  << "";
        QTest::newRow("empty text") << QByteArray() << K::dataCorrupted << ""
                                    << "";
        QTest::newRow("invalid UTF-8")
            << QByteArray("[{\"id\":\"\xff\"}]") << K::dataCorrupted << ""
            << "";
        QTest::newRow("NUL byte") << QByteArray("[]\0", 3) << K::dataCorrupted << ""
                                  << "";
        // 100000 nested empty arrays are valid JSON apart from their depth, so failing with
        // dataCorrupted requires the decoder to limit nesting.
        QTest::newRow("too deep") << QByteArray(100000, '[') + QByteArray(100000, ']')
                                  << K::dataCorrupted << ""
                                  << "";
        // 1e400 is beyond the range of a double. Unlike the later day-count rows, it is reported
        // with an empty path, so this number fails while the text is parsed, before the rule's
        // keys are read.
        QTest::newRow("number beyond double")
            << rule(R"("id":"a","requireItemIdleDays":1e400)") << K::dataCorrupted << ""
            << "";
        QTest::newRow("element null") << QByteArray("[null]") << K::valueNotFound << "[0]"
                                      << "Expected Rule value but found null instead.";
        QTest::newRow("element array") << QByteArray("[[]]") << K::typeMismatch << "[0]"
                                       << "Expected to decode Dictionary but found an array "
                                          "instead.";
        // A fault in any element fails the whole file; no partial list of rules is returned.
        QTest::newRow("second element fails the file")
            << "[" + kMinimal + ",{}]" << K::keyNotFound << "[1].id"
            << "No value associated with key \"id\".";

        // Required keys.
        QTest::newRow("id missing") << rule(R"("category":"aiTool")") << K::keyNotFound << "[0].id"
                                    << "No value associated with key \"id\".";
        // Each key follows the same scheme: a missing key gives keyNotFound, a null gives
        // valueNotFound, the wrong JSON type gives typeMismatch, and the right type with an
        // unknown value gives dataCorrupted.
        QTest::newRow("id null") << rule(R"("id":null)") << K::valueNotFound << "[0].id"
                                 << "Expected String value but found null instead.";
        QTest::newRow("id number") << rule(R"("id":7)") << K::typeMismatch << "[0].id"
                                   << "Expected to decode String but found a number instead.";
        QTest::newRow("category missing") << rule(R"("id":"a")") << K::keyNotFound << "[0].category"
                                          << "";
        // Enum names are matched case-sensitively.
        QTest::newRow("category in other case")
            << rule(R"("id":"a","category":"AiTool")") << K::dataCorrupted << "[0].category"
            << "Unknown category AiTool";
        QTest::newRow("match missing")
            << rule(R"("id":"a","category":"aiTool")") << K::keyNotFound << "[0].match"
            << "";
        QTest::newRow("match null") << rule(R"("id":"a","category":"aiTool","match":null)")
                                    << K::valueNotFound << "[0].match"
                                    << "";
        QTest::newRow("match string")
            << rule(R"("id":"a","category":"aiTool","match":"x")") << K::typeMismatch << "[0].match"
            << "";
        QTest::newRow("match type in other case")
            << rule(R"("id":"a","category":"aiTool","match":{"type":"DirName","value":"x"})")
            << K::dataCorrupted << "[0].match.type"
            << "Unknown match type DirName";
        QTest::newRow("match without value")
            << rule(R"("id":"a","category":"aiTool","match":{"type":"glob"})") << K::keyNotFound
            << "[0].match.value"
            << "No value associated with key \"value\".";
        // An unknown type with no value fails as keyNotFound on value rather than dataCorrupted on
        // type, so the presence of value is checked before the spelling of type is judged. The row
        // with a value but a mis-cased type shows the spelling check does follow.
        QTest::newRow("unknown type without value")
            << rule(R"("id":"a","category":"aiTool","match":{"type":"regex"})") << K::keyNotFound
            << "[0].match.value"
            << "";
        QTest::newRow("match without type")
            << rule(R"("id":"a","category":"aiTool","match":{"value":"x"})") << K::keyNotFound
            << "[0].match.type"
            << "";
        QTest::newRow("match value number")
            << rule(R"("id":"a","category":"aiTool","match":{"type":"path","value":1})")
            << K::typeMismatch << "[0].match.value"
            << "";
        QTest::newRow("match value badly escaped")
            << rule("\"id\":\"a\",\"category\":\"aiTool\","
                    "\"match\":{\"type\":\"path\",\"value\":\"file:/"
                    "/%zz\"}")
            << K::dataCorrupted << "[0].match.value"
            << "Malformed escaped path file://%zz";
        QTest::newRow("description missing") << rule(R"("id":"a","category":"aiTool",)" + match)
                                             << K::keyNotFound << "[0].description"
                                             << "";

        // Optional keys of the wrong type.
        const QByteArray head = R"("id":"a","category":"aiTool",)" + match + ",";
        QTest::newRow("enabled string") << rule(head + R"("enabled":"true","description":"d")")
                                        << K::typeMismatch << "[0].enabled"
                                        << "Expected to decode Bool but found a string instead.";
        QTest::newRow("enabled number")
            << rule(head + R"("enabled":1,"description":"d")") << K::typeMismatch << "[0].enabled"
            << "";
        QTest::newRow("days as text")
            << rule(head + R"("requireProjectIdleDays":"30","description":"d")") << K::typeMismatch
            << "[0].requireProjectIdleDays"
            << "";
        // A fraction fails even when written with an exponent: 3.05e1 is reported as the parsed
        // number 30.5.
        QTest::newRow("days with fraction")
            << rule(head + R"("requireProjectIdleDays":3.5,"description":"d")") << K::dataCorrupted
            << "[0].requireProjectIdleDays"
            << "Parsed JSON number <3.5> does not fit in Int64.";
        QTest::newRow("days with a fraction written with an exponent")
            << rule(head + R"("requireItemIdleDays":3.05e1,"description":"d")") << K::dataCorrupted
            << "[0].requireItemIdleDays"
            << "Parsed JSON number <30.5> does not fit in Int64.";
        // The int64 maximum is 9223372036854775807. 1e19 and 9.223372036854775808e18 (exactly
        // 2^63) are whole numbers but lie above it, so they are rejected just as the plain
        // 9223372036854775808 is.
        QTest::newRow("whole days beyond 64 bits written with an exponent")
            << rule(head + R"("requireItemIdleDays":1e19,"description":"d")") << K::dataCorrupted
            << "[0].requireItemIdleDays"
            << "";
        QTest::newRow("whole days at 2^63 written with an exponent")
            << rule(head + R"("requireItemIdleDays":9.223372036854775808e18,"description":"d")")
            << K::dataCorrupted << "[0].requireItemIdleDays"
            << "";
        QTest::newRow("days beyond 64 bits")
            << rule(head + R"("requireItemIdleDays":9223372036854775808,"description":"d")")
            << K::dataCorrupted << "[0].requireItemIdleDays"
            << "";
        // This value lies below the int64 minimum, so the lower bound is checked as well.
        QTest::newRow("days far beyond 64 bits")
            << rule(head + R"("requireItemIdleDays":-99999999999999999999,"description":"d")")
            << K::dataCorrupted << "[0].requireItemIdleDays"
            << "";
        QTest::newRow("app identifier array")
            << rule(head + R"("requireAppNotInstalled":["x"],"description":"d")") << K::typeMismatch
            << "[0].requireAppNotInstalled"
            << "";
        QTest::newRow("markers string")
            << rule(head + R"("projectMarkers":"package.json","description":"d")")
            << K::typeMismatch << "[0].projectMarkers"
            << "";
        // The path of a faulty marker ends with its index in the list.
        QTest::newRow("marker null")
            << rule(head + R"("projectMarkers":["a",null],"description":"d")") << K::valueNotFound
            << "[0].projectMarkers[1]"
            << "";
        QTest::newRow("marker number") << rule(head + R"("projectMarkers":[1],"description":"d")")
                                       << K::typeMismatch << "[0].projectMarkers[0]"
                                       << "";
        QTest::newRow("risk in other case")
            << rule(head + R"("description":"d","riskLevel":"Safe")") << K::dataCorrupted
            << "[0].riskLevel"
            << "Unknown risk level Safe";
        QTest::newRow("risk number") << rule(head + R"("description":"d","riskLevel":0)")
                                     << K::typeMismatch << "[0].riskLevel"
                                     << "";

        // The keys are read in the rule file's order, whatever their order in the object: the
        // first failing key in that order is the one reported.
        QTest::newRow("id before description")
            << rule(R"("category":"aiTool")") << K::keyNotFound << "[0].id"
            << "";
        // Here match is 7, the wrong type, and category "x" is unknown. category is read first, so
        // dataCorrupted at category is reported and the fault in match is never reached.
        QTest::newRow("category before match")
            << rule(R"("match":7,"id":"a","category":"x")") << K::dataCorrupted << "[0].category"
            << "";
        // enabled is wrong, but the unknown match type "x" is read first and is the one reported.
        QTest::newRow("match before enabled")
            << rule(R"("enabled":"x","id":"a","category":"aiTool","match":{"type":"x","value":""})")
            << K::dataCorrupted << "[0].match.type"
            << "";
        // enabled is read before requireProjectIdleDays, so the bad enabled is reported even
        // though the day count is also wrong.
        QTest::newRow("enabled before days")
            << rule(head + R"("requireProjectIdleDays":"x","enabled":3,"description":"d")")
            << K::typeMismatch << "[0].enabled"
            << "";
        // The object lacks description, but projectMarkers is read earlier and its wrong type is
        // reported.
        QTest::newRow("markers before description")
            << rule(R"("projectMarkers":7,"id":"a","category":"aiTool",)" + match)
            << K::typeMismatch << "[0].projectMarkers"
            << "";
        // riskLevel "x" is unknown, but the missing description comes earlier and wins.
        QTest::newRow("description before risk")
            << rule(R"("riskLevel":"x","id":"a","category":"aiTool",)" + match) << K::keyNotFound
            << "[0].description"
            << "";
    }
    void errors()
    {
        QFETCH(QByteArray, text);
        QFETCH(DecodingError::Kind, kind);
        QFETCH(QString, path);
        QFETCH(QString, debug);
        // Decoding must throw; a normal return reaches QFAIL.
        try {
            decodeRules(view(text));
            QFAIL("decoding succeeded");
        } catch (const DecodingError &error) {
            QCOMPARE(error.kind(), kind);
            QCOMPARE(QString::fromStdString(error.codingPathText()), path);
            if (!debug.isEmpty())
                QCOMPARE(QString::fromStdString(error.debugDescription()), debug);
            // what() is the fixed message of the kind, so all detail is carried by the coding path
            // and the debug description.
            QCOMPARE(std::string_view(error.what()), DecodingError::message(kind));
        }
    }

    void codingPathSteps()
    {
        try {
            decodeRules(R"([{"id":"a","category":"aiTool","match":{"type":"path","value":"/"},)"
                        R"("projectMarkers":["x",2],"description":"d"}])");
            QFAIL("decoding succeeded");
        } catch (const DecodingError &error) {
            // Each step is built with an explicit std::size_t or std::string, so that it is an
            // index or a key. The number 2 sits at index 1 of projectMarkers in rule 0.
            const std::vector<DecodingError::CodingKey> expected = {
                std::size_t(0), std::string("projectMarkers"), std::size_t(1)};
            QVERIFY(error.codingPath() == expected);
        }
    }

    void messagesDifferPerKind()
    {
        using K = DecodingError::Kind;
        const std::set<std::string_view> texts = {
            DecodingError::message(K::keyNotFound), DecodingError::message(K::valueNotFound),
            DecodingError::message(K::typeMismatch), DecodingError::message(K::dataCorrupted)};
        // A set of four means no two kinds share a message.
        QCOMPARE(texts.size(), std::size_t(4));
    }

    void writtenForm_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("every field, in order")
            << 0
            << QByteArray(R"([{"id":"dev.node","category":"devLeftover","match":{"type":"dirName",)"
                          R"("value":"node_modules"},"enabled":false,"requireProjectIdleDays":30,)"
                          R"("requireAppNotInstalled":"com.example.editor",)"
                          R"("requireItemIdleDays":90,"projectMarkers":["package.json","*.lock"],)"
                          R"("description":"Dependencies","riskLevel":"safe"}])");
        QTest::newRow("absent fields omitted, defaults written")
            << 1
            << QByteArray(R"([{"id":"dev.node","category":"devLeftover","match":{"type":"dirName",)"
                          R"("value":"node_modules"},"enabled":true,)"
                          R"("description":"Dependencies","riskLevel":"caution"}])");
        QTest::newRow("empty marker list written")
            << 2
            << QByteArray(R"([{"id":"dev.node","category":"devLeftover","match":{"type":"dirName",)"
                          R"("value":"node_modules"},"enabled":false,"projectMarkers":[],)"
                          R"("description":"Dependencies","riskLevel":"safe"}])");
        QTest::newRow("non-UTF-8 name escaped")
            << 3
            << QByteArray(R"([{"id":"dev.node","category":"devLeftover","match":{"type":"path",)"
                          "\"value\":\"file:/"
                          "//data/%FF%20x\"},\"enabled\":true,"
                          R"("description":"Dependencies","riskLevel":"caution"}])");
    }
    void writtenForm()
    {
        QFETCH(int, which);
        QFETCH(QByteArray, expected);
        // which selects the variant. 0 keeps the full rule; 1 and above clear every condition. 1
        // and 3 also reset enabled and the risk to their defaults, 2 sets an empty marker list,
        // and 3 uses a path value containing a byte that is not UTF-8.
        Rule rule = fullRule();
        if (which >= 1) {
            rule.requireProjectIdleDays.reset();
            rule.requireAppNotInstalled.reset();
            rule.requireItemIdleDays.reset();
            rule.projectMarkers.reset();
        }
        if (which == 1 || which == 3) {
            rule.enabled = true;
            rule.riskLevel = RiskLevel::caution;
        }
        if (which == 2)
            rule.projectMarkers = std::vector<std::string>{};
        if (which == 3)
            rule.match = {Match::Kind::path, "/data/\xff x"};
        const std::string written = encodeRules({rule});
        QCOMPARE(QByteArray::fromStdString(written), expected);
        // Decoding the written text gives back an equal rule, so the exact form loses nothing.
        QVERIFY(decodeRules(written) == std::vector<Rule>{rule});
    }

    void roundTrip_data()
    {
        QTest::addColumn<int>("variant");
        // Each variant is encoded as a two-element array with an unchanged fullRule, so rules are
        // also checked as they follow one another.
        for (int i = 0; i < 6; ++i)
            QTest::newRow(QByteArray::number(i).constData()) << i;
    }
    void roundTrip()
    {
        QFETCH(int, variant);
        Rule rule = fullRule();
        switch (variant) {
        case 0:
            break;
        case 1:
            rule.match = {Match::Kind::structure, "ollamaStore"};
            rule.riskLevel = RiskLevel::risky;
            break;
        case 2: // names and patterns are bytes: none may be altered
            rule.match = {Match::Kind::glob, "~/.cache/\xc3\x28*/[a-z]?"};
            rule.projectMarkers = std::vector<std::string>{"\xfe\xff", "file://x", "%41"};
            break;
        case 3: // text with every character JSON must escape
            rule.description =
                std::string("quote \" back \\ tab \t nl \n nul ") + '\0' + " \x01 é ✓ 😀";
            rule.id = "a\"b";
            break;
        case 4:
            // The int64 extremes must come back exactly; a double cannot hold 2^63-1 exactly, so
            // whole numbers cannot pass through a double. An empty fileName value must also
            // survive.
            rule.requireProjectIdleDays = std::numeric_limits<std::int64_t>::min();
            rule.requireItemIdleDays = std::numeric_limits<std::int64_t>::max();
            rule.match = {Match::Kind::fileName, ""};
            break;
        // A dirName value is not read in the escaped form: unlike a path value, its "%41" must
        // come back as written.
        case 5:
            rule.match = {Match::Kind::dirName, "file://%41"}; // looks escaped, is not
            break;
        }
        const std::vector<Rule> rules = {rule, fullRule()};
        // Equality covers every field, so any altered byte fails.
        QVERIFY(decodeRules(encodeRules(rules)) == rules);
    }

    // Unknown keys are dropped at decoding, both in the rule and inside match, so rewriting a file
    // loses them.
    void unknownKeyDroppedOnRewrite()
    {
        const QByteArray text =
            R"([{"id":"a","category":"aiTool","match":{"type":"dirName","value":"x","z":1},)"
            R"("note":"hi","description":"d"}])";
        const std::string again = encodeRules(decodeRules(view(text)));
        QVERIFY(again.find("note") == std::string::npos);
        QVERIFY(again.find("\"z\"") == std::string::npos);
    }

    // Text that has no escaped form must be valid UTF-8 to be written: id, description, the
    // application identifier and a structure-type match value. Glob and path values with such
    // bytes encode, as roundTrip and writtenForm show.
    void encodingRejectsInvalidText_data()
    {
        QTest::addColumn<int>("field");
        QTest::newRow("id") << 0;
        QTest::newRow("description") << 1;
        QTest::newRow("application identifier") << 2;
        QTest::newRow("structure name") << 3;
    }
    void encodingRejectsInvalidText()
    {
        QFETCH(int, field);
        Rule rule = fullRule();
        const std::string bad = "x\xff";
        if (field == 0)
            rule.id = bad;
        if (field == 1)
            rule.description = bad;
        if (field == 2)
            rule.requireAppNotInstalled = bad;
        if (field == 3)
            rule.match = {Match::Kind::structure, bad};
        QVERIFY_THROWS_EXCEPTION(EncodingError, encodeRules({rule}));
    }

    // Huge values within a document are data, not an attack: they decode.
    void hugeStrings()
    {
        // 8 << 20 is 8 MiB, so the document holds three such strings, about 24 MiB.
        const std::string big(8 << 20, 'x');
        // Built with plain literals: moc misreads raw strings that begin with a quote here.
        const std::string text = "[{\"id\":\"" + big +
                                 "\",\"category\":\"aiTool\",\"match\":{\"type\":\"glob\","
                                 "\"value\":\"" +
                                 big + "\"},\"description\":\"" + big + "\"}]";
        const std::vector<Rule> rules = decodeRules(text);
        QCOMPARE(rules.at(0).description.size(), big.size());
        QCOMPARE(rules.at(0).match.value.size(), big.size());
    }

    void manyRules()
    {
        std::string text = "[";
        // The comma goes before every rule but the first, giving a valid array of 20000 copies.
        for (int i = 0; i < 20000; ++i)
            text += (i ? "," : "") + std::string(kMinimal.constData());
        text += "]";
        QCOMPARE(decodeRules(text).size(), std::size_t(20000));
        // An empty array is a valid file with no rules, not an error.
        QCOMPARE(decodeRules("[]").size(), std::size_t(0));
    }

    // Every cut of a valid document and random damage to it either decodes or gives a
    // DecodingError: no other exception, no crash.
    void damagedDocuments()
    {
        const std::string valid = encodeRules({fullRule(), fullRule()});
        int decoded = 0;
        // Only DecodingError is caught; any other exception leaves the slot and fails the test.
        const auto attempt = [&](const std::string &text) {
            try {
                decodeRules(text);
                ++decoded;
            } catch (const DecodingError &) {
            }
        };
        // Every proper prefix, including the empty text, is tried; none closes the outer array.
        for (std::size_t n = 0; n < valid.size(); ++n)
            attempt(valid.substr(0, n));
        // A fixed seed makes the damage the same on every run.
        std::mt19937 random(20240601);
        // JSON punctuation, digits, the letters of true, false and null, a backslash, and two high
        // bytes, so edits can form plausible JSON or break UTF-8.
        const std::string alphabet = "[]{}\":,0123456789.-e truefalsnul\\\xff\xc3";
        for (int round = 0; round < 5000; ++round) {
            std::string text = valid;
            // Each round makes one to four edits: a replaced byte, an erasure of up to eight
            // bytes, or an inserted byte.
            const int edits = 1 + int(random() % 4);
            for (int e = 0; e < edits; ++e) {
                // The modulo needs a non-empty text, which the reset to "[" below keeps.
                const std::size_t at = random() % text.size();
                switch (random() % 3) {
                case 0:
                    text[at] = alphabet[random() % alphabet.size()];
                    break;
                case 1:
                    // An erasure reaching past the end removes only up to the end of the text.
                    text.erase(at, 1 + random() % 8);
                    break;
                default:
                    text.insert(at, 1, alphabet[random() % alphabet.size()]);
                }
                if (text.empty())
                    text = "[";
            }
            attempt(text);
        }
        // The prefixes never decode, so the successes must come from edits, such as a changed
        // digit, that leave a valid file.
        QVERIFY(decoded > 0); // some damage leaves a valid rule file
    }
};

// The codec needs no Qt application object.
QTEST_APPLESS_MAIN(TestRuleJson)
#include "tst_rulejson.moc"
