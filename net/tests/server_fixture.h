// The fixture of the HTTP layer's tests on real sockets: an HttpServer on
// 127.0.0.1 (a port chosen at run time) with a plain GET /ping route, which
// answers "pong" so that a test can see the server still serves others,
// running on a thread of its own from start() until the test ends.
#pragma once

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <utility>

#include "net/http_server.h"
#include "net/router.h"
#include "net/tls.h"

namespace lumeno::net {

class ServerTest : public ::testing::Test {
 protected:
  ServerTest() {
    m_router.add("GET", "/ping", [](const Request&, const Captures&) {
      Response response;
      response.set_content("pong", "text/plain");
      return response;
    });
  }

  // Starts serving the routes added so far on one I/O thread and one
  // worker, over TLS with `tls` when it is given.
  void start(ServerLimits limits = {}, std::shared_ptr<TlsContext> tls = nullptr) {
    m_server = std::make_unique<HttpServer>(m_router, limits, 1, 1);
    if (tls) m_server->set_tls(std::move(tls));
    m_port = m_server->bind("127.0.0.1", 0);
    ASSERT_GT(m_port, 0);
    m_serving = std::async(std::launch::async, [this] { return m_server->run(); });
  }

  // The server must stop cleanly (run() true) however the test left it.
  void TearDown() override {
    if (m_server) m_server->stop();
    if (m_serving.valid()) {
      EXPECT_TRUE(m_serving.get());
    }
  }

  Router m_router;
  std::unique_ptr<HttpServer> m_server;
  std::future<bool> m_serving;
  int m_port = 0;
};

}  // namespace lumeno::net
