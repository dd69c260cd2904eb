// Whole-file reads and atomic whole-file writes through the file-system seam.
#pragma once

#include "filesystem.h"
#include "paths.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

namespace quill {

struct FileReadResult
{
    std::string bytes;
    int error = 0;         // errno of the failed step; 0 on success
    bool tooLarge = false; // the file holds `maxBytes` or more bytes (error is EFBIG then)

    bool ok() const { return error == 0; }
};

// Reads a whole regular file (following links, as open(2) does). A file of `maxBytes` or more
// bytes is not read into memory: the result has tooLarge set. `dirFd` may be AT_FDCWD.
FileReadResult readFile(FileSystem &fs, int dirFd, const fs::path &path,
                        std::size_t maxBytes = std::size_t(64) << 20);

// The file that `path` stands for once symbolic links in its last component are followed, as
// open(2) follows them: a dotfile manager links settings and rule files into place, and what
// replaces or moves such a file must act on the link's target and leave the link. A relative
// target is taken from the link's folder. `path` itself when it is no link (a missing item
// included); after 40 links in a row, the last one reached, as the kernel gives up there too.
fs::path followLinks(FileSystem &fs, const fs::path &path);

// Replaces the file `path` stands for (followLinks()) whole: the bytes go to a new temporary file
// in the target's folder, which is flushed to disk and then renamed over the target, and the
// folder is flushed. A crash or a full disk at any step leaves the previous file as it was. The
// new file gets mode 0644 less the umask. Temporary files of earlier writes of the same target
// that were cut short (the process killed between create and rename) are removed first, once
// they are older than kStaleTemporaryAge. Returns 0, or the errno of the step that failed (the
// temporary file is removed then).
int writeFileAtomically(FileSystem &fs, const fs::path &path, const std::string &bytes);

// How old a temporary file of ours must be before a later write takes it for the leftover of a
// write that was cut short. A write takes milliseconds; a younger file may belong to a write
// under way in another process.
inline constexpr std::chrono::seconds kStaleTemporaryAge{60};

// Keeps a file that could not be used aside for the user instead of letting a later write
// replace it: renames `file` (the item itself, not a link's target) to "<name>.damaged-<date>"
// in its folder, the date in UTC as "2025-01-02-030405"; when that name is taken, "-2", "-3" ...
// is appended. Nothing is ever replaced. Returns 0 with the new path in *kept, or the errno of
// the rename that failed (ENOENT when there is no such file).
int keepAside(FileSystem &fs, const fs::path &file, fs::path *kept);
// The same for the file `name` inside the open folder `dirFd` (which must not be AT_FDCWD and must
// allow reading, as the folder is flushed through it).
int writeFileAtomicallyAt(FileSystem &fs, int dirFd, const std::string &name,
                          const std::string &bytes);

// renameat2 with RENAME_NOREPLACE: 0, or the errno (EEXIST when the new name is taken). File
// systems that do not support the flag (NFS, many FUSE file systems) refuse it with EINVAL;
// there, the new name is checked to be free just before a plain rename.
int renameNoReplace(FileSystem &fs, int fromFd, const char *from, int toFd, const char *to);

// Writes all of `bytes` to `fd`, going on after short writes and EINTR. Returns 0 or the errno.
int writeAll(FileSystem &fs, int fd, const std::string &bytes);

// Creates `folder` and its missing parents (`mode` less the umask: 0755 for ordinary folders, 0700
// where the XDG base-directory and Trash standards ask for it); an existing folder is fine.
// Returns 0 or the errno of the failed step.
int makeDirectories(FileSystem &fs, const fs::path &folder, mode_t mode = 0755);

} // namespace quill
