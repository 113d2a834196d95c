/*
 * Builds and drives one native window: a GtkWindow holding a WebKitWebView whose content manager
 * routes the page's "lumeno" calls (answered through a reply), its "lumenoDrag" move requests and,
 * when start-up tracing is on, its "lumenoTrace" timings. Public methods do their work through
 * run_on_ui_thread; show() builds the native window on first use or after a close, then hands it
 * to the shell with window_built. Geometry is copied into m_position and m_size under
 * m_geometry_mutex on configure, hide, delete and each query, so it outlives the native window.
 * Closing and hidden notices are each announced once per native window through two flags, reset in
 * build and on_map, and their handlers are posted to the shell's event tasks.
 */
#include "shell/gtk/window_gtk.h"

#include <string_view>

#include "core/log.h"
#include "platform/linux/ui_thread.h"
#include "shell/gtk/desktop_actions.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/window_shell_gtk.h"

namespace lumeno::shell::gtk {
namespace {

using platform::run_on_ui_thread;

// build prefixes the settings' url with this origin, and on_decide_policy keeps in-window
// navigation under it.
constexpr std::string_view kAppOrigin = "lumeno://app";
// How far inside its edge a frameless window can be grabbed for resizing.
constexpr int kResizeBorder = 6;

bool is_app_uri(std::string_view uri) {
  if (uri.substr(0, kAppOrigin.size()) != kAppOrigin) return false;
  return uri.size() == kAppOrigin.size() || uri[kAppOrigin.size()] == '/';
}

// Addresses a page may navigate to inside its own window besides the app.
bool is_inert_uri(std::string_view uri) {
  // Blob addresses pass only when made by the application's own origin.
  return uri == "about:blank" || uri == "about:srcdoc" || uri.starts_with("blob:lumeno://app/");
}

}  // namespace

WindowGtk::WindowGtk(WindowShellGtk& shell, WindowSettings settings, ViewControl control)
    : m_shell(shell), m_settings(std::move(settings)), m_control(control), m_size(m_settings.size) {
  if (m_settings.position) m_position = *m_settings.position;
}

WindowGtk::~WindowGtk() = default;

// The flags are reset so that a rebuilt window announces its hiding and closing again and never
// moves from a press seen by an earlier native window.
void WindowGtk::build() {
  m_hidden_noticed = false;
  m_closing_noticed = false;
  m_have_press = false;

  // content drops build's own reference when build returns; the view made below holds the manager,
  // so m_content is only valid while the view lives.
  auto content = adopt(webkit_user_content_manager_new());
  m_content = content.get();
  // "lumeno" is registered with replies (answered by on_call); "lumenoDrag" has none. The signal
  // detail names the handler each callback serves.
  webkit_user_content_manager_register_script_message_handler_with_reply(m_content, "lumeno",
                                                                         nullptr);
  webkit_user_content_manager_register_script_message_handler(m_content, "lumenoDrag");
  g_signal_connect(m_content, "script-message-with-reply-received::lumeno", G_CALLBACK(on_call),
                   this);
  g_signal_connect(m_content, "script-message-received::lumenoDrag", G_CALLBACK(on_drag), this);

  const ShellOptions& options = m_shell.options();
  if (options.trace_startup) {
    // For the start-up benchmark: the page tells when its first task rows
    // have been painted (two frames after they appear), with its own times:
    // when its navigation began (wall clock, ms) and, from then, when the
    // document was parsed, the rows appeared and were painted.
    static constexpr const char* kTraceRows = R"(
      new MutationObserver((records, observer) => {
        if (!document.querySelector('.task-row')) return
        observer.disconnect()
        const seen = performance.now()
        requestAnimationFrame(() => requestAnimationFrame(() => {
          const painted = performance.now()
          const navigation = performance.getEntriesByType('navigation')[0]
          const parsed = navigation ? navigation.domContentLoadedEventStart : 0
          window.webkit.messageHandlers.lumenoTrace.postMessage(
            `origin=${performance.timeOrigin.toFixed(0)} parsed=${parsed.toFixed(0)} ` +
            `rows=${seen.toFixed(0)} painted=${painted.toFixed(0)}`)
        }))
      }).observe(document, { childList: true, subtree: true }))";
    // The trace channel and its script exist only in a traced start; the script runs at document
    // start in the top frame only.
    webkit_user_content_manager_register_script_message_handler(m_content, "lumenoTrace");
    g_signal_connect(m_content, "script-message-received::lumenoTrace", G_CALLBACK(on_trace), this);
    WebKitUserScript* script =
        webkit_user_script_new(kTraceRows, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(m_content, script);
    // The content manager keeps its own reference to the script, so the local one is released
    // here.
    webkit_user_script_unref(script);
  }
  auto settings = adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), options.developer_tools);
  webkit_settings_set_javascript_can_access_clipboard(settings.get(), TRUE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings.get(), FALSE);
  if (options.developer_tools)
    webkit_settings_set_enable_write_console_messages_to_stdout(settings.get(), TRUE);

  // Every application view after the first is related to a live one, so
  // all windows share one web process; the first takes the shell's context
  // (and, under automation, is controlled by the driver, which the related
  // views then inherit). The driver's own views stand alone.
  const bool automated = m_control == ViewControl::Automation || options.automation;
  // Automation views get no related view and so stand alone with their own web-context and
  // automation flag.
  WebKitWebView* related =
      m_control == ViewControl::Automation ? nullptr : m_shell.any_live_view(ViewControl::App);
  // With a related view no web-context or automation flag is passed, since the new view takes them
  // from the view it is related to.
  GtkWidget* view =
      related
          ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                    settings.get(), "user-content-manager", m_content, nullptr))
          : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_shell.web_context(),
                                    "settings", settings.get(), "user-content-manager", m_content,
                                    "is-controlled-by-automation", automated, nullptr));
  m_view = WEBKIT_WEB_VIEW(view);

  const Rgba& bg = m_settings.background;
  // Rgba components run 0 to 255, GdkRGBA ones 0.0 to 1.0: an alpha of 128 gives about 0.502.
  GdkRGBA background{bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, bg.a / 255.0};
  webkit_web_view_set_background_color(m_view, &background);

  m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(m_window, m_settings.title.c_str());
  gtk_window_set_default_size(m_window, m_settings.size.width, m_settings.size.height);
  gtk_window_set_resizable(m_window, m_settings.resizable);
  gtk_window_set_decorated(m_window, !m_settings.frameless);
  gtk_window_set_keep_above(m_window, m_settings.always_on_top);
  if (m_settings.hide_from_taskbar) {
    gtk_window_set_type_hint(m_window, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_skip_taskbar_hint(m_window, TRUE);
    gtk_window_set_skip_pager_hint(m_window, TRUE);
  }
  // Opacity needs a composited screen; without one GTK ignores it.
  gtk_widget_set_opacity(GTK_WIDGET(m_window), m_opacity / 255.0);
  if (m_settings.position) {
    gtk_window_move(m_window, m_settings.position->x, m_settings.position->y);
  } else {
    gtk_window_set_position(m_window, GTK_WIN_POS_CENTER);
  }
  // The size limits from m_settings are applied before the first show, including any set through
  // set_min_size or set_max_size earlier.
  apply_geometry_hints();
  gtk_container_add(GTK_CONTAINER(m_window), view);

  g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(m_window, "hide", G_CALLBACK(on_hide), this);
  g_signal_connect(m_window, "map", G_CALLBACK(on_map), this);
  g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(on_motion), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "close", G_CALLBACK(on_view_close), this);
  if (options.trace_startup)
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);

  if (!m_settings.url.empty()) {
    std::string uri =
        std::string(kAppOrigin) + (m_settings.url.front() == '/' ? "" : "/") + m_settings.url;
    if (options.trace_startup)
      log_line("shell", "navigation of window " + m_settings.name + " started");
    webkit_web_view_load_uri(m_view, uri.c_str());
  }
  gtk_widget_show_all(GTK_WIDGET(m_window));
}

