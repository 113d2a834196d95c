// Version precedence of releases (Semantic Versioning 2.0).
#pragma once

#include <string_view>

namespace lumeno::updater {

// Drops one leading "v" or "V".
std::string_view strip_version_prefix(std::string_view version);

// Orders two versions by semantic-versioning precedence after dropping one
// leading "v"/"V" from each: negative when a < b, zero when equal, positive
// when a > b. "1" and "1.2" count as 1.0.0 and 1.2.0; build metadata is
// ignored; a version that is not valid ranks below every valid one (two
// invalid versions are equal).
int compare_versions(std::string_view a, std::string_view b);

bool is_valid_version(std::string_view version);

}  // namespace lumeno::updater
