// Browser mode and the list of bound operations: no display, the headless
// platform.
#include <cstdio>

#include "app/host.h"
#include "app/launch.h"
#include "core/data_folder.h"
#include "core/log.h"
#include "platform/linux/executable_path.h"
#include "platform/linux/system_facts.h"
#include "platform/linux/xdg_autostart.h"
#include "shell/browser/browser_shell.h"
#include "shell/browser/headless_platform.h"

namespace lumeno::app {
namespace {

// Without a desktop there is nothing to open or notify on the host; the
// page runtime does both in the browser itself.
shell::RuntimeActions browser_runtime() {
  return {[](const std::string&) -> Result<void> { return Error{"not available in browser mode"}; },
          [](const std::string&, const std::string&) -> Result<void> {
            return Error{"not available in browser mode"};
          }};
}

}  // namespace

int run_browser(const LaunchOptions& options) {
  shell::browser::HeadlessPlatform platform;
  platform::XdgAutostart autostart_backend;
  auto created =
      Host::create(platform, autostart_backend,
                   {local_data_folder(), widgetStoreFile(),
                    AppServiceSettings{"browser mode", "the browser's own engine",
                                       [] { return platform::read_machine_facts(); }},
                    browser_runtime(), process_environment("LUMENO_SERVICE_URL"), nullptr});
  if (!created) {
    std::fprintf(stderr, "lumeno: %s\n", created.error().message.c_str());
    return 1;
  }
  Host& host = *created.value();

  auto shell_created = shell::browser::BrowserShell::create(
      host.bridge(), {options.listen, [&host] { return host.service().url(); }});
  if (!shell_created) {
    std::fprintf(stderr, "lumeno: %s\n", shell_created.error().message.c_str());
    return 1;
  }
  shell::browser::BrowserShell& app_shell = *shell_created.value();

  auto executable = platform::current_executable_path();
  auto updates =
      make_updater(app_shell, {host.service(), nullptr, [&] { app_shell.quit(); }, options.relaunch,
                               executable ? executable.value() : std::filesystem::path()});
  auto main_window = host.start(app_shell, std::move(updates));

  std::printf("Lumeno is serving at %s\n", app_shell.address().c_str());
  std::fflush(stdout);
  auto served = app_shell.run();
  host.stop();
  if (!served) {
    log_line("shell", "消息循环异常结束 error=" + served.error().message);
    return 1;
  }
  return 0;
}

int print_bindings() {
  shell::browser::HeadlessPlatform platform;
  platform::XdgAutostart autostart_backend;
  auto created = Host::create(
      platform, autostart_backend,
      {local_data_folder(), "widgets.json", {}, browser_runtime(), std::nullopt, nullptr});
  if (!created) {
    std::fprintf(stderr, "lumeno: %s\n", created.error().message.c_str());
    return 1;
  }
  std::printf("%s\n", created.value()->bridge().describe().dump(2).c_str());
  return 0;
}

}  // namespace lumeno::app
