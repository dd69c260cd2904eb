// Sizes of found items: logical sizes (st_size), never allocated blocks.
//
// A file counts its own size; a symbolic link its own size (never its target's); a folder the sum
// over every non-folder entry below it, hidden ones and the insides of bundles included, each
// read with one statx (fstatat where statx fails) relative to its open folder. Hard links count
// once per name. A folder inside the measured folder where anything is mounted (another file
// system, or a folder of any file system bind-mounted there) counts nothing: the measurement stays
// inside the measured item and on its file system, as a permanent deletion does, so the size is
// what removing the item frees there and a slow or dead network mount below it is never entered.
// Whatever cannot be read counts 0; a measurement never fails, it only counts less.
#pragma once

#include "directory.h"
#include "filesystem.h"
#include "paths.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace quill {

namespace SizeCalculator {

// The size of the item at `url`: 0 when nothing is there, the file's size when it is not a
// folder (following a link to decide, as an existence test does), else the folder's sum. When
// `cancel` turns true the measurement ends early with what it has counted (checked at every
// folder read).
std::int64_t size(const fs::path &url, FileSystem &fileManager = FileSystem::system(),
                  const std::atomic<bool> *cancel = nullptr);

// The item's own size (a link's own), 0 on any failure.
std::int64_t fileSize(const fs::path &url, FileSystem &fileManager = FileSystem::system());

} // namespace SizeCalculator

// Measures folder trees depth first on the calling thread, reusing one listing per depth.
class TreeMeasurer
{
public:
    TreeMeasurer(FileSystem &fs, const std::atomic<bool> *cancel)
        : m_fs(fs)
        , m_cancel(cancel)
    {}

    // The sum below the open folder `fd` (which it does not close), staying on device `device`.
    // `handOff`, when given, is offered each subfolder as an open descriptor before it is
    // measured here; when it returns true it has taken the descriptor and its sum is counted
    // elsewhere.
    std::int64_t measure(int fd, dev_t device, const std::function<bool(int fd)> &handOff = {});

private:
    FileSystem &m_fs;
    const std::atomic<bool> *m_cancel;
    std::vector<DirectoryListing> m_levels;
};

} // namespace quill
