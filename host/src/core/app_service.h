// AppService: the stateless bound service behind the version and settings
// pages: system information, start at login and the three update steps.
//
// Threading: every member may be called from any thread. The updater and
// tray references are set once at start-up and never replaced.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "core/autostart.h"
#include "core/bridge.h"
#include "core/system_info.h"
#include "core/tray_autostart_item.h"
#include "core/updater.h"

namespace lumeno {

// The answer of CheckUpdate, DownloadUpdate and QuitAndInstall. The bound
// records keep the field names of their documented form; the comments give
// the JSON keys the pages read.
struct UpdateInfo {
  static constexpr const char* kBoundTypeName = "UpdateInfo";

  // NOLINTBEGIN(readability-identifier-naming)
  bool OK = false;                        // "ok"
  std::optional<nlohmann::json> Release;  // "updateInfo": the release record, or null
  std::string Message;                    // "message"
  // NOLINTEND(readability-identifier-naming)
};
void to_json(nlohmann::json& out, const UpdateInfo& value);

// Values the core cannot know by itself; the shell gives them.
struct AppServiceSettings {
  std::string window_shell_label;  // reported as electronVersion, e.g. "GTK 3.24 / WebKitGTK"
  std::string web_engine_version;  // reported as chromeVersion, e.g. "WebKitGTK 2.44.2"
  // Reads the machine's facts (the platform's reader); none: all empty.
  std::function<MachineFacts()> machine_facts;
};

class AppService {
 public:
  // `autostart` must outlive the service.
  AppService(Autostart& autostart, AppServiceSettings settings);

  // Set once at start-up (none: the update operations answer
  // "更新模块未初始化"; no tray: nothing to refresh). Both must outlive the service.
  void set_updater(Updater* updater);
  void set_tray(TrayAutostartItem* tray);

  // Bound operations. The pages call them by these names (the call ids are
  // hashes of them), so they are spelt as the pages spell them.
  // NOLINTBEGIN(readability-identifier-naming)
  SystemInfo GetSystemInfo(const CallContext& context);
  bool IsAutostartEnabled(const CallContext& context);
  Result<void> SetAutostartEnabled(const CallContext& context, bool enabled);
  UpdateInfo CheckUpdate(const CallContext& context);
  UpdateInfo DownloadUpdate(const CallContext& context);
  UpdateInfo QuitAndInstall(const CallContext& context);
  // NOLINTEND(readability-identifier-naming)

 private:
  Autostart& m_autostart;
  const AppServiceSettings m_settings;
  std::atomic<Updater*> m_updater{nullptr};
  std::atomic<TrayAutostartItem*> m_tray{nullptr};
};

}  // namespace lumeno
