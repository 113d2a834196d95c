// The platform facilities on Windows: the primary screen's width and work
// area; and, for the Windows window shell's Window, the extended window
// styles that take a widget out of the taskbar and make it translucent.
// Built only on Windows.
#pragma once

#ifdef _WIN32

#include <windows.h>

#include <cstdint>

#include "core/platform.h"

namespace lumeno {

class WindowsPlatform final : public Platform {
 public:
  int primary_screen_width() override;
  std::optional<Rect> primary_work_area() override;
};

// A tool window: no taskbar button and no Alt+Tab entry.
void hide_window_from_taskbar(HWND window);
// Makes the window layered and sets its whole-window opacity.
void set_window_alpha(HWND window, std::uint8_t alpha);

}  // namespace lumeno

#endif  // _WIN32
