#include "mountinfo.h"

#include "fileio.h"

#include <charconv>

namespace quill {

namespace {

// Fields are separated by single spaces (an empty field, such as an empty source, shows as two
// spaces in a row and is kept).
std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t end = line.find(' ', pos);
        if (end == std::string_view::npos) {
            fields.push_back(line.substr(pos));
            return fields;
        }
        fields.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
}

template<typename T>
bool parseNumber(std::string_view text, T &value)
{
    if (text.empty())
        return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

bool isOctal(char c)
{
    return c >= '0' && c <= '7';
}

// Never waits for a network file system to confirm what its cache says; a link is not followed.
constexpr int kStatxFlags = AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC;

// The mount id of the open descriptor `fd` as /proc/self/fdinfo gives it (Linux 3.15), or -1.
long long fdinfoMountID(FileSystem &fs, int fd)
{
    const FileReadResult info =
        readFile(fs, AT_FDCWD, "/proc/self/fdinfo/" + std::to_string(fd), 64 * 1024);
    if (!info.ok())
        return -1;
    // Lines "key:<tab>value".
    std::string_view text = info.bytes;
    constexpr std::string_view key = "mnt_id:";
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (!line.starts_with(key))
            continue;
        line.remove_prefix(key.size());
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        long long id = -1;
        return parseNumber(line, id) ? id : -1;
    }
    return -1;
}

// The mount id of the entry `name` of the open folder `dirFd` (an empty name: of `dirFd`
// itself), or -1 when the kernel tells none.
long long mountIDOf(FileSystem &fs, int dirFd, const char *name)
{
    struct statx stx
    {};
    const int flags = kStatxFlags | (*name ? 0 : AT_EMPTY_PATH);
    if (fs.statxAt(dirFd, name, flags, STATX_MNT_ID, &stx) == 0 && (stx.stx_mask & STATX_MNT_ID))
        return static_cast<long long>(stx.stx_mnt_id);
    if (!*name)
        return fdinfoMountID(fs, dirFd);
    // O_PATH needs no permission on the entry itself and opens nothing on a device.
    UniqueFd fd(fs, fs.openAt(dirFd, name, O_PATH | O_NOFOLLOW));
    return fd ? fdinfoMountID(fs, fd.get()) : -1;
}

} // namespace

bool isMountPointAt(FileSystem &fs, int dirFd, const char *name)
{
    struct statx stx
    {};
    if (fs.statxAt(dirFd, name, kStatxFlags, STATX_TYPE, &stx) == 0 &&
        (stx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT))
        return (stx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
    const long long id = mountIDOf(fs, dirFd, name);
    if (id < 0)
        return false;
    const long long parent = mountIDOf(fs, dirFd, "");
    return parent >= 0 && id != parent;
}

bool MountEntry::isReadOnly() const
{
    return hasMountOption(mountOptions, "ro") || hasMountOption(superOptions, "ro");
}

bool hasMountOption(std::string_view options, std::string_view option)
{
    std::size_t pos = 0;
    while (pos <= options.size()) {
        const std::size_t end = options.find(',', pos);
        const std::size_t stop = end == std::string_view::npos ? options.size() : end;
        if (options.substr(pos, stop - pos) == option)
            return true;
        if (end == std::string_view::npos)
            break;
        pos = end + 1;
    }
    return false;
}

std::string unescapeMountField(std::string_view field)
{
    std::string bytes;
    bytes.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) &&
            isOctal(field[i + 2]) && isOctal(field[i + 3])) {
            const int value =
                (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            // Three octal digits can exceed a byte ("\777"); the kernel never writes such a
            // sequence, so it is taken literally.
            if (value <= 0xFF) {
                bytes.push_back(static_cast<char>(value));
                i += 3;
                continue;
            }
        }
        bytes.push_back(field[i]);
    }
    return bytes;
}

std::vector<MountEntry> parseMountInfo(std::string_view text)
{
    std::vector<MountEntry> entries;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = text.find('\n', pos);
        const std::size_t stop = end == std::string_view::npos ? text.size() : end;
        const std::string_view line = text.substr(pos, stop - pos);
        pos = stop + 1;

        // Six fixed fields, optional fields, the separator "-", then type and source; the super
        // options may be missing on very old kernels.
        if (line.empty())
            continue;
        const auto fields = splitFields(line);
        std::size_t separator = 6;
        while (separator < fields.size() && fields[separator] != "-")
            ++separator;
        if (separator + 2 >= fields.size())
            continue;

        MountEntry entry;
        if (!parseNumber(fields[0], entry.mountID) || !parseNumber(fields[1], entry.parentID))
            continue;
        const std::string_view device = fields[2];
        const std::size_t colon = device.find(':');
        if (colon == std::string_view::npos || !parseNumber(device.substr(0, colon), entry.major) ||
            !parseNumber(device.substr(colon + 1), entry.minor))
            continue;
        entry.root = unescapeMountField(fields[3]);
        entry.mountPoint = unescapeMountField(fields[4]);
        if (entry.mountPoint.empty() || entry.mountPoint.native().front() != '/')
            continue;
        entry.mountOptions = std::string(fields[5]);
        entry.fileSystemType = std::string(fields[separator + 1]);
        entry.source = unescapeMountField(fields[separator + 2]);
        entry.superOptions =
            separator + 3 < fields.size() ? std::string(fields[separator + 3]) : std::string();
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace quill
