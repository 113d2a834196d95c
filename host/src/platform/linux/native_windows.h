// Native handles of the shell's GTK windows. A handle is the window's X11
// id where there is one, else a running number; looking up a handle of a
// window that is gone answers null, so a stale handle is harmless.
// UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

namespace lumeno::platform {

// Registers a realized window and answers its handle.
std::uintptr_t register_native_window(GtkWindow* window);
void unregister_native_window(GtkWindow* window);
GtkWindow* find_native_window(std::uintptr_t handle);

}  // namespace lumeno::platform
