/*
 * Binds the two Runtime calls on the bridge and reads the Notification argument from JSON. A
 * missing or null title or body becomes empty text, while any other non-string value raises a
 * type_error.
 */
#include "shell/runtime_service.h"

namespace lumeno::shell {

void from_json(const nlohmann::json& in, NotificationRequest& out) {
  if (!in.is_object())
    throw nlohmann::json::type_error::create(302, "a notification is an object", &in);
  auto text = [&](const char* key) -> std::string {
    auto it = in.find(key);
    if (it == in.end() || it->is_null()) return {};
    if (!it->is_string())
      throw nlohmann::json::type_error::create(302, std::string(key) + " is not a text", &in);
    return it->get<std::string>();
  };
  out.title = text("title");
  out.body = text("body");
}

Result<void> register_runtime_service(Bridge& bridge, RuntimeActions actions) {
  // Binding stops at the first failure, so Notification is not bound when BrowserOpenURL could not
  // be.
  if (auto added = bridge.bind("Runtime", "BrowserOpenURL",
                               [open = actions.open_url](const CallContext&, const std::string& url)
                                   -> Result<void> { return open(url); });
      !added) {
    return added;
  }
  return bridge.bind("Runtime", "Notification",
                     [notify = actions.notify](const CallContext&,
                                               const NotificationRequest& request) -> Result<void> {
                       // Only the title and body reach the notify action; the call context is
                       // dropped.
                       return notify(request.title, request.body);
                     });
}

}  // namespace lumeno::shell
