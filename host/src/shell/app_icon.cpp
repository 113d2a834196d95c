#include "shell/app_icon.h"

// The symbols app_icon.S defines around the picture's bytes.
// NOLINTNEXTLINE(readability-identifier-naming)
extern "C" const unsigned char lumeno_app_icon_png[], lumeno_app_icon_png_end[];

namespace lumeno::shell {

std::span<const unsigned char> app_icon_png() {
  return {lumeno_app_icon_png, lumeno_app_icon_png_end};
}

}  // namespace lumeno::shell
