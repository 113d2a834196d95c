#include "platform/linux/platform_gtk.h"

#include <gtk/gtk.h>

#include "platform/linux/native_windows.h"
#include "platform/linux/ui_thread.h"

namespace lumeno::platform {
namespace {

GdkMonitor* primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return nullptr;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // Without a primary monitor set (a bare X server), the first one stands in.
  if (!monitor && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  return monitor;
}

}  // namespace

int PlatformGtk::primary_screen_width() {
  return call_on_ui_thread([] {
           GdkMonitor* monitor = primary_monitor();
           if (!monitor) return 0;
           GdkRectangle geometry;
           gdk_monitor_get_geometry(monitor, &geometry);
           return geometry.width;
         })
      .value_or(0);
}

std::optional<Rect> PlatformGtk::primary_work_area() {
  return call_on_ui_thread([]() -> std::optional<Rect> {
           GdkMonitor* monitor = primary_monitor();
           if (!monitor) return std::nullopt;
           GdkRectangle area;
           gdk_monitor_get_workarea(monitor, &area);
           return Rect{area.x, area.y, area.x + area.width, area.y + area.height};
         })
      .value_or(std::nullopt);
}

void PlatformGtk::hide_from_taskbar(std::uintptr_t native_handle) {
  if (native_handle == 0) return;
  run_on_ui_thread([native_handle] {
    GtkWindow* window = find_native_window(native_handle);
    if (!window) return;
    gtk_window_set_skip_taskbar_hint(window, TRUE);
    gtk_window_set_skip_pager_hint(window, TRUE);
  });
}

void PlatformGtk::set_window_alpha(std::uintptr_t native_handle, std::uint8_t alpha) {
  if (native_handle == 0) return;
  run_on_ui_thread([native_handle, alpha] {
    GtkWindow* window = find_native_window(native_handle);
    // Opacity set before the window is realized is lost; the shell registers
    // a handle only once its window is realized.
    if (window) gtk_widget_set_opacity(GTK_WIDGET(window), alpha / 255.0);
  });
}

}  // namespace lumeno::platform
