// The host's object graph, assembled once: the bridge, the two bound services
// (AppService, WidgetService) with the page runtime's own, start at login and
// the updater. A window shell and a platform are all that differ between the
// desktop, browser mode and --print-bindings; the runners in this folder
// choose them and add what only their shell has (the tray, the window icon).
//
// Lifetime: the bridge is ended first (stop() or the destructor; it waits
// for calls still running) while everything those calls use still exists.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "core/app_service.h"
#include "core/autostart.h"
#include "core/bridge.h"
#include "core/platform.h"
#include "core/server_service.h"
#include "core/service_choice.h"
#include "core/service_probe.h"
#include "core/widget_service.h"
#include "core/window_shell.h"
#include "shell/runtime_service.h"
#include "updater/updater.h"

namespace lumeno::app {

struct HostSettings {
  std::filesystem::path data_folder;        // the local data folder
  std::filesystem::path widget_state_file;  // widgets.json in it
  AppServiceSettings app;                   // the shell's labels and the machine's facts
  shell::RuntimeActions runtime;            // what Runtime.BrowserOpenURL and .Notification do
  // The task service: LUMENO_SERVICE_URL when set, else service.json in the
  // data folder, else the build's default (ServiceChoice).
  std::optional<std::string> service_url_environment;
  // Checks candidate addresses; none: the host's own (updater/service_probe.h).
  std::unique_ptr<ServiceProbe> service_probe;
};

// How the updater is wired to the shell at start.
struct UpdateWiring {
  ServiceChoice& service;                         // the address and the trusted certificates
  std::unique_ptr<updater::UpdateWindow> window;  // none: progress goes to the log only
  std::function<void()> quit;                     // ends the shell's message loop
  std::vector<std::string> relaunch_arguments;
  std::filesystem::path executable;
};

// The updater with this host's settings, its events sent to every window of
// `shell` (which must outlive it). A configuration that fails is logged with
// "（更新功能不可用）" and kept as an updater whose every step reports it.
std::shared_ptr<updater::AppUpdater> make_updater(WindowShell& shell, UpdateWiring wiring);

// The main window: "Lumeno", 940 x 700 (at least 920 x 680), centred, white.
WindowSettings main_window_settings();

class Host {
 public:
  // Builds the services and registers every bound operation. `platform` and
  // `autostart_backend` must outlive the host.
  static Result<std::unique_ptr<Host>> create(Platform& platform,
                                              AutostartBackend& autostart_backend,
                                              HostSettings settings);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Start-up over a window shell that exists: the updater (make_updater),
  // the widget state, the main window (which it answers), then the
  // six-hourly update check. From here a change of the task service clears
  // the token relay and sends kServiceChangedEvent to every window of
  // `shell`, whose pages sign out and reload. `shell` must outlive the host. (The
  // start-at-login default is the desktop's step: browser mode does not
  // switch it on by itself.)
  std::shared_ptr<Window> start(WindowShell& shell, std::shared_ptr<updater::AppUpdater> updates);
  // After the message loop: stops the updater and ends the bridge.
  void stop();

  Bridge& bridge() { return *m_bridge; }
  WidgetService& widgets() { return m_widgets; }
  Autostart& autostart() { return m_autostart; }
  AppService& app() { return m_app; }
  ServiceChoice& service() { return m_service; }
  ServerService& server() { return m_server; }
  // The updater; null before start().
  const std::shared_ptr<updater::AppUpdater>& updates() const { return m_updates; }

 private:
  Host(Platform& platform, AutostartBackend& autostart_backend, HostSettings settings);

  HostSettings m_settings;
  ServiceChoice m_service;
  ServerService m_server;
  WidgetService m_widgets;
  Autostart m_autostart;
  AppService m_app;
  std::shared_ptr<updater::AppUpdater> m_updates;
  std::unique_ptr<Bridge> m_bridge;
};

}  // namespace lumeno::app
