// The file formats of the freedesktop.org Trash (version 1.0), as
// pure functions on bytes: no file-system access, no state. The Trasher does the I/O.
//
// A trash folder holds files/NAME (the trashed item) and info/NAME.trashinfo:
//
//   [Trash Info]
//   Path=/home/u/a%20b.txt
//   DeletionDate=2025-03-04T05:06:07
//
// and, for trashed folders, a line "<bytes> <trashinfo mtime> <percent-encoded NAME>" in the
// trash folder's `directorysizes` file.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quill::trashformat {

// The local time `when` as YYYY-MM-DDThh:mm:ss, without a zone.
std::string deletionDate(std::time_t when);

// The whole .trashinfo text for an original path (absolute, or relative to the volume's top folder)
// deleted at `when`.
std::string trashInfo(std::string_view originalPath, std::time_t when);
// The decoded Path of a .trashinfo text: the last Path key of its [Trash Info] group. Absent when
// the text has no such group or key.
std::optional<std::string> trashInfoPath(std::string_view text);

// The name to try for the n-th attempt (n >= 1) of placing `name` in a trash: the name itself,
// then "stem.2.ext", "stem.3.ext", ... where the extension begins at the first dot that is not
// the leading one ("archive.tar.gz" gives "archive.2.tar.gz", ".bashrc" gives ".bashrc.2").
// The stem is shortened when needed so that the name plus ".trashinfo" fits in a file name of
// `maxLength` bytes; a name that is valid UTF-8 is cut only between characters.
std::string entryName(std::string_view name, int n, std::size_t maxLength = 255);

// The `directorysizes` text with the line of `name` (a trash entry name, not encoded) replaced by
// `line` (a complete line without its line feed), or removed when `line` is absent. Other lines
// are kept as they are; a last line without its line feed gets one.
std::string directorySizesWith(std::string_view text, std::string_view name,
                               const std::optional<std::string> &line);
// One `directorysizes` line for the entry `name`.
std::string directorySizesLine(std::int64_t bytes, std::int64_t infoModified,
                               std::string_view name);

} // namespace quill::trashformat
