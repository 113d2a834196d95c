/*
 * Tests the Runtime service on the bridge, which passes page requests to open an address or show a
 * notification on to two desktop callbacks. It also tests the GTK helpers that decide which
 * addresses may be opened or may leave the window. The fake callbacks record what they receive,
 * and the notification callback fails so that the error path is seen.
 */
#include "shell/runtime_service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/gtk/desktop_actions.h"

namespace lumeno::shell {
namespace {

TEST(RuntimeService, CarriesAddressesAndNotificationsToTheDesktop) {
  Bridge bridge;
  std::vector<std::string> opened, shown;
  // The first callback opens addresses and the second shows notifications.
  ASSERT_TRUE(register_runtime_service(
      bridge, {[&](const std::string& url) -> Result<void> {
                 opened.push_back(url);
                 return {};
               },
               [&](const std::string& title, const std::string& body) -> Result<void> {
                 shown.push_back(title + "|" + body);
                 return Error{"no notification daemon"};
               }}));
  const CallContext main{"main"};
  const auto open = call_id("Runtime", "BrowserOpenURL");
  const auto notify = call_id("Runtime", "Notification");

  // A callback that succeeds with no value answers {"result": null}.
  EXPECT_EQ(bridge.call(open, {"https://example.com/"}, main),
            (nlohmann::json{{"result", nullptr}}));
  EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/"}));

  // Missing members are empty texts; a failure reaches the page as its error.
  EXPECT_EQ(bridge.call(notify, {{{"title", "番茄钟"}}}, main),
            (nlohmann::json{{"error", "no notification daemon"}}));
  EXPECT_EQ(shown, (std::vector<std::string>{"番茄钟|"}));

  // Arguments of the wrong shape never reach the desktop.
  for (const auto& bad : {nlohmann::json::array({"text"}), nlohmann::json::array({{{"title", 3}}}),
                          nlohmann::json::array({nullptr})}) {
    EXPECT_TRUE(bridge.call(notify, bad, main).contains("error")) << bad;
  }
  EXPECT_EQ(shown.size(), 1u);
}

TEST(DesktopActions, OpensOnlyWebAndFileAddresses) {
  // Each address is refused: other schemes, empty text, text with no scheme, and web or file
  // addresses containing a space, newline or carriage return.
  for (const char* refused :
       {"javascript:alert(1)", "data:text/html,x", "lumeno://app/", "ftp://host/x",
        "smb://host/share", "", "no scheme", "https://exa mple.com/\n", "file:///tmp/a\rb"}) {
    EXPECT_FALSE(gtk::browser_open_url(refused).has_value()) << refused;
  }
}

TEST(DesktopActions, OnlyWebAndMailAddressesLeaveTheWindow) {
  // The scheme is matched without regard to case, since HTTPS passes, and mailto counts as
  // external. A newline keeps even an http address inside the window.
  for (const char* external :
       {"http://a.example/", "HTTPS://a.example/x?y", "mailto:someone@example.com"}) {
    EXPECT_TRUE(gtk::is_external_uri(external)) << external;
  }
  for (const char* kept : {"file:///etc/passwd", "javascript:void(0)", "lumeno://app/",
                           "about:blank", "http://a.example/\n", "x-scheme-handler:y"}) {
    EXPECT_FALSE(gtk::is_external_uri(kept)) << kept;
  }
}

}  // namespace
}  // namespace lumeno::shell
