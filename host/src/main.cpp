// Start-up of the desktop host: the core services, the window shell (GTK
// windows, or browser mode), the updater, the widget state, the main window,
// the start-at-login default, the tray, the window icon, then the message
// loop. Every launch is a process of its own, with its own windows and tray.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "build_config.h"
#include "core/app_service.h"
#include "core/autostart.h"
#include "core/bound_services.h"
#include "core/bridge.h"
#include "core/data_folder.h"
#include "core/log.h"
#include "core/widget_service.h"
#include "core/xdg_autostart.h"
#include "platform/headless_platform.h"
#include "platform/linux/platform_gtk.h"
#include "shell/browser/browser_shell.h"
#include "shell/gtk/app_icon_gtk.h"
#include "shell/gtk/desktop_actions.h"
#include "shell/gtk/tray_service.h"
#include "shell/gtk/window_shell_gtk.h"
#include "shell/page_config.h"
#include "shell/runtime_service.h"
#include "updater/updater.h"

namespace {

using namespace lumeno;

const char* kUsage =
    "Usage: lumeno [--serve [--listen 127.0.0.1:PORT]] [--automation] [--devtools]\n"
    "\n"
    "Lumeno, a desktop to-do and personal-planning program.\n"
    "\n"
    "  --serve            serve the application to a browser instead of opening windows\n"
    "  --listen ADDR:PORT loopback address for --serve (default 127.0.0.1:18930; port 0 picks "
    "one)\n"
    "  --automation       let WebKitWebDriver drive the windows (for tests)\n"
    "  --devtools         allow the web inspector and the browser's context menu\n"
    "  --print-bindings   print the bound operations as JSON and exit\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "\n"
    "Environment: LUMENO_SERVICE_URL overrides the task service address;\n"
    "LUMENO_TRACE_STARTUP=1 logs when each window's page has loaded.\n";

struct Arguments {
  bool serve = false;
  bool automation = false;
  bool developer_tools = false;
  bool print_bindings = false;
  std::string listen = "127.0.0.1:18930";
  std::vector<std::string> relaunch;  // what a restarted program is given again
};

// Answers the arguments, or an exit status when the program should end now.
std::variant<Arguments, int> parse_arguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("lumeno %s\n", build::kVersion);
      return 0;
    }
    if (arg == "--serve") {
      args.serve = true;
    } else if (arg == "--listen" && i + 1 < argc) {
      args.listen = argv[++i];
      args.relaunch.push_back(arg);
      arg = args.listen;
    } else if (arg.starts_with("--listen=")) {
      args.listen = arg.substr(9);
    } else if (arg == "--automation") {
      args.automation = true;
    } else if (arg == "--devtools") {
      args.developer_tools = true;
    } else if (arg == "--print-bindings") {
      args.print_bindings = true;
    } else {
      std::fprintf(stderr, "lumeno: unknown argument %s\n\n%s", arg.c_str(), kUsage);
      return 2;
    }
    args.relaunch.push_back(arg);
  }
  return args;
}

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

// The updater, or a stand-in whose every operation reports why there is none.
std::shared_ptr<updater::AppUpdater> configure_updates(const std::string& service_url,
                                                       updater::UpdateWindowKind window,
                                                       std::function<void()> quit,
                                                       std::vector<std::string> relaunch) {
  auto configured =
      updater::configure_updater({service_url, window, std::move(quit), std::move(relaunch)});
  if (configured) return configured.value();
  log_line("updater", configured.error() + "（更新功能不可用）");
  return updater::error_updater(configured.error());
}

// The application menu's "检查更新…": the check and install run on a task of
// their own, which nothing cancels.
std::function<void()> check_for_updates_action(std::shared_ptr<updater::AppUpdater> updates) {
  return [updates] {
    std::thread([updates] {
      if (auto done = updates->check_and_install(); !done) {
        log_line("updater", "检查并安装更新失败 error=" + done.error());
      }
    }).detach();
  };
}

WindowSettings main_window_settings() {
  WindowSettings settings;
  settings.name = "main";
  settings.title = build::kDisplayName;
  settings.url = "/";
  settings.size = {940, 700};
  settings.min_size = Size{920, 680};
  settings.background = Rgba{255, 255, 255, 255};
  return settings;
}

int print_bindings() {
  Bridge bridge;
  platform::HeadlessPlatform platform;
  WidgetService widgets(platform, "widgets.json");
  XdgAutostart backend;
  Autostart autostart(backend, local_data_folder());
  AppService app(autostart, AppServiceSettings{});
  if (auto registered = register_bound_services(bridge, app, widgets); !registered) {
    std::fprintf(stderr, "lumeno: %s\n", registered.error().c_str());
    return 1;
  }
  if (auto registered = shell::register_runtime_service(bridge, {}); !registered) {
    std::fprintf(stderr, "lumeno: %s\n", registered.error().c_str());
    return 1;
  }
  std::printf("%s\n", bridge.describe().dump(2).c_str());
  return 0;
}

