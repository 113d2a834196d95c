/*
 * Builds the notification-area icon and its menu, then relays each menu action from the GTK signal
 * to the shell's event tasks. setApp must run before Setup, because Setup does nothing while app
 * is null, and the ready flag makes a second successful Setup a no-op. Every menu callback gets
 * this object as its user data, so the TrayService must outlive the menu. The start-at-login
 * checkbox follows the Autostart state: a failed switch puts the box back, and
 * set_auto_item_quietly changes it with its toggled handler blocked so that no new switch is
 * posted.
 */
#include "shell/gtk/tray_service.h"

#include <libayatana-appindicator/app-indicator.h>

#include <string>

#include "build_config.h"
#include "core/log.h"
#include "platform/linux/ui_thread.h"
#include "shell/gtk/app_icon_gtk.h"

namespace lumeno::shell::gtk {
namespace {

// Each widget item keeps its own g_strdup copy of its kind under this key; g_object_set_data_full
// frees it with g_free when the item goes.
constexpr const char* kKindKey = "lumeno-widget-kind";

// A null action connects no handler, as for the item that only carries the application submenu;
// the item is returned so the caller can attach data or a submenu.
GtkWidget* add_item(GtkWidget* menu, const char* label, GCallback action, gpointer self) {
  GtkWidget* item = gtk_menu_item_new_with_label(label);
  if (action) g_signal_connect(item, "activate", action, self);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  return item;
}

void add_separator(GtkWidget* menu) {
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
}

}  // namespace

TrayService::TrayService(Autostart& autostart, std::function<void()> check_for_updates)
    : m_autostart(autostart), m_check_for_updates(std::move(check_for_updates)) {}

// tray is null when Setup never ran or the indicator could not be created, and then nothing is
// released.
TrayService::~TrayService() {
  std::lock_guard lock(mu);
  if (tray) g_object_unref(tray);
}

void TrayService::setApp(WindowShellGtk* shell, std::shared_ptr<WindowGtk> main_window,
                         WidgetService* widgets) {
  std::lock_guard lock(mu);
  app = shell;
  mainWin = std::move(main_window);
  widgetSvc = widgets;
}

void TrayService::Setup() {
  std::lock_guard lock(mu);
  // ready stays false when the indicator cannot be created, so a later call tries again and writes
  // the icon file again.
  if (!app || ready) return;

  // An empty path means no icon file was written; the indicator then keeps the icon name given to
  // app_indicator_new.
  std::filesystem::path icon_file = write_app_icon_file(app->options().data_folder / "icons");
  tray = app_indicator_new("lumeno", "lumeno", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (!tray) {
    log_line("tray", "未能创建托盘图标，程序在没有托盘图标的情况下运行");
    return;
  }
  log_line("tray", "托盘图标已创建，消息循环开始后显示");
  app_indicator_set_title(tray, build::kDisplayName);  // the tooltip where the panel shows one
  if (!icon_file.empty()) {
    app_indicator_set_icon_full(tray, icon_file.c_str(), build::kDisplayName);
  } else {
    log_line("tray", "build/appicon.png 未读到，退回 exe 内嵌图标");
  }

  menu = gtk_menu_new();
  add_item(menu, "显示/隐藏主窗口", G_CALLBACK(on_show_hide), this);
  add_separator(menu);
  add_separator(menu);
  for (const WidgetSpec& blueprint : widget_specs()) {
    GtkWidget* item = add_item(menu, blueprint.Title.c_str(), G_CALLBACK(on_widget_item), this);
    g_object_set_data_full(G_OBJECT(item), kKindKey, g_strdup(blueprint.Kind.c_str()), g_free);
  }
  add_separator(menu);
  GtkWidget* auto_item = gtk_check_menu_item_new_with_label("开机自启动");
  // The initial state is set before "toggled" is connected, so setting it does not call
  // on_autostart_toggled.
  gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(auto_item), m_autostart.isAutostartEnabled());
  g_signal_connect(auto_item, "toggled", G_CALLBACK(on_autostart_toggled), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), auto_item);
  // autoItem is set only here; until then RefreshAutoItem returns at once.
  autoItem = GTK_CHECK_MENU_ITEM(auto_item);