// The mask names only the limits present, so with neither set GTK gets an empty mask and the
// hints' zero fields are ignored.
void WindowGtk::apply_geometry_hints() {
  if (!m_window) return;
  GdkGeometry hints{};
  int mask = 0;
  if (m_settings.min_size) {
    hints.min_width = m_settings.min_size->width;
    hints.min_height = m_settings.min_size->height;
    mask |= GDK_HINT_MIN_SIZE;
  }
  if (m_settings.max_size) {
    hints.max_width = m_settings.max_size->width;
    hints.max_height = m_settings.max_size->height;
    mask |= GDK_HINT_MAX_SIZE;
  }
  gtk_window_set_geometry_hints(m_window, nullptr, &hints, static_cast<GdkWindowHints>(mask));
}

// Storing the limit in m_settings lets build apply it again; before a window is built
// apply_geometry_hints returns without effect.
void WindowGtk::set_min_size(Size size) {
  run_on_ui_thread([&] {
    m_settings.min_size = size;
    apply_geometry_hints();
  });
}

void WindowGtk::set_max_size(Size size) {
  run_on_ui_thread([&] {
    m_settings.max_size = size;
    apply_geometry_hints();
  });
}

// The native window is built on first show or after a close, and the shell is told about the new
// window with a shared_ptr to this object.
void WindowGtk::show() {
  auto self = shared_from_this();
  run_on_ui_thread([&] {
    if (!m_window) {
      build();
      m_shell.window_built(self);
      return;
    }
    gtk_widget_show(GTK_WIDGET(m_window));
  });
}

