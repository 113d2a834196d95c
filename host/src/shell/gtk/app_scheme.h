// The lumeno://app/ scheme: the embedded web application with the asset
// rules of shell/asset_resolver.h, and the run-time settings script of the
// window that asks for it.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace lumeno::shell::gtk {

inline constexpr const char* kAppScheme = "lumeno";
inline constexpr const char* kAppHost = "app";

struct AppSchemeSettings {
  std::function<std::string()> service_url;  // asked at each page load
  // The name of the window a view belongs to ("" when unknown). UI thread.
  std::function<std::string(WebKitWebView*)> window_of_view;
};

// Registers the scheme on `context`, secure and CORS-enabled.
void register_app_scheme(WebKitWebContext* context, AppSchemeSettings settings);

}  // namespace lumeno::shell::gtk
