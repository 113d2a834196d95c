/*
 * Answers AppService's bound operations: system information from build constants and the shell's
 * settings, start at login through Autostart, and three update steps through an updater that may
 * be absent. Each call loads the updater and tray pointers atomically once. A call that finds no
 * updater answers with kNoUpdater, and a call that finds no tray skips the refresh. Update
 * failures come back as UpdateInfo with ok false, not as errors to the caller.
 */
#include "core/app_service.h"

#include <utility>

#include "build_config.h"

namespace lumeno {
namespace {

constexpr const char* kNoUpdater = "更新模块未初始化";

// A release record is attached only when a newer version was found. Failures and "already latest"
// answers carry none.
UpdateInfo answer(bool ok, std::string message,
                  std::optional<nlohmann::json> release = std::nullopt) {
  UpdateInfo info;
  info.OK = ok;
  info.Message = std::move(message);
  info.Release = std::move(release);
  return info;
}

}  // namespace

void to_json(nlohmann::json& out, const UpdateInfo& value) {
  // A missing release is written as JSON null, so the page always finds the updateInfo key.
  out = {{"ok", value.OK},
         {"updateInfo", value.Release ? *value.Release : nlohmann::json(nullptr)},
         {"message", value.Message}};
}

AppService::AppService(Autostart& autostart, AppServiceSettings settings)
    : m_autostart(autostart), m_settings(std::move(settings)) {}

void AppService::set_updater(Updater* updater) {
  m_updater.store(updater);
}
void AppService::set_tray(TrayAutostartItem* tray) {
  m_tray.store(tray);
}

SystemInfo AppService::GetSystemInfo(const CallContext&) {
  SystemInfo info;
  info.AppVersion = build::kVersion;
  info.AppId = build::kAppId;
  info.ElectronVersion = m_settings.window_shell_label;
  info.ChromeVersion = m_settings.web_engine_version;
  info.NodeVersion = "—";
  // Without a reader, OS, memory and CPU keep SystemInfo's defaults.
  if (m_settings.machine_facts) {
    MachineFacts facts = m_settings.machine_facts();
    info.OS = std::move(facts.os);
    info.Memory.Physical = facts.memory;
    info.CPU = std::move(facts.cpu);
  }
  return info;
}

bool AppService::IsAutostartEnabled(const CallContext&) {
  return m_autostart.isAutostartEnabled();
}

Result<void> AppService::SetAutostartEnabled(const CallContext&, bool enabled) {
  // A failed write returns before the tray refresh, so the tray item is refreshed only after the
  // setting has actually changed.
  if (auto set = m_autostart.setAutostartEnabled(enabled); !set) return set;
  if (TrayAutostartItem* tray = m_tray.load()) tray->RefreshAutoItem();
  return {};
}

UpdateInfo AppService::CheckUpdate(const CallContext&) {
  Updater* updater = m_updater.load();
  if (!updater) return answer(false, kNoUpdater);
  // The result is an error, nullopt when there is no newer release, or the release record.
  auto checked = updater->check();
  if (!checked) return answer(false, "检查更新失败：" + checked.error().message);
  const std::optional<nlohmann::json>& release = checked.value();
  if (!release) return answer(true, "当前已是最新版本");
  std::string version;
  // A release without a string "version" still counts as found. The message then ends right after
  // "发现新版本 ".
  if (auto found = release->find("version"); found != release->end() && found->is_string()) {
    version = found->get<std::string>();
  }
  return answer(true, "发现新版本 " + version, release);
}

UpdateInfo AppService::DownloadUpdate(const CallContext&) {
  Updater* updater = m_updater.load();
  if (!updater) return answer(false, kNoUpdater);
  auto done = updater->download_and_install();
  if (!done) return answer(false, "下载失败：" + done.error().message);
  return answer(true, "下载完成");
}

UpdateInfo AppService::QuitAndInstall(const CallContext&) {
  Updater* updater = m_updater.load();
  if (!updater) return answer(false, kNoUpdater);
  auto done = updater->restart();
  if (!done) return answer(false, "重启失败：" + done.error().message);
  return answer(true, "正在重启");
}

}  // namespace lumeno
