/*
 * Keeps a process-wide table from handle to GtkWindow. Registration fills it and unregistration
 * removes every entry for a window. Registering a window already known returns its existing
 * handle; otherwise its X11 id is preferred and a running number from 1 is used in its place.
 */
#include "platform/linux/native_windows.h"

#include <gdk/gdkx.h>

#include <map>

namespace lumeno::platform {
namespace {

std::map<std::uintptr_t, GtkWindow*>& handles() {
  static std::map<std::uintptr_t, GtkWindow*> map;
  return map;
}

std::uintptr_t g_next_handle = 1;

}  // namespace

std::uintptr_t register_native_window(GtkWindow* window) {
  for (const auto& [handle, known] : handles()) {
    if (known == window) return handle;
  }
  std::uintptr_t handle = 0;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
#ifdef GDK_WINDOWING_X11
  if (gdk_window && GDK_IS_X11_WINDOW(gdk_window)) handle = gdk_x11_window_get_xid(gdk_window);
#endif
  // Running numbers stay far below any X11 id the server hands out.
  if (handle == 0 || handles().contains(handle)) handle = g_next_handle++;
  handles()[handle] = window;
  return handle;
}

void unregister_native_window(GtkWindow* window) {
  // Removes every entry that points to this window, so handles looked up afterwards give null.
  std::erase_if(handles(), [window](const auto& entry) { return entry.second == window; });
}

GtkWindow* find_native_window(std::uintptr_t handle) {
  auto it = handles().find(handle);
  return it == handles().end() ? nullptr : it->second;
}

}  // namespace lumeno::platform