  GtkWidget* app_menu = gtk_menu_new();
  add_item(app_menu, "检查更新…", G_CALLBACK(on_check_updates), this);
  GtkWidget* app_item = add_item(menu, "应用", nullptr, nullptr);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(app_item), app_menu);

  add_item(menu, "退出", G_CALLBACK(on_quit), this);
  // GTK widgets start hidden, so without this the menu's items would not be shown.
  gtk_widget_show_all(menu);

  app_indicator_set_menu(tray, GTK_MENU(menu));
  app_indicator_set_status(tray, APP_INDICATOR_STATUS_ACTIVE);
  ready = true;
}

// The shared_ptr is copied under mu and the lock dropped before calling the window, which stays
// alive for these calls even if setApp replaces mainWin.
void TrayService::toggleMainWindow() {
  std::shared_ptr<WindowGtk> window;
  {
    std::lock_guard lock(mu);
    window = mainWin;
  }
  if (!window) return;
  if (window->is_visible()) {
    window->hide();
  } else {
    // A closed main window is built anew at the root page.
    window->show();
    window->focus();
  }
}

void TrayService::RefreshAutoItem() {
  {
    std::lock_guard lock(mu);
    if (!autoItem) return;
  }
  set_auto_item_quietly(m_autostart.isAutostartEnabled());
}

// Blocking the handler matched by function and this keeps gtk_check_menu_item_set_active from
// running on_autostart_toggled, which would post another switch_autostart.
void TrayService::set_auto_item_quietly(bool checked) {
  platform::run_on_ui_thread([&] {
    GtkCheckMenuItem* item = nullptr;
    {
      std::lock_guard lock(mu);
      item = autoItem;
    }
    if (!item) return;
    g_signal_handlers_block_by_func(item, reinterpret_cast<gpointer>(on_autostart_toggled), this);
    gtk_check_menu_item_set_active(item, checked);
    g_signal_handlers_unblock_by_func(item, reinterpret_cast<gpointer>(on_autostart_toggled), this);
  });
}

// Example: the user ticks the box (on is true), setAutostartEnabled fails, so the box is quietly
// unticked again and the error is logged.
void TrayService::switch_autostart(bool on) {
  if (auto switched = m_autostart.setAutostartEnabled(on); !switched) {
    set_auto_item_quietly(!on);
    log_line("tray", "设置开机自启动失败 error=" + switched.error().message);
  }
}

void TrayService::on_show_hide(GtkMenuItem*, gpointer self) {
  auto* tray = static_cast<TrayService*>(self);
  tray->app->events().post([tray] { tray->toggleMainWindow(); });
}

// The kind is copied into a std::string before posting, so the task does not read the item's data
// later.
void TrayService::on_widget_item(GtkMenuItem* item, gpointer self) {
  auto* tray = static_cast<TrayService*>(self);
  std::string kind = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kKindKey));
  tray->app->events().post([tray, kind] {
    WidgetService* widgets = nullptr;
    {
      std::lock_guard lock(tray->mu);
      widgets = tray->widgetSvc;
    }
    if (widgets) (void)widgets->ToggleWidget(CallContext{}, kind);
  });
}

// The new state is read when the signal fires and carried in the task.
void TrayService::on_autostart_toggled(GtkCheckMenuItem* item, gpointer self) {
  auto* tray = static_cast<TrayService*>(self);
  bool on = gtk_check_menu_item_get_active(item);
  tray->app->events().post([tray, on] { tray->switch_autostart(on); });
}

// Unlike the other actions, this runs at once in the signal, not on the event tasks.
void TrayService::on_check_updates(GtkMenuItem*, gpointer self) {
  auto* tray = static_cast<TrayService*>(self);
  if (tray->m_check_for_updates) tray->m_check_for_updates();
}

void TrayService::on_quit(GtkMenuItem*, gpointer self) {
  auto* tray = static_cast<TrayService*>(self);
  tray->app->quit();
}

}  // namespace lumeno::shell::gtk
