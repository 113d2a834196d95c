// Browser mode and the list of bound operations: no display, the headless
// platform.
#include <pthread.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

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

// Stop requests end browser mode as the task service ends: SIGTERM (a logout,
// systemctl, a package upgrade), SIGINT (Ctrl+C) and SIGHUP (the end of a
// login session, or of the terminal). They are blocked from the first step,
// before any thread starts, so that every thread inherits the mask and one
// arriving while the program starts waits instead of killing it; one thread
// takes them with sigwait once serving begins.
sigset_t stop_signals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, signal);
  return signals;
}

// Takes the first stop request and quits `shell`; later requests stay
// blocked and pending, so one sent while the program ends changes nothing.
class StopWatcher {
 public:
  explicit StopWatcher(shell::browser::BrowserShell& shell)
      : m_thread([this, &shell] {
          sigset_t signals = stop_signals();
          int signal = 0;
          if (sigwait(&signals, &signal) != 0 || m_done.load()) return;
          log_line("shell", std::string("收到 SIG") + sigabbrev_np(signal) + "，退出");
          shell.quit();
        }) {}
  // After serving ended: wakes the thread if no request came.
  ~StopWatcher() {
    m_done.store(true);
    pthread_kill(m_thread.native_handle(), SIGTERM);
    m_thread.join();
  }
  StopWatcher(const StopWatcher&) = delete;
  StopWatcher& operator=(const StopWatcher&) = delete;

 private:
  std::atomic<bool> m_done{false};
  std::thread m_thread;
};

}  // namespace

int run_browser(const LaunchOptions& options) {
  const sigset_t signals = stop_signals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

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
  Result<void> served;
  {
    StopWatcher stop_watcher(app_shell);
    served = app_shell.run();
  }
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
