/*
 * Converts rule files between JSON text and Rule values. Decoding runs decodeRules, then
 * decodeRule, then the ObjectReader accessors, decodeMatch and decodeMarkers. Each step carries a
 * coding path that grows by one key or index per level, so the thrown DecodingError points at the
 * faulty value, and the first failure ends the whole file. Encoding runs encodeRules, then
 * encodeRule, and sends every string through pathText or plainText. Bytes that are not UTF-8
 * therefore become escaped path text or raise EncodingError before dump() runs.
 */
#include "rulejson.h"

#include "json.h"
#include "paths.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace quill {

using Json = nlohmann::ordered_json;
using CodingPath = std::vector<DecodingError::CodingKey>;

// The base Error gets only the fixed user-facing text of the kind; the detail of what went wrong
// is kept in debugDescription.
DecodingError::DecodingError(Kind kind, std::vector<CodingKey> codingPath,
                             std::string debugDescription)
    : Error(std::string(message(kind)))
    , m_kind(kind)
    , m_codingPath(std::move(codingPath))
    , m_debugDescription(std::move(debugDescription))
{}

std::string_view DecodingError::message(Kind kind)
{
    switch (kind) {
    case Kind::keyNotFound:
        return "The data couldn’t be read because it is missing.";
    case Kind::valueNotFound:
        return "The data couldn’t be read because a value is missing.";
    case Kind::typeMismatch:
        return "The data couldn’t be read because it isn’t in the correct format.";
    case Kind::dataCorrupted:
        return "The data couldn’t be read because it is corrupted.";
    }
    // Fallback for a Kind value outside the enumerators.
    return "The data couldn’t be read.";
}

// Object keys are joined with dots, and indexes are appended in brackets with no dot. So the path
// {3, "match", "type"} gives "[3].match.type", and {"a", 0} gives "a[0]".
std::string DecodingError::codingPathText() const
{
    std::string text;
    for (const CodingKey &key : m_codingPath) {
        // A key that is not an index holds the string alternative, so the std::get below cannot
        // throw.
        if (const auto *index = std::get_if<std::size_t>(&key)) {
            text += '[' + std::to_string(*index) + ']';
        } else {
            // A key at the very start of the path gets no leading dot.
            if (!text.empty())
                text += '.';
            text += std::get<std::string>(key);
        }
    }
    return text;
}

// Unlike DecodingError, every encoding failure shares this one user-facing text.
EncodingError::EncodingError(std::string debugDescription)
    : Error("The data couldn’t be written because it isn’t in the correct format.")
    , m_debugDescription(std::move(debugDescription))
{}

namespace {

// The JSON type of a value, as the debug descriptions name it.
std::string_view typeName(const Json &value)
{
    // Signed, unsigned and floating values are all named "a number", the single numeric type the
    // messages speak of.
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
        return "a number";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::object:
        return "an object";
    // These have no name in the messages and fall through to the generic text.
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    return "an unknown value";
}

// Works on a copy, so each nested level extends its own path without changing the caller's.
CodingPath appended(const CodingPath &path, DecodingError::CodingKey key)
{
    CodingPath result = path;
    result.push_back(std::move(key));
    return result;
}

[[noreturn]] void throwTypeMismatch(const CodingPath &path, std::string_view expected,
                                    const Json &found)
{
    // For example, a string where a Bool was expected gives "Expected to decode Bool but found a
    // string instead.".
    throw DecodingError(DecodingError::Kind::typeMismatch, path,
                        "Expected to decode " + std::string(expected) + " but found " +
                            std::string(typeName(found)) + " instead.");
}

// Reads the keys of one object. Every accessor takes the key, checks presence, null and JSON type
// in that order, and throws with the coding path of the value at fault.
class ObjectReader
{
public:
    // Only a reference to the object is kept, so the reader must not outlive the JSON value it
    // reads.
    ObjectReader(const Json &object, CodingPath path)
        : m_object(object)
        , m_path(std::move(path))
    {}

