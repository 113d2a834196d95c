// The task service's address as the host keeps it: an origin only
// ("scheme://host[:port]"), HTTP or HTTPS. Pages, the updater and the pet all
// append their own paths to it, so a path, query or user name in a typed
// address is refused rather than silently dropped.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace lumeno {

struct ServiceOrigin {
  std::string scheme;  // "http" or "https"
  std::string host;    // lower case; IPv6 literals without brackets
  int port = 0;        // the scheme's default filled in

  bool https() const { return scheme == "https"; }
  // True for "localhost" and the literal loopback addresses 127.0.0.0/8 and ::1.
  bool loopback() const;
  // "scheme://host[:port]", the port left out when it is the scheme's default.
  std::string to_string() const;
  // "host:port", the key certificate trust is kept under.
  std::string host_and_port() const;
};

// Parses a typed address: surrounding spaces and one trailing "/" are
// ignored, the scheme and host are lower-cased. Anything else beyond
// "scheme://host[:port]" is an error that says what is wrong.
Result<ServiceOrigin> parse_service_origin(std::string_view text);

}  // namespace lumeno
