// One desktop window: a GtkWindow holding a WebKitWebView of the web
// application. The object outlives its native window: after the window is
// closed, position() and size() answer the last geometry it had, and show()
// builds it anew from its settings at its start address.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/window_shell.h"

namespace lumeno::shell::gtk {

class WindowShellGtk;

enum class ViewControl { App, Automation };

class WindowGtk final : public Window, public std::enable_shared_from_this<WindowGtk> {
 public:
  WindowGtk(WindowShellGtk& shell, WindowSettings settings, ViewControl control);
  ~WindowGtk() override;

  const std::string& name() const override { return m_settings.name; }
  void set_min_size(Size size) override;
  void set_max_size(Size size) override;
  void show() override;
  void focus() override;
  void close() override;
  bool is_visible() override;
  Point position() override;
  Size size() override;
  void set_always_on_top(bool on_top) override;
  void set_opacity(std::uint8_t alpha) override;
  void hide_from_taskbar() override;
  void on_closing(std::function<void()> handler) override;
  void on_hidden(std::function<void()> handler) override;

  // Hides the window without closing it (the tray's show/hide item).
  void hide();

  // UI thread only.
  void build();
  bool built() const { return m_window != nullptr; }
  WebKitWebView* view() const { return m_view; }
  ViewControl control() const { return m_control; }
  GtkWindow* gtk_window() const { return m_window; }
  // Destroys the native window without any notification (the application
  // is ending; nothing is recorded at exit).
  void destroy_quietly();
  // Runs a script in the page; no answer is awaited.
  void run_script(const std::string& script);
  void set_icon(GdkPixbuf* icon);

 private:
  enum class Notice { Closing, Hidden };

  void apply_geometry_hints();
  void remember_geometry();
  void notify(Notice notice);
  void destroy_native();
  void start_move(GtkWindow* window);
  bool maybe_start_resize(GdkEventButton* event);

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static void on_hide(GtkWidget*, gpointer self);
  static void on_map(GtkWidget*, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton*, gpointer self);
  static gboolean on_motion(GtkWidget*, GdkEventMotion*, gpointer self);
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static gboolean on_call(WebKitUserContentManager*, JSCValue* value,
                          WebKitScriptMessageReply* reply, gpointer self);
  static void on_drag(WebKitUserContentManager*, gpointer result, gpointer self);
  static void on_trace(WebKitUserContentManager*, gpointer result, gpointer self);
  static void on_view_close(WebKitWebView*, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);

  WindowShellGtk& m_shell;
  // Updated by set_min_size, set_max_size, set_always_on_top and
  // hide_from_taskbar, so that a rebuilt window keeps them.
  WindowSettings m_settings;
  const ViewControl m_control;

  // UI thread only. Borrowed: the window owns the view; the view holds its
  // content manager.
  GtkWindow* m_window = nullptr;
  WebKitWebView* m_view = nullptr;
  WebKitUserContentManager* m_content = nullptr;
  std::uint8_t m_opacity = 255;
  bool m_hidden_noticed = false;
  bool m_closing_noticed = false;
  // The last primary-button press the view saw, for moves the page asks for.
  bool m_have_press = false;
  GdkEventButton m_press{};

  // Last known geometry, read from any thread once the window is gone.
  std::mutex m_geometry_mutex;
  Point m_position;
  Size m_size;

  std::mutex m_handlers_mutex;
  std::vector<std::function<void()>> m_closing_handlers;
  std::vector<std::function<void()>> m_hidden_handlers;
};

}  // namespace lumeno::shell::gtk
