/*
 * Decides whether an item is protected by comparing text only, never touching the disk.
 * isProtected standardises both paths and puts them in their normal form. It then makes two tests:
 * the item's last component against fixed names, which holds wherever the item lies, and the
 * item's path relative to the home folder against three tables. The first two tables cover an
 * entry and everything below it at a component boundary. The prefix table matches raw text.
 */
#include "safetylist.h"

#include "normalform.h"

namespace quill::SafetyList {

const std::array<std::string_view, 41> protectedPaths = {
    "Library/Keychains",
    "Library/Mail",
    "Library/Photos",
    "Library/Messages",
    "Library/Mobile Documents",
    "Library/CloudStorage",
    "Library/Group Containers",
    "Library/Application Support/MobileSync",
    ".ssh",
    ".gnupg",
    "Desktop",
    "Music",
    "Pictures",
    "Movies",
    "Public",
    "Library/Accounts",
    "Library/Application Support/AddressBook",
    "Library/Application Support/CallHistoryDB",
    "Library/Application Support/CloudDocs",
    "Library/Application Support/FileProvider",
    "Library/Application Support/Knowledge",
    "Library/Assistant",
    "Library/Autosave Information",
    "Library/Biome",
    "Library/Calendars",
    "Library/ContainerManager",
    "Library/Cookies",
    "Library/Daemon Containers",
    "Library/DoNotDisturb",
    "Library/HomeKit",
    "Library/IdentityServices",
    "Library/Metadata",
    "Library/PersonalizationPortrait",
    "Library/Reminders",
    "Library/Safari",
    "Library/Sharing",
    "Library/Shortcuts",
    "Library/StickerKit",
    "Library/Suggestions",
    "Library/Trial",
    "Library/Weather",
};

const std::array<std::string_view, 5> linuxProtectedPaths = {
    ".local/share/keyrings", ".password-store", ".mozilla", ".thunderbird", ".local/share/Trash",
};

const std::array<std::string_view, 1> protectedPrefixes = {"Library/Containers/com.apple."};

namespace {

// True when `relative` is `entry` itself or lies inside it. For "Library/Mail" it takes
// "Library/Mail" and "Library/Mail/V10", but not "Library/Mailboxes", whose next character is not
// "/".
bool coveredBy(std::string_view relative, std::string_view entry)
{
    return relative.starts_with(entry) &&
           (relative.size() == entry.size() || relative[entry.size()] == '/');
}

} // namespace

bool isProtectedName(std::string_view name)
{
    NormalForm form;
    name = form.of(name);
    // ".Trash" and ".Trash-<uid>" are the trash folders of other volumes, wherever they lie.
    return name == ".git" || name == ".Trash" || name.starts_with(".Trash-");
}

bool isProtectedRelative(std::string_view relative)
{
    // The tables are ASCII, their own normal form.
    NormalForm form;
    relative = form.of(relative);
    for (const std::string_view entry : protectedPaths) {
        if (coveredBy(relative, entry))
            return true;
    }
    for (const std::string_view entry : linuxProtectedPaths) {
        if (coveredBy(relative, entry))
            return true;
    }
    // A plain text prefix with no boundary test: "Library/Containers/com.apple." takes
    // "Library/Containers/com.apple.mail" and everything below it.
    for (const std::string_view prefix : protectedPrefixes) {
        if (relative.starts_with(prefix))
            return true;
    }
    return false;
}

bool isProtected(const fs::path &item, const fs::path &home)
{
    // Compared as text: both paths in their normal form.
    const fs::path p = standardized(item);
    const fs::path homePath = standardized(home);
    NormalForm itemForm;
    NormalForm homeForm;
    const std::string_view text = itemForm.of(p.native());
    const std::string_view h = homeForm.of(homePath.native());
    // The name test comes first and needs no home, so ".git" or ".Trash-1000" is protected outside
    // the home folder too. For the root path, rfind finds the only "/" and the name is empty.
    const std::size_t slash = text.rfind('/');
    const std::string_view name = slash == std::string::npos ? text : text.substr(slash + 1);
    if (isProtectedName(name))
        return true;
    // The item must begin with the home path followed by "/"; for a home of "/" nothing does.
    if (h == "/" || !(text.size() > h.size() + 1 && text.starts_with(h) && text[h.size()] == '/'))
        return false;
    // With home "/home/u" and item "/home/u/.ssh/id", the relative text is ".ssh/id", which ".ssh"
    // covers. An item equal to the home folder has no relative part and was turned away above.
    return isProtectedRelative(text.substr(h.size() + 1));
}

} // namespace quill::SafetyList
