// The updater: checks the update manifest, downloads, verifies and stages a
// release, hands it to the exchange copy at restart, and runs the periodic
// check. Its state is guarded by one mutex, never held while the network,
// the disk or the window is used; its background work runs on its own
// threads, which stop() joins.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "updater/http_client.h"
#include "updater/manifest.h"
#include "updater/update_window.h"
#include "updater/updater.h"

namespace lumeno::updater {

struct UpdaterSettings {
  ManifestSettings manifest;
  // Where the manifest is now, asked before each request (the user may
  // choose another task service while the program runs); none: manifest.manifest_url.
  std::function<std::string()> manifest_url_source;
  HttpHeaders extra_headers;  // sent with the manifest request, and with downloads from its host
  HttpSettings http;
  std::vector<unsigned char> public_key;  // Ed25519; empty: signatures are not accepted
  std::chrono::milliseconds check_interval{std::chrono::hours(6)};
  std::chrono::milliseconds ready_timeout{30'000};
  std::string executable;        // the program file a restart replaces; staging happens beside it
  std::string exchange_program;  // the program started for the exchange; empty: `executable`
  pid_t process_id = 0;          // the process that ends at restart; 0: this one
  std::vector<std::string> relaunch_arguments;
  std::function<void()> quit;                   // ends the application
  std::unique_ptr<UpdateWindow> window;         // may be empty
  std::function<void(const std::string&)> log;  // default: "[updater] …" on standard error
  // Receives the updater's events for the pages (names in kUpdate*Event);
  // called on the updater's working thread, never with its lock held.
  UpdateEvents events;
};

class EndpointUpdater final : public AppUpdater,
                              public std::enable_shared_from_this<EndpointUpdater> {
 public:
  static Result<std::shared_ptr<EndpointUpdater>> create(UpdaterSettings settings);
  ~EndpointUpdater() override;

  Result<std::optional<nlohmann::json>> check() override;
  Result<void> download_and_install() override;
  Result<void> restart() override;
  Result<void> check_and_install() override;
  void start_periodic_check() override;
  void stop() override;

  UpdateState state() const;
  // The staged file, once a release is ready for restart.
  std::optional<std::string> staged_file() const;
  // What the update window shows now.
  UpdateView view() const;
  // A user's choice in the update window (the window calls this).
  void choose(UpdateChoice choice);

 private:
  enum class Presentation { Always, WhenNeeded };
  struct Staged {
    std::string file;
    std::string folder;
    std::string version;
  };

  explicit EndpointUpdater(UpdaterSettings settings);
  // The manifest settings with the manifest's address as it is now.
  ManifestSettings manifest_settings() const;
  Result<std::optional<Release>> fetch_release();
  Result<Staged> fetch_and_stage(const Release& release);
  Result<void> run_check_and_install(Presentation presentation);
  void periodic_loop();
  void run_task(std::function<void()> work);
  bool stopping();  // stop() has been called
  void publish(bool present = false);
  void set_progress(std::uint64_t done, std::uint64_t total);
  void emit(const char* name, const nlohmann::json& data) const;
  void set_state(UpdateState state);
  UpdateView view_locked() const;
  void log(const std::string& text) const;

  UpdaterSettings m_settings;

  mutable std::mutex m_mutex;
  UpdateState m_state = UpdateState::Idle;
  int m_checks_running = 0;
  bool m_downloading = false;  // downloading, verifying or installing
  bool m_restarting = false;
  std::optional<Release> m_pending;
  std::optional<Staged> m_staged;
  std::optional<std::string> m_skipped_version;
  std::string m_error;
  std::uint64_t m_done = 0;
  std::uint64_t m_total = 0;
  int m_reported_percent = -1;  // the last percentage sent as a progress event
  bool m_window_shown = false;
  UpdateView m_last_published;
  std::atomic<bool> m_cancel{false};

  std::mutex m_tasks_mutex;
  std::condition_variable m_wake;
  bool m_stopping = false;
  bool m_periodic_started = false;
  struct Task {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Task> m_tasks;
};

}  // namespace lumeno::updater
