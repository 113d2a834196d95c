/*
 * Answers primary-screen questions by running GDK queries on the UI thread through
 * call_on_ui_thread. When no display or monitor is found, or the call's answer is empty, the
 * result is width 0 or no work area.
 */
#include "platform/linux/platform_gtk.h"

#include <gtk/gtk.h>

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
  // An empty answer from call_on_ui_thread reads as width 0, the same as having no monitor.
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
           // GDK gives an origin and a size; the Rect is built from left, top, right and bottom.
           // An area at (0, 40) of 1920 by 1040 gives 0, 40, 1920, 1080.
           return Rect{area.x, area.y, area.x + area.width, area.y + area.height};
         })
      .value_or(std::nullopt);
}

}  // namespace lumeno::platform
