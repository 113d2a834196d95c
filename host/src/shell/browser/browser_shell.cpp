#include "shell/browser/browser_shell.h"

#include <httplib.h>
#include <sys/random.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/headless_platform.h"
#include "shell/asset_resolver.h"
#include "shell/browser/browser_window.h"
#include "shell/page_config.h"

namespace lumeno::shell::browser {
namespace {

constexpr const char* kCookieName = "lumeno_key";
constexpr size_t kMaxCallBytes = 1 << 20;
constexpr auto kKeepAliveEvery = std::chrono::seconds(15);

Result<std::string> random_secret() {
  unsigned char bytes[32];
  size_t filled = 0;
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
  if (given.size() != secret.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < secret.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ secret[i]);
  return diff == 0;
}

std::string cookie_value(const httplib::Request& req, std::string_view name) {
  std::string header = req.get_header_value("Cookie");
  std::string_view rest = header;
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
  if (!transfer_encoding.empty()) return true;
  if (content_length.empty()) return false;
  return content_length.find_first_not_of('0') != std::string::npos;
}

bool is_json_content_type(const std::string& content_type) {
  std::string_view type = content_type;
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  while (!type.empty() && type.front() == ' ') type.remove_prefix(1);
  if (type.size() != 16) return false;
  return std::equal(type.begin(), type.end(), "application/json", [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

namespace {}  // namespace

Result<ListenAddress> parse_listen_address(const std::string& text) {
  auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
    return Error{"the listen address must be ADDR:PORT, for example 127.0.0.1:8080"};
  }
  ListenAddress address{text.substr(0, colon), 0};
  if (address.host.front() == '[' && address.host.back() == ']')
    address.host = address.host.substr(1, address.host.size() - 2);
  std::string port = text.substr(colon + 1);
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
    : m_bridge(bridge),
      m_options(std::move(options)),
      m_server(std::make_unique<httplib::Server>()) {}

Result<std::unique_ptr<BrowserShell>> BrowserShell::create(Bridge& bridge, BrowserOptions options) {
  auto address = parse_listen_address(options.listen);
  if (!address) return Error{address.error()};
  auto secret = random_secret();
  if (!secret) return Error{secret.error()};

  std::unique_ptr<BrowserShell> shell(new BrowserShell(bridge, std::move(options)));
  shell->m_address = address.value();
  shell->m_secret = secret.value();
  // Event streams hold a thread each for as long as a tab is open.
  shell->m_server->new_task_queue = [] { return new httplib::ThreadPool(32); };
  shell->m_server->set_payload_max_length(kMaxCallBytes);
  // A connection that sends nothing for this long is ended, and one keeps
  // at most this many requests.
  shell->m_server->set_read_timeout(std::chrono::seconds(5));
  shell->m_server->set_write_timeout(std::chrono::seconds(5));
  shell->m_server->set_keep_alive_timeout(5);
  shell->m_server->set_keep_alive_max_count(100);
  shell->m_server->set_tcp_nodelay(true);
  // The socket is remembered so that its accept queue can be widened below.
  auto listen_socket = std::make_shared<int>(-1);
  shell->m_server->set_socket_options([listen_socket](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    *listen_socket = socket;
  });
  shell->install_routes();

  const std::string& host = shell->m_address.host;
  if (shell->m_address.port == 0) {
    shell->m_port = shell->m_server->bind_to_any_port(host);
  } else if (shell->m_server->bind_to_port(host, shell->m_address.port)) {
    shell->m_port = shell->m_address.port;
  } else {
    shell->m_port = -1;
  }
  if (shell->m_port <= 0) return Error{"cannot listen on " + shell->m_options.listen};
  // The HTTP library listens with a queue of 5 pending connections; a browser
  // opening its six connections at once overflows it, and the connects that
  // were dropped stall for a second in SYN retries. Listening again on the
  // bound socket only resizes the queue.
  if (*listen_socket >= 0) ::listen(*listen_socket, SOMAXCONN);
  return shell;
}

BrowserShell::~BrowserShell() {
  quit();
  m_events.shutdown();
}

std::string BrowserShell::address() const {
  std::string host = m_address.host == "::1" ? "[::1]" : m_address.host;
  return "http://" + host + ":" + std::to_string(m_port) + "/?k=" + m_secret;
}

void BrowserShell::install_routes() {
  auto authorised = [this](const httplib::Request& req) {
    // The Host header must name the loopback address and our port: a page
    // of another site reaching us through a rebound name is refused.
    std::string host = req.get_header_value("Host");
    auto colon = host.rfind(':');
    if (colon == std::string::npos || host.substr(colon + 1) != std::to_string(m_port))
      return false;
    if (!is_loopback_host(host.substr(0, colon))) return false;
    // Every port of a host is the same site, so the SameSite cookie also
    // comes with requests from pages on other local ports: the request must
    // come from our own origin.
    if (!from_own_origin(req.get_header_value("Origin"), req.get_header_value("Sec-Fetch-Site"),
                         host)) {
      return false;
    }
    return same_secret(cookie_value(req, kCookieName), m_secret);
  };
  auto refuse = [](httplib::Response& res) {
    res.status = 403;
    res.set_content("Forbidden", "text/plain; charset=utf-8");
  };

  // Nothing but a call carries a body, and a call's is read only once the
  // request is known to be ours, and only up to its limit; several ranges at
  // once are refused rather than multiplied into one answer.
  m_server->set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    const bool is_call = req.method == "POST" && req.path == "/__bound/call";
    if (!is_call && request_has_body(req.get_header_value("Content-Length"),
                                     req.get_header_value("Transfer-Encoding"))) {
      res.status = 413;
      res.set_header("Connection", "close");
      res.set_content("Payload Too Large", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (req.ranges.size() > 1) {
      res.status = 416;
      res.set_content("Range Not Satisfiable", "text/plain; charset=utf-8");
      return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });

  m_server->Post("/__bound/call", [this, authorised, refuse](const httplib::Request& req,
                                                             httplib::Response& res,
                                                             const httplib::ContentReader& read) {
    if (!authorised(req)) {
      res.set_header("Connection", "close");  // the body is left unread
      return refuse(res);
    }
    // A form or a no-cors request cannot send this type, and a cross-origin
    // one that does needs a preflight we never grant.
    if (!is_json_content_type(req.get_header_value("Content-Type"))) {
      res.status = 415;
      res.set_header("Connection", "close");
      res.set_content("Unsupported Media Type: a call is application/json",
                      "text/plain; charset=utf-8");
      return;
    }
    std::string body;
    bool too_large = false;
    read([&](const char* data, size_t length) {
      if (body.size() + length > kMaxCallBytes) {
        too_large = true;
        return false;
      }
      body.append(data, length);
      return true;
    });
    if (too_large) {
      res.status = 413;
      res.set_header("Connection", "close");
      res.set_content("Payload Too Large", "text/plain; charset=utf-8");
      return;
    }
    CallReply reply =
        m_bridge.call_wire(body, CallContext{req.get_header_value("X-Lumeno-Window")});
    res.set_header("Cache-Control", "no-store");
    res.set_content(reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                    "application/json; charset=utf-8");
  });

  m_server->Get("/__bound/windows",
                [this, authorised, refuse](const httplib::Request& req, httplib::Response& res) {
                  if (!authorised(req)) return refuse(res);
                  res.set_header("Cache-Control", "no-store");
                  res.set_content(window_records().dump(), "application/json; charset=utf-8");
                });

  m_server->Get("/__bound/events",
                [this, authorised, refuse](const httplib::Request& req, httplib::Response& res) {
                  if (!authorised(req)) return refuse(res);
                  auto subscriber = std::make_shared<Subscriber>();
                  {
                    std::lock_guard lock(m_mutex);
                    if (m_stopping) return refuse(res);
                    m_subscribers.push_back(subscriber);
                  }
                  subscriber->pending.push_back(": connected\n\n");
                  res.set_header("Cache-Control", "no-store");
                  res.set_header("X-Accel-Buffering", "no");
                  res.set_chunked_content_provider(
                      "text/event-stream",
                      [subscriber](size_t, httplib::DataSink& sink) {
                        std::unique_lock lock(subscriber->mutex);
                        if (subscriber->pending.empty() && !subscriber->closed) {
                          subscriber->wake.wait_for(lock, kKeepAliveEvery, [&] {
                            return subscriber->closed || !subscriber->pending.empty();
                          });
                        }
                        if (subscriber->closed) return false;
                        if (subscriber->pending.empty())
                          subscriber->pending.push_back(": keep-alive\n\n");
                        while (!subscriber->pending.empty()) {
                          std::string chunk = std::move(subscriber->pending.front());
                          subscriber->pending.pop_front();
                          if (!sink.is_writable() || !sink.write(chunk.data(), chunk.size()))
                            return false;
                        }
                        return true;
                      },
                      [this, subscriber](bool) {
                        std::lock_guard lock(m_mutex);
                        m_subscribers.remove(subscriber);
                      });
                });

  m_server->Get(R"(/.*)", [this](const httplib::Request& req, httplib::Response& res) {
    // The first visit with the secret sets the cookie and drops the secret
    // from the address bar.
    if (req.has_param("k")) {
      if (same_secret(req.get_param_value("k"), m_secret)) {
        res.set_header("Set-Cookie", std::string(kCookieName) + "=" + m_secret +
                                         "; Path=/; HttpOnly; SameSite=Strict");
      }
      res.set_redirect("/", 303);
      res.set_header("Cache-Control", "no-store");
      return;
    }
    if (req.path == kPageConfigPath) {
      res.set_header("Cache-Control", "no-cache");
      res.set_content(page_config_script({m_options.service_url, Transport::Http, ""}),
                      "text/javascript; charset=utf-8");
      return;
    }
    AssetAnswer answer = resolve_asset(req.target);
    switch (answer.status) {
      case AssetStatus::Found:
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Cache-Control", answer.file.path.starts_with("/assets/")
                                            ? "max-age=31536000, immutable"
                                            : "no-cache");
        res.set_content(reinterpret_cast<const char*>(answer.file.bytes.data()),
                        answer.file.bytes.size(), answer.media_type.c_str());
        return;
      case AssetStatus::Refused:  // a path that leaves the application is no file of it
      case AssetStatus::NotFound:
        res.status = 404;
        res.set_content("Not Found", "text/plain; charset=utf-8");
        return;
    }
  });
}

std::shared_ptr<Window> BrowserShell::create_window(const WindowSettings& settings) {
  auto window = std::make_shared<BrowserWindow>(
      settings,
      Size{platform::HeadlessPlatform::kScreenWidth, platform::HeadlessPlatform::kScreenHeight},
      m_events);
  std::lock_guard lock(m_mutex);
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

void BrowserShell::emit_event(const std::string& name, const nlohmann::json& data) {
  nlohmann::json event = {{"name", name}, {"data", data}};
  std::string chunk =
      "data: " + event.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n\n";
  std::lock_guard lock(m_mutex);
  for (const auto& subscriber : m_subscribers) {
    std::lock_guard sub_lock(subscriber->mutex);
    subscriber->pending.push_back(chunk);
    subscriber->wake.notify_all();
  }
}

void BrowserShell::quit() {
  {
    std::lock_guard lock(m_mutex);
    m_stopping = true;
    for (const auto& subscriber : m_subscribers) {
      std::lock_guard sub_lock(subscriber->mutex);
      subscriber->closed = true;
      subscriber->wake.notify_all();
    }
  }
  m_server->stop();
}

Result<void> BrowserShell::run() {
  if (!m_server->listen_after_bind()) {
    std::lock_guard lock(m_mutex);
    if (!m_stopping) return Error{"the server stopped unexpectedly"};
  }
  return {};
}

}  // namespace lumeno::shell::browser
