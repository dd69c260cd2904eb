// The JSON form of a rule file: a JSON array of rule objects. Reading reports the first problem
// as a DecodingError with its kind, coding path and debug description; a file is read whole, so
// one bad element fails it and no partial list is produced. Writing is compact, with the keys in
// a fixed order and absent fields omitted.
#pragma once

#include "errors.h"
#include "rule.h"

#include <string>
#include <string_view>
#include <vector>

namespace quill {

// Implemented in rulejson.cpp (being written): see the members there for the full error model.
class DecodingError;

// Decodes a whole rule file. Throws DecodingError (a quill::Error) for malformed JSON, a
// top-level value that is not an array, and the first bad rule object. Never throws anything else.
std::vector<Rule> decodeRules(std::string_view jsonText);

// Encodes a whole rule file, compact, keys in the rule file's order.
std::string encodeRules(const std::vector<Rule> &rules);

} // namespace quill
