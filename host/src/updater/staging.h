// The staging folder of a download: a new temporary folder beside the
// executable (so that the final rename stays on one file system), the
// artifact's install name, and unpacking of archived releases.
#pragma once

#include <string>

#include "common/result.h"

namespace lumeno::updater {

inline constexpr const char* kStagingPrefix = ".lumeno-update-";
// Used when the manifest's file name is unusable as a name in one folder.
inline constexpr const char* kFallbackFileName = "lumeno-update.bin";

// Creates a new, private folder "<dir>/.lumeno-update-XXXXXX".
Result<std::string> create_staging_folder(const std::string& dir);

// Removes a staging folder and everything in it. Only folders whose name
// carries the staging prefix are touched.
void remove_staging_folder(const std::string& folder);

// The artifact's file name, or the fallback when it is empty, ".", "..",
// holds a slash or backslash (or a NUL).
std::string install_file_name(const std::string& name);

// ".zip", ".tgz", ".tar.gz" in any case.
bool is_archive_name(const std::string& name);

// Unpacks the archive into `into` (an empty folder). The archive must hold
// exactly one top-level entry, a regular file, and no entry may reach
// outside `into` (absolute paths, "..", links); otherwise nothing is kept and
// an error answers. Returns the path of the unpacked file.
Result<std::string> unpack_single_entry(const std::string& archive, const std::string& into);

}  // namespace lumeno::updater