void WindowGtk::hide() {
  run_on_ui_thread([&] {
    if (m_window) gtk_widget_hide(GTK_WIDGET(m_window));
  });
}

void WindowGtk::focus() {
  run_on_ui_thread([&] {
    if (!m_window) return;
    gtk_window_deiconify(m_window);
    gtk_window_present(m_window);
  });
}

// Geometry is recorded and closing announced before destruction; on_destroy then clears the native
// pointers and tells the shell. The hide that destruction brings is not announced because the
// closing flag is set.
void WindowGtk::close() {
  auto self = shared_from_this();
  run_on_ui_thread([&] {
    if (!m_window) return;
    remember_geometry();
    notify(Notice::Closing);
    gtk_widget_destroy(GTK_WIDGET(m_window));
  });
}

// The answer is false when there is no native window.
bool WindowGtk::is_visible() {
  bool visible = false;
  run_on_ui_thread([&] { visible = m_window && gtk_widget_get_visible(GTK_WIDGET(m_window)); });
  return visible;
}

// A mapped window's geometry is read afresh; otherwise the last remembered one, or the settings'
// initial position and size, is returned.
Point WindowGtk::position() {
  run_on_ui_thread([&] { remember_geometry(); });
  std::lock_guard lock(m_geometry_mutex);
  return m_position;
}

Size WindowGtk::size() {
  run_on_ui_thread([&] { remember_geometry(); });
  std::lock_guard lock(m_geometry_mutex);
  return m_size;
}

void WindowGtk::set_always_on_top(bool on_top) {
  run_on_ui_thread([&] {
    m_settings.always_on_top = on_top;
    if (m_window) gtk_window_set_keep_above(m_window, on_top);
  });
}

// Alpha 255 is fully opaque and 0 fully transparent; the value is stored so a rebuilt window keeps
// it.
void WindowGtk::set_opacity(std::uint8_t alpha) {
  run_on_ui_thread([&] {
    m_opacity = alpha;
    if (m_window) gtk_widget_set_opacity(GTK_WIDGET(m_window), alpha / 255.0);
  });
}