    // A present, non-null value of a required key.
    const Json &required(const char *key, std::string_view expected) const
    {
        // Callers check is_object before building a reader. The coding path for a missing key ends
        // with that key.
        const auto it = m_object.find(key);
        if (it == m_object.end()) {
            throw DecodingError(DecodingError::Kind::keyNotFound, pathOf(key),
                                std::string("No value associated with key \"") + key + "\".");
        }
        // Null is told apart from absence: {"id": null} gives valueNotFound, while no "id" at all
        // gives keyNotFound. Both paths end in "id".
        if (it->is_null()) {
            throw DecodingError(DecodingError::Kind::valueNotFound, pathOf(key),
                                "Expected " + std::string(expected) +
                                    " value but found null instead.");
        }
        return *it;
    }

    // The value of an optional key; absent when the key is missing or null.
    const Json *optional(const char *key) const
    {
        const auto it = m_object.find(key);
        // Optional keys treat null like absence, so "enabled": null decodes as if the key were
        // omitted.
        if (it == m_object.end() || it->is_null())
            return nullptr;
        return &*it;
    }

    std::string requiredString(const char *key) const
    {
        const Json &value = required(key, "String");
        if (!value.is_string())
            throwTypeMismatch(pathOf(key), "String", value);
        return value.get<std::string>();
    }

    std::optional<std::string> optionalString(const char *key) const
    {
        const Json *value = optional(key);
        if (!value)
            return std::nullopt;
        if (!value->is_string())
            throwTypeMismatch(pathOf(key), "String", *value);
        return value->get<std::string>();
    }

    std::optional<bool> optionalBool(const char *key) const
    {
        const Json *value = optional(key);
        if (!value)
            return std::nullopt;
        if (!value->is_boolean())
            throwTypeMismatch(pathOf(key), "Bool", *value);
        return value->get<bool>();
    }

    std::optional<std::int64_t> optionalInt64(const char *key) const
    {
        const Json *value = optional(key);
        if (!value)
            return std::nullopt;
        // is_number_integer is also true for unsigned values, so those are excluded here and
        // range-checked in the next branch.
        if (value->is_number_integer() && !value->is_number_unsigned())
            return value->get<std::int64_t>();
        if (value->is_number_unsigned()) {
            const auto number = value->get<std::uint64_t>();
            // An unsigned value above INT64_MAX is not a float, so it skips the next branch and
            // reaches the dataCorrupted throw.
            if (number <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
                return std::int64_t(number);
        }
        if (value->is_number_float()) {
            // Written with a fraction or an exponent: a whole value is that integer ("30.0" and
            // "1e2" are 30 and 100 days), as the rule file format has always read numbers.
            // The bounds are exact in a double: [-2^63, 2^63).
            const double number = value->get<double>();
            // 2.5 fails the trunc test and 1e19 fails the upper bound; both fall through to the
            // dataCorrupted throw.
            if (number == std::trunc(number) && number >= -9223372036854775808.0 &&
                number < 9223372036854775808.0)
                return static_cast<std::int64_t>(number);
        }
        // Only numbers rejected by the branches above get here.
        if (value->is_number()) {
            // A fraction or a magnitude beyond 64 bits: the right JSON type, but no whole number
            // of days.
            throw DecodingError(DecodingError::Kind::dataCorrupted, pathOf(key),
                                "Parsed JSON number <" + value->dump() +
                                    "> does not fit in Int64.");
        }
        // Any value that is not a number, such as the string "30" or true, is a type mismatch
        // naming Int64. Because throwTypeMismatch is noreturn, no return statement is needed.
        throwTypeMismatch(pathOf(key), "Int64", *value);
    }

    // Builds a fresh copy of the path with the key appended; nested decoders start from it.
    CodingPath pathOf(const char *key) const { return appended(m_path, std::string(key)); }
    const CodingPath &path() const { return m_path; }

private:
    const Json &m_object;
    CodingPath m_path;
};

bool isPathLike(Match::Kind kind)
{
    // Every kind but structure holds a name or path and uses the escaped path text. Structure
    // values are plain identifiers such as kOllamaStore.
    return kind != Match::Kind::structure;
}

// A name or path written with pathToText(); a malformed escape is damaged data.
std::string bytesFromText(const std::string &text, const CodingPath &path)
{
    // The native string of the decoded path is its raw bytes, which is the form that Match::value
    // and the markers hold.
    std::optional<fs::path> bytes = pathFromText(text);
    if (!bytes) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, path,
                            "Malformed escaped path " + text);
    }
    return std::move(*bytes).native();
}

