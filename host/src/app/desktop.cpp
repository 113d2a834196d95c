// The desktop: GTK windows with WebKitGTK views, the tray and the window icon.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/host.h"
#include "app/launch.h"
#include "build_config.h"
#include "core/data_folder.h"
#include "core/log.h"
#include "platform/linux/executable_path.h"
#include "platform/linux/platform_gtk.h"
#include "platform/linux/system_facts.h"
#include "platform/linux/xdg_autostart.h"
#include "shell/gtk/app_icon_gtk.h"
#include "shell/gtk/desktop_actions.h"
#include "shell/gtk/tray_service.h"
#include "shell/gtk/window_shell_gtk.h"
#include "updater/gtk/update_window_gtk.h"

namespace lumeno::app {
namespace {

bool environment_flag(const char* name) {
  const char* value = std::getenv(name);
  return value && *value && std::string(value) != "0";
}

void set_default_environment(const char* name, const char* value) {
  const char* current = std::getenv(name);
  if (!current || !*current) setenv(name, value, 1);
}

std::string engine_version() {
  return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." +
         std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

std::string shell_label() {
  return "GTK " + std::to_string(gtk_get_major_version()) + "." +
         std::to_string(gtk_get_minor_version()) + "." + std::to_string(gtk_get_micro_version()) +
         " / WebKitGTK";
}

// Stop requests end the program as "退出" does: SIGTERM (a logout, systemctl,
// a package upgrade), SIGINT (Ctrl+C) and SIGHUP (the end of a login session,
// which follows its SIGTERM with one). GLib takes them from the first step of
// the run, so that one arriving while the program is still starting is kept
// instead of killing it; it is acted on once the message loop turns. The
// first request quits the loop; any later one, while the program ends,
// changes nothing. The handlers stay until the process is gone: removing
// GLib's last source for a signal would give the signal back its default
// action, death, right while the windows are being taken down.
struct StopRequests {
  std::atomic<shell::gtk::WindowShellGtk*> shell{nullptr};  // none before and after the loop's life
  std::atomic<bool> requested{false};
};
StopRequests g_stop_requests;

gboolean on_stop_signal(gpointer signal) {
  if (g_stop_requests.requested.exchange(true)) return G_SOURCE_CONTINUE;
  log_line("shell", std::string("收到 SIG") + sigabbrev_np(GPOINTER_TO_INT(signal)) + "，退出");
  if (auto* shell = g_stop_requests.shell.load()) shell->quit();
  return G_SOURCE_CONTINUE;
}

void take_stop_signals() {
  for (int signal : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(signal, on_stop_signal, GINT_TO_POINTER(signal));
}

// From now on a stop request quits `shell`'s loop; one taken already quits it
// as soon as it runs.
void stop_requests_quit(shell::gtk::WindowShellGtk& shell) {
  g_stop_requests.shell.store(&shell);
  if (g_stop_requests.requested.load()) shell.quit();
}

// The menu's "检查更新…": the check and install run on a task of their own,
// which nothing cancels.
std::function<void()> check_for_updates_action(std::shared_ptr<updater::AppUpdater> updates) {
  return [updates] {
    std::thread([updates] {
      if (auto done = updates->check_and_install(); !done) {
        log_line("updater", "检查并安装更新失败 error=" + done.error().message);
      }
    }).detach();
  };
}

// The web views accept the certificates the user trusted, those of earlier
// runs and each one trusted from now on.
void allow_trusted_certificates(shell::gtk::WindowShellGtk& shell, Host& host) {
  for (const auto& trusted : host.service().trusted_all())
    shell.allow_certificate(trusted.pem, trusted.host());
  host.server().on_trusted([&shell](const TrustedCertificate& trusted) {
    shell.allow_certificate(trusted.pem, trusted.host());
  });
}

}  // namespace

int run_desktop(const LaunchOptions& options, int argc, char** argv) {
  take_stop_signals();

  // Keep-above and skip-taskbar need X11 (XWayland under Wayland); some GPU
  // drivers show blank views with the DMA-BUF renderer.
  set_default_environment("GDK_BACKEND", "x11");
  set_default_environment("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "lumeno: cannot open the display; use --serve to run in a browser\n");
    return 1;
  }
  g_set_application_name(build::kDisplayName);

  // The host: core services and every bound operation.
  platform::PlatformGtk platform;
  platform::XdgAutostart autostart_backend;
  auto created = Host::create(platform, autostart_backend,
                              {local_data_folder(),
                               widgetStoreFile(),
                               AppServiceSettings{shell_label(), engine_version(),
                                                  [] { return platform::read_machine_facts(); }},
                               {shell::gtk::browser_open_url, shell::gtk::show_notification},
                               process_environment("LUMENO_SERVICE_URL"),
                               nullptr});
  if (!created) {
    log_line("shell", created.error().message);
    return 1;
  }
  Host& host = *created.value();

  // The window shell, with the asset handler over the embedded application.
  auto shell_created = shell::gtk::WindowShellGtk::create(
      host.bridge(),
      {local_data_folder(), [&host] { return host.service().url(); }, options.developer_tools,
       options.automation, environment_flag("LUMENO_TRACE_STARTUP")});
  if (!shell_created) {
    log_line("shell", shell_created.error().message);
    return 1;
  }
  shell::gtk::WindowShellGtk& app_shell = *shell_created.value();
  stop_requests_quit(app_shell);
  shell::gtk::use_app_icon_for_windows();
  allow_trusted_certificates(app_shell, host);

  // The updater, the widget state and the main window.
  auto executable = platform::current_executable_path();
  auto updates = make_updater(
      app_shell, {host.service(), updater::make_gtk_update_window(), [&] { app_shell.quit(); },
                  options.relaunch, executable ? executable.value() : std::filesystem::path()});
  auto main_window =
      std::static_pointer_cast<shell::gtk::WindowGtk>(host.start(app_shell, std::move(updates)));

  // The start-at-login default, before the tray reads it.
  host.autostart().ensureDefaultAutostart();

  // The tray, with the application menu ("应用" › "检查更新…") in it.
  shell::gtk::TrayService tray(host.autostart(), check_for_updates_action(host.updates()));
  tray.setApp(&app_shell, main_window, &host.widgets());
  tray.Setup();
  host.app().set_tray(&tray);

  // The window icon, one second after the loop is up.
  app_shell.on_started([&] {
    app_shell.events().post_after(1000, [&] { shell::gtk::apply_main_window_icon(app_shell); });
  });

  // The message loop.
  auto ran = app_shell.run();
  g_stop_requests.shell.store(nullptr);
  host.stop();
  host.app().set_tray(nullptr);
  if (!ran) {
    log_line("shell", "消息循环异常结束 error=" + ran.error().message);
    return 1;
  }
  return 0;
}

}  // namespace lumeno::app
