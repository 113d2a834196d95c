// The host's internal bound service "Runtime", used only by the page runtime
// to build window.runtime in a desktop window: BrowserOpenURL and
// Notification. Registered after AppService and WidgetService.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "core/bridge.h"

namespace lumeno::shell {

// The argument of Runtime.Notification: {title, body}; a missing member is
// an empty text.
struct NotificationRequest {
  static constexpr const char* kBoundTypeName = "NotificationOptions";
  std::string title;
  std::string body;
};
void from_json(const nlohmann::json& in, NotificationRequest& out);

struct RuntimeActions {
  std::function<Result<void>(const std::string& url)> open_url;
  std::function<Result<void>(const std::string& title, const std::string& body)> notify;
};

Result<void> register_runtime_service(Bridge& bridge, RuntimeActions actions);

}  // namespace lumeno::shell