// A live window only gets the two skip hints; the utility type hint is applied by build, which
// reads the stored flag.
void WindowGtk::hide_from_taskbar() {
  run_on_ui_thread([&] {
    m_settings.hide_from_taskbar = true;
    if (!m_window) return;
    gtk_window_set_skip_taskbar_hint(m_window, TRUE);
    gtk_window_set_skip_pager_hint(m_window, TRUE);
  });
}

// Handlers stay registered across rebuilds and are posted each time a closing is announced.
void WindowGtk::on_closing(std::function<void()> handler) {
  std::lock_guard lock(m_handlers_mutex);
  m_closing_handlers.push_back(std::move(handler));
}

void WindowGtk::on_hidden(std::function<void()> handler) {
  std::lock_guard lock(m_handlers_mutex);
  m_hidden_handlers.push_back(std::move(handler));
}

// With no callback no result is awaited; before build there is no view and the script is dropped.
void WindowGtk::run_script(const std::string& script) {
  if (!m_view) return;
  webkit_web_view_evaluate_javascript(m_view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WindowGtk::set_icon(GdkPixbuf* icon) {
  if (m_window) gtk_window_set_icon(m_window, icon);
}

// An unmapped window is skipped, so a hidden window keeps the geometry it had when last mapped.
void WindowGtk::remember_geometry() {
  if (!m_window || !gtk_widget_get_mapped(GTK_WIDGET(m_window))) return;
  Point position;
  Size size;
  gtk_window_get_position(m_window, &position.x, &position.y);
  gtk_window_get_size(m_window, &size.width, &size.height);
  std::lock_guard lock(m_geometry_mutex);
  m_position = position;
  m_size = size;
}

// Handlers are copied under m_handlers_mutex and posted after the lock is released, so they run
// later on the shell's event tasks and not inside the GTK signal.
void WindowGtk::notify(Notice notice) {
  // Closing implies hidden: a window that announced its closing does not
  // announce the hide that its destruction brings. Only the program hides a
  // window (gtk_widget_hide); the window manager unmapping it to minimise it
  // or to show another workspace is no hiding, and is not announced.
  if (notice == Notice::Closing) {
    if (m_closing_noticed) return;
    m_closing_noticed = true;
  } else {
    if (m_hidden_noticed || m_closing_noticed) return;
    m_hidden_noticed = true;
  }
  std::vector<std::function<void()>> handlers;
  {
    std::lock_guard lock(m_handlers_mutex);
    handlers = notice == Notice::Closing ? m_closing_handlers : m_hidden_handlers;
  }
  for (auto& handler : handlers) m_shell.events().post(std::move(handler));
}

// Disconnecting every handler bound to this keeps later signals from the dying widgets away from
// this object; null pointers make built() false so that show() builds anew.
void WindowGtk::destroy_native() {
  if (m_content) g_signal_handlers_disconnect_by_data(m_content, this);
  if (m_view) g_signal_handlers_disconnect_by_data(m_view, this);
  if (m_window) g_signal_handlers_disconnect_by_data(m_window, this);
  m_window = nullptr;
  m_view = nullptr;
  m_content = nullptr;
}

// Reached for the close box: returning FALSE lets GTK destroy the window, which then runs
// on_destroy.
gboolean WindowGtk::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WindowGtk*>(self);
  window->remember_geometry();
  window->notify(Notice::Closing);
  return FALSE;  // go on and destroy the window
}

void WindowGtk::on_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<WindowGtk*>(self);
  // keep holds the object alive while the shell drops its own reference in window_destroyed.
  auto keep = window->shared_from_this();
  window->destroy_native();
  window->m_shell.window_destroyed(window);
}

void WindowGtk::on_hide(GtkWidget*, gpointer self) {
  auto* window = static_cast<WindowGtk*>(self);
  window->remember_geometry();
  window->notify(Notice::Hidden);
}

