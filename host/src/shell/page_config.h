// The run-time settings script every page loads before its main module
// (/__lumeno/config.js): where the task service is, how the page reaches the
// host, and which window it is in.
#pragma once

#include <string>
#include <string_view>

namespace lumeno::shell {

inline constexpr std::string_view kPageConfigPath = "/__lumeno/config.js";

enum class Transport { WebKit, Http };

struct PageConfig {
  std::string service_url;
  Transport transport = Transport::WebKit;
  std::string window;  // "main", "widget-todo", ...; empty in browser mode
};

// The script text: one assignment of window.__LUMENO_CONFIG__.
std::string page_config_script(const PageConfig& config);

}  // namespace lumeno::shell
