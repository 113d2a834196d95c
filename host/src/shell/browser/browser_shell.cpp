/*
 * Serves the web application to an ordinary browser from a loopback HTTP server, with the bridge's
 * calls, window list and events on routes under /__bound. create checks the listen address, makes
 * a random secret, installs the routes and binds the server. The address it reports carries the
 * secret once, and the first visit trades it for an HttpOnly cookie that each bound route checks
 * through authorised, together with the Host and the origin. Event streams and windows are held as
 * weak pointers in lists guarded by m_mutex, which quit and the event route also use to agree on
 * m_stopping. run blocks in the server until quit stops it.
 */
#include "shell/browser/browser_shell.h"

#include <sys/random.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "shell/asset_resolver.h"
#include "shell/browser/browser_window.h"
#include "shell/browser/headless_platform.h"
#include "shell/page_config.h"

namespace lumeno::shell::browser {
namespace {

constexpr const char* kCookieName = "lumeno_key";
// 1 << 20 bytes, that is 1 MiB, is the largest call body the server reads.
constexpr size_t kMaxCallBytes = 1 << 20;
constexpr auto kKeepAliveEvery = std::chrono::seconds(15);
// A tab needs a few connections and one event stream; this leaves room for
// many tabs and keeps a flood of connections from using up descriptors.
constexpr size_t kMaxConnections = 256;
// Sockets, and the routes: bound calls may block (a download, say).
constexpr size_t kIoThreads = 2;
constexpr size_t kWorkerThreads = 8;

Result<std::string> random_secret() {
  unsigned char bytes[32];
  size_t filled = 0;
  // getrandom may return fewer bytes than asked, so it is called until all 32 are filled; 32 bytes
  // give a 64-character hex secret.
  while (filled < sizeof bytes) {
    ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) return Error{"cannot read random bytes for the secret"};
    filled += static_cast<size_t>(got);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string secret;
  for (unsigned char b : bytes) {
    secret.push_back(kHex[b >> 4]);
    secret.push_back(kHex[b & 15]);
  }
  return secret;
}

// Compares in time independent of where the texts differ.
bool same_secret(std::string_view given, std::string_view secret) {
  // A length mismatch returns at once. After that, the differences of all bytes are ORed together,
  // so the loop never stops at the first differing byte.
  if (given.size() != secret.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < secret.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return diff == 0;
}

std::string cookie_value(const net::Request& req, std::string_view name) {
  const std::string* header = req.header("Cookie");
  std::string_view rest = header ? std::string_view(*header) : std::string_view();
  // Pairs are split on ';' and their leading spaces dropped. The first pair with the name wins,
  // and a missing cookie gives an empty text, which cannot equal the 64-character secret.
  while (!rest.empty()) {
    auto end = rest.find(';');
    std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    auto eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == name)
      return std::string(pair.substr(eq + 1));
  }
  return {};
}

bool is_loopback_host(const std::string& host) {
  return host == "127.0.0.1" || host == "localhost" || host == "::1" || host == "[::1]";
}

// The value of a query parameter of a request target, percent-decoded.
std::optional<std::string> query_value(std::string_view target, std::string_view name) {
  auto question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view rest = target.substr(question + 1);
  rest = rest.substr(0, rest.find('#'));
  while (!rest.empty()) {
    auto end = rest.find('&');
    std::string_view pair = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    auto eq = pair.find('=');
    if (pair.substr(0, eq) != name) continue;
    // A parameter without '=' answers an empty text.
    std::string_view raw = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    std::string value;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '+') {
        value.push_back(' ');
      } else if (raw[i] == '%' && i + 2 < raw.size() &&
                 std::isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
                 std::isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
        // Decodes a %XX pair; a '%' not followed by two hex digits falls to the else branch and is
        // kept as it stands.
        value.push_back(
            static_cast<char>(std::stoi(std::string(raw.substr(i + 1, 2)), nullptr, 16)));
        i += 2;
      } else {
        value.push_back(raw[i]);
      }
    }
    return value;
  }
  return std::nullopt;
}

net::Response text_answer(int status, std::string text) {
  net::Response response;
  response.status = status;
  response.set_content(std::move(text), "text/plain; charset=utf-8");
  return response;
}

}  // namespace

