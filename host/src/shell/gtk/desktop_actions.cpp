/*
 * Opens addresses with the desktop's default handler and shows desktop notifications. scheme_of
 * and has_control_characters screen an address. is_external_uri admits http, https and mailto,
 * while browser_open_url admits http, https and file addresses that GLib also finds valid. Every
 * launch is handed to the UI thread.
 */
#include "shell/gtk/desktop_actions.h"

#include <gio/gio.h>
#include <libnotify/notify.h>

#include <mutex>

#include "build_config.h"
#include "core/log.h"
#include "platform/linux/ui_thread.h"
#include "shell/gtk/gobject_ptr.h"

namespace lumeno::shell::gtk {
namespace {

std::string scheme_of(std::string_view uri) {
  auto colon = uri.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  std::string scheme(uri.substr(0, colon));
  for (char& c : scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
      return {};
  }
  return scheme;
}

bool has_control_characters(std::string_view text) {
  for (unsigned char c : text) {
    // Bytes from 0x80 up pass because they are read as unsigned char, so UTF-8 text is kept; tabs
    // and newlines are refused.
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

void launch_default(const std::string& uri) {
  platform::post_to_ui_thread([uri] {
    GError* error = nullptr;
    // A failed launch is only logged; browser_open_url answers success either way.
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      log_line("shell", std::string("cannot open an address with the default handler: ") +
                            (error ? error->message : "unknown error"));
      g_clear_error(&error);
    }
  });
}

}  // namespace

bool is_external_uri(std::string_view uri) {
  std::string scheme = scheme_of(uri);
  return (scheme == "http" || scheme == "https" || scheme == "mailto") &&
         !has_control_characters(uri);
}

void open_uri_externally(const std::string& uri) {
  launch_default(uri);
}

Result<void> browser_open_url(const std::string& uri) {
  std::string scheme = scheme_of(uri);
  if (scheme != "http" && scheme != "https" && scheme != "file") {
    return Error{"only http, https and file addresses can be opened"};
  }
  if (has_control_characters(uri) || !g_uri_is_valid(uri.c_str(), G_URI_FLAGS_NONE, nullptr)) {
    return Error{"not a valid address"};
  }
  launch_default(uri);
  return {};
}

Result<void> show_notification(const std::string& title, const std::string& body) {
  static std::once_flag init_once;
  static bool ready = false;
  // notify_init is tried once; after a failure, every call reports notifications as unavailable
  // without trying again.
  std::call_once(init_once, [] { ready = notify_init(build::kDisplayName); });
  if (!ready) return Error{"desktop notifications are not available"};
  // Showing talks to the notification daemon over the session bus and may
  // wait for it, so it runs on the calling worker, one at a time.
  static std::mutex show_mutex;
  std::lock_guard lock(show_mutex);
  auto note = adopt(notify_notification_new(title.c_str(), body.c_str(), nullptr));
  GError* error = nullptr;
  bool shown = notify_notification_show(note.get(), &error);
  std::string message;
  if (error) {
    message = error->message;
    g_error_free(error);
  }
  if (!shown) return Error{message.empty() ? "the notification could not be shown" : message};
  return {};
}

}  // namespace lumeno::shell::gtk
