// Start-up entry points of the self-updater: the exchange step that main()
// runs first, and the updater with this host's settings.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "core/updater.h"
#include "updater/update_window.h"

namespace lumeno::updater {

// Finishes a restart into a staged release. The updater's restart step starts
// a copy of this executable with a private set of arguments; when argv is such
// a launch, this waits for the old process to end, replaces the executable
// with the staged file (atomically, keeping the executable's file mode),
// starts the new program and returns the exit status to end with (0 on
// success). Returns -1 for every other launch; call it first thing in main().
int run_exchange_if_requested(int argc, char** argv);

// The events the updater sends to the pages (every window, and browser mode's
// event stream), with their data:
//   update-available          the release record, as CheckUpdate answers it
//   update-download-progress  {"percent", "transferred", "total"} (bytes; total 0 when unknown)
//   update-downloaded         the release record of the staged release
//   update-error              {"message"}: the failed step's error text
inline constexpr const char* kUpdateAvailableEvent = "update-available";
inline constexpr const char* kUpdateDownloadProgressEvent = "update-download-progress";
inline constexpr const char* kUpdateDownloadedEvent = "update-downloaded";
inline constexpr const char* kUpdateErrorEvent = "update-error";
using UpdateEvents = std::function<void(const std::string& name, const nlohmann::json& data)>;

// The updater as the host keeps it: the bound operations plus the periodic
// check. All members may be called from any thread.
class AppUpdater : public lumeno::Updater {
 public:
  // Starts the periodic check: every 6 hours, the first one 6 hours from now.
  virtual void start_periodic_check() = 0;
  // Stops the periodic check and cancels running work; blocks until the
  // updater's own threads have ended. Call before the process exits.
  virtual void stop() = 0;
};

struct StartupOptions {
  // The task service's base address; the manifest is at this + "/update-manifest.json".
  std::string service_url;
  // When set, the address as it is now, asked before each request instead of service_url.
  std::function<std::string()> service_url_source;
  // The public keys the user trusts per "host:port" (HttpSettings::pinned_public_key).
  std::function<std::optional<std::string>(const std::string& host_and_port)> pinned_public_key;
  // The "Software Update" window (updater/gtk on the desktop); none: progress
  // goes to the log only.
  std::unique_ptr<UpdateWindow> window;
  // Ends the application (for the desktop: quit the GTK main loop). Restart
  // calls it, from a worker thread, once the exchange copy reports ready.
  std::function<void()> quit;
  // Arguments the new program is started with after the exchange (usually
  // argv[1..] of this launch).
  std::vector<std::string> relaunch_arguments;
  // The program file a restart replaces (the running executable).
  std::filesystem::path executable;
  // Where the updater's events go (the shell's emit_event); none: nowhere.
  UpdateEvents events;
};

// Builds the updater with this host's settings: the build's version, channel
// "stable", platform "linux", architecture "amd64", the build's public key,
// the 6-hour check interval. An error (for example a malformed public key or
// service address) means: log it with "（更新功能不可用）" and run without
// updates, keeping error_updater(...) as the updater reference.
Result<std::shared_ptr<AppUpdater>> configure_updater(StartupOptions options);

// An updater whose every operation fails with the given configuration error,
// for the start-up path where configure_updater() failed.
std::shared_ptr<AppUpdater> error_updater(std::string configuration_error);

}  // namespace lumeno::updater
