/*
 * Maps each sidebar pane to its string value and back, and hashes a pane through that same string.
 */
#include "sidebaritem.h"

#include <QHashFunctions>

namespace quill {

QString stringValue(SidebarItem item)
{
    switch (item) {
    case SidebarItem::scan:
        return QStringLiteral("Overview");
    case SidebarItem::rules:
        return QStringLiteral("Rules");
    case SidebarItem::settings:
        return QStringLiteral("Settings");
    case SidebarItem::help:
        return QStringLiteral("Help");
    }
    // Reached only for a value outside the four cases, such as a cast integer. The empty string it
    // gives matches no item in sidebarItemFromString.
    return {};
}

std::optional<SidebarItem> sidebarItemFromString(QStringView text)
{
    // A linear search in display order: "Overview" gives scan, while "overview" gives no item.
    for (const SidebarItem item : kAllSidebarItems) {
        if (text == stringValue(item))
            return item;
    }
    return std::nullopt;
}

std::size_t qHash(SidebarItem item, std::size_t seed)
{
    return ::qHash(stringValue(item), seed);
}

} // namespace quill
