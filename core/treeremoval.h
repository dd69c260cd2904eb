// Walking a folder tree relative to open folders, for permanent deletion and for measuring what a
// trashed folder occupies.
//
// Both walks hold folder descriptors and name every entry relative to its open folder, so a
// folder replaced by a symbolic link (or by another folder) while the walk runs can never lead it
// outside the tree it started in:
//   * entries are examined with fstatat(AT_SYMLINK_NOFOLLOW) and folders opened with
//     O_DIRECTORY | O_NOFOLLOW; the opened folder's device and inode must be those just examined;
//   * a symbolic link is an entry like any other: it is unlinked (or counted), never followed;
//   * a folder on another device (a mount point, a btrfs subvolume) is never entered, nor a
//     folder where anything is mounted (a bind mount of a folder of the same file system, from
//     outside the tree maybe, has the same device: see isMountPointAt());
//   * at most a fixed number of folder descriptors is open at once, however deep the tree: the
//     walk closes the oldest ones and, coming back up, reopens a folder through ".." of its child
//     and checks that it is the folder it left (device and inode).
#pragma once

#include "filesystem.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace quill {

// Removes the item `name` inside the open folder `parentFd` (which may be an O_PATH descriptor):
// a file or a symbolic link is unlinked (a link itself, never its target); a folder is removed
// with everything inside it. A folder (the item or one inside) that belongs to `owner` and lacks
// its owner's read, write or search permission (Go's module cache makes its folders read-only) is
// made readable, writable and searchable for its owner first, through the folder that holds it
// and before it is opened. The removal goes on past failures and removes what it can; it returns
// 0 when the item is gone, else the errno of the first failure.
// An item that is itself a mount point is refused with EBUSY before anything inside it is
// touched; a mount point inside is left with what is mounted there, untouched (EBUSY), and
// `leftMountPoint`, when given, tells so.
int removeItemAt(FileSystem &fs, int parentFd, const std::string &name, uid_t owner,
                 bool *leftMountPoint = nullptr);

// What the item `name` inside the open folder `parentFd` occupies on disk, in bytes: st_blocks x
// 512 of the item and of everything inside a folder, as `du -B1` counts, except that a file with
// several hard links counts at every name. Parts that cannot be read count 0; mount points are
// not entered (an item that is one counts 0). `holdsMountPoint`, when given, tells whether a
// mount point was passed over.
std::int64_t diskUsageAt(FileSystem &fs, int parentFd, const std::string &name,
                         bool *holdsMountPoint = nullptr);

// How many folder descriptors a walk keeps open at most.
inline constexpr std::size_t kTreeWalkOpenFolders = 64;

} // namespace quill
