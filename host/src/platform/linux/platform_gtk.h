// The platform facilities on a Linux desktop, through GDK and GTK. Every
// member may be called from any thread; the work is done on the UI thread.
#pragma once

#include "core/platform.h"

namespace lumeno::platform {

class PlatformGtk final : public Platform {
 public:
  int primary_screen_width() override;
  std::optional<Rect> primary_work_area() override;
  void hide_from_taskbar(std::uintptr_t native_handle) override;
  void set_window_alpha(std::uintptr_t native_handle, std::uint8_t alpha) override;
};

}  // namespace lumeno::platform
