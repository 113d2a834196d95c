// The shared HTTP layer's streaming reply on real sockets: pieces go out as
// they are written, and the reply ends when its producer closes it, the
// client goes, the client stops reading or the server stops, without ever
// holding a thread.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "raw_client.h"
#include "server_fixture.h"

namespace lumeno::net {
namespace {

using namespace std::chrono_literals;
using test_clients::RawClient;

// A server with a streaming route (/stream) beside the plain /ping, on one
// I/O thread and one worker thread.
class StreamingReplyTest : public ServerTest {
 protected:
  void start(ServerLimits limits = {}, std::chrono::milliseconds keep_alive_every = 15s,
             std::size_t max_pending = 1024 * 1024) {
    m_router.add(
        "GET", "/stream",
        [this, keep_alive_every, max_pending](const Request&, const Captures&) {
          auto stream = std::make_shared<StreamBody>(": ka\n\n", keep_alive_every, max_pending);
          auto ended = std::make_shared<std::promise<void>>();
          stream->on_end([ended] { ended->set_value(); });
          {
            std::lock_guard lock(m_mutex);
            m_streams.push_back(stream);
            m_ends.push_back(ended->get_future());
          }
          Response response;
          response.set_header("Content-Type", "text/event-stream");
          response.stream = stream;
          return response;
        },
        Router::Cost::Inline);
    ServerTest::start(limits);
  }

  // Opens a stream and waits for its head; the stream's index.
  std::size_t open_stream(RawClient& client) {
    EXPECT_TRUE(client.ok());
    client.send("GET /stream HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(client.read_until("\r\n\r\n", 10s)) << client.received();
    std::lock_guard lock(m_mutex);
    return m_streams.size() - 1;
  }
  std::shared_ptr<StreamBody> stream(std::size_t index) {
    std::lock_guard lock(m_mutex);
    return m_streams.at(index);
  }
  bool ended_within(std::size_t index, std::chrono::seconds limit) {
    std::lock_guard lock(m_mutex);
    return m_ends.at(index).wait_for(limit) == std::future_status::ready;
  }

  std::mutex m_mutex;
  std::vector<std::shared_ptr<StreamBody>> m_streams;
  std::vector<std::future<void>> m_ends;
};

TEST_F(StreamingReplyTest, PiecesGoOutAsWrittenAndClosingEndsTheReply) {
  start();
  RawClient client(m_port);
  auto index = open_stream(client);
  EXPECT_EQ(client.received().rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << client.received();
  EXPECT_NE(client.received().find("Transfer-Encoding: chunked"), std::string::npos);
  EXPECT_NE(client.received().find("Content-Type: text/event-stream"), std::string::npos);

  // Each piece arrives before the next is written: nothing waits for an end.
  EXPECT_TRUE(stream(index)->write("data: one\n\n"));
  EXPECT_TRUE(client.read_until("data: one\n\n", 10s)) << client.received();
  EXPECT_TRUE(stream(index)->write("data: two\n\n"));
  EXPECT_TRUE(client.read_until("data: two\n\n", 10s)) << client.received();

  stream(index)->close();
  EXPECT_TRUE(client.read_to_end(10s));
  EXPECT_TRUE(client.received().ends_with("\r\n0\r\n\r\n")) << client.received();
  EXPECT_TRUE(ended_within(index, 10s));
  EXPECT_FALSE(stream(index)->write("data: late\n\n"));
}

TEST_F(StreamingReplyTest, EndsWhenTheClientGoes) {
  start();
  RawClient client(m_port);
  auto index = open_stream(client);
  client.close();
  // Found without writing anything to the departed client.
  EXPECT_TRUE(ended_within(index, 10s));
  EXPECT_TRUE(stream(index)->ended());
  EXPECT_FALSE(stream(index)->write("data: nobody\n\n"));
}

TEST_F(StreamingReplyTest, EndsWhenTheServerStops) {
  start();
  RawClient client(m_port);
  auto index = open_stream(client);
  m_server->stop();
  EXPECT_TRUE(client.read_to_end(10s));
  EXPECT_TRUE(ended_within(index, 10s));
  EXPECT_EQ(m_serving.wait_for(10s), std::future_status::ready);
}

TEST_F(StreamingReplyTest, OpenStreamsHoldNoThread) {
  start();  // one I/O thread, one worker
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 4; ++i) {
    clients.push_back(std::make_unique<RawClient>(m_port));
    open_stream(*clients.back());
  }
  RawClient plain(m_port);
  plain.send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(plain.read_until("pong", 10s)) << plain.received();
  // And the streams still carry what is written to them.
  EXPECT_TRUE(stream(3)->write("data: still\n\n"));
  EXPECT_TRUE(clients[3]->read_until("data: still", 10s));
}

TEST_F(StreamingReplyTest, AQuietStreamSendsItsKeepAlive) {
  start({}, 50ms);
  RawClient client(m_port);
  open_stream(client);
  EXPECT_TRUE(client.read_until(": ka\n\n", 10s)) << client.received();
}

TEST_F(StreamingReplyTest, AClientThatStopsReadingIsDropped) {
  ServerLimits limits;
  limits.write_deadline = 500ms;
  start(limits, 15s, 256 * 1024);
  RawClient client(m_port);
  auto index = open_stream(client);
  // The client reads nothing more: once the socket buffers are full the
  // backlog grows to its limit and the stream refuses further pieces.
  const std::string piece(64 * 1024, 'x');
  bool refused = false;
  for (int i = 0; i < 4096 && !refused; ++i) {
    refused = !stream(index)->write("data: " + piece + "\n\n");
    if (i % 64 == 63) std::this_thread::sleep_for(1ms);
  }
  EXPECT_TRUE(refused);
  EXPECT_TRUE(ended_within(index, 30s));
}

TEST_F(StreamingReplyTest, AHeadRequestGetsTheHeadAlone) {
  start();
  RawClient client(m_port);
  client.send("HEAD /stream HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(client.read_to_end(10s));
  EXPECT_EQ(client.received().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);
  EXPECT_TRUE(client.received().ends_with("\r\n\r\n"));
  EXPECT_TRUE(ended_within(0, 10s));
}

using ConnectionCap = ServerTest;

TEST_F(ConnectionCap, FurtherClientsWaitUntilOneLeaves) {
  ServerLimits limits;
  limits.max_connections = 2;
  start(limits);

  // Two clients take both places (one sends half a request).
  auto first = std::make_unique<RawClient>(m_port);
  RawClient second(m_port);
  first->send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_TRUE(first->read_until("pong", 10s));
  second.send("GET /ping HTTP/1.1\r\n");
  std::this_thread::sleep_for(200ms);

  RawClient third(m_port);  // queued by the system, not yet taken
  third.send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_FALSE(third.read_until("pong", 500ms));
  first.reset();  // a place frees: the third is served
  EXPECT_TRUE(third.read_until("pong", 10s)) << third.received();
  // The half request goes with the test, before the server stops: one
  // still arriving would hold the stop until its deadline.
}

}  // namespace
}  // namespace lumeno::net