void WindowGtk::on_map(GtkWidget*, gpointer self) {
  auto* window = static_cast<WindowGtk*>(self);
  // Mapping again re-arms the hidden notice; a closing notice stays given.
  window->m_hidden_noticed = false;
}

// Every move or resize is recorded; FALSE lets the event go on to other handlers.
gboolean WindowGtk::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  static_cast<WindowGtk*>(self)->remember_geometry();
  return FALSE;
}

// Example with a width of 400 and a height of 500: x below 6 is the left edge, x from 394 the
// right; a press at (2, 300) gives WEST and one at (398, 1) gives NORTH_EAST.
bool WindowGtk::maybe_start_resize(GdkEventButton* event) {
  if (!m_settings.frameless || !m_settings.resizable || event->button != GDK_BUTTON_PRIMARY)
    return false;
  int width = 0, height = 0;
  gtk_window_get_size(m_window, &width, &height);
  const bool left = event->x < kResizeBorder, right = event->x >= width - kResizeBorder;
  const bool top = event->y < kResizeBorder, bottom = event->y >= height - kResizeBorder;
  if (!left && !right && !top && !bottom) return false;
  GdkWindowEdge edge = top      ? (left    ? GDK_WINDOW_EDGE_NORTH_WEST
                                   : right ? GDK_WINDOW_EDGE_NORTH_EAST
                                           : GDK_WINDOW_EDGE_NORTH)
                       : bottom ? (left    ? GDK_WINDOW_EDGE_SOUTH_WEST
                                   : right ? GDK_WINDOW_EDGE_SOUTH_EAST
                                           : GDK_WINDOW_EDGE_SOUTH)
                                : (left ? GDK_WINDOW_EDGE_WEST : GDK_WINDOW_EDGE_EAST);
  gtk_window_begin_resize_drag(m_window, edge, static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                               event->time);
  return true;
}

gboolean WindowGtk::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<WindowGtk*>(self);
  // Double and triple presses arrive with other event types and are ignored here.
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  // TRUE keeps the press that starts a resize away from the page.
  if (window->maybe_start_resize(event)) return TRUE;
  if (event->button == GDK_BUTTON_PRIMARY) {
    // The press is copied for a later "lumenoDrag" message; FALSE still lets the page receive it.
    window->m_press = *event;
    window->m_have_press = true;
  }
  return FALSE;
}

gboolean WindowGtk::on_motion(GtkWidget*, GdkEventMotion* event, gpointer self) {
  // Once the button is up, a later drag message has no press to start from.
  auto* window = static_cast<WindowGtk*>(self);
  // A motion with button 1 no longer down means the press ended, so a drag message after it moves
  // nothing.
  if (!(event->state & GDK_BUTTON1_MASK)) window->m_have_press = false;
  return FALSE;
}

// The press is consumed, so one press starts at most one move.
void WindowGtk::start_move(GtkWindow* window) {
  if (!m_have_press) return;
  m_have_press = false;
  gtk_window_begin_move_drag(window, static_cast<gint>(m_press.button),
                             static_cast<gint>(m_press.x_root), static_cast<gint>(m_press.y_root),
                             m_press.time);
}

// The message's content is not read; its arrival is the request to move.
void WindowGtk::on_drag(WebKitUserContentManager*, gpointer, gpointer self) {
  auto* window = static_cast<WindowGtk*>(self);
  if (window->m_window) window->start_move(window->m_window);
}

gboolean WindowGtk::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                    WebKitHitTestResult*, gpointer self) {
  auto* window = static_cast<WindowGtk*>(self);
  // TRUE suppresses the menu; it is allowed when the window's settings ask for it or developer
  // tools are on.
  const bool allowed = window->m_settings.context_menu || window->m_shell.options().developer_tools;
  return allowed ? FALSE : TRUE;
}