Match decodeMatch(const Json &value, const CodingPath &path)
{
    if (!value.is_object())
        throwTypeMismatch(path, "Dictionary", value);
    const ObjectReader reader(value, path);
    // "value" is read before the type is looked up, so a match without "value" fails on the
    // missing value even when its type is unknown as well.
    const std::string type = reader.requiredString("type");
    std::string text = reader.requiredString("value");
    // The type is looked up only after both reads succeed, and an unknown type reports a path
    // ending in "type".
    const std::optional<Match::Kind> kind = matchKindFromString(type);
    if (!kind) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, reader.pathOf("type"),
                            "Unknown match type " + type);
    }
    // Only path-like values are unescaped. A structure value is kept exactly as written and is not
    // checked against the known structure names.
    if (isPathLike(*kind))
        text = bytesFromText(text, reader.pathOf("value"));
    return Match{*kind, std::move(text)};
}

std::vector<std::string> decodeMarkers(const Json &value, const CodingPath &path)
{
    // Each element error carries the element's index. A null third marker, for example, gives
    // valueNotFound at a path ending in "projectMarkers[2]".
    if (!value.is_array())
        throwTypeMismatch(path, "Array<String>", value);
    std::vector<std::string> markers;
    markers.reserve(value.size());
    std::size_t index = 0;
    for (const Json &element : value) {
        const CodingPath elementPath = appended(path, index);
        if (element.is_null()) {
            throw DecodingError(DecodingError::Kind::valueNotFound, elementPath,
                                "Expected String value but found null instead.");
        }
        if (!element.is_string())
            throwTypeMismatch(elementPath, "String", element);
        // Markers are names or paths, so they go through the same unescaping as path-like match
        // values.
        markers.push_back(bytesFromText(element.get<std::string>(), elementPath));
        ++index;
    }
    return markers;
}

// Text for a name or path value: the one path-as-text scheme, so bytes survive.
Json pathText(const std::string &bytes)
{
    // Wrapping the bytes in fs::path lets pathToText escape bytes that are not UTF-8, so this
    // never raises EncodingError.
    return pathToText(fs::path(bytes));
}

// Text that must be UTF-8 as it stands.
Json plainText(const std::string &text, std::string_view field)
{
    // Throws before the value enters the JSON tree, so the final dump() never meets invalid UTF-8.
    // The message shows the text through displayText.
    if (!isValidUtf8(text))
        throw EncodingError("The " + std::string(field) + " " +
                            displayText(std::string_view(text)) + " is not valid UTF-8.");
    return text;
}

} // namespace

