/*
 * Decides whether a page's Origin may read the service's answers and, when it may, echoes that
 * origin back with the CORS headers; without configured origins only the desktop origin and
 * loopback http origins pass.
 */
#include "net/cors.h"

#include <algorithm>

namespace lumeno::net {
namespace {

bool is_loopback_origin(const std::string& origin) {
  for (std::string prefix : {"http://127.0.0.1:", "http://localhost:"}) {
    if (origin.rfind(prefix, 0) != 0) continue;
    std::string port = origin.substr(prefix.size());
    if (port.empty() || port.size() > 5) return false;
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    return std::stoi(port) > 0 && std::stoi(port) <= 65535;
  }
  return false;
}

}  // namespace

OriginPolicy::OriginPolicy(std::vector<std::string> configured)
    : m_configured(std::move(configured)) {}

bool OriginPolicy::allows(const std::string& origin) const {
  if (m_configured.empty()) return origin == "lumeno://app" || is_loopback_origin(origin);
  return std::find(m_configured.begin(), m_configured.end(), origin) != m_configured.end();
}

void OriginPolicy::apply(const Request& request, Response& response) const {
  const std::string* origin_header = request.header("Origin");
  // An Allow-Origin header the handler already set is left untouched, and nothing is added.
  if (!origin_header || response.has_header("Access-Control-Allow-Origin")) return;
  const std::string& origin = *origin_header;
  if (!allows(origin)) return;
  response.set_header("Access-Control-Allow-Origin", origin);
  response.set_header("Vary", "Origin");
  response.set_header("Access-Control-Allow-Headers", "Authorization, Content-Type");
  response.set_header("Access-Control-Allow-Methods", "GET, POST, OPTIONS");
  response.set_header("Access-Control-Expose-Headers", "Content-Disposition");
  response.set_header("Access-Control-Max-Age", "600");
}

}  // namespace lumeno::net
