// What the desktop does for the pages: open an address with the user's
// default handler, and show a notification.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace lumeno::shell::gtk {

// http, https and mailto addresses: the ones a page may hand to the desktop
// when it navigates away from the application.
bool is_external_uri(std::string_view uri);

// Opens `uri` with the desktop's default handler (asynchronously; failures
// are logged). Any thread.
void open_uri_externally(const std::string& uri);

// The page runtime's BrowserOpenURL: http, https and file addresses only.
Result<void> browser_open_url(const std::string& uri);

// Shows a desktop notification. Any thread.
Result<void> show_notification(const std::string& title, const std::string& body);

}  // namespace lumeno::shell::gtk
