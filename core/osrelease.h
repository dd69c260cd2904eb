// The os-release file of freedesktop.org: KEY=value lines naming the running system, in
// /etc/os-release or else /usr/lib/os-release.
#pragma once

#include "filesystem.h"

#include <optional>
#include <string>
#include <string_view>

namespace quill {

// The value of `key` in an os-release text, with the file's shell-style quoting undone (either
// quote; backslash escapes inside double quotes and outside quotes) and surrounding blanks trimmed.
// A later assignment wins; comment lines count for nothing. Absent when no line assigns the key.
// Bytes are returned as they are.
std::optional<std::string> osReleaseValue(std::string_view text, std::string_view key);

// The running system's os-release text: /etc/os-release, else /usr/lib/os-release; empty when
// neither can be read. The files are small: anything of 64 KiB or more is not one.
std::string readOsRelease(FileSystem &fs);

} // namespace quill
