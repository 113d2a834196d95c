// Whole-file writes that never leave a half-written file behind.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace lumeno {

// Writes `bytes` to a temporary file in the folder of `path`, flushes it to
// disk and renames it over `path`, so readers see either the old content or
// the new, never a mix, also after a crash or with the disk full. The file
// gets the permission bits `mode` (less the umask). The folder must exist.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   std::filesystem::perms mode = std::filesystem::perms(0644));

// Reads a whole regular file; an error when it is missing or unreadable.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace lumeno
