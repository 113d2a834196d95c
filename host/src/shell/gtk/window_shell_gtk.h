// The desktop window shell: GTK 3 windows, each holding one WebKitGTK view of
// the web application at lumeno://app/. All views share one web context (one
// web process, one persistent storage under the local data folder); each
// window has its own user content manager, so a bound call names the window
// it came from.
//
// Threading: the shell is created on the thread that called gtk_init(),
// which becomes the UI thread. Its WindowShell and Window members may be
// called from any thread; they are carried out on the UI thread while the
// caller waits. Window notifications and the application-started handlers
// run on the shell's event tasks.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "core/bridge.h"
#include "core/window_shell.h"
#include "shell/event_tasks.h"
#include "shell/gtk/gobject_ptr.h"

namespace lumeno::shell::gtk {

class WindowGtk;
enum class ViewControl;

struct ShellOptions {
  std::filesystem::path data_folder;         // the web storage lives in <data_folder>/webkit
  std::function<std::string()> service_url;  // the task service as it is now
  bool developer_tools = false;              // inspector and the browser's context menu
  bool automation = false;                   // let WebKitWebDriver drive the host
  bool trace_startup = false;  // log page loads and first task rows painted (benchmarks)
};

class WindowShellGtk final : public WindowShell {
 public:
  // Needs gtk_init() done on the calling thread. `bridge` must outlive the shell.
  static Result<std::unique_ptr<WindowShellGtk>> create(Bridge& bridge, ShellOptions options);
  ~WindowShellGtk() override;

  std::shared_ptr<Window> create_window(const WindowSettings& settings) override;
  void emit_event(const std::string& name, const nlohmann::json& data) override;
  void quit() override;

  // Runs `handler` on an event task once the message loop is up.
  void on_started(std::function<void()> handler);
  // Runs the message loop until quit(); answers an error when it cannot run.
  Result<void> run();

  EventTasks& events() { return m_events; }
  Bridge& bridge() { return m_bridge; }
  const ShellOptions& options() const { return m_options; }
  WebKitWebContext* web_context() const { return m_context.get(); }
  // Lets the web views accept `pem` from `host` although the system does not
  // trust it (the user confirmed its fingerprint). Any thread.
  void allow_certificate(const std::string& pem, const std::string& host);

  // UI thread only.
  WebKitWebView* any_live_view(ViewControl control) const;
  std::shared_ptr<WindowGtk> window_of_view(WebKitWebView* view) const;
  std::shared_ptr<WindowGtk> first_visible_window() const;
  void window_built(const std::shared_ptr<WindowGtk>& window);
  void window_destroyed(WindowGtk* window);

 private:
  WindowShellGtk(Bridge& bridge, ShellOptions options);
  Result<void> build_context();
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session,
                                    gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer self);

  Bridge& m_bridge;
  ShellOptions m_options;
  EventTasks m_events;
  GObjectPtr<WebKitWebContext> m_context;
  GMainLoop* m_loop = nullptr;
  std::vector<std::function<void()>> m_started_handlers;
  std::vector<std::shared_ptr<WindowGtk>> m_live;  // UI thread only
  int m_automation_windows = 0;
};

}  // namespace lumeno::shell::gtk
