/*
 * Routes each request to a handler and wraps failures as JSON answers. Exact routes sit in one map
 * keyed by the method, a space and the path; pattern routes are regexes tried in the order they
 * were added, and their capture groups go to the handler. handle() runs dispatch(), turns any
 * exception into a 500 and then applies the CORS origins when they are set. HEAD is looked up as
 * GET, and OPTIONS gets a bare 204 without a route. Error answers go through envelope(), whose
 * body carries code, data and msg.
 */
#include "net/router.h"

#include <cstdio>

namespace lumeno::net {

// The key joins method and path with one space ("GET" and "/ping" give "GET /ping"), so adding the
// same pair again replaces the earlier handler and cost.
void Router::add(std::string method, std::string path, RouteHandler handler, Cost cost) {
  m_exact[method + ' ' + path] = Exact{std::move(handler), cost};
}

// Only exact routes marked Cost::Inline count, with HEAD taken as GET; a path served by a pattern
// route or by no route is not inline. OPTIONS counts because dispatch answers it without a
// handler.
bool Router::is_inline(const Request& request) const {
  if (request.method == "OPTIONS") return true;
  const std::string method = request.method == "HEAD" ? "GET" : request.method;
  auto it = m_exact.find(method + ' ' + request.path);
  return it != m_exact.end() && it->second.cost == Cost::Inline;
}

// Unlike handle(), an exception thrown while applying the origins is not caught here.
Response Router::refusal(const Request& request, int status, const std::string& message) const {
  Response response = envelope(status, nullptr, message);
  if (m_origins) m_origins->apply(request, response);
  return response;
}

// With no hook set, nullopt lets the request go on. Only std::exception is caught and turned into
// a logged 500; anything else propagates.
std::optional<Response> Router::check_head(const Request& head) const {
  if (!m_head_check) return std::nullopt;
  try {
    return m_head_check(head);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[server] %s %s: head check failed: %s\n", head.method.c_str(),
                 head.path.c_str(), error.what());
    return envelope(500, nullptr, "服务器内部错误");
  }
}

// The regex is compiled here, so a bad pattern throws at registration. Routes added earlier win,
// and exact routes are always tried before any pattern.
void Router::add_pattern(std::string method, const std::string& pattern, RouteHandler handler) {
  m_patterns.push_back({std::move(method), std::regex(pattern), std::move(handler)});
}

Response Router::dispatch(const Request& request) const {
  if (request.method == "OPTIONS") {
    Response response;
    response.status = 204;
    return response;
  }
  // HEAD is answered as GET; the transport leaves the body out.
  const std::string method = request.method == "HEAD" ? "GET" : request.method;
  if (auto it = m_exact.find(method + ' ' + request.path); it != m_exact.end())
    return it->second.handler(request, {});
  for (const auto& pattern : m_patterns) {
    std::smatch match;
    // regex_match must cover the whole path, not just part of it.
    if (pattern.method != method || !std::regex_match(request.path, match, pattern.regex)) continue;
    Captures captures;
    // Group 0 is the whole match and is skipped; a group that took no part in the match adds an
    // empty string.
    for (std::size_t i = 1; i < match.size(); ++i) captures.push_back(match[i].str());
    return pattern.handler(request, captures);
  }
  // Only GET and POST exact routes make a 405. For example, DELETE /ping with GET /ping registered
  // gives 405, but a path that only a pattern route serves gives 404 under any other method.
  bool other_method = false;
  for (const char* known : {"GET", "POST"})
    if (method != known && m_exact.count(std::string(known) + ' ' + request.path))
      other_method = true;
  if (other_method) return envelope(405, nullptr, "不支持的请求方法");
  return envelope(404, nullptr, "没有这个地址");
}

// Never throws: each failure is logged with method and path, and the reply still goes out.
Response Router::handle(const Request& request) const noexcept {
  Response response;
  try {
    response = dispatch(request);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "[server] %s %s failed: %s\n", request.method.c_str(),
                 request.path.c_str(), error.what());
    response = envelope(500, nullptr, "服务器内部错误");
  } catch (...) {
    std::fprintf(stderr, "[server] %s %s failed\n", request.method.c_str(), request.path.c_str());
    response = envelope(500, nullptr, "服务器内部错误");
  }
  try {
    if (m_origins) m_origins->apply(request, response);
  } catch (...) {
    // Only an allocation can fail here; the answer goes out without CORS.
  }
  return response;
}

// Keys from extras are written after the standard ones, so an extra "code" or "msg" replaces them.
// The replace handler substitutes invalid UTF-8 in strings instead of making dump throw.
Response envelope(int status, json data, const std::string& message, const json& extras) {
  json body = json::object();
  body["code"] = status;
  body["data"] = std::move(data);
  body["msg"] = message;
  for (const auto& [key, value] : extras.items()) body[key] = value;
  Response response;
  response.status = status;
  response.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace),
                       "application/json; charset=utf-8");
  return response;
}

}  // namespace lumeno::net
