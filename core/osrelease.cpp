/*
 * Reads the system's os-release file under a size cap and looks up one KEY=value assignment in its
 * text, undoing shell-style quoting. osReleaseValue scans every line and keeps the last match;
 * trimmed and unquote are its helpers.
 */
#include "osrelease.h"

#include "fileio.h"

#include <fcntl.h>

namespace quill {

namespace {

constexpr std::size_t kMaxOsReleaseSize = 64 * 1024;

std::string_view trimmed(std::string_view text)
{
    // Only spaces, tabs and carriage returns count as blanks; a line made only of them trims to
    // empty.
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

std::string unquote(std::string_view raw)
{
    std::string out;
    char quote = 0;
    // Inside single quotes everything is literal, backslashes included. Elsewhere a backslash
    // takes the next byte as it is, and a lone trailing backslash is kept. For example, "a\"b"
    // becomes a"b, and 'x\y' stays x\y.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                out += c;
        } else if (c == '\\' && i + 1 < raw.size()) {
            out += raw[++i];
        } else if (quote == '"' && c == '"') {
            quote = 0;
        } else if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::optional<std::string> osReleaseValue(std::string_view text, std::string_view key)
{
    std::optional<std::string> value;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trimmed(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The byte after the key must be "=", so NAME does not match a NAME_X line; the value is
        // trimmed after unquoting, so blanks inside quotes at either end are dropped as well.
        if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == '=')
            value = std::string(trimmed(unquote(line.substr(key.size() + 1))));
    }
    return value;
}

std::string readOsRelease(FileSystem &fs)
{
    // The first file that reads successfully wins, even when it is empty.
    for (const char *path : {"/etc/os-release", "/usr/lib/os-release"}) {
        FileReadResult result = readFile(fs, AT_FDCWD, path, kMaxOsReleaseSize);
        if (result.ok())
            return std::move(result.bytes);
    }
    return {};
}

} // namespace quill
