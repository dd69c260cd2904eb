/*
 * Implements the path, date and text helpers declared alongside: UTF-8 checks, the reversible
 * path-to-text scheme, lexical standardisation and escaping for display. utf8SequenceLength is
 * shared by isValidUtf8, displayText and escapedDisplayText, so all three agree on what is valid.
 * escapedDisplayText also decodes each sequence to test it against hidesInText.
 */
#include "paths.h"

#include "escapes.h"

#include <cstdint>
#include <cstring>

#include <ctime>

namespace quill {

namespace {

// The marker that pathToText puts in front of percent-encoded paths and that pathFromText looks
// for.
constexpr std::string_view kEscapePrefix = "file://";

// Length of the valid UTF-8 sequence starting at s[i], or 0 when it is not one. Overlong forms,
// surrogates and code points above U+10FFFF are invalid, as in RFC 3629.
std::size_t utf8SequenceLength(std::string_view s, std::size_t i)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    if (c < 0x80)
        return 1;
    std::size_t length;
    // The range allowed for the second byte, narrowed for E0 (overlong forms), ED (surrogates), F0
    // (overlong forms) and F4 (above U+10FFFF). ED A0 80 would be U+D800 and is refused, because
    // A0 is above 9F.
    unsigned char low = 0x80, high = 0xBF;
    // C0 and C1 could only start overlong two-byte forms, and F5 to FF or a lone continuation byte
    // start nothing, so all of these reach the return of 0.
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the input is invalid.
    if (i + length > s.size())
        return 0;
    if (byte(i + 1) < low || byte(i + 1) > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
            return 0;
    }
    return length;
}

} // namespace

Date dateFromTimespec(const struct timespec &ts)
{
    // Nanoseconds are truncated to microseconds, the resolution of Date.
    return Date{std::chrono::seconds{ts.tv_sec} +
                std::chrono::duration_cast<std::chrono::microseconds>(
                    std::chrono::nanoseconds{ts.tv_nsec})};
}

Date now()
{
    return std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now());
}

double secondsBetween(Date earlier, Date later)
{
    return std::chrono::duration<double>(later - earlier).count();
}

fs::path standardized(const fs::path &path)
{
    if (path.empty())
        return path;
    // lexically_normal resolves . and .. and collapses repeated slashes: a/b/../c/ becomes a/c/,
    // and the loop below then strips the trailing slash, giving a/c. "/" keeps its slash because
    // the loop stops at one byte.
    fs::path normal = path.lexically_normal();
    std::string text = normal.native();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    if (text.empty())
        return fs::path(".");
    return fs::path(std::move(text));
}

