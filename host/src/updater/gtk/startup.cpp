// The updater as this host configures it at start-up.
#include <unistd.h>

#include <climits>

#include "build_config.h"
#include "updater/endpoint_updater.h"
#include "updater/gtk/update_window_gtk.h"
#include "updater/manifest.h"
#include "updater/updater.h"

namespace lumeno::updater {
namespace {

// readlink does not terminate the path, so its length builds the string; one byte is kept in
// reserve and a length of 0 or less is rejected.
Result<std::string> this_executable() {
  char path[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return Error{"无法确定程序文件的位置"};
  return std::string(path, static_cast<size_t>(length));
}

}  // namespace

// Trailing slashes are trimmed so the manifest address has one separator: "svc//" becomes
// "svc/update-manifest.json".
Result<std::shared_ptr<AppUpdater>> configure_updater(StartupOptions options) {
  std::string base = options.service_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  UpdaterSettings settings;
  settings.manifest.manifest_url = base + "/update-manifest.json";
  settings.manifest.channel = "stable";
  settings.manifest.platform = "linux";
  settings.manifest.arch = "amd64";
  settings.manifest.current_version = "1.0.4";
  // An empty built-in key leaves public_key empty, so signatures are not accepted; a non-empty key
  // that is not valid Base64 fails configuration.
  if (std::string key = build::kUpdatePublicKey; !key.empty()) {
    auto decoded = decode_base64(key);
    if (!decoded) return Error{"更新公钥不是有效的 Base64"};
    settings.public_key = std::move(*decoded);
  }
  auto executable = this_executable();
  if (!executable) return Error{executable.error()};
  settings.executable = executable.value();
  settings.relaunch_arguments = std::move(options.relaunch_arguments);
  settings.quit = std::move(options.quit);
  // Any other window kind leaves settings.window empty and the updater runs without a window.
  if (options.window == UpdateWindowKind::native) settings.window = make_gtk_update_window();
  auto updater = EndpointUpdater::create(std::move(settings));
  if (!updater) return Error{updater.error()};
  return std::shared_ptr<AppUpdater>(updater.value());
}

}  // namespace lumeno::updater
