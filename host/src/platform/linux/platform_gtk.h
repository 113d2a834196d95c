// The primary screen's geometry on a Linux desktop, through GDK. Every
// member may be called from any thread; the work is done on the UI thread.
#pragma once

#include "core/platform.h"

namespace lumeno::platform {

class PlatformGtk final : public Platform {
 public:
  int primary_screen_width() override;
  std::optional<Rect> primary_work_area() override;
};

}  // namespace lumeno::platform
