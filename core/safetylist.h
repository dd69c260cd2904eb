// What is never reported and never removed: every item named ".git" (and, on Linux, the trash
// folders of volumes), and a fixed set of personal and system locations below the home folder with
// everything inside them. Built into the engine; neither rules nor settings change it.
#pragma once

#include "paths.h"

#include <array>
#include <string_view>

namespace quill::SafetyList {

// Home-relative paths protected with everything inside them.
extern const std::array<std::string_view, 41> protectedPaths;
// Their Linux counterparts, held to the same rules.
extern const std::array<std::string_view, 5> linuxProtectedPaths;
// Home-relative text prefixes: covers every item whose relative path begins with one.
extern const std::array<std::string_view, 1> protectedPrefixes;

// True for an item that must never be reported or removed. Reads nothing from the file system,
// keeps no state, callable from any thread. Both paths are standardised before comparing, and
// compared as text: canonically equivalent Unicode forms are equal (normalform.h).
bool isProtected(const fs::path &item, const fs::path &home);

// The two halves of isProtected(), for callers that already know them cheaply (compared as
// text, like isProtected()):
// the test on the item's last path component alone...
bool isProtectedName(std::string_view name);
// ...and the test on the item's path relative to the home folder (no leading "/").
bool isProtectedRelative(std::string_view relative);

} // namespace quill::SafetyList
