// The application icon as GTK uses it, and the window-icon step of start-up.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>

namespace lumeno::shell::gtk {

class WindowShellGtk;

// The embedded icon decoded once; null when it cannot be decoded. UI thread.
GdkPixbuf* app_icon_pixbuf();

// Makes the icon the default of every window. UI thread.
void use_app_icon_for_windows();

// Sets the icon on the first visible window of the shell (the main window at
// start-up), logging with "[icon]" when there is none. Any thread.
void apply_main_window_icon(WindowShellGtk& shell);

// Writes the icon to a file for the notification area, which takes icons by
// path; answers the path, empty on failure.
std::filesystem::path write_app_icon_file(const std::filesystem::path& folder);

}  // namespace lumeno::shell::gtk
