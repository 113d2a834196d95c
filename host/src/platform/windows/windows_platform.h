// The platform facilities on Windows: the primary screen's width and work
// area, and the extended window styles that take a widget out of the taskbar
// and make it translucent. Built only on Windows.
#pragma once

#ifdef _WIN32

#include "core/platform.h"

namespace lumeno {

class WindowsPlatform final : public Platform {
 public:
  int primary_screen_width() override;
  std::optional<Rect> primary_work_area() override;
  void hide_from_taskbar(std::uintptr_t native_handle) override;
  void set_window_alpha(std::uintptr_t native_handle, std::uint8_t alpha) override;
};

}  // namespace lumeno

#endif  // _WIN32
