#include "trashformat.h"

#include "escapes.h"
#include "paths.h"

#include <charconv>

namespace quill::trashformat {

namespace {

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

// The first `length` bytes of `s`, shortened further so as not to split a UTF-8 character when
// `s` is UTF-8 text. Never empty when `length` > 0 and `s` is not.
std::string_view cut(std::string_view s, std::size_t length, bool utf8)
{
    if (length >= s.size())
        return s;
    std::size_t end = length;
    if (utf8) {
        while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80)
            --end;
        if (end == 0)
            end = length;
    }
    return s.substr(0, end);
}

} // namespace

std::string deletionDate(std::time_t when)
{
    struct tm local
    {};
    if (!localtime_r(&when, &local))
        gmtime_r(&when, &local); // only for dates out of range of the local zone's tables
    char buffer[32];
    const std::size_t n = std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
    return std::string(buffer, n);
}

std::string trashInfo(std::string_view originalPath, std::time_t when)
{
    std::string text = "[Trash Info]\nPath=";
    text += percentEncode(originalPath);
    text += "\nDeletionDate=";
    text += deletionDate(when);
    text += '\n';
    return text;
}

std::optional<std::string> trashInfoPath(std::string_view text)
{
    std::optional<std::string> path;
    bool inGroup = false;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        line = trimmed(line);
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inGroup = line == "[Trash Info]";
            continue;
        }
        if (!inGroup)
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != "Path")
            continue;
        path = percentDecode(trimmed(line.substr(equals + 1)));
    }
    return path;
}

std::string entryName(std::string_view name, int n, std::size_t maxLength)
{
    static constexpr std::size_t kInfoSuffixLength = 10; // ".trashinfo"
    const std::size_t budget =
        maxLength > kInfoSuffixLength + 1 ? maxLength - kInfoSuffixLength : 1;
    // Appended rather than `"." + std::to_string(n)`, which GCC 12 at -O3 takes for an overlapping
    // copy (a false -Wrestrict warning inside std::string).
    std::string number;
    if (n > 1)
        number.append(".").append(std::to_string(n));
    const std::size_t dot = name.size() > 1 ? name.find('.', 1) : std::string_view::npos;
    std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
    std::string_view extension =
        dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    const bool utf8 = isValidUtf8(name);
    if (stem.size() + number.size() + extension.size() > budget) {
        if (number.size() + extension.size() < budget) {
            stem = cut(stem, budget - number.size() - extension.size(), utf8);
        } else {
            // The extension alone is too long to keep: shorten the whole name instead.
            stem = cut(name, budget > number.size() ? budget - number.size() : 1, utf8);
            extension = {};
        }
    }
    std::string result(stem);
    result += number;
    result += extension;
    return result;
}

std::string directorySizesWith(std::string_view text, std::string_view name,
                               const std::optional<std::string> &line)
{
    const std::string encoded = percentEncode(name);
    std::string result;
    result.reserve(text.size() + (line ? line->size() + 1 : 0));
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view current = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The name is the third space-separated field; it is encoded, so it holds no space.
        const std::size_t first = current.find(' ');
        const std::size_t second =
            first == std::string_view::npos ? first : current.find(' ', first + 1);
        if (second != std::string_view::npos && current.substr(second + 1) == encoded)
            continue;
        if (current.empty())
            continue;
        result += current;
        result += '\n';
    }
    if (line) {
        result += *line;
        result += '\n';
    }
    return result;
}

std::string directorySizesLine(std::int64_t bytes, std::int64_t infoModified, std::string_view name)
{
    return std::to_string(bytes) + ' ' + std::to_string(infoModified) + ' ' + percentEncode(name);
}

} // namespace quill::trashformat