bool isInside(const fs::path &path, const fs::path &folder)
{
    const std::string &p = path.native();
    const std::string &f = folder.native();
    if (f.empty())
        return false;
    // A folder text that ends in "/", such as "/", already supplies the separator, so any longer
    // path with that prefix is inside it.
    if (f.back() == '/')
        return p.size() > f.size() && p.compare(0, f.size(), f) == 0;
    // A byte-prefix test with a separator check: /ab is not inside /a, and a path is never inside
    // itself.
    return p.size() > f.size() + 1 && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

bool isValidUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        // Runs of ASCII, which most paths are, eight bytes at a time.
        std::uint64_t word;
        // The fast path needs a whole word left. The tail, and any word holding a byte of 0x80 or
        // more, go through the per-sequence check, which advances one sequence and then tries a
        // word again.
        if (i + sizeof word <= bytes.size()) {
            std::memcpy(&word, bytes.data() + i, sizeof word);
            // The mask picks the high bit of each of the eight bytes; all clear means eight ASCII
            // bytes.
            if ((word & 0x8080808080808080ULL) == 0) {
                i += sizeof word;
                continue;
            }
        }
        const std::size_t n = utf8SequenceLength(bytes, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

bool pathIsItsOwnText(const fs::path &path)
{
    const std::string &bytes = path.native();
    return isValidUtf8(bytes) && !std::string_view(bytes).starts_with(kEscapePrefix);
}

std::string pathToText(const fs::path &path)
{
    const std::string &bytes = path.native();
    if (pathIsItsOwnText(path))
        return bytes;
    return std::string(kEscapePrefix) + percentEncode(bytes);
}

std::optional<fs::path> pathFromText(std::string_view text)
{
    // Text without the prefix is taken byte for byte and never fails, even when it is not valid
    // UTF-8.
    if (!text.starts_with(kEscapePrefix))
        return fs::path(std::string(text));
    text.remove_prefix(kEscapePrefix.size());
    std::optional<std::string> bytes = percentDecodeStrict(text);
    if (!bytes)
        return std::nullopt;
    return fs::path(std::move(*bytes));
}

std::string expandHome(const std::string &value, const std::string &home)
{
    // Only the first character is checked: "~" alone gives home, and "~user" gives home followed
    // by user.
    if (!value.empty() && value.front() == '~')
        return home + value.substr(1);
    return value;
}

std::string displayText(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = utf8SequenceLength(bytes, i);
        if (n == 0) {
            // Each invalid byte becomes its own U+FFFD (EF BF BD in UTF-8) and the scan resumes at
            // the next byte, so a two-byte fragment of a three-byte sequence gives two replacement
            // characters.
            text += "\xEF\xBF\xBD";
            ++i;
        } else {
            text.append(bytes.substr(i, n));
            i += n;
        }
    }
    return text;
}

namespace {

// The code point of the valid UTF-8 sequence of `length` bytes at s[i].
char32_t decodeSequence(std::string_view s, std::size_t i, std::size_t length)
{
    const auto byte = [&](std::size_t k) { return char32_t(static_cast<unsigned char>(s[i + k])); };
    switch (length) {
    case 1:
        return byte(0);
    case 2:
        // The masks strip the length marker of the lead byte and the 10 prefix of each
        // continuation byte: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
        return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
        return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
        return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
               (byte(3) & 0x3F);
    }
}

// Characters that show nothing, break the line or reorder the text around them.
bool hidesInText(char32_t c)
{
    // C0 controls, DEL and C1 controls.
    if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F))
        return true;
    switch (c) {
    case 0x061C: // Arabic letter mark
    case 0x200B: // zero width space
    case 0x200E: // left-to-right mark
    case 0x200F: // right-to-left mark
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
    case 0x2060: // word joiner
    case 0xFEFF: // zero width no-break space
        return true;
    default:
        // Embeddings, overrides and their pop (U+202A to U+202E); isolates and their pop (U+2066
        // to U+2069).
        return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
    }
}

void appendHex(std::string &text, char32_t value, int digits)
{
    // Writes `digits` upper-case hex digits, most significant first and zero-padded: 0x1B with 2
    // gives 1B, and 0x85 with 4 gives 0085.
    static constexpr char hex[] = "0123456789ABCDEF";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        text.push_back(hex[(value >> shift) & 0xF]);
}

} // namespace

std::string escapedDisplayText(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t n = utf8SequenceLength(bytes, i);
        if (n == 0) {
            text += "\\x";
            appendHex(text, static_cast<unsigned char>(bytes[i]), 2);
            ++i;
            continue;
        }
        const char32_t c = decodeSequence(bytes, i, n);
        // The backslash is handled first, so a name holding a backslash followed by n shows as
        // \\n, while a real newline shows as \n.
        if (c == U'\\') {
            text += "\\\\";
        } else if (c == U'\n') {
            text += "\\n";
        } else if (c == U'\t') {
            text += "\\t";
        } else if (c == U'\r') {
            text += "\\r";
        } else if (hidesInText(c)) {
            text += c < 0x80 ? "\\x" : "\\u";
            appendHex(text, c, c < 0x80 ? 2 : 4);
        } else {
            text.append(bytes.substr(i, n));
        }
        i += n;
    }
    return text;
}

std::string hexBytes(std::string_view bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        // High nibble first: the byte 0xA5 gives a5.
        text.push_back(digits[c >> 4]);
        text.push_back(digits[c & 0xF]);
    }
    return text;
}

} // namespace quill
