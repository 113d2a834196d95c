// The running executable's path, the one answer for start at login and for
// the updater's exchange.
#pragma once

#include <filesystem>

#include "common/result.h"

namespace lumeno::platform {

// The running executable's path (/proc/self/exe), absolute.
Result<std::filesystem::path> current_executable_path();

}  // namespace lumeno::platform
