// The kernel's table of mounts as /proc/self/mountinfo gives it (proc(5)):
//
//   36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue
//   (1)(2)(3)   (4)   (5)      (6)      (7)   (8) (9)   (10)         (11)
//
// mount id, parent id, major:minor of the file system's device, the root of the mount within its
// file system, the mount point, per-mount options, optional fields ended by "-", file-system type,
// mount source, super-block options. The kernel escapes space, tab, line feed and backslash (and
// in some versions "#") in the root, the mount point and the source as a backslash and three octal
// digits ("\040" for a space); parseMountInfo() restores the bytes.
//
// isMountPointAt() tells whether a folder entry is where something is mounted.
#pragma once

#include "filesystem.h"
#include "paths.h"

#include <string>
#include <string_view>
#include <vector>

namespace quill {

struct MountEntry
{
    int mountID = 0;
    int parentID = 0;
    unsigned major = 0;
    unsigned minor = 0;
    fs::path root;       // "/" when the whole file system is mounted; a folder for a bind mount
    fs::path mountPoint; // bytes as the kernel has them
    std::string mountOptions;
    std::string fileSystemType; // "ext4", "nfs4", "fuse.sshfs"...
    std::string source;         // "/dev/sdb1", "server:/export", "tmpfs"...
    std::string superOptions;

    // "ro" in the per-mount options or in the super-block options.
    bool isReadOnly() const;

    friend bool operator==(const MountEntry &, const MountEntry &) = default;
};

// Turns "\NNN" (three octal digits) into the byte NNN; every other byte stays as it is.
std::string unescapeMountField(std::string_view field);

// Every well-formed line, in table order (the order in which the mounts were made). Malformed
// lines are passed over.
std::vector<MountEntry> parseMountInfo(std::string_view text);

// True when `options` (comma-separated) holds `option` as a whole item.
bool hasMountOption(std::string_view options, std::string_view option);

// Whether the entry `name` of the open folder `dirFd` (which may be an O_PATH descriptor) is the
// root of a mount: another file system mounted there, or a folder bind-mounted there, from the
// same file system too. A bind mount of the same file system has the device number of the folder
// it lies in, so only the mounts themselves tell: statx's STATX_ATTR_MOUNT_ROOT (Linux 5.8);
// else the mount ids of the entry and of `dirFd` differ, as statx's STATX_MNT_ID gives them, or
// else the mnt_id of /proc/self/fdinfo (the ids of /proc/self/mountinfo). A link is examined
// itself, never followed. False when none of these can be had (no statx and no /proc): callers
// compare device numbers as well, which still catches every mount of another file system.
bool isMountPointAt(FileSystem &fs, int dirFd, const char *name);

} // namespace quill
