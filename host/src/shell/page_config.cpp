#include "shell/page_config.h"

#include <nlohmann/json.hpp>

#include "build_config.h"

namespace lumeno::shell {

std::string page_config_script(const PageConfig& config) {
  nlohmann::json settings = {
      {"serviceUrl", config.service_url},
      {"transport", config.transport == Transport::WebKit ? "webkit" : "http"},
      {"version", build::kVersion},
      {"window", config.window},
  };
  // ASCII-only JSON is a plain script literal: nothing in the values can end
  // the statement.
  return "window.__LUMENO_CONFIG__ = " + settings.dump(2, ' ', true) + ";\n";
}

}  // namespace lumeno::shell
