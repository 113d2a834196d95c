/*
 * Decodes the embedded PNG once into a shared GdkPixbuf and uses it as the default window icon and
 * on the main window; the raw PNG bytes are also written to disk for consumers that take icons by
 * path.
 */
#include "shell/gtk/app_icon_gtk.h"

#include <gtk/gtk.h>

#include <fstream>

#include "core/log.h"
#include "platform/linux/ui_thread.h"
#include "shell/app_icon.h"
#include "shell/gtk/window_gtk.h"
#include "shell/gtk/window_shell_gtk.h"

namespace lumeno::shell::gtk {

GdkPixbuf* app_icon_pixbuf() {
  // Decoded once on first use; a failed decode stays null for the rest of the run.
  static GdkPixbuf* icon = []() -> GdkPixbuf* {
    auto png = app_icon_png();
    if (png.empty()) return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    GdkPixbuf* decoded = nullptr;
    if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      decoded = gdk_pixbuf_loader_get_pixbuf(loader);
      // The pixbuf belongs to the loader, so it gets its own reference before the loader is
      // released.
      if (decoded) g_object_ref(decoded);
    } else {
      // The loader is closed after a failed write as well, before it is released.
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
    return decoded;  // kept for the life of the program
  }();
  return icon;
}

void use_app_icon_for_windows() {
  if (GdkPixbuf* icon = app_icon_pixbuf()) gtk_window_set_default_icon(icon);
}

void apply_main_window_icon(WindowShellGtk& shell) {
  platform::run_on_ui_thread([&] {
    auto window = shell.first_visible_window();
    if (!window || !window->gtk_window()) {
      log_line("icon", "未找到主窗口句柄，跳过小图标设置");
      return;
    }
    GdkPixbuf* icon = app_icon_pixbuf();
    if (!icon) {
      log_line("icon", "应用图标无法解码，跳过小图标设置");
      return;
    }
    window->set_icon(icon);
  });
}

std::filesystem::path write_app_icon_file(const std::filesystem::path& folder) {
  std::error_code error;
  // The error_code form never throws; if the folder cannot be made, the write fails and the empty
  // path is returned.
  std::filesystem::create_directories(folder, error);
  std::filesystem::path file = folder / "lumeno.png";
  auto png = app_icon_png();
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  if (!out) return {};
  return file;
}

}  // namespace lumeno::shell::gtk
