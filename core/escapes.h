// The byte escapes of the text formats the engine reads and writes: percent-encoding (path texts,
// trash info files) and the "\xHH" escapes of systemd unit names and udev link names.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quill {

// The value of a hexadecimal digit (either case), or -1.
int hexDigitValue(char c);

// Every byte outside A-Z a-z 0-9 - . _ ~ / becomes %XX (upper-case hexadecimal), as URL paths are
// escaped; the result is plain ASCII and holds no line break.
std::string percentEncode(std::string_view bytes);
// Reverses percentEncode tolerantly: a "%" not followed by two hexadecimal digits is kept as it
// stands, so a text written unencoded by another program reads back unchanged.
std::string percentDecode(std::string_view text);
// Reverses percentEncode exactly: a "%" not followed by two hexadecimal digits makes the text
// unreadable (nullopt).
std::optional<std::string> percentDecodeStrict(std::string_view text);

// "\xHH" becomes the byte; everything else, a malformed escape included, stays as it stands.
std::string unescapeHexEscapes(std::string_view text);

} // namespace quill
