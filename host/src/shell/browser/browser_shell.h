// Browser mode: the same core and application served over HTTP on a
// loopback address, for a browser tab instead of desktop windows.
//
//   GET  /...               the embedded web application (shell/asset_resolver.h)
//   GET  /__lumeno/config.js the run-time settings, transport "http"
//   POST /__bound/call      a bound call in wire form, answered in wire form
//   GET  /__bound/events    host events as server-sent events
//   GET  /__bound/windows   the window records (name, url, open, geometry)
//
// A random secret is made per run and printed in the address
// (/?k=SECRET); the first visit with it sets an HttpOnly, SameSite=Strict
// cookie. Every /__bound/ request needs that cookie, a Host header naming
// the loopback address and our port, and, from a browser, our own origin
// (Origin, else Sec-Fetch-Site: same-origin); a call also needs the type
// application/json. So neither another local program nor a page on another
// port or site in the same browser can drive the host. Windows are records: a widget opened
// here can be shown in a tab at its widget route.
//
// It is served by the task service's event-driven HTTP layer: a slow or idle
// client holds its socket only, every request has one deadline, bodies are
// read only for an authorised call and only up to its limit, and an event
// stream holds a connection but no thread.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/result.h"
#include "core/bridge.h"
#include "core/window_shell.h"
#include "net/http_server.h"
#include "net/router.h"
#include "shell/event_tasks.h"

namespace lumeno::shell::browser {

class BrowserWindow;

struct BrowserOptions {
  std::string listen;                        // loopback ADDR:PORT; port 0 picks a free one
  std::function<std::string()> service_url;  // asked at each page load
};

// Splits "ADDR:PORT" and checks that ADDR is a loopback address.
struct ListenAddress {
  std::string host;
  int port = 0;
};
Result<ListenAddress> parse_listen_address(const std::string& text);

// Whether a request to the host named `host` ("127.0.0.1:PORT") comes from a
// page of that same origin, by its Origin and Sec-Fetch-Site headers (empty
// when absent).
bool from_own_origin(const std::string& origin, const std::string& fetch_site,
                     const std::string& host);
// Whether a request with these headers (empty when absent) carries a body.
bool request_has_body(const std::string& content_length, const std::string& transfer_encoding);
// Whether a Content-Type header names application/json (parameters aside).
bool is_json_content_type(const std::string& content_type);

class BrowserShell final : public WindowShell {
 public:
  // Binds the listening socket. `bridge` must outlive the shell.
  static Result<std::unique_ptr<BrowserShell>> create(Bridge& bridge, BrowserOptions options);
  ~BrowserShell() override;

  std::shared_ptr<Window> create_window(const WindowSettings& settings) override;
  void emit_event(const std::string& name, const nlohmann::json& data) override;
  void quit() override;

  // Serves until quit(); an error when serving fails.
  Result<void> run();

  int port() const { return m_port; }
  // The address to open, with the secret: http://127.0.0.1:PORT/?k=SECRET
  std::string address() const;
  EventTasks& events() { return m_events; }
  // The open event streams.
  std::size_t subscriber_count();

 private:
  BrowserShell(Bridge& bridge, BrowserOptions options);
  void install_routes();
  bool authorised(const net::Request& request) const;
  nlohmann::json window_records();

  Bridge& m_bridge;
  BrowserOptions m_options;
  ListenAddress m_address;
  std::string m_secret;
  int m_port = 0;
  EventTasks m_events;

  std::mutex m_mutex;  // guards the two lists below and m_stopping
  // Held by the transport while their streams are open.
  std::vector<std::weak_ptr<net::StreamBody>> m_subscribers;
  std::vector<std::weak_ptr<BrowserWindow>> m_windows;
  bool m_stopping = false;

  net::Router m_router;                       // no CORS headers: no other origin reads our answers
  std::unique_ptr<net::HttpServer> m_server;  // last: stops before what its routes use
};

}  // namespace lumeno::shell::browser