int run_browser_mode(const Arguments& args) {
  const std::string service_url = shell::service_url_from_environment();
  auto bridge_owner = std::make_unique<Bridge>();
  Bridge& bridge = *bridge_owner;
  platform::HeadlessPlatform platform;
  WidgetService widgets(platform, widgetStoreFile());
  auto shell = shell::browser::BrowserShell::create(bridge, {args.listen, service_url});
  if (!shell) {
    std::fprintf(stderr, "lumeno: %s\n", shell.error().c_str());
    return 1;
  }
  shell::browser::BrowserShell& app_shell = *shell.value();
  XdgAutostart backend;
  Autostart autostart(backend, local_data_folder());
  AppService app(autostart, AppServiceSettings{"browser mode", "the browser's own engine"});
  if (auto registered = register_bound_services(bridge, app, widgets); !registered) {
    log_line("shell", registered.error());
    return 1;
  }
  // Without a desktop there is nothing to open or notify on the host; the
  // page runtime does both in the browser itself.
  (void)shell::register_runtime_service(
      bridge,
      {[](const std::string&) -> Result<void> { return Error{"not available in browser mode"}; },
       [](const std::string&, const std::string&) -> Result<void> {
         return Error{"not available in browser mode"};
       }});

  auto updates = configure_updates(
      service_url, updater::UpdateWindowKind::none, [&] { app_shell.quit(); }, args.relaunch);
  app.set_updater(updates.get());
  widgets.set_app(app_shell);
  widgets.loadStates();
  auto main_window = app_shell.create_window(main_window_settings());

  std::printf("Lumeno is serving at %s\n", app_shell.address().c_str());
  std::fflush(stdout);
  auto served = app_shell.run();
  updates->stop();
  bridge_owner.reset();
  if (!served) {
    log_line("shell", "消息循环异常结束 error=" + served.error());
    return 1;
  }
  return 0;
}

int run_desktop(const Arguments& args, int argc, char** argv) {
  // Keep-above and skip-taskbar need X11 (XWayland under Wayland); some GPU
  // drivers show blank views with the DMA-BUF renderer.
  set_default_environment("GDK_BACKEND", "x11");
  set_default_environment("WEBKIT_DISABLE_DMABUF_RENDERER", "1");
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "lumeno: cannot open the display; use --serve to run in a browser\n");
    return 1;
  }
  g_set_application_name(build::kDisplayName);
  const std::string service_url = shell::service_url_from_environment();

  // 1. The widget service. The bridge is ended first at exit (it waits for
  // calls still running), while everything those calls use still exists.
  auto bridge_owner = std::make_unique<Bridge>();
  Bridge& bridge = *bridge_owner;
  platform::PlatformGtk platform;
  WidgetService widgets(platform, widgetStoreFile());

  // 2, 3. The application: the shell with the asset handler over the
  // embedded application, and the bound services.
  auto created = shell::gtk::WindowShellGtk::create(
      bridge, {local_data_folder(), service_url, args.developer_tools, args.automation,
               environment_flag("LUMENO_TRACE_STARTUP")});
  if (!created) {
    log_line("shell", created.error());
    return 1;
  }
  shell::gtk::WindowShellGtk& app_shell = *created.value();
  shell::gtk::use_app_icon_for_windows();
  XdgAutostart backend;
  Autostart autostart(backend, local_data_folder());
  AppService app(autostart, AppServiceSettings{shell_label(), engine_version()});
  if (auto registered = register_bound_services(bridge, app, widgets); !registered) {
    log_line("shell", registered.error());
    return 1;
  }
  if (auto registered = shell::register_runtime_service(
          bridge, {shell::gtk::browser_open_url, shell::gtk::show_notification});
      !registered) {
    log_line("shell", registered.error());
    return 1;
  }

  // 4, 5. The updater; without one, the update operations say why.
  auto updates = configure_updates(
      service_url, updater::UpdateWindowKind::native, [&] { app_shell.quit(); }, args.relaunch);
  app.set_updater(updates.get());

  // 6. The widget state.
  widgets.set_app(app_shell);
  widgets.loadStates();

  // 7. The main window.
  auto main_window = std::static_pointer_cast<shell::gtk::WindowGtk>(
      app_shell.create_window(main_window_settings()));

  // 8. The start-at-login default, before the tray reads it.
  autostart.ensureDefaultAutostart();

  // 9. The tray, with the application menu ("应用" › "检查更新…") in it.
  shell::gtk::TrayService tray(autostart, check_for_updates_action(updates));
  tray.setApp(&app_shell, main_window, &widgets);
  tray.Setup();
  app.set_tray(&tray);

  // 10. The window icon, one second after the loop is up.
  app_shell.on_started([&] {
    app_shell.events().post_after(1000, [&] { shell::gtk::apply_main_window_icon(app_shell); });
  });

  // An interrupt or termination request ends the loop as "退出" does.
  auto on_signal = +[](gpointer shell) -> gboolean {
    static_cast<shell::gtk::WindowShellGtk*>(shell)->quit();
    return G_SOURCE_CONTINUE;
  };
  g_unix_signal_add(SIGINT, on_signal, &app_shell);
  g_unix_signal_add(SIGTERM, on_signal, &app_shell);

  // 12. The message loop.
  auto ran = app_shell.run();
  updates->stop();
  bridge_owner.reset();
  app.set_tray(nullptr);
  if (!ran) {
    log_line("shell", "消息循环异常结束 error=" + ran.error());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (int exchanged = updater::run_exchange_if_requested(argc, argv); exchanged >= 0)
    return exchanged;
  auto parsed = parse_arguments(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const Arguments& args = std::get<Arguments>(parsed);
  if (args.print_bindings) return print_bindings();
  if (args.serve) return run_browser_mode(args);
  return run_desktop(args, argc, argv);
}
