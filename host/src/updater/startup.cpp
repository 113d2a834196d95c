// The updater as this host configures it at start-up: the settings only;
// the window and the executable's path come from the caller.
#include <utility>

#include "build_config.h"
#include "updater/endpoint_updater.h"
#include "updater/manifest.h"
#include "updater/updater.h"

namespace lumeno::updater {

Result<std::shared_ptr<AppUpdater>> configure_updater(StartupOptions options) {
  std::string base = options.service_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  UpdaterSettings settings;
  settings.manifest.manifest_url = base + "/update-manifest.json";
  settings.manifest.channel = "stable";
  settings.manifest.platform = "linux";
  settings.manifest.arch = "amd64";
  settings.manifest.current_version = build::kVersion;
  if (std::string key = build::kUpdatePublicKey; !key.empty()) {
    auto decoded = decode_base64(key);
    if (!decoded) return Error{"更新公钥不是有效的 Base64"};
    settings.public_key = std::move(*decoded);
  }
  if (options.executable.empty()) return Error{"无法确定程序文件的位置"};
  settings.executable = options.executable.string();
  settings.relaunch_arguments = std::move(options.relaunch_arguments);
  settings.quit = std::move(options.quit);
  settings.window = std::move(options.window);
  settings.events = std::move(options.events);
  auto updater = EndpointUpdater::create(std::move(settings));
  if (!updater) return updater.error();
  return std::shared_ptr<AppUpdater>(updater.value());
}

}  // namespace lumeno::updater
