// Paths, dates and the one way a path becomes text.
//
// A path is bytes. The engine keeps every path as std::filesystem::path and never converts it
// through a text encoding. Where a path must become text (settings, the user rule file,
// identifiers handed to the interface, benchmark output) pathToText() is the only scheme:
//
//   * a path that is valid UTF-8 is written as itself;
//   * any other path (and, so that the scheme stays unambiguous, a path whose text begins with
//     "file://") is written as "file://" followed by its bytes percent-encoded: every byte outside
//     A-Z a-z 0-9 - . _ ~ / becomes %XX in upper-case hexadecimal. An absolute path thus reads as
//     a well-formed file URI ("/data/\xff" becomes "file:///data/%FF").
//
// pathFromText() reverses it exactly: a text that begins with "file://" is percent-decoded (a
// malformed escape makes the text unreadable), any other text is taken as the path's bytes.
// Display strings may replace invalid bytes (displayText()); identifiers never do.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill {

namespace fs = std::filesystem;

// Dates carry microseconds so that the earliest date the interface knows (year 1) fits.
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// The date of an item whose modification date could not be read: 0001-01-01T00:00:00Z.
inline constexpr Date kDistantPast{std::chrono::seconds{-62135596800LL}};

Date dateFromTimespec(const struct timespec &ts);
Date now();
// Seconds from `earlier` to `later` as floating point (negative when `earlier` is later).
double secondsBetween(Date earlier, Date later);

// The standardised form: "." and ".." resolved lexically (links are not resolved), no trailing
// slash except for "/" itself, no empty components.
fs::path standardized(const fs::path &path);

// True when `path` lies strictly inside `folder`: its text begins with the folder's text followed
// by "/" (for "/", with "/" alone). Both are compared as given; standardise them first.
bool isInside(const fs::path &path, const fs::path &folder);

bool isValidUtf8(std::string_view bytes);

std::string pathToText(const fs::path &path);
std::optional<fs::path> pathFromText(std::string_view text);
// True when pathToText(path) is the path's own bytes, so that a caller holding texts can compare
// the path's native() with them without building the text.
bool pathIsItsOwnText(const fs::path &path);

// A rule value with its one leading "~" replaced by `home` ("~/x" becomes home + "/x"); a "~user"
// form is not resolved, and a value without "~" is returned as it is.
std::string expandHome(const std::string &value, const std::string &home);

// For display only: invalid UTF-8 sequences become U+FFFD.
std::string displayText(std::string_view bytes);
inline std::string displayText(const fs::path &path)
{
    return displayText(std::string_view(path.native()));
}

// For showing a name where it must not pose as another: the bytes as UTF-8 text in which every
// character that is invisible, breaks the line or reorders the text around it is written as a
// visible escape: "\n", "\t", "\r"; "\xHH" for the other ASCII controls and for each byte that
// is not part of valid UTF-8; "\uHHHH" for the C1 controls, the bidirectional formatting
// characters (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), the line and
// paragraph separators (U+2028, U+2029) and the invisible U+200B, U+2060 and U+FEFF. A backslash
// is doubled, so that no name shows as the escape of another: two different byte strings always
// give two different texts.
std::string escapedDisplayText(std::string_view bytes);

// Lower-case hexadecimal of the bytes, for tools that print exact bytes.
std::string hexBytes(std::string_view bytes);

} // namespace quill
