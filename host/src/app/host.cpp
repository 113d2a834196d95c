/*
 * Assembles the host. The constructor builds the services in member order, each over the ones
 * before it. create() loads the saved service choice, then registers three sets of bound
 * operations on the bridge and returns the first registration error. start() connects the updater,
 * the service-change handler, the widget state and the main window to a shell that already exists.
 * stop() stops the updater and drops the bridge, and the destructor calls stop() as well.
 */
#include "app/host.h"

#include <utility>

#include "build_config.h"
#include "core/bound_services.h"
#include "core/log.h"
#include "updater/service_probe.h"

namespace lumeno::app {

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

namespace {

// A probe is filled in only when the caller gave none. This runs inside the first member
// initializer, so m_server, built later, can already dereference service_probe.
HostSettings with_probe(HostSettings settings) {
  if (!settings.service_probe)
    settings.service_probe = std::make_unique<updater::CurlServiceProbe>();
  return settings;
}

}  // namespace

// Initializers run in member declaration order, so every later member reads m_settings after the
// settings have been moved into it. Reading the `settings` parameter instead would see a
// moved-from object.
Host::Host(Platform& platform, AutostartBackend& autostart_backend, HostSettings settings)
    : m_settings(with_probe(std::move(settings))),
      m_service(service_choice_file(m_settings.data_folder), build::kServiceUrl,
                m_settings.service_url_environment),
      m_server(m_service, *m_settings.service_probe),
      m_widgets(platform, m_settings.widget_state_file),
      m_autostart(autostart_backend, m_settings.data_folder),
      m_app(m_autostart, m_settings.app),
      m_bridge(std::make_unique<Bridge>()) {}

Result<std::unique_ptr<Host>> Host::create(Platform& platform, AutostartBackend& autostart_backend,
                                           HostSettings settings) {
  // The constructor is private and make_unique cannot reach it, so new is used directly.
  std::unique_ptr<Host> host(new Host(platform, autostart_backend, std::move(settings)));
  host->m_service.load();
  if (auto registered = register_bound_services(*host->m_bridge, host->m_app, host->m_widgets);
      !registered) {
    // On this early return the half-built host is destroyed. Its destructor calls stop(), which
    // finds no updater and only resets the bridge.
    return registered.error();
  }
  if (auto registered = shell::register_runtime_service(*host->m_bridge, host->m_settings.runtime);
      !registered) {
    return registered.error();
  }
  if (auto registered = register_server_service(*host->m_bridge, host->m_server); !registered) {
    return registered.error();
  }
  return host;
}

Host::~Host() {
  stop();
}

std::shared_ptr<updater::AppUpdater> make_updater(WindowShell& shell, UpdateWiring wiring) {
  // The first field is the address at configuration time. The lambda after it reads the current
  // address on each use, so a later change of service reaches the updater.
  auto configured = updater::configure_updater(
      {wiring.service.url(), [&service = wiring.service] { return service.url(); },
       [&service = wiring.service](const std::string& host_and_port) -> std::optional<std::string> {
         auto trusted = service.trusted(host_and_port);
         // A host:port with no trusted certificate yields no pinned key.
         if (!trusted) return std::nullopt;
         return trusted->public_key_sha256;
       },
       std::move(wiring.window), std::move(wiring.quit), std::move(wiring.relaunch_arguments),
       std::move(wiring.executable),
       [&shell](const std::string& name, const nlohmann::json& data) {
         shell.emit_event(name, data);
       }});
  if (configured) return configured.value();
  log_line("updater", configured.error().message + "（更新功能不可用）");
  // A failed configuration still yields an updater, so callers never hold null; its message
  // carries the reason.
  return updater::error_updater(configured.error().message);
}

std::shared_ptr<Window> Host::start(WindowShell& shell,
                                    std::shared_ptr<updater::AppUpdater> updates) {
  m_updates = std::move(updates);
  // AppService gets only a raw pointer. m_updates is what keeps the updater alive for the host's
  // lifetime.
  m_app.set_updater(m_updates.get());

  // A token belongs to one service: a new address signs out everywhere.
  m_server.on_changed([this, &shell](const std::string& url) {
    m_widgets.SetAuthToken(CallContext{"host"}, "");
    shell.emit_event(kServiceChangedEvent, {{"url", url}});
  });

  // The widget state, before any widget can open.
  m_widgets.set_app(shell);
  // set_app runs first, so the widget service has its shell before any saved state is loaded.
  m_widgets.loadStates();

  auto main_window = shell.create_window(main_window_settings());

  // The updater's own check, every six hours from now.
  m_updates->start_periodic_check();
  return main_window;
}

void Host::stop() {
  // The null check matters because stop() also runs from the destructor of a host whose start()
  // never ran, where m_updates is still null.
  if (m_updates) m_updates->stop();
  // Resetting an already-null pointer does nothing, so stop() followed by the destructor ends the
  // bridge only once.
  m_bridge.reset();
}

}  // namespace lumeno::app
