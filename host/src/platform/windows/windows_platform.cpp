#ifdef _WIN32

#include "platform/windows/windows_platform.h"

#include <windows.h>

namespace lumeno {

int WindowsPlatform::primary_screen_width() {
  return GetSystemMetrics(SM_CXSCREEN);
}

std::optional<Rect> WindowsPlatform::primary_work_area() {
  RECT area{};
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) return std::nullopt;
  return Rect{area.left, area.top, area.right, area.bottom};
}

void hide_window_from_taskbar(HWND window) {
  if (!window) return;
  // A tool window has no taskbar button and no Alt+Tab entry; the app-window
  // bit would force the button back.
  LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
  style &= ~static_cast<LONG_PTR>(WS_EX_APPWINDOW);
  style |= WS_EX_TOOLWINDOW;
  SetWindowLongPtrW(window, GWL_EXSTYLE, style);
}

void set_window_alpha(HWND window, std::uint8_t alpha) {
  if (!window) return;
  LONG_PTR style = GetWindowLongPtrW(window, GWL_EXSTYLE);
  if (style == 0) return;
  // Only a layered window takes a whole-window opacity.
  if ((style & WS_EX_LAYERED) == 0) SetWindowLongPtrW(window, GWL_EXSTYLE, style | WS_EX_LAYERED);
  SetLayeredWindowAttributes(window, 0, alpha, LWA_ALPHA);
}

}  // namespace lumeno

#endif  // _WIN32
