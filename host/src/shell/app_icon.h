// The application icon (a 256 x 256 RGBA PNG), compiled into the executable
// from packaging/icons/lumeno-256.png.
#pragma once

#include <span>

namespace lumeno::shell {

std::span<const unsigned char> app_icon_png();

}  // namespace lumeno::shell
