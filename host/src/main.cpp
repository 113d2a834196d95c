// The entry of the desktop host: finish an update's exchange when that is
// what this launch is for, read the arguments, then choose how to run: the
// desktop's windows, browser mode, or the list of bound operations. Every
// launch is a process of its own, with its own windows and tray.
#include <cstdio>
#include <string>
#include <variant>

#include "app/launch.h"
#include "build_config.h"
#include "updater/updater.h"

namespace {

using lumeno::app::LaunchOptions;
namespace build = lumeno::build;

const std::string kUsage =
    std::string() +
    "Usage: lumeno [--serve [--listen 127.0.0.1:PORT]] [--automation] [--devtools]\n"
    "\n"
    "Lumeno, a desktop to-do and personal-planning program.\n"
    "\n"
    "  --serve            serve the application to a browser instead of opening windows\n"
    "  --listen ADDR:PORT loopback address for --serve (default " +
    lumeno::app::kDefaultListen + "; port 0 picks one)\n" +
    "  --automation       let WebKitWebDriver drive the windows (for tests)\n"
    "  --devtools         allow the web inspector and the browser's context menu\n"
    "  --print-bindings   print the bound operations as JSON and exit\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "\n"
    "Environment: LUMENO_SERVICE_URL overrides the task service address chosen\n"
    "on the sign-in page (kept in service.json) and the build's default;\n"
    "LUMENO_TRACE_STARTUP=1 logs each window's page load and first task rows painted.\n";

struct Arguments {
  bool serve = false;
  bool print_bindings = false;
  LaunchOptions launch;
};

// Answers the arguments, or an exit status when the program should end now.
std::variant<Arguments, int> parse_arguments(int argc, char** argv) {
  Arguments args;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage.c_str(), stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("lumeno %s\n", build::kVersion);
      return 0;
    }
    if (arg == "--serve") {
      args.serve = true;
    } else if (arg == "--listen" && i + 1 < argc) {
      args.launch.listen = argv[++i];
      args.launch.relaunch.push_back(arg);
      arg = args.launch.listen;
    } else if (arg.starts_with("--listen=")) {
      args.launch.listen = arg.substr(9);
    } else if (arg == "--automation") {
      args.launch.automation = true;
    } else if (arg == "--devtools") {
      args.launch.developer_tools = true;
    } else if (arg == "--print-bindings") {
      args.print_bindings = true;
    } else {
      std::fprintf(stderr, "lumeno: unknown argument %s\n\n%s", arg.c_str(), kUsage.c_str());
      return 2;
    }
    args.launch.relaunch.push_back(arg);
  }
  return args;
}

}  // namespace

int main(int argc, char** argv) {
  if (int exchanged = lumeno::updater::run_exchange_if_requested(argc, argv); exchanged >= 0)
    return exchanged;
  auto parsed = parse_arguments(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const Arguments& args = std::get<Arguments>(parsed);
  if (args.print_bindings) return lumeno::app::print_bindings();
  if (args.serve) return lumeno::app::run_browser(args.launch);
  return lumeno::app::run_desktop(args.launch, argc, argv);
}
