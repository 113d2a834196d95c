// The three ways the program runs, each over the one host assembly
// (app/host.h): the desktop (GTK windows and the tray), browser mode (an
// HTTP server for a browser tab) and the list of bound operations.
#pragma once

#include <string>
#include <vector>

namespace lumeno::app {

// Browser mode's loopback address unless --listen gives another.
inline constexpr const char* kDefaultListen = "127.0.0.1:18930";

struct LaunchOptions {
  std::string listen = kDefaultListen;  // browser mode's loopback address
  bool automation = false;              // let WebKitWebDriver drive the windows
  bool developer_tools = false;         // inspector and the browser's context menu
  std::vector<std::string> relaunch;    // what a restarted program is given again
};

int run_desktop(const LaunchOptions& options, int argc, char** argv);
int run_browser(const LaunchOptions& options);
// Prints the bound operations (ids, parameter and result types) as JSON.
int print_bindings();

}  // namespace lumeno::app
