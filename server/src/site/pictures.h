#pragma once

// The pictures served under /utools/: theme backgrounds 1 to 7 and the
// contact picture "wx". Drawn by the service itself at first request (no
// image files to ship) and kept in memory as JPEG.

#include <optional>
#include <string>
#include <string_view>

namespace lumeno::site {

// JPEG bytes of the named picture ("1" … "7", "wx"); nullopt for other names.
std::optional<std::string> picture_jpeg(std::string_view name);

}  // namespace lumeno::site