bool from_own_origin(const std::string& origin, const std::string& fetch_site,
                     const std::string& host) {
  // A browser sends Origin with every cross-origin request and with every
  // POST; a same-origin GET (the event stream) may come without it and then
  // carries Sec-Fetch-Site. A request with neither is no browser's, and the
  // cookie check alone decides.
  if (!origin.empty()) return origin == "http://" + host;
  if (!fetch_site.empty()) return fetch_site == "same-origin";
  return true;
}

bool request_has_body(const std::string& content_length, const std::string& transfer_encoding) {
  // Any Transfer-Encoding counts as a body. A Content-Length counts only if some character in it
  // is not '0', so "0" and "00" mean no body.
  if (!transfer_encoding.empty()) return true;
  if (content_length.empty()) return false;
  return content_length.find_first_not_of('0') != std::string::npos;
}

bool is_json_content_type(const std::string& content_type) {
  std::string_view type = content_type;
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  while (!type.empty() && type.front() == ' ') type.remove_prefix(1);
  // 16 is the length of "application/json". Parameters and surrounding spaces are dropped and case
  // is ignored, so "Application/JSON; charset=utf-8" passes.
  if (type.size() != 16) return false;
  return std::equal(type.begin(), type.end(), "application/json", [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

Result<ListenAddress> parse_listen_address(const std::string& text) {
  // The last colon splits host from port, so "[::1]:8080" gives host [::1], which is unbracketed
  // below to ::1.
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
    return Error{"the listen address must be ADDR:PORT, for example 127.0.0.1:8080"};
  }
  ListenAddress address{text.substr(0, colon), 0};
  if (address.host.front() == '[' && address.host.back() == ']')
    address.host = address.host.substr(1, address.host.size() - 2);
  std::string port = text.substr(colon + 1);
  // At most five digits are accepted before stoi, so the conversion cannot overflow, and 99999
  // then fails the range test. Port 0 passes; the port actually used is whatever bind answers.
  if (port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return Error{"the listen port must be a number from 0 to 65535"};
  }
  address.port = std::stoi(port);
  if (address.port > 65535) return Error{"the listen port must be a number from 0 to 65535"};
  if (address.host == "localhost") address.host = "127.0.0.1";
  if (address.host != "127.0.0.1" && address.host != "::1") {
    return Error{"browser mode listens on the loopback address only (127.0.0.1 or ::1)"};
  }
  return address;
}

BrowserShell::BrowserShell(Bridge& bridge, BrowserOptions options)
    : m_bridge(bridge), m_options(std::move(options)) {}

Result<std::unique_ptr<BrowserShell>> BrowserShell::create(Bridge& bridge, BrowserOptions options) {
  auto address = parse_listen_address(options.listen);
  if (!address) return address.error();
  auto secret = random_secret();
  if (!secret) return secret.error();

  // The routes are installed on m_router before the server is made from it.
  std::unique_ptr<BrowserShell> shell(new BrowserShell(bridge, std::move(options)));
  shell->m_address = address.value();
  shell->m_secret = secret.value();
  shell->install_routes();

  net::ServerLimits limits;
  limits.body_bytes = kMaxCallBytes;
  limits.max_connections = kMaxConnections;
  shell->m_server =
      std::make_unique<net::HttpServer>(shell->m_router, limits, kIoThreads, kWorkerThreads);
  shell->m_port = shell->m_server->bind(shell->m_address.host, shell->m_address.port);
  // bind answers zero or less when it cannot listen, and the half-made shell is dropped with the
  // error.
  if (shell->m_port <= 0) return Error{"cannot listen on " + shell->m_options.listen};
  return shell;
}

BrowserShell::~BrowserShell() {
  // quit closes the event streams and stops the server, and m_events is shut down only after the
  // server and its running routes are gone.
  quit();
  m_server.reset();  // waits for the routes still running
  m_events.shutdown();
}

std::string BrowserShell::address() const {
  // An IPv6 host needs brackets in a URL. The secret rides in the k parameter, which the catch-all
  // route exchanges for the cookie.
  std::string host = m_address.host == "::1" ? "[::1]" : m_address.host;
  return "http://" + host + ":" + std::to_string(m_port) + "/?k=" + m_secret;
}

bool BrowserShell::authorised(const net::Request& req) const {
  // The Host header must name the loopback address and our port: a page
  // of another site reaching us through a rebound name is refused.
  std::string host = req.header_or_empty("Host");
  auto colon = host.rfind(':');
  // rfind keeps the colons of [::1] in the host part. A Host without a port, or with another port,
  // is refused.
  if (colon == std::string::npos || host.substr(colon + 1) != std::to_string(m_port)) return false;
  if (!is_loopback_host(host.substr(0, colon))) return false;
  // Every port of a host is the same site, so the SameSite cookie also
  // comes with requests from pages on other local ports: the request must
  // come from our own origin.
  if (!from_own_origin(req.header_or_empty("Origin"), req.header_or_empty("Sec-Fetch-Site"),
                       host)) {
    return false;
  }
  return same_secret(cookie_value(req, kCookieName), m_secret);
}

void BrowserShell::install_routes() {
  using net::Captures;
  using net::Request;
  using net::Response;
  using Cost = net::Router::Cost;

  // Nothing but a call carries a body, and a call's is read only once the
  // request is known to be ours (and then only up to its limit).
  m_router.set_head_check([this](const Request& req) -> std::optional<Response> {
    const bool is_call = req.method == "POST" && req.path == "/__bound/call";
    // Only POST /__bound/call may carry a body; any other request with one is answered 413 before
    // its body is read.
    if (!is_call) {
      if (request_has_body(req.header_or_empty("Content-Length"),
                           req.header_or_empty("Transfer-Encoding")))
        return text_answer(413, "Payload Too Large");
      return std::nullopt;
    }
    if (!authorised(req)) return text_answer(403, "Forbidden");
    // A form or a no-cors request cannot send this type, and a cross-origin
    // one that does needs a preflight we never grant.
    if (!is_json_content_type(req.header_or_empty("Content-Type")))
      return text_answer(415, "Unsupported Media Type: a call is application/json");
    return std::nullopt;
  });

  m_router.add("POST", "/__bound/call", [this](const Request& req, const Captures&) {
    // The head check has let only authorised JSON calls through; asked
    // again all the same.
    if (!authorised(req) || !is_json_content_type(req.header_or_empty("Content-Type")))
      return text_answer(403, "Forbidden");
    // The X-Lumeno-Window header is passed on as the call's context and is empty when absent.
    CallReply reply =
        m_bridge.call_wire(req.body, CallContext{req.header_or_empty("X-Lumeno-Window")});
    Response res;
    res.set_header("Cache-Control", "no-store");
    // The replace handler swaps invalid UTF-8 for a replacement character instead of letting dump
    // throw.
    res.set_content(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    "application/json; charset=utf-8");
    return res;
  });

  m_router.add(
      "GET", "/__bound/windows",
      [this](const Request& req, const Captures&) {
        if (!authorised(req)) return text_answer(403, "Forbidden");
        Response res;
        res.set_header("Cache-Control", "no-store");
        res.set_content(window_records().dump(), "application/json; charset=utf-8");
        return res;
      },
      Cost::Inline);

  m_router.add(
      "GET", "/__bound/events",
      [this](const Request& req, const Captures&) {
        if (!authorised(req)) return text_answer(403, "Forbidden");
        // The stream sends the keep-alive comment every 15 seconds, and the ': connected' comment
        // goes out first.
        auto stream = std::make_shared<net::StreamBody>(": keep-alive\n\n", kKeepAliveEvery);
        stream->write(": connected\n\n");
        {
          std::lock_guard lock(m_mutex);
          // m_stopping is read under the same lock quit takes while collecting streams. A new
          // stream is therefore either closed by quit or refused here, never left open.
          if (m_stopping) return text_answer(503, "Service Unavailable");
          std::erase_if(m_subscribers, [](const auto& weak) { return weak.expired(); });
          // The list keeps only weak references while the response holds the stream, so a finished
          // connection drops out at the next pruning.
          m_subscribers.push_back(stream);
        }
        Response res;
        res.set_header("Content-Type", "text/event-stream");
        res.set_header("Cache-Control", "no-store");
        res.set_header("X-Accel-Buffering", "no");
        res.stream = std::move(stream);
        return res;
      },
      Cost::Inline);

  // Static files and the page config are served without calling authorised; only the /__bound
  // routes ask for the cookie.
  m_router.add_pattern("GET", "/.*", [this](const Request& req, const Captures&) {
    // The first visit with the secret sets the cookie and drops the secret
    // from the address bar.
    if (auto key = query_value(req.target, "k")) {
      Response res;
      res.status = 303;
      // Any k answers 303 to "/", but only the right one sets the cookie; a wrong key lands on the
      // page without it.
      if (same_secret(*key, m_secret)) {
        res.set_header("Set-Cookie", std::string(kCookieName) + "=" + m_secret +
                                         "; Path=/; HttpOnly; SameSite=Strict");
      }
      res.set_header("Location", "/");
      res.set_header("Cache-Control", "no-store");
      return res;
    }
    if (req.path == kPageConfigPath) {
      Response res;
      res.set_header("Cache-Control", "no-cache");
      res.set_content(page_config_script({m_options.service_url(), Transport::Http, ""}),
                      "text/javascript; charset=utf-8");
      return res;
    }
    // The full target goes in, and normalise_request_path drops its query.
    AssetAnswer answer = resolve_asset(req.target);
    if (answer.status != AssetStatus::Found) {
      // A path that leaves the application is no file of it either.
      return text_answer(404, "Not Found");
    }
    Response res;
    res.set_header("X-Content-Type-Options", "nosniff");
    // Files under /assets/ may be cached for a year, while everything else, index.html included,
    // is revalidated.
    res.set_header("Cache-Control", answer.file.path.starts_with("/assets/")
                                        ? "max-age=31536000, immutable"
                                        : "no-cache");
    res.set_content(std::string(answer.file.text()), answer.media_type);
    return res;
  });
}

std::shared_ptr<Window> BrowserShell::create_window(const WindowSettings& settings) {
  // Every window gets the fixed headless screen size and shares the shell's m_events.
  auto window = std::make_shared<BrowserWindow>(
      settings, Size{HeadlessPlatform::kScreenWidth, HeadlessPlatform::kScreenHeight}, m_events);
  std::lock_guard lock(m_mutex);
  // Expired entries are pruned on each new window. The shell keeps only a weak reference, and the
  // strong pointer goes to the caller.
  std::erase_if(m_windows, [](const auto& weak) { return weak.expired(); });
  m_windows.push_back(window);
  return window;
}

nlohmann::json BrowserShell::window_records() {
  std::vector<std::shared_ptr<BrowserWindow>> windows;
  {
    std::lock_guard lock(m_mutex);
    for (const auto& weak : m_windows) {
      if (auto window = weak.lock()) windows.push_back(window);
    }
  }
  nlohmann::json records = nlohmann::json::array();
  for (const auto& window : windows) records.push_back(window->record());
  return records;
}

std::size_t BrowserShell::subscriber_count() {
  std::lock_guard lock(m_mutex);
  // Counts only streams still alive and not ended, pruning the rest from the list as it goes.
  std::erase_if(m_subscribers, [](const auto& weak) {
    auto stream = weak.lock();
    return !stream || stream->ended();
  });
  return m_subscribers.size();
}

void BrowserShell::emit_event(const std::string& name, const nlohmann::json& data) {
  nlohmann::json event = {{"name", name}, {"data", data}};
  // One server-sent event: a data line with the JSON of name and data, ended by a blank line.
  std::string chunk =
      "data: " + event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
  std::vector<std::shared_ptr<net::StreamBody>> streams;
  {
    std::lock_guard lock(m_mutex);
    for (const auto& weak : m_subscribers)
      if (auto stream = weak.lock()) streams.push_back(std::move(stream));
  }
  // Writes use strong copies taken under the lock, so m_mutex is not held while writing to the
  // streams.
  for (const auto& stream : streams) stream->write(chunk);
}

void BrowserShell::quit() {
  std::vector<std::shared_ptr<net::StreamBody>> streams;
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    for (const auto& weak : m_subscribers)
      if (auto stream = weak.lock()) streams.push_back(std::move(stream));
  }
  // Streams are closed outside the lock, then the server is stopped, which lets run return.
  for (const auto& stream : streams) stream->close();
  if (m_server) m_server->stop();
}

Result<void> BrowserShell::run() {
  if (!m_server->run()) return Error{"the server is not listening"};
  std::lock_guard lock(m_mutex);
  // run returning without quit having set m_stopping counts as an unexpected stop.
  if (!m_stopping) return Error{"the server stopped unexpectedly"};
  return {};
}

}  // namespace lumeno::shell::browser
