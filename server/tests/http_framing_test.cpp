// The HTTP layer on real sockets: strict framing, limits and deadlines,
// pipelining, and that slow or idle clients hold nobody up.

#include <chrono>
#include <cstdio>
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

// Returns the three-digit status from an "HTTP/1.x NNN" line, or 0 for an empty or non-HTTP reply.
// Since 0 matches no expected status, silence fails any row that expects an answer.
int status_of(const std::string& reply) {
  // 12 bytes is "HTTP/1.1 " (9) plus three status digits.
  if (reply.rfind("HTTP/1.", 0) != 0 || reply.size() < 12) return 0;
  return std::stoi(reply.substr(9, 3));
}

// Counts hits, overlapping ones included, because each search restarts one byte past the last hit;
// used to count how many status lines came back.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Raw-socket tests against the service that ServiceTest runs on m_port.
class HttpFramingTest : public ServiceTest {
 protected:
  // Sends `bytes` on a fresh connection and reads the answer; the server
  // must answer or close within a few seconds, never hold the connection.
  std::string exchange(const std::string& bytes, bool& closed) {
    RawClient client(m_port);
    EXPECT_TRUE(client.ok());
    client.send(bytes);
    // True only if the server closed within 8 s; the bytes received are returned either way.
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
  // Every row must end the connection. Only the HTTP/2.0 row has status 0, which accepts either no
  // answer or any status of 400 and up.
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
      // Answered before the head would end, not at the deadline.
      {"no HTTP and no end of a head", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc", 9), 400},
      {"a folded line before the head has ended",
       "POST /web/login HTTP/1.1\r\nHost: x\r\nX-Note: a\r\n b", 400},
      {"target that is not a path", "GET healthz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"malformed escape in the path", "GET /%zz HTTP/1.1\r\nHost: x\r\n\r\n", 400},
      {"unknown HTTP version", "GET /healthz HTTP/2.0\r\nHost: x\r\n\r\n", 0},
  };
  for (const auto& c : cases) {
    bool closed = false;
    auto reply = exchange(c.request, closed);
    // A connection left open would pass the reply checks but hold a slot, so closing is checked
    // first.
    EXPECT_TRUE(closed) << c.what << ": the connection must end, not wait";
    if (c.status != 0)
      EXPECT_EQ(status_of(reply), c.status) << c.what << "\n" << reply.substr(0, 200);
    else
      EXPECT_TRUE(reply.empty() || status_of(reply) >= 400) << c.what;
    // At most one status line may come back; a second would mean bytes after the bad head were
    // read as another request.
    EXPECT_EQ(count_of(reply, "HTTP/1."), reply.empty() ? 0u : 1u) << c.what;
  }
  // The service still answers normally.
  bool closed = false;
  // After all the refusals a plain request still gets 200.
  EXPECT_EQ(status_of(exchange("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n", closed)), 200);
}

// A registration of `nickname`, as a request body.
std::string registration(const std::string& nickname) {
  // The nickname goes in unescaped, so callers pass plain names such as "smuggle1", which gives a
  // 44-byte body.
  return R"({"nickname":")" + nickname + R"(","password":"secret1"})";
}

// One chunk of a chunked body, its extensions (from ';') after the size.
std::string chunk(const std::string& data, const std::string& extensions = "") {
  char size[24];
  // Chunk sizes are hexadecimal: the 44-byte body of "smuggle1" gives "2c".
  std::snprintf(size, sizeof size, "%zx", data.size());
  return size + extensions + "\r\n" + data + "\r\n";
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  // Each search restarts past the inserted text, so a replacement that contains `from` is not
  // replaced again.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Forms a front end may frame differently from the service. Each sends a
// registration in its body, then, where the service might take the body to
// end, a second registration: refused, neither account may exist and only
// one answer come back; accepted, both run.
TEST_F(HttpFramingTest, SmugglingFormsAreRefusedAndNothingOfThemRuns) {
  // Every row signs in twice to look; only the refused ones fail.
  stop();
  // Each row signs in twice, and refused rows fail both times; the raised limit keeps those
  // failures from blocking later rows. The limit is set between stop and start so the restarted
  // service runs with it.
  m_config.login_failures_per_address = 1000;
  start();
  using Body = std::string (*)(const std::string& json);
  // as_is sends the JSON unframed for rows that frame by Content-Length; chunked wraps it in one
  // chunk plus the zero-size last chunk.
  const Body as_is = [](const std::string& json) { return json; };
  const Body chunked = [](const std::string& json) { return chunk(json) + "0\r\n\r\n"; };
  const std::string v11 = "HTTP/1.1\r\nHost: x\r\n";
  struct Case {
    const char* what;
    std::string head;  // after "POST /web/register ", before the empty line; {n}: the body's length
    Body body;
    // The expected status of the first reply.
    int status;
  };
  // 501 is expected where chunked ends a list after a coding the service does not implement. 400
  // is expected where the framing is malformed, repeated or ambiguous. Rows marked 200 are valid
  // forms the service must still take.
  const Case cases[] = {
      // Transfer codings: only chunked, once and last, is framing the service reads.
      {"gzip, then chunked", v11 + "Transfer-Encoding: gzip, chunked\r\n", chunked, 501},
      {"identity, then chunked", v11 + "Transfer-Encoding: identity, chunked\r\n", chunked, 501},
      {"chunked twice in one field", v11 + "Transfer-Encoding: chunked, chunked\r\n", chunked, 400},
      {"gzip and chunked on two lines",
       v11 + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n", chunked, 501},
      {"chunked on two lines", v11 + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
       chunked, 400},
      {"chunked, then gzip on two lines",
       v11 + "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", chunked, 400},
      {"a coding with a parameter", v11 + "Transfer-Encoding: chunked;q=1\r\n", chunked, 400},
      {"a quoted coding", v11 + "Transfer-Encoding: \"chunked\"\r\n", chunked, 400},
      {"codings not separated by a comma", v11 + "Transfer-Encoding: gzip chunked\r\n", chunked,
       400},
      {"a coding that only looks like chunked", v11 + "Transfer-Encoding: xchunked\r\n", chunked,
       400},
      {"an empty coding", v11 + "Transfer-Encoding: \r\nContent-Length: {n}\r\n", as_is, 400},
      {"an unknown coding and a length", v11 + "Transfer-Encoding: gzip\r\nContent-Length: {n}\r\n",
       as_is, 400},
      {"a length and an unknown coding", v11 + "Content-Length: {n}\r\nTransfer-Encoding: gzip\r\n",
       as_is, 400},
      {"chunked and a length", v11 + "Transfer-Encoding: chunked\r\nContent-Length: {n}\r\n",
       chunked, 400},
      {"chunked in HTTP/1.0", "HTTP/1.0\r\nTransfer-Encoding: chunked\r\n", chunked, 400},
      // Folded and malformed field lines.
      {"Transfer-Encoding folded onto the next line", v11 + "Transfer-Encoding:\r\n\tchunked\r\n",
       chunked, 400},
      {"a coding list folded", v11 + "Transfer-Encoding: gzip,\r\n chunked\r\n", chunked, 400},
      {"Transfer-Encoding folded into the field before",
       v11 + "X-Note: a\r\n Transfer-Encoding: chunked\r\n", chunked, 400},
      {"a length folded", v11 + "Content-Length: 1\r\n {n}\r\n", as_is, 400},
      {"a space before the colon", v11 + "Transfer-Encoding : chunked\r\n", chunked, 400},
      {"a tab before the colon", v11 + "Transfer-Encoding\t: chunked\r\n", chunked, 400},
      {"a line ended by LF alone", v11 + "Transfer-Encoding: chunked\n", chunked, 400},
      {"a request line ended by LF alone", "HTTP/1.1\nHost: x\r\nContent-Length: {n}\r\n", as_is,
       400},
      {"a vertical tab in the coding", v11 + "Transfer-Encoding: \vchunked\r\n", chunked, 400},
      {"a NUL after the coding", v11 + std::string("Transfer-Encoding: chunked\0\r\n", 29), chunked,
       400},
      // Lengths.
      {"two different lengths", v11 + "Content-Length: {n}\r\nContent-Length: 1{n}\r\n", as_is,
       400},
      {"a list of different lengths", v11 + "Content-Length: {n}, 1{n}\r\n", as_is, 400},
      {"a signed length", v11 + "Content-Length: +{n}\r\n", as_is, 400},
      {"a length with an inner space", v11 + "Content-Length: 1 {n}\r\n", as_is, 400},
      // Chunks.
      {"a bare LF inside a quoted chunk extension", v11 + "Transfer-Encoding: chunked\r\n",
       [](const std::string& json) { return chunk(json, ";a=\"x\ny\"") + "0\r\n\r\n"; }, 400},
      {"a NUL inside a quoted chunk extension", v11 + "Transfer-Encoding: chunked\r\n",
       [](const std::string& json) {
         // Giving the length 7 keeps the NUL, which a plain C string would end at.
         return chunk(json, std::string(";a=\"x\0\"", 7)) + "0\r\n\r\n";
       },
       400},
      {"a bare LF ending a chunk extension", v11 + "Transfer-Encoding: chunked\r\n",
       [](const std::string& json) { return chunk(json, ";a\n") + "0\r\n\r\n"; }, 400},
      {"a chunk extension without a name", v11 + "Transfer-Encoding: chunked\r\n",
       [](const std::string& json) { return chunk(json, ";=1") + "0\r\n\r\n"; }, 400},
      {"an overlong chunk extension", v11 + "Transfer-Encoding: chunked\r\n",
       [](const std::string& json) {
         // Extensions of 5000 bytes, sent on a single chunk-size line.
         return chunk(json, ";a=" + std::string(5000, 'b')) + "0\r\n\r\n";
       },
       400},
      {"a trailer field", v11 + "Transfer-Encoding: chunked\r\n",
       [](const std::string& json) {
         // A trailer field that, if taken, could be read as a forwarding header.
         return chunk(json) + "0\r\nX-Forwarded-For: 10.0.0.1\r\n\r\n";
       },
       400},
      {"a signed chunk size", v11 + "Transfer-Encoding: chunked\r\n",
       [](const std::string& json) { return "+" + chunk(json) + "0\r\n\r\n"; }, 400},
      {"a chunk size past 64 bits", v11 + "Transfer-Encoding: chunked\r\n",
       [](const std::string& json) { return "1000000000000000" + chunk(json) + "0\r\n\r\n"; }, 400},
      {"a chunk without its CRLF", v11 + "Transfer-Encoding: chunked\r\n",
       [](const std::string& json) {
         // Dropping the last two bytes removes the CRLF after the chunk data, so the last chunk
         // follows the data directly.
         auto body = chunk(json);
         return body.substr(0, body.size() - 2) + "0\r\n\r\n";
       },
       400},
      // What the service accepts, so that the rules are not stricter than HTTP.
      {"chunked", v11 + "Transfer-Encoding: chunked\r\n", chunked, 200},
      {"chunked in capitals, with spaces around", v11 + "Transfer-Encoding:  CHUNKED \r\n", chunked,
       200},
      {"well-formed chunk extensions", v11 + "Transfer-Encoding: chunked\r\n",
       [](const std::string& json) {
         // Spaces around ';', a name without a value, and a quoted value holding ';' and escaped
         // quotes; the last chunk carries an extension too.
         return chunk(json, ";a=1 ; b ;c=\"x; \\\"y\\\"\"") + "0;end\r\n\r\n";
       },
       200},
      {"a length with spaces around", v11 + "Content-Length:   {n} \r\n", as_is, 200},
      {"the same length twice", v11 + "Content-Length: {n}\r\nContent-Length: {n}\r\n", as_is, 200},
  };
  // Row numbers give every row its own two nicknames, so an account left by one row cannot make
  // another row's registration fail or its sign-in succeed.
  int row = 0;
  for (const auto& c : cases) {
    std::string first = "smuggle" + std::to_string(++row), second = first + "b";
    std::string body = registration(first), then = registration(second);
    // The first request's head has {n} replaced by the first body's length, e.g. "Content-Length:
    // 44" for smuggle1. Its body is framed as the row says. A complete second request with
    // Connection: close follows, placed where a wrong reading of the first body would end.
    std::string bytes = "POST /web/register " +
                        replace_all(c.head, "{n}", std::to_string(body.size())) + "\r\n" +
                        c.body(body) +
                        "POST /web/register HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                        "Content-Length: " +
                        std::to_string(then.size()) + "\r\n\r\n" + then;
    bool closed = false;
    auto reply = exchange(bytes, closed);
    EXPECT_TRUE(closed) << c.what;
    EXPECT_EQ(status_of(reply), c.status) << c.what << "\n" << reply.substr(0, 300);
    // True when the sign-in reply's data is an object, i.e. the account was created.
    auto signs_in = [&](const std::string& nickname) {
      return post("/web/login", {{"nickname", nickname}, {"password", "secret1"}})
          .data()
          .is_object();
    };
    if (c.status == 200) {
      // Accepted rows: both requests were read and both accounts exist.
      EXPECT_EQ(count_of(reply, "HTTP/1.1 200"), 2u) << c.what << "\n" << reply;
      EXPECT_TRUE(signs_in(first)) << c.what;
      EXPECT_TRUE(signs_in(second)) << c.what;
    } else {
      // Refused rows: one answer with Connection: close, and neither the first body nor the bytes
      // after it may have created an account.
      EXPECT_EQ(count_of(reply, "HTTP/1.1 "), 1u) << c.what << ": no second request\n" << reply;
      EXPECT_NE(reply.find("Connection: close"), std::string::npos) << c.what;
      EXPECT_FALSE(signs_in(first)) << c.what << ": the body was acted on";
      EXPECT_FALSE(signs_in(second)) << c.what << ": the bytes after the body ran";
    }
  }
}

TEST_F(HttpFramingTest, TooManyHeaderFieldsAreRefused) {
  std::string request = "GET /healthz HTTP/1.1\r\nHost: x\r\n";
  // 150 extra fields plus Host, each line short, so the refusal comes from the field count rather
  // than the head's size.
  for (int i = 0; i < 150; ++i) request += "X-" + std::to_string(i) + ": 1\r\n";
  bool closed = false;
  // 431 rather than 400, and the connection closes.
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
  // Stops once a send fails, meaning the server has stopped reading or closed. Either way a 413
  // must already have been written.
  for (int i = 0; i < 64 && !refused_early; ++i) refused_early = !client.send(chunk);
  client.read_to_end(8s);
  const std::string& reply = client.received();
  EXPECT_EQ(status_of(reply), 413) << reply.substr(0, 200);
  // The refusal body is JSON that carries the code too.
  EXPECT_NE(reply.find("\"code\":413"), std::string::npos);
}

TEST_F(HttpFramingTest, ChunkedBodyWithinTheLimitIsRead) {
  const std::string body = R"({"nickname":"carol","password":"secret1"})";
  char size[16];
  // The body goes in two chunks: all but its last 10 bytes, then exactly 10 bytes, whose size is
  // "a" in hex.
  std::snprintf(size, sizeof size, "%zx", body.size() - 10);
  std::string request =
      "POST /web/register HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
      std::string(size) + "\r\n" + body.substr(0, body.size() - 10) + "\r\na\r\n" +
      body.substr(body.size() - 10) + "\r\n0\r\n\r\n";
  RawClient client(m_port);
  client.send(request);
  // Wait for the head, then give the body up to 300 ms to follow.
  client.read_until("\r\n\r\n", 5s);
  client.read_to_end(300ms);
  const std::string& reply = client.received();
  EXPECT_EQ(status_of(reply), 200) << reply;
  EXPECT_NE(reply.find("\"nickname\":\"carol\""), std::string::npos);
}

TEST_F(HttpFramingTest, PipelinedRequestsAreAnsweredInOrder) {
  // sign_up returns the token sent as Authorization below.
  auto token = sign_up("alice");
  std::string requests;
  for (const char* name : {"first", "second", "third"}) {
    std::string body = std::string(R"({"name":")") + name + "\"}";
    requests +=
        "POST /web/insertTasks HTTP/1.1\r\nHost: x\r\nAuthorization: " + token +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
  }
  // The last request closes the connection, so read_to_end can end without waiting for a timeout.
  requests += "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  RawClient client(m_port);
  ASSERT_TRUE(client.send(requests));
  EXPECT_TRUE(client.read_to_end(8s));
  const std::string& replies = client.received();
  // Four 200 replies, in sending order: each task name appears in its own reply, and health comes
  // last.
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
  // "0-" followed by 1500 overlapping ranges. Serving each range would repeat the picture in the
  // reply many times.
  std::string ranges = "bytes=0-";
  for (int i = 0; i < 1500; ++i) ranges += ",0-" + std::to_string(i);
  bool closed = false;
  auto reply = exchange(
      "GET /utools/1.jpg HTTP/1.1\r\nHost: x\r\nConnection: close\r\nRange: " + ranges + "\r\n\r\n",
      closed);
  EXPECT_EQ(status_of(reply), 200);
  // 2048 bytes leave room for the head around one copy of the picture.
  EXPECT_LT(reply.size(), whole->body.size() + 2048) << "one copy of the picture, not many";
}

TEST_F(HttpFramingTest, HeadAnswersTheLengthWithoutABody) {
  bool closed = false;
  auto reply = exchange("HEAD /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", closed);
  EXPECT_EQ(status_of(reply), 200);
  EXPECT_NE(reply.find("Content-Length: "), std::string::npos);
  // Nothing may follow the blank line that ends the head.
  EXPECT_EQ(reply.substr(reply.find("\r\n\r\n") + 4), "");
}

TEST_F(HttpFramingTest, ExpectContinueGetsTheGoAheadBeforeTheBody) {
  const std::string body = R"({"nickname":"dave","password":"secret1"})";
  RawClient client(m_port);
  client.send("POST /web/register HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: " +
              std::to_string(body.size()) + "\r\n\r\n");
  // The interim 100 answer must arrive before any body byte has been sent.
  client.read_until("\r\n\r\n", 5s);
  EXPECT_EQ(client.received().rfind("HTTP/1.1 100", 0), 0u) << client.received();
  client.send(body);
  // The final 200 comes only after the body.
  client.read_until("HTTP/1.1 200", 5s);
  client.read_to_end(300ms);
  EXPECT_NE(client.received().find("HTTP/1.1 200"), std::string::npos) << client.received();
}

TEST_F(HttpFramingTest, SlowHeaderClientsDelayNobodyAndAreCutOff) {
  stop();
  // Slow heads are cut off after 4 s; the checks below need answers in under 3 s.
  m_config.limits.request_deadline = 4000ms;
  start();
  // Many clients sending their request head a byte at a time.
  std::vector<std::unique_ptr<RawClient>> slow;
  // 100 connections, each holding a head that is never finished.
  for (int i = 0; i < 100; ++i) {
    slow.push_back(std::make_unique<RawClient>(m_port));
    ASSERT_TRUE(slow.back()->ok());
    slow.back()->send("G");
  }
  // And many idle keep-alive connections.
  std::vector<std::unique_ptr<RawClient>> idle;
  // 100 complete requests without Connection: close, so each connection stays open after its
  // answer.
  for (int i = 0; i < 100; ++i) {
    idle.push_back(std::make_unique<RawClient>(m_port));
    idle.back()->send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
  }
  for (int round = 0; round < 3; ++round) {
    // Every round feeds each slow client one more byte, so each stays active yet never finishes
    // its head.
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
  // read_to_end counts 1 for each closed connection; all 100 slow clients must have been closed.
  for (auto& client : slow) closed_count += client->read_to_end(2s);
  EXPECT_EQ(closed_count, 100);
}

}  // namespace
}  // namespace lumeno::testing
