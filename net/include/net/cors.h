#pragma once

// Which page origins may call the service from a browser.

#include <string>
#include <vector>

#include "net/message.h"

namespace lumeno::net {

class OriginPolicy {
 public:
  // With no configured origins the desktop window's origin "lumeno://app"
  // and any loopback http origin with a port are allowed.
  explicit OriginPolicy(std::vector<std::string> configured);

  bool allows(const std::string& origin) const;
  // Adds the CORS headers for an allowed Origin; nothing otherwise.
  void apply(const Request& request, Response& response) const;

 private:
  std::vector<std::string> m_configured;
};

}  // namespace lumeno::net
