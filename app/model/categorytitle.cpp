/*
 * Gives each category's display title, built at compile time by QStringLiteral; a value outside
 * the four enumerators yields an empty string.
 */
#include "categorytitle.h"

namespace quill {

QString title(Category category)
{
    switch (category) {
    case Category::aiTool:
        return QStringLiteral("AI Tools");
    case Category::devLeftover:
        return QStringLiteral("Dev Leftovers");
    case Category::modelCache:
        return QStringLiteral("Models & Packages");
    case Category::appRemnant:
        return QStringLiteral("App Remnants");
    }
    return {};
}

} // namespace quill
