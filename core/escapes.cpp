/*
 * Percent-encoding and the "\xHH" escapes, both working on raw bytes rather than text. The
 * tolerant and strict percent decoders share decode(), and both decoders read their two digits
 * through hexByteAt() and hexDigitValue(). Each routine reserves the input's size for its output.
 */
#include "escapes.h"

namespace quill {

namespace {

// The byte is taken as unsigned char, so bytes above 0x7F fall outside every range and are
// escaped. "/" stays as it is, so path separators remain readable.
bool isUnreserved(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

// The byte of the two hexadecimal digits at text[i] and text[i + 1], or -1 when there are not two.
int hexByteAt(std::string_view text, std::size_t i)
{
    // Fewer than two characters remain from i. For "%4" at the end of the text, i is the index
    // after "%", i + 1 equals the size, and -1 results.
    if (i + 1 >= text.size())
        return -1;
    const int high = hexDigitValue(text[i]);
    const int low = hexDigitValue(text[i + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// Decodes percent escapes; a malformed one is kept when `strict` is false, and fails the whole
// text when it is true.
std::optional<std::string> decode(std::string_view text, bool strict)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%') {
            const int byte = hexByteAt(text, i + 1);
            if (byte >= 0) {
                bytes.push_back(static_cast<char>(byte));
                // Together with the loop's ++i, this skips both digits: "%41" gives 'A', and
                // reading goes on after the '1'.
                i += 2;
                continue;
            }
            // When not strict, control falls through and the '%' itself is kept, so "%zz" reads
            // back as "%zz".
            if (strict)
                return std::nullopt;
        }
        bytes.push_back(text[i]);
    }
    return bytes;
}

} // namespace

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percentEncode(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (isUnreserved(c)) {
            text.push_back(ch);
        } else {
            text.push_back('%');
            // The high nibble, then the low one: byte 0x20 becomes "%20", and byte 0xE9 becomes
            // "%E9".
            text.push_back(digits[c >> 4]);
            text.push_back(digits[c & 0xF]);
        }
    }
    return text;
}

std::string percentDecode(std::string_view text)
{
    // decode() returns nullopt only when strict, so the optional always holds a value here.
    return *decode(text, false);
}

std::optional<std::string> percentDecodeStrict(std::string_view text)
{
    return decode(text, true);
}

std::string unescapeHexEscapes(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound is checked before text[i + 1] is read, so a trailing backslash is copied as it
        // stands.
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'x') {
            const int byte = hexByteAt(text, i + 2);
            if (byte >= 0) {
                bytes.push_back(static_cast<char>(byte));
                // Together with ++i, this skips the 'x' and both digits: "\x41" gives 'A'.
                i += 3;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    return bytes;
}

} // namespace quill
