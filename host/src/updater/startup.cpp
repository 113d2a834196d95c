// The updater as this host configures it at start-up: the settings only;
// the window and the executable's path come from the caller.
#include <utility>

#include "build_config.h"
#include "updater/endpoint_updater.h"
#include "updater/manifest.h"
#include "updater/updater.h"

namespace lumeno::updater {

namespace {

std::string manifest_url_of(std::string base) {
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/update-manifest.json";
}

}  // namespace

Result<std::shared_ptr<AppUpdater>> configure_updater(StartupOptions options) {
  UpdaterSettings settings;
  settings.manifest.manifest_url = manifest_url_of(options.service_url);
  if (options.service_url_source)
    settings.manifest_url_source = [source = std::move(options.service_url_source)] {
      return manifest_url_of(source());
    };
  settings.http.pinned_public_key = std::move(options.pinned_public_key);
  settings.manifest.channel = "stable";
  settings.manifest.platform = "linux";
  settings.manifest.arch = "amd64";
  settings.manifest.current_version = build::kVersion;
  // A non-empty build key must decode as Base64, or configuration fails; otherwise public_key
  // keeps its default.
  if (std::string key = build::kUpdatePublicKey; !key.empty()) {
    auto decoded = decode_base64(key);
    if (!decoded) return Error{"更新公钥不是有效的 Base64"};
    settings.public_key = std::move(*decoded);
  }
  // Checked before the updater is created, since a restart has to know which file to replace.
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
