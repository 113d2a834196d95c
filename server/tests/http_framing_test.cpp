// The HTTP layer on real sockets: strict framing, limits and deadlines,
// pipelining, and that slow or idle clients hold nobody up.

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "raw_client.h"
#include "service_fixture.h"

namespace lumeno::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test_clients::RawClient;

int status_of(const std::string& reply) {
  if (reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 12) return 0;
  return std::stoi(reply.substr(9, 3));
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class HttpFramingTest : public ServiceTest {
 protected:
  // Sends `bytes` on a fresh connection and reads the answer; the server
  // must answer or close within a few seconds, never hold the connection.
  std::string exchange(const std::string& bytes, bool& closed) {
    RawClient client(m_port);
    EXPECT_TRUE(client.ok());
    client.send(bytes);
    closed = client.read_to_end(8s);
    return client.received();
  }
};

TEST_F(HttpFramingTest, MalformedFramingIsRefusedOrClosedNeverHeld) {
  const std::string login = R"({"nickname":"a","password":"b"})";
  struct Case {
    const char* what;
    std::string request;
    int status;  // 0: closing without an answer is also fine
  };
  const Case cases[] = {
      {"two different lengths",
       "POST /web/login HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nContent-Length: 4\r\n\r\n{}{}",
       400},
      {"length and chunked",
       "POST /web/login HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\nTransfer-Encoding: "
       "chunked\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       400},
      {"chunked and length",
       "POST /web/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: "
       "2\r\n\r\n2\r\n{}\r\n0\r\n\r\n",
       400},
      {"hexadecimal length", "POST /web/login HTTP/1.1\r\nHost: x\r\nContent-Length: 0x2\r\n\r\n{}",
       400},
      {"signed length", "POST /web/login HTTP/1.1\r\nHost: x\r\nContent-Length: +2\r\n\r\n{}", 400},
      {"negative length", "POST /web/login HTTP/1.1\r\nHost: x\r\nContent-Length: -1\r\n\r\n{}",
       400},
      {"NUL in a header value",
       std::string("GET /healthz HTTP/1.1\r\nHost: x\r\nX-Note: a\0b\r\n\r\n", 46), 400},
      {"HTTP/1.1 without Host", "GET /healthz HTTP/1.1\r\n\r\n", 400},
      {"two Host fields", "GET /healthz HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"unknown transfer coding",
       "POST /web/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n{}", 400},
      {"chunked not last",
       "POST /web/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked, gzip\r\n\r\n{}", 400},
      {"bad chunk size",
       "POST /web/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: "
       "chunked\r\n\r\nzz\r\n{}\r\n0\r\n\r\n",
       400},
      {"header over its size limit",
       "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(40000, 'a') + "\r\n\r\n", 431},
      {"body over the limit by its length",
       "POST /web/login HTTP/1.1\r\nHost: x\r\nContent-Length: 2000000\r\n\r\n" + login, 413},
      {"request line that is no request", "HELLO\r\n\r\n", 400},
      {"target that is not a path", "GET healthz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"malformed escape in the path", "GET /%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"unknown HTTP version", "GET /healthz HTTP/2.0\r\nHost: x\r\n\r\n", 0},
  };
  for (const auto& c : cases) {
    bool closed = false;
    auto reply = exchange(c.request, closed);
    EXPECT_TRUE(closed) << c.what << ": the connection must end, not wait";
    if (c.status != 0)
      EXPECT_EQ(status_of(reply), c.status) << c.what << "\n" << reply.substr(0, 200);
    else
      EXPECT_TRUE(reply.empty() || status_of(reply) >= 400) << c.what;
    EXPECT_EQ(count_of(reply, "HTTP/1."), reply.empty() ? 0u : 1u) << c.what;
  }
  // The service still answers normally.
  bool closed = false;
  EXPECT_EQ(status_of(exchange("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", closed)), 200);
}

TEST_F(HttpFramingTest, TooManyHeaderFieldsAreRefused) {
  std::string request = "GET /healthz HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 150; ++i) request += "X-" + std::to_string(i) + ": 1\r\n";
  bool closed = false;
  EXPECT_EQ(status_of(exchange(request + "\r\n", closed)), 431);
  EXPECT_TRUE(closed);
}

TEST_F(HttpFramingTest, ChunkedBodyOverTheLimitIsRefusedWhileReading) {
  RawClient client(m_port);
  ASSERT_TRUE(client.ok());
  client.send("POST /web/login HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
  // 64 KiB chunks, far past 1 MiB unless the server stops reading.
  const std::string chunk = "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
  bool refused_early = false;
  for (int i = 0; i < 64 && !refused_early; ++i) refused_early = !client.send(chunk);
  client.read_to_end(8s);
  const std::string& reply = client.received();
  EXPECT_EQ(status_of(reply), 413) << reply.substr(0, 200);
  EXPECT_NE(reply.find("\"code\":413"), std::string::npos);
}

TEST_F(HttpFramingTest, ChunkedBodyWithinTheLimitIsRead) {
  const std::string body = R"({"nickname":"carol","password":"secret1"})";
  char size[16];
  std::snprintf(size, sizeof size, "%zx", body.size() - 10);
  std::string request =
      "POST /web/register HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
      std::string(size) + "\r\n" + body.substr(0, body.size() - 10) + "\r\na\r\n" +
      body.substr(body.size() - 10) + "\r\n0\r\n\r\n";
  RawClient client(m_port);
  client.send(request);
  client.read_until("\r\n\r\n", 5s);
  client.read_to_end(300ms);
  const std::string& reply = client.received();
  EXPECT_EQ(status_of(reply), 200) << reply;
  EXPECT_NE(reply.find("\"nickname\":\"carol\""), std::string::npos);
}

TEST_F(HttpFramingTest, PipelinedRequestsAreAnsweredInOrder) {
  auto token = sign_up("alice");
  std::string requests;
  for (const char* name : {"first", "second", "third"}) {
    std::string body = std::string(R"({"name":")") + name + "\"}";
    requests +=
        "POST /web/insertTasks HTTP/1.1\r\nHost: x\r\nAuthorization: " + token +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
  }
  requests += "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  RawClient client(m_port);
  ASSERT_TRUE(client.send(requests));
  EXPECT_TRUE(client.read_to_end(8s));
  const std::string& replies = client.received();
  EXPECT_EQ(count_of(replies, "HTTP/1.1 200"), 4u) << replies;
  auto first = replies.find("\"first\""), second = replies.find("\"second\""),
       third = replies.find("\"third\""), health = replies.find("\"status\":\"ok\"");
  ASSERT_NE(first, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_LT(third, health);
}

TEST_F(HttpFramingTest, RangesAreNotServedAndNeverMultiplyAReply) {
  auto whole = get("/utools/1.jpg");
  ASSERT_TRUE(whole);
  ASSERT_EQ(whole->status, 200);
  std::string ranges = "bytes=0-";
  for (int i = 0; i < 1500; ++i) ranges += ",0-" + std::to_string(i);
  bool closed = false;
  auto reply = exchange(
      "GET /utools/1.jpg HTTP/1.1\r\nHost: x\r\nConnection: close\r\nRange: " + ranges + "\r\n\r\n",
      closed);
  EXPECT_EQ(status_of(reply), 200);
  EXPECT_LT(reply.size(), whole->body.size() + 2048) << "one copy of the picture, not many";
}

TEST_F(HttpFramingTest, HeadAnswersTheLengthWithoutABody) {
  bool closed = false;
  auto reply = exchange("HEAD /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", closed);
  EXPECT_EQ(status_of(reply), 200);
  EXPECT_NE(reply.find("Content-Length: "), std::string::npos);
  EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), "");
}

TEST_F(HttpFramingTest, ExpectContinueGetsTheGoAheadBeforeTheBody) {
  const std::string body = R"({"nickname":"dave","password":"secret1"})";
  RawClient client(m_port);
  client.send("POST /web/register HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n");
  client.read_until("\r\n\r\n", 5s);
  EXPECT_EQ(client.received().rfind("HTTP/1.1 100", 0), 0u) << client.received();
  client.send(body);
  client.read_until("HTTP/1.1 200", 5s);
  client.read_to_end(300ms);
  EXPECT_NE(client.received().find("HTTP/1.1 200"), std::string::npos) << client.received();
}

TEST_F(HttpFramingTest, SlowHeaderClientsDelayNobodyAndAreCutOff) {
  stop();
  m_config.limits.request_deadline = 4000ms;
  start();
  // Many clients sending their request head a byte at a time.
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 100; ++i) {
    slow.push_back(std::make_unique<RawClient>(m_port));
    ASSERT_TRUE(slow.back()->ok());
    slow.back()->send("G");
  }
  // And many idle keep-alive connections.
  std::vector<std::unique_ptr<RawClient>> idle;
  for (int i = 0; i < 100; ++i) {
    idle.push_back(std::make_unique<RawClient>(m_port));
    idle.back()->send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  for (int round = 0; round < 3; ++round) {
    for (auto& client : slow) client->send("E");
    auto began = Clock::now();
    bool closed = false;
    auto reply = exchange("GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", closed);
    EXPECT_EQ(status_of(reply), 200);
    // Generous for a loaded machine; a held service would answer only once
    // the slow clients' deadline has passed, or never.
    EXPECT_LT(Clock::now() - began, 3000ms);
  }
  // Past the deadline the slow clients have been closed.
  std::this_thread::sleep_for(4000ms);
  int closed_count = 0;
  for (auto& client : slow) closed_count += client->read_to_end(2s);
  EXPECT_EQ(closed_count, 100);
}

}  // namespace
}  // namespace lumeno::testing
