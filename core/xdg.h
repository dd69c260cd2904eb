// The user's XDG base directories ($XDG_CONFIG_HOME, $XDG_DATA_HOME, ...). Values come from the
// caller (usually the process environment), so tests can point every folder at a scratch tree.
#pragma once

#include "paths.h"

#include <optional>
#include <string>
#include <vector>

namespace quill::xdg {

// An environment variable's value; absent when it is not set.
std::optional<std::string> environmentValue(const char *name);

// The user's home folder: $HOME when it is an absolute path, else the password database's entry
// for the user, else "/". Standardised.
fs::path homeFolder();

// A base-directory variable's value when it is an absolute path. A relative value is ignored, as
// XDG base directories must be absolute, and an empty value means unset.
std::optional<fs::path> absolutePath(const std::optional<std::string> &value);

// $XDG_DATA_HOME, else home/.local/share.
fs::path dataHome(const std::optional<std::string> &value, const fs::path &home);

// $XDG_CONFIG_HOME, else home/.config.
fs::path configHome(const std::optional<std::string> &value, const fs::path &home);

// The absolute entries of $XDG_DATA_DIRS in their order, else /usr/local/share and /usr/share.
std::vector<fs::path> dataDirs(const std::optional<std::string> &value);

// The entries of a colon-separated search list ($PATH), empty entries left out.
std::vector<fs::path> searchList(const std::string &value);

} // namespace quill::xdg
