// The title of each category, as every view and the diagnostic report show it.
#pragma once

#include "rule.h"

#include <QString>

namespace quill {

// "AI Tools", "Dev Leftovers", "Models & Packages", "App Remnants".
QString title(Category category);

} // namespace quill
