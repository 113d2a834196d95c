#pragma once

// Routes of an HTTP server: exact paths (the service's /web/ endpoints) and
// a few patterns (the site's files). The router answers every request
// (unknown paths and methods with an envelope), adds the CORS headers of an
// allowed origin to every answer when it has an origin policy, and turns a
// handler's stray exception into a 500 envelope.

#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <unordered_map>
#include <vector>

#include "net/cors.h"
#include "net/message.h"

namespace lumeno::net {

using json = nlohmann::json;

// The parts of the path that a pattern's groups matched.
using Captures = std::vector<std::string>;
using RouteHandler = std::function<Response(const Request&, const Captures&)>;
// Judges a request by its head, before its body is read: an answer refuses
// it (and its connection closes unread), none lets it through.
using HeadCheck = std::function<std::optional<Response>(const Request& head)>;

class Router {
 public:
  // Answers carry the CORS headers `origins` allows.
  explicit Router(const OriginPolicy& origins) : m_origins(&origins) {}
  // Answers carry no CORS headers: pages of other origins cannot read them.
  Router() = default;

  // Inline routes answer at once without blocking (no database, no files),
  // so the server runs them on its I/O threads.
  enum class Cost { Blocking, Inline };
  void add(std::string method, std::string path, RouteHandler handler, Cost cost = Cost::Blocking);
  // A whole-path regular expression; tried in the order added, after the
  // exact paths.
  void add_pattern(std::string method, const std::string& pattern, RouteHandler handler);
  // The check every request's head passes before its body is read (none by
  // default). Runs on an I/O thread: it must not block.
  void set_head_check(HeadCheck check) { m_head_check = std::move(check); }
  std::optional<Response> check_head(const Request& head) const;
  bool has_head_check() const { return static_cast<bool>(m_head_check); }

  // Never throws.
  Response handle(const Request& request) const noexcept;
  bool is_inline(const Request& request) const;
  // The envelope of a request refused before routing (bad framing, too
  // large), with the CORS headers its origin allows.
  Response refusal(const Request& request, int status, const std::string& message) const;

 private:
  Response dispatch(const Request& request) const;

  struct Pattern {
    std::string method;
    std::regex regex;
    RouteHandler handler;
  };
  const OriginPolicy* m_origins = nullptr;
  HeadCheck m_head_check;
  struct Exact {
    RouteHandler handler;
    Cost cost;
  };
  std::unordered_map<std::string, Exact> m_exact;  // key: method + ' ' + path
  std::vector<Pattern> m_patterns;
};

// The envelope {code, data, msg} (plus extras) with the given status.
Response envelope(int status, json data, const std::string& message,
                  const json& extras = json::object());

}  // namespace lumeno::net
