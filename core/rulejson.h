// The JSON form of a rule file: a JSON array of rule objects. Reading reports the first problem
// as a DecodingError with its kind, coding path and debug description; a file is read whole, so
// one bad element fails it and no partial list is produced. Writing is compact, with the keys in
// a fixed order and absent fields omitted.
//
// Match values of the dirName, fileName, glob and path kinds, and project markers, are names and
// paths, which are bytes: they are written with pathToText() and read with pathFromText(), so a
// value that is not UTF-8 survives a round trip unchanged. Every other string must be UTF-8.
#pragma once

#include "errors.h"
#include "rule.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quill {

// Why a rule file (or one rule object) could not be read. what() is the user-facing text, one per
// kind; debugDescription() says what exactly was wrong, for diagnostics.
class DecodingError : public Error
{
public:
    enum class Kind {
        keyNotFound,   // a required key is missing
        valueNotFound, // a required value is null
        typeMismatch,  // a value has the wrong JSON type
        dataCorrupted, // the text is not JSON, or a value of the right type is not acceptable
    };

    // One step of the coding path: an object key, or an index into an array.
    using CodingKey = std::variant<std::string, std::size_t>;

    DecodingError(Kind kind, std::vector<CodingKey> codingPath, std::string debugDescription);

    Kind kind() const { return m_kind; }
    // The keys and indexes leading from the top of the document to the value at fault; for
    // keyNotFound it ends with the missing key. Empty when the document as a whole is at fault.
    const std::vector<CodingKey> &codingPath() const { return m_codingPath; }
    const std::string &debugDescription() const { return m_debugDescription; }
    // The coding path as text, for diagnostics: "[3].match.type"; empty for an empty path.
    std::string codingPathText() const;

    // The user-facing text of each kind.
    static std::string_view message(Kind kind);

private:
    Kind m_kind;
    std::vector<CodingKey> m_codingPath;
    std::string m_debugDescription;
};

// An encoding failure: a rule holds text that cannot be written as JSON (an id, description or
// application identifier that is not valid UTF-8).
class EncodingError : public Error
{
public:
    explicit EncodingError(std::string debugDescription);
    const std::string &debugDescription() const { return m_debugDescription; }

private:
    std::string m_debugDescription;
};

// Decodes a whole rule file. Throws DecodingError (a quill::Error) for malformed JSON, a
// top-level value that is not an array, and the first bad rule object. Never throws anything else.
std::vector<Rule> decodeRules(std::string_view jsonText);

// Encodes a whole rule file, compact, keys in the rule file's order. Throws EncodingError for a
// rule holding text that is not UTF-8 where only text may stand; never throws anything else.
std::string encodeRules(const std::vector<Rule> &rules);

// One rule object. `codingPath` is where the object lies in its document (it prefixes the coding
// path of an error). decodeRule throws only DecodingError, encodeRule only EncodingError.
Rule decodeRule(const nlohmann::ordered_json &object,
                std::vector<DecodingError::CodingKey> codingPath = {});
nlohmann::ordered_json encodeRule(const Rule &rule);

} // namespace quill