gboolean WindowGtk::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
  // Response and other decisions fall back to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri_text = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  std::string_view uri = uri_text ? uri_text : "";
  // Only same-window navigation may stay; new-window requests never open inside the application,
  // even for application addresses.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      (is_app_uri(uri) || is_inert_uri(uri))) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Everything else leaves the application: web addresses open in the
  // user's browser, other schemes nowhere.
  webkit_policy_decision_ignore(decision);
  if (is_external_uri(uri)) open_uri_externally(std::string(uri));
  return TRUE;
}

gboolean WindowGtk::on_call(WebKitUserContentManager*, JSCValue* value,
                            WebKitScriptMessageReply* reply, gpointer self) {
  auto* window = static_cast<WindowGtk*>(self);
  // A message that gives no JSON text is sent on as an empty body.
  GCharPtr text(jsc_value_to_json(value, 0));
  // The reply and the script context are kept until the answer comes back
  // from the worker; script values are made only here on the UI thread.
  WebKitScriptMessageReply* held_reply = webkit_script_message_reply_ref(reply);
  JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  // answer may run on any thread; deliver builds the script value on the UI thread and then
  // releases the reply and context references taken above. The dump is compact and replaces
  // invalid UTF-8 instead of throwing.
  auto answer = [held_reply, context](CallReply result) {
    std::string json = result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto deliver = [held_reply, context, json] {
      JSCValue* answer_value = jsc_value_new_from_json(context, json.c_str());
      webkit_script_message_reply_return_value(held_reply, answer_value);
      g_object_unref(answer_value);
      webkit_script_message_reply_unref(held_reply);
      g_object_unref(context);
    };
    if (platform::on_ui_thread()) {
      deliver();
    } else {
      platform::post_to_ui_thread(deliver);
    }
  };
  std::string body = text ? text.get() : "";
  window->m_shell.bridge().call_wire_async(body, CallContext{window->m_settings.name},
                                           std::move(answer));
  // TRUE tells WebKit that the reply will be given later.
  return TRUE;
}

// Marking closing as already announced silences the closing and the hide that destruction brings;
// on_destroy still runs and tells the shell.
void WindowGtk::destroy_quietly() {
  if (!m_window) return;
  m_closing_noticed = true;
  gtk_widget_destroy(GTK_WIDGET(m_window));
}

// The page (a window it opened itself) or the automation driver asks the
// view to close: the window closes as with its close box.
void WindowGtk::on_view_close(WebKitWebView*, gpointer self) {
  auto* window = static_cast<WindowGtk*>(self);
  if (!window->m_window) return;
  // keep holds the object alive while gtk_widget_destroy runs on_destroy.
  auto keep = window->shared_from_this();
  window->remember_geometry();
  window->notify(Notice::Closing);
  gtk_widget_destroy(GTK_WIDGET(window->m_window));
}

void WindowGtk::on_trace(WebKitUserContentManager*, gpointer result, gpointer self) {
  auto* window = static_cast<WindowGtk*>(self);
  JSCValue* value =
      webkit_javascript_result_get_js_value(static_cast<WebKitJavascriptResult*>(result));
  // A value that is not a string leaves the timings empty in the log line.
  GCharPtr times(jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr);
  log_line("shell", "first task rows of window " + window->m_settings.name + " painted (" +
                        (times ? times.get() : "") + ")");
}

void WindowGtk::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<WindowGtk*>(self);
  if (event == WEBKIT_LOAD_FINISHED)
    log_line("shell", "page of window " + window->m_settings.name + " loaded");
}

void WindowGtk::on_web_process_terminated(WebKitWebView* view,
                                          WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* window = static_cast<WindowGtk*>(self);
  log_line("shell", "web process of window " + window->m_settings.name + " ended (" +
                        (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory") +
                        "), reloading");
  // The same view loads its current page again in a fresh web process.
  webkit_web_view_reload(view);
}

}  // namespace lumeno::shell::gtk
