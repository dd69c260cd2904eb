// Whole-file reads and atomic whole-file writes through the file-system seam.
#pragma once

#include "filesystem.h"
#include "paths.h"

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

// Replaces `path` whole: the bytes go to a new temporary file in the same folder, which is
// flushed to disk and then renamed over the target, and the folder is flushed. A crash or a full
// disk at any step leaves the previous file as it was. The new file gets mode 0644 less the
// umask. Returns 0, or the errno of the step that failed (the temporary file is removed then).
int writeFileAtomically(FileSystem &fs, const fs::path &path, const std::string &bytes);
// The same for the file `name` inside the open folder `dirFd` (which must not be AT_FDCWD and must
// allow reading, as the folder is flushed through it).
int writeFileAtomicallyAt(FileSystem &fs, int dirFd, const std::string &name,
                          const std::string &bytes);

// Writes all of `bytes` to `fd`, going on after short writes and EINTR. Returns 0 or the errno.
int writeAll(FileSystem &fs, int fd, const std::string &bytes);

// Creates `folder` and its missing parents (`mode` less the umask: 0755 for ordinary folders, 0700
// where the XDG base-directory and Trash standards ask for it); an existing folder is fine.
// Returns 0 or the errno of the failed step.
int makeDirectories(FileSystem &fs, const fs::path &folder, mode_t mode = 0755);

} // namespace quill
