// Whole-file writes that never leave a half-written file behind.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace lumeno {

// Writes `bytes` to a temporary file in the folder of `path`, flushes it to
// disk and renames it over `path`, so readers see either the old content or
// the new, never a mix, also after a crash or with the disk full. The file
// gets the permission bits `mode` (less the umask). The folder must exist.
Result<void> write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                                   std::filesystem::perms mode = std::filesystem::perms(0644));

// Removes the temporary files that interrupted writes of `path` left in its
// folder (".NAME.PID.RANDOM.tmp"): those of a process that is gone, and any
// older than `older_than` (a live process's write takes milliseconds).
// Answers how many were removed; failures are skipped.
int remove_stale_temporary_files(const std::filesystem::path& path,
                                 std::chrono::seconds older_than = std::chrono::minutes(10));

// Reads a whole regular file; an error when it is missing or unreadable.
Result<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace lumeno