Rule decodeRule(const Json &object, std::vector<DecodingError::CodingKey> codingPath)
{
    // A null array element is reported as valueNotFound rather than as a type mismatch; for
    // example, [null] gives the path [0].
    if (object.is_null()) {
        throw DecodingError(DecodingError::Kind::valueNotFound, codingPath,
                            "Expected Rule value but found null instead.");
    }
    if (!object.is_object())
        throwTypeMismatch(codingPath, "Dictionary", object);
    const ObjectReader reader(object, std::move(codingPath));

    // The keys are read in the rule file's order; the first failure ends the reading.
    Rule rule;
    // So a rule missing both "id" and "description" reports keyNotFound at "id".
    rule.id = reader.requiredString("id");

    const std::string category = reader.requiredString("category");
    // The name must match exactly: "AiTool" gives dataCorrupted at a path ending in "category".
    const std::optional<Category> parsedCategory = categoryFromString(category);
    if (!parsedCategory) {
        throw DecodingError(DecodingError::Kind::dataCorrupted, reader.pathOf("category"),
                            "Unknown category " + category);
    }
    rule.category = *parsedCategory;

    // "Match" only names the expected type in the null message; decodeMatch then checks that the
    // value is an object.
    rule.match = decodeMatch(reader.required("match", "Match"), reader.pathOf("match"));
    // A missing or null "enabled" leaves the rule enabled.
    rule.enabled = reader.optionalBool("enabled").value_or(true);
    rule.requireProjectIdleDays = reader.optionalInt64("requireProjectIdleDays");
    rule.requireAppNotInstalled = reader.optionalString("requireAppNotInstalled");
    rule.requireItemIdleDays = reader.optionalInt64("requireItemIdleDays");
    // A present array, even an empty one, gives a set optional, while a missing or null key leaves
    // it unset. encodeRule writes an empty list back as [], so the difference survives a round
    // trip.
    if (const Json *markers = reader.optional("projectMarkers"))
        rule.projectMarkers = decodeMarkers(*markers, reader.pathOf("projectMarkers"));
    rule.description = reader.requiredString("description");

    // This default applies when "riskLevel" is missing or null.
    rule.riskLevel = RiskLevel::caution;
    if (const std::optional<std::string> risk = reader.optionalString("riskLevel")) {
        const std::optional<RiskLevel> parsedRisk = riskLevelFromString(*risk);
        if (!parsedRisk) {
            throw DecodingError(DecodingError::Kind::dataCorrupted, reader.pathOf("riskLevel"),
                                "Unknown risk level " + *risk);
        }
        rule.riskLevel = *parsedRisk;
    }
    return rule;
}

Json encodeRule(const Rule &rule)
{
    // ordered_json keeps insertion order, so the order of the assignments below is the key order
    // in the output.
    Json object = Json::object();
    object["id"] = plainText(rule.id, "rule id");
    object["category"] = std::string(toString(rule.category));
    Json match = Json::object();
    match["type"] = std::string(toString(rule.match.kind));
    // For example, the structure value "ollamaStore" goes through plainText, while dirName bytes
    // go through pathText.
    match["value"] = isPathLike(rule.match.kind) ? pathText(rule.match.value)
                                                 : plainText(rule.match.value, "structure name");
    object["match"] = std::move(match);
    // "enabled" is always written, even when true; the optional fields are written only when set.
    object["enabled"] = rule.enabled;
    if (rule.requireProjectIdleDays)
        object["requireProjectIdleDays"] = *rule.requireProjectIdleDays;
    if (rule.requireAppNotInstalled)
        object["requireAppNotInstalled"] =
            plainText(*rule.requireAppNotInstalled, "application identifier");
    if (rule.requireItemIdleDays)
        object["requireItemIdleDays"] = *rule.requireItemIdleDays;
    if (rule.projectMarkers) {
        Json markers = Json::array();
        for (const std::string &marker : *rule.projectMarkers)
            markers.push_back(pathText(marker));
        object["projectMarkers"] = std::move(markers);
    }
    object["description"] = plainText(rule.description, "description");
    // "riskLevel" is always written, so a caution level that came from the default becomes
    // explicit after a round trip.
    object["riskLevel"] = std::string(toString(rule.riskLevel));
    return object;
}

std::vector<Rule> decodeRules(std::string_view jsonText)
{
    // The parser's own error text is appended to the debug description.
    JsonParseResult parsed = parseJson(jsonText);
    if (!parsed.value) {
        // The coding path is empty because the document as a whole is at fault.
        throw DecodingError(DecodingError::Kind::dataCorrupted, {},
                            "The given data was not valid JSON. " + parsed.error);
    }
    const Json &document = *parsed.value;
    if (!document.is_array())
        throwTypeMismatch({}, "Array<Rule>", document);
    std::vector<Rule> rules;
    rules.reserve(document.size());
    std::size_t index = 0;
    for (const Json &element : document)
        rules.push_back(decodeRule(element, {DecodingError::CodingKey(index++)}));
    return rules;
}

std::string encodeRules(const std::vector<Rule> &rules)
{
    // dump() with its default arguments writes compact text with no indentation.
    Json document = Json::array();
    for (const Rule &rule : rules)
        document.push_back(encodeRule(rule));
    // Every string was checked to be UTF-8 above, so the strict writer cannot fail on one.
    return document.dump();
}

} // namespace quill
