// The panes of the main window.
#pragma once

#include <QObject>
#include <QString>
#include <QStringView>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <cstddef>
#include <optional>

namespace quill {

// Cases in display order; each carries a string value, which is also its identifier and the
// title the sidebar shows.
enum class SidebarItem { scan, rules, settings, help };

inline constexpr std::array<SidebarItem, 4> kAllSidebarItems = {
    SidebarItem::scan, SidebarItem::rules, SidebarItem::settings, SidebarItem::help};

// "Overview", "Rules", "Settings", "Help".
QString stringValue(SidebarItem item);
// Exact, case-sensitive match of a string value; any other text gives no item.
std::optional<SidebarItem> sidebarItemFromString(QStringView text);

// Hashing feeds the string value, so equal items hash alike wherever they come from.
std::size_t qHash(SidebarItem item, std::size_t seed = 0);

// The same cases for QML, where enumeration values must begin with a capital letter:
// SidebarItem.Scan, SidebarItem.Rules, SidebarItem.Settings, SidebarItem.Help. Their numbers equal
// the C++ cases'. The view model's `sidebarSelection` holds one of them, or -1 for no selection.
namespace sidebar {
Q_NAMESPACE
QML_NAMED_ELEMENT(SidebarItem)
enum Case {
    Scan = int(SidebarItem::scan),
    Rules = int(SidebarItem::rules),
    Settings = int(SidebarItem::settings),
    Help = int(SidebarItem::help),
};
Q_ENUM_NS(Case)
} // namespace sidebar

} // namespace quill
