// The texts under which file names and paths are shown. A name is escaped (escapedDisplayText():
// nothing in it hides, breaks the line or reorders its neighbours) and, when it holds right-to-left
// text, isolated between U+2068 and U+2069, so that its direction is its own: a path reads
// component by component from left to right, and a name inside a sentence leaves the sentence in
// order. For display only: identifiers and paths handed back to the model are pathToText() texts.
#pragma once

#include <QString>

#include <filesystem>
#include <string_view>

namespace quill {

QString nameForDisplay(std::string_view bytes);
// Each component as nameForDisplay() shows it, joined by "/".
QString pathForDisplay(const std::filesystem::path &path);

} // namespace quill
