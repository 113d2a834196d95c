#pragma once

// The service's HTTP/1.1 server: event driven on Boost.Asio with Beast's
// parser, a few I/O threads for the sockets and a small pool of worker
// threads for the routes (database work and password hashing block).
//
// Framing is strict, so that no front end can take a request's end to be
// elsewhere: one valid Content-Length or chunked alone, never both (400);
// codings before a final chunked are not decoded (501); chunked not last
// or twice, chunked in HTTP/1.0, a folded header line, a malformed chunk
// extension, a chunked body's trailer, a bad length, a request of HTTP/1.1
// without Host: 400; a header over its size or count limit: 431. A refused
// request's body is never acted on, and the connection closes after the
// answer, so that nothing after it runs as a request.
// The body limit holds while reading, chunked bodies included (413). The
// whole request head and body must arrive within a deadline, so a client
// that sends a byte at a time holds nothing but its socket. Pipelined
// requests are answered in order. Range requests are not served: every
// reply is whole. Over TLS the handshake counts against the request
// deadline, and every reply carries Strict-Transport-Security. The router may judge a request by
// its head before the body is read; a streaming reply (server-sent events) holds its connection
// until it ends, without holding a thread.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "net/forwarded.h"
#include "net/router.h"
#include "net/tls.h"

namespace lumeno::net {

struct ServerLimits {
  std::size_t body_bytes = 1024 * 1024;
  std::size_t header_bytes = 16 * 1024;
  std::size_t header_fields = 100;
  std::chrono::milliseconds request_deadline{10000};  // head and body, from the first byte
  std::chrono::milliseconds idle_timeout{5000};       // between requests on one connection
  std::chrono::milliseconds busy_idle_timeout{500};   // the same, once connections are many
  std::size_t busy_connections = 1000;                // where idle connections count as many
  std::chrono::milliseconds write_deadline{30000};
  // Open connections at most; beyond it new ones wait in the listen queue
  // until one closes. 0: no cap.
  std::size_t max_connections = 0;
};

class HttpServer {
 public:
  HttpServer(const Router& router, ServerLimits limits, std::size_t io_threads,
             std::size_t worker_threads);
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds host:port (port 0: a free port) and starts listening; the bound
  // port, or -1.
  int bind(const std::string& host, int port);
  // Takes the client's address from forwarding headers when the peer is
  // one of these proxies (see net/forwarded.h). Before bind().
  void set_trusted_proxies(TrustedProxies proxies);
  // Serves TLS with `context` from the next connection on; connections
  // already open keep the context they began with. Null: plain HTTP. Set
  // it before bind() to serve TLS from the first connection; safe from any
  // thread after.
  void set_tls(std::shared_ptr<TlsContext> context);
  // Serves until stop(); requests in flight are answered first.
  bool run();
  // Stops accepting, closes idle connections and lets run() return once the
  // requests in flight are answered. Safe from any thread.
  void stop();
  bool is_running() const { return m_running.load(); }

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  std::atomic<bool> m_running{false};
};

}  // namespace lumeno::net
