// Host log lines: plain diagnostic text on standard error, each starting with
// its bracketed area tag ("[widget] ...", "[tray] ...", "[updater] ...",
// "[icon] ..."). Users never see them. Secrets (the session token, passwords)
// are never passed here.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace lumeno {

// Writes "[<tag>] <message>" and a line feed as one line. Control characters
// inside the message (a line feed in a text a page sent, say) are written as
// escapes, so one call is always exactly one line. Safe from any thread.
void log_line(std::string_view tag, std::string_view message);

// Replaces where log lines go (standard error by default) and returns the
// previous sink; an empty function restores standard error. For tests.
using LogSink = std::function<void(std::string_view line)>;
LogSink set_log_sink(LogSink sink);

}  // namespace lumeno
