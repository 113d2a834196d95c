/*
 * Implements the GTK window shell. create() makes the calling thread the UI thread and builds one
 * shared WebKit web context, with fixed storage folders, the app scheme and optional automation.
 * Windows are WindowGtk objects built on the UI thread and recorded in m_live by window_built.
 * window_destroyed removes them, and the lookups scan that list in order. Members callable from
 * any thread hand their work to the UI thread. run() posts the started handlers and runs gtk_main
 * until quit() posts gtk_main_quit.
 */
#include "shell/gtk/window_shell_gtk.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "build_config.h"
#include "core/log.h"
#include "platform/linux/ui_thread.h"
#include "shell/gtk/app_scheme.h"
#include "shell/gtk/window_gtk.h"

namespace lumeno::shell::gtk {

using platform::run_on_ui_thread;

WindowShellGtk::WindowShellGtk(Bridge& bridge, ShellOptions options)
    : m_bridge(bridge), m_options(std::move(options)) {}

Result<std::unique_ptr<WindowShellGtk>> WindowShellGtk::create(Bridge& bridge,
                                                               ShellOptions options) {
  // The calling thread becomes the UI thread here, and run() later refuses to start on any other
  // thread.
  platform::adopt_ui_thread();
  std::unique_ptr<WindowShellGtk> shell(new WindowShellGtk(bridge, std::move(options)));
  // On failure the unique_ptr destroys the half-built shell, which has no windows yet.
  if (auto built = shell->build_context(); !built) return built.error();
  return shell;
}

WindowShellGtk::~WindowShellGtk() {
  // Event tasks are shut down before any window is destroyed.
  m_events.shutdown();
  // The application is ending: windows go without recording anything.
  auto live = m_live;
  for (auto& window : live) window->destroy_quietly();
}

Result<void> WindowShellGtk::build_context() {
  // Storage of the pages (local storage, IndexedDB, cookies) and the cache
  // live in fixed folders, so they survive restarts.
  std::filesystem::path base = m_options.data_folder / "webkit";
  std::error_code error;
  // Errors are collected into `error` and not checked, so a folder that cannot be made does not
  // stop the context from being built.
  std::filesystem::create_directories(base / "data", error);
  std::filesystem::create_directories(base / "cache", error);
  std::string data = (base / "data").string(), cache = (base / "cache").string();
  // The property list of this GObject-style varargs constructor must end with nullptr.
  auto manager = adopt(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  if (!manager) return Error{"cannot create the website data manager"};
  m_context = adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
  if (!m_context) return Error{"cannot create the web context"};
  // Every page comes from the embedded application: no memory cache is needed
  // for pages visited before.
  webkit_web_context_set_cache_model(m_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);

  // The scheme resolves a requesting view to its window name. The name is empty when the view is
  // not in m_live, for example before window_built has recorded it.
  register_app_scheme(m_context.get(),
                      AppSchemeSettings{m_options.service_url, [this](WebKitWebView* view) {
                                          auto window = window_of_view(view);
                                          return window ? window->name() : std::string();
                                        }});
  if (m_options.automation) {
    // Automation is opt-in. Each session that starts is then given application info and a
    // create-web-view handler.
    webkit_web_context_set_automation_allowed(m_context.get(), TRUE);
    g_signal_connect(m_context.get(), "automation-started", G_CALLBACK(on_automation_started),
                     this);
  }
  return {};
}

std::shared_ptr<Window> WindowShellGtk::create_window(const WindowSettings& settings) {
  // ViewControl::App is what lets any_live_view tell this window apart from automation windows.
  auto window = std::make_shared<WindowGtk>(*this, settings, ViewControl::App);
  // Capturing by reference relies on run_on_ui_thread making the caller wait, as the header states
  // for WindowShell members.
  run_on_ui_thread([&] {
    window->build();
    window_built(window);
  });
  return window;
}

void WindowShellGtk::allow_certificate(const std::string& pem, const std::string& host) {
  run_on_ui_thread([&] {
    GError* error = nullptr;
    // A length of -1 makes GLib read the PEM as a NUL-terminated string.
    GTlsCertificate* certificate = g_tls_certificate_new_from_pem(pem.c_str(), -1, &error);
    if (!certificate) {
      // The log uses the GError text, or "?" when GLib gave no error object.
      log_line("shell", std::string("无法读取已信任的证书：") + (error ? error->message : "?"));
      if (error) g_error_free(error);
      return;
    }
    webkit_web_context_allow_tls_certificate_for_host(m_context.get(), certificate, host.c_str());
    g_object_unref(certificate);
  });
}

void WindowShellGtk::emit_event(const std::string& name, const nlohmann::json& data) {
  nlohmann::json event = {{"name", name}, {"data", data}};
  // ASCII-only JSON is a plain script literal, whatever the texts hold.
  std::string script = "window.__lumenoHostEvent && window.__lumenoHostEvent(" +
                       event.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) + ");";
  run_on_ui_thread([&] {
    // Every live window runs the script, automation windows included. The page-side hook is called
    // only when it exists.
    for (auto& window : m_live) window->run_script(script);
  });
}

void WindowShellGtk::quit() {
  platform::post_to_ui_thread([] {
    // quit() does not wait. The posted task calls gtk_main_quit only if a GTK main loop is running
    // when it executes.
    if (gtk_main_level() > 0) gtk_main_quit();
  });
}

void WindowShellGtk::on_started(std::function<void()> handler) {
  // run() posts the handlers once, before gtk_main starts. A handler added after that point is
  // never posted.
  m_started_handlers.push_back(std::move(handler));
}

Result<void> WindowShellGtk::run() {
  if (!platform::on_ui_thread())
    return Error{"the message loop must run on the thread that created the shell"};
  for (auto& handler : m_started_handlers) {
    // Each handler is copied into the posted task. Because the post goes through the UI thread, it
    // reaches the event tasks only once gtk_main is dispatching.
    platform::post_to_ui_thread([this, handler] { m_events.post(handler); });
  }
  gtk_main();
  // gtk_main returns only after quit().
  platform::close_ui_thread();
  return {};
}

WebKitWebView* WindowShellGtk::any_live_view(ViewControl control) const {
  for (const auto& window : m_live) {
    // Windows whose view is not built yet are skipped.
    if (window->view() && window->control() == control) return window->view();
  }
  return nullptr;
}

std::shared_ptr<WindowGtk> WindowShellGtk::window_of_view(WebKitWebView* view) const {
  for (const auto& window : m_live) {
    if (window->view() == view) return window;
  }
  return nullptr;
}

std::shared_ptr<WindowGtk> WindowShellGtk::first_visible_window() const {
  for (const auto& window : m_live) {
    if (window->gtk_window() && gtk_widget_get_visible(GTK_WIDGET(window->gtk_window())))
      return window;
  }
  // Windows without a GTK window are skipped. If none is visible, the first live window is
  // returned even when hidden, and null when there are no windows.
  return m_live.empty() ? nullptr : m_live.front();
}

void WindowShellGtk::window_built(const std::shared_ptr<WindowGtk>& window) {
  // A window reported twice is kept once.
  if (std::find(m_live.begin(), m_live.end(), window) == m_live.end()) m_live.push_back(window);
}

void WindowShellGtk::window_destroyed(WindowGtk* window) {
  // The match is on the raw pointer because that is all the caller passes.
  std::erase_if(m_live, [window](const auto& live) { return live.get() == window; });
}

void WindowShellGtk::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                           gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, build::kDisplayName);
  unsigned major = 0, minor = 0, micro = 0;
  // The sscanf result is ignored, and missing parts stay 0. For example, "2.5" gives 2, 5, 0.
  std::sscanf(build::kVersion, "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major),
                                      static_cast<guint64>(minor), static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // `self` is passed on so the create-web-view handler can reach the shell.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), self);
}

WebKitWebView* WindowShellGtk::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
  auto* shell = static_cast<WindowShellGtk*>(self);
  WindowSettings settings;
  // The counter never goes down, so the windows are named automation-1, automation-2, and so on.
  settings.name = "automation-" + std::to_string(++shell->m_automation_windows);
  settings.title = std::string(build::kDisplayName) + " automation";
  settings.size = {940, 700};
  auto window = std::make_shared<WindowGtk>(*shell, settings, ViewControl::Automation);
  // This runs from a WebKit signal on the main loop, so the window is built directly rather than
  // through run_on_ui_thread.
  window->build();
  shell->window_built(window);
  return window->view();
}

}  // namespace lumeno::shell::gtk
