// trayService: the notification-area icon and its menu. One instance, built
// at start-up and kept for the life of the program, so that AppService can
// refresh its start-at-login checkbox.
//
// Menu: "显示/隐藏主窗口", two separators, the three widgets ("待办", "番茄钟",
// "闪念"), a separator, the "开机自启动" checkbox, "应用" › "检查更新…", "退出".
// The notification area of this desktop has no click action of its own, so
// the first item is the main action. The application menu sits in the tray
// menu because GTK windows here carry no application menu bar.
//
// Threading: menu actions run on the shell's event tasks; `mu` guards the
// fields and is released before any call into the shell or the core.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "core/autostart.h"
#include "core/tray_autostart_item.h"
#include "core/widget_service.h"
#include "shell/gtk/window_gtk.h"
#include "shell/gtk/window_shell_gtk.h"

typedef struct _AppIndicator AppIndicator;

namespace lumeno::shell::gtk {

// The tray service's steps and fields keep the names of its documented form.
class TrayService final : public TrayAutostartItem {
 public:
  // `autostart` must outlive the tray. `check_for_updates` runs the menu's
  // "检查更新…" (it returns at once and works on a task of its own).
  TrayService(Autostart& autostart, std::function<void()> check_for_updates);
  ~TrayService() override;

  // NOLINTBEGIN(readability-identifier-naming)
  void setApp(WindowShellGtk* app, std::shared_ptr<WindowGtk> main_window, WidgetService* widgets);
  // Builds the icon and its menu; once. UI thread, before the message loop.
  void Setup();
  void toggleMainWindow();
  void RefreshAutoItem() override;
  // NOLINTEND(readability-identifier-naming)

 private:
  static void on_show_hide(GtkMenuItem*, gpointer self);
  static void on_widget_item(GtkMenuItem* item, gpointer self);
  static void on_autostart_toggled(GtkCheckMenuItem* item, gpointer self);
  static void on_check_updates(GtkMenuItem*, gpointer self);
  static void on_quit(GtkMenuItem*, gpointer self);
  void switch_autostart(bool on);
  void set_auto_item_quietly(bool checked);

  Autostart& m_autostart;
  const std::function<void()> m_check_for_updates;

  // NOLINTBEGIN(readability-identifier-naming)
  std::mutex mu;
  WindowShellGtk* app = nullptr;
  AppIndicator* tray = nullptr;
  std::shared_ptr<WindowGtk> mainWin;
  GtkWidget* menu = nullptr;
  GtkCheckMenuItem* autoItem = nullptr;
  WidgetService* widgetSvc = nullptr;
  bool ready = false;
  // NOLINTEND(readability-identifier-naming)
};

}  // namespace lumeno::shell::gtk
