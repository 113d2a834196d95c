/*
 * Tests browser mode, where the host serves the embedded application over HTTP on a loopback port
 * and exposes bound calls, an event stream and window records under /__bound/. The fixture binds
 * one echo operation and creates the shell on port 0, so the system picks a free port. It runs the
 * server on another thread, polls until it answers, and takes the secret from the printed address.
 * The tests check the access layers in order (cookie, Host, Origin, content type) and that refused
 * bodies are not waited for. Some tests speak raw HTTP through RawClient or plain sockets to
 * control exactly what is sent.
 */
#include "shell/browser/browser_shell.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "raw_client.h"
#include "shell/page_config.h"

namespace lumeno::shell::browser {
namespace {

TEST(ListenAddress, LoopbackOnly) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"127.0.0.1:18930", true, "127.0.0.1", 18930},
      {"127.0.0.1:0", true, "127.0.0.1", 0},
      {"localhost:80", true, "127.0.0.1", 80},
      {"[::1]:9000", true, "::1", 9000},
      {"0.0.0.0:18930", false, "", 0},
      {"192.168.1.2:18930", false, "", 0},
      {"example.com:80", false, "", 0},
      {"127.0.0.1", false, "", 0},
      {"127.0.0.1:", false, "", 0},
      {"127.0.0.1:70000", false, "", 0},
      {"127.0.0.1:-1", false, "", 0},
      {"127.0.0.1:8x", false, "", 0},
  };
  for (const Case& c : cases) {
    auto parsed = parse_listen_address(c.text);
    ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(parsed.value().host, c.host) << c.text;
      EXPECT_EQ(parsed.value().port, c.port) << c.text;
    }
  }
}

// A browser-mode host on a free loopback port with one bound operation.
class BrowserModeTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_bridge.bind("TestService", "Echo",
                              [](const CallContext&, const std::string& text) { return text; }));
    // The second argument holds the listen address and a callback giving the service URL;
    // ServesTheApplicationAndItsSettings later finds that URL in config.js.
    auto created = BrowserShell::create(
        m_bridge, {"127.0.0.1:0", [] { return std::string("http://127.0.0.1:8930"); }});
    ASSERT_TRUE(created) << created.error().message;
    m_shell = std::move(created.value());
    // run() blocks until quit(), so it runs on its own thread, and TearDown reads its success
    // through the future.
    m_serving = std::async(std::launch::async, [this] { return m_shell->run().has_value(); });
    m_client = std::make_unique<httplib::Client>("127.0.0.1", m_shell->port());
    // Wait until the server answers.
    for (int i = 0; i < 100 && !m_client->Get("/__lumeno/config.js"); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The secret is everything after "?k=" in the printed address.
    m_secret = m_shell->address().substr(m_shell->address().find("?k=") + 3);
  }
  void TearDown() override {
    // quit() must come before get(); otherwise get() would wait on a run() that never returns.
    if (m_shell) m_shell->quit();
    if (m_serving.valid()) {
      EXPECT_TRUE(m_serving.get());
    }
  }

  // Another cookie comes first, so the server must pick lumeno_key out of a cookie list.
  httplib::Headers with_cookie() const { return {{"Cookie", "other=1; lumeno_key=" + m_secret}}; }
  std::string echo_call() const {
    // A call body carries the id from call_id and an args array. Echo returns its text, so success
    // is {"result":"hi"}.
    return nlohmann::json{{"id", call_id("TestService", "Echo")}, {"args", {"hi"}}}.dump();
  }

  Bridge m_bridge;
  std::unique_ptr<BrowserShell> m_shell;
  std::future<bool> m_serving;
  std::unique_ptr<httplib::Client> m_client;
  std::string m_secret;
};

TEST_F(BrowserModeTest, PrintsAnAddressWithARandomSecret) {
  EXPECT_EQ(
      m_shell->address().rfind("http://127.0.0.1:" + std::to_string(m_shell->port()) + "/?k=", 0),
      0u);
  EXPECT_EQ(m_secret.size(), 64u);
}

TEST_F(BrowserModeTest, FirstVisitWithTheSecretSetsAStrictHttpOnlyCookie) {
  auto res = m_client->Get("/?k=" + m_secret);
  ASSERT_TRUE(res);
  // The right secret is answered by a 303 redirect to "/" that sets the cookie; a wrong secret
  // still gets an answer, but with no cookie.
  EXPECT_EQ(res->status, 303);
  EXPECT_EQ(res->get_header_value("Location"), "/");
  std::string cookie = res->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("lumeno_key=" + m_secret), std::string::npos);
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);

  auto wrong = m_client->Get("/?k=not-the-secret");
  ASSERT_TRUE(wrong);
  EXPECT_FALSE(wrong->has_header("Set-Cookie"));
}

TEST_F(BrowserModeTest, BoundCallsNeedTheCookieAndALoopbackHost) {
  struct Case {
    const char* what;
    httplib::Headers headers;
    int status;
  };
  const std::string port = std::to_string(m_shell->port());
  // Besides the cookie, the Host header must name a loopback host at the server's own port.
  // "localhost" with the right port passes, while the right host on port 1 is refused.
  const Case cases[] = {
      {"no cookie", {}, 403},
      {"wrong cookie", {{"Cookie", "lumeno_key=" + std::string(64, 'a')}}, 403},
      {"foreign host",
       {{"Cookie", "lumeno_key=" + m_secret}, {"Host", "evil.example:" + port}},
       403},
      {"other port", {{"Cookie", "lumeno_key=" + m_secret}, {"Host", "127.0.0.1:1"}}, 403},
      {"localhost", {{"Cookie", "lumeno_key=" + m_secret}, {"Host", "localhost:" + port}}, 200},
      {"cookie among others", with_cookie(), 200},
  };
  for (const Case& c : cases) {
    auto res = m_client->Post("/__bound/call", c.headers, echo_call(), "application/json");
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
    if (c.status == 200) {
      EXPECT_EQ(nlohmann::json::parse(res->body), (nlohmann::json{{"result", "hi"}})) << c.what;
    }
  }
}

TEST_F(BrowserModeTest, CallsComeOnlyFromOurOwnOriginAsJson) {
  struct Case {
    const char* what;
    httplib::Headers extra;
    const char* type;
    int status;
  };
  const std::string own = "http://127.0.0.1:" + std::to_string(m_shell->port());
  // With the cookie present, an Origin header must equal the server's own origin exactly, and
  // Sec-Fetch-Site, when present, must be same-origin. Requests with neither header pass, as the
  // cookie cases above show. A wrong content type gives 415 rather than 403.
  const Case cases[] = {
      {"our page", {{"Origin", own}}, "application/json", 200},
      {"our page, with a charset", {{"Origin", own}}, "application/json; charset=UTF-8", 200},
      {"same-origin without Origin", {{"Sec-Fetch-Site", "same-origin"}}, "application/json", 200},
      {"a page on another port", {{"Origin", "http://127.0.0.1:1"}}, "application/json", 403},
      {"another site", {{"Origin", "https://evil.example"}}, "application/json", 403},
      {"an opaque origin", {{"Origin", "null"}}, "application/json", 403},
      {"a cross-site fetch", {{"Sec-Fetch-Site", "same-site"}}, "application/json", 403},
      {"a plain form", {{"Origin", own}}, "application/x-www-form-urlencoded", 415},
      {"a text form or no-cors fetch", {{"Origin", own}}, "text/plain", 415},
      {"no type", {{"Origin", own}}, "", 415},
  };
  for (const Case& c : cases) {
    httplib::Headers headers = with_cookie();
    // Each case's headers are added to the cookie header rather than replacing it.
    headers.insert(c.extra.begin(), c.extra.end());
    auto res = m_client->Post("/__bound/call", headers, echo_call(), c.type);
    ASSERT_TRUE(res) << c.what;
    EXPECT_EQ(res->status, c.status) << c.what;
  }
  // The event stream and the window records follow the same origin rule.
  httplib::Headers foreign = with_cookie();
  foreign.emplace("Origin", "http://127.0.0.1:1");
  EXPECT_EQ(m_client->Get("/__bound/windows", foreign)->status, 403);
  EXPECT_EQ(m_client->Get("/__bound/events", foreign)->status, 403);
}

// Sends a request head (no body) on a connection of its own and answers the
// status line of the reply.
std::string status_line_for(int port, const std::string& head) {
  // A plain socket is used so that only the head is sent and the first reply line can be read
  // while the announced body never arrives.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return "no connection";
  }
  // The receive timeout bounds the wait if the server keeps reading for the body, so the test
  // cannot hang.
  timeval limit{
      30, 0};  // far longer than an answer takes; only a server that waits for the body gets here
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  (void)::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[256];
  // Only the status line is needed, so reading stops at the first CRLF, on close, or on the
  // timeout.
  while (answer.find("\r\n") == std::string::npos) {
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    answer.append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  // If no CRLF arrived, find gives npos and substr returns whatever was received.
  return answer.substr(0, answer.find("\r\n"));
}

TEST_F(BrowserModeTest, BodiesThatWouldBeRefusedAreNotWaitedFor) {
  // Each head announces a body that never comes; the answer comes at once,
  // so the server has not waited to read (and keep) what it throws away.
  const std::string host = "Host: 127.0.0.1:" + std::to_string(m_shell->port()) + "\r\n";
  struct Case {
    const char* what;
    std::string head;
    const char* status;
  };
  // Without the cookie the answer is 403, and with the wrong type it is 415. A file request with
  // any body, by Content-Length or chunked, gets 413. Each answer comes without the body being
  // read.
  const Case cases[] = {
      {"a call without the cookie",
       "POST /__bound/call HTTP/1.1\r\n" + host +
           "Content-Type: application/json\r\nContent-Length: 1000\r\n\r\n",
       "HTTP/1.1 403 Forbidden"},
      {"a chunked call without the cookie",
       "POST /__bound/call HTTP/1.1\r\n" + host +
           "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n",
       "HTTP/1.1 403 Forbidden"},
      {"a chunked call from a form",
       "POST /__bound/call HTTP/1.1\r\n" + host + "Cookie: lumeno_key=" + m_secret +
           "\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n",
       "HTTP/1.1 415 Unsupported Media Type"},
      {"a post to a file", "POST /index.html HTTP/1.1\r\n" + host + "Content-Length: 1000\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
      {"a chunked body on a read",
       "GET /index.html HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(status_line_for(m_shell->port(), c.head), c.status) << c.what;
  }
}

// The socket numbers (inodes) of the loopback TCP sockets on `port`, listening
// or connected.
std::set<std::string> socket_inodes_on(int port) {
  // /proc/net/tcp lists IPv4 TCP sockets. The local address ends in ":" and the port as four
  // uppercase hex digits, so port 18930 appears as ":49F2". The inode is the tenth field.
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  std::set<std::string> inodes;
  // ":%04X" needs at most six bytes including the terminator for any port up to 65535.
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
        timeout >> inode;
    // Matching on the local port picks up the listener and the server's ends of accepted
    // connections; the client ends use other local ports.
    if (local.ends_with(wanted)) inodes.insert(inode);
  }
  return inodes;
}

TEST_F(BrowserModeTest, ProgramsItStartsInheritNoneOfItsSockets) {
  // A connection is open, besides the listening socket.
  test_clients::RawClient open(m_shell->port());
  open.send("GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_shell->port()) +
            "\r\n\r\n");
  ASSERT_TRUE(open.read_until("</html>", std::chrono::seconds(10)));
  auto ours = socket_inodes_on(m_shell->port());
  // At least the listener and the accepted connection of `open` must be found.
  ASSERT_GE(ours.size(), 2u);
  // What a started program holds (the updater's exchange, a restarted copy
  // that must listen on the same port).
  FILE* child = ::popen("ls -l /proc/self/fd", "r");
  ASSERT_NE(child, nullptr);
  std::string listing;
  char buffer[512];
  while (size_t got = std::fread(buffer, 1, sizeof buffer, child)) listing.append(buffer, got);
  ::pclose(child);
  for (const auto& inode : ours)
    EXPECT_EQ(listing.find("socket:[" + inode + "]"), std::string::npos) << listing;
}

TEST(BrowserModeRules, WhatCountsAsABodyAndAsJson) {
  // Content-Length made only of zeros counts as no body; any chunked Transfer-Encoding counts as a
  // body.
  EXPECT_FALSE(request_has_body("", ""));
  EXPECT_FALSE(request_has_body("0", ""));
  EXPECT_FALSE(request_has_body("000", ""));
  EXPECT_TRUE(request_has_body("1", ""));
  EXPECT_TRUE(request_has_body("", "chunked"));
  // JSON means the media type application/json in any case, optionally followed by spaces and
  // parameters; a longer type name or any other type fails.
  EXPECT_TRUE(is_json_content_type("application/json"));
  EXPECT_TRUE(is_json_content_type("Application/JSON ; charset=utf-8"));
  EXPECT_FALSE(is_json_content_type("application/jsonx"));
  EXPECT_FALSE(is_json_content_type("text/plain;charset=UTF-8"));
  EXPECT_FALSE(is_json_content_type(""));
}

TEST_F(BrowserModeTest, RangesAreAnsweredWithTheWholeFile) {
  auto whole = m_client->Get("/index.html");
  ASSERT_TRUE(whole);
  // Never several copies of a file in one answer, however many ranges.
  for (const char* range : {"bytes=0-9", "bytes=0-,0-,0-,0-,0-"}) {
    auto res = m_client->Get("/index.html", {{"Range", range}});
    ASSERT_TRUE(res) << range;
    EXPECT_EQ(res->status, 200) << range;
    EXPECT_EQ(res->body, whole->body) << range;
  }
}

TEST_F(BrowserModeTest, SlowClientsDelayNoCall) {
  // More clients than the old thread pool had, each sending half a request
  // head and nothing more.
  const std::string part =
      "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_shell->port()) +
      "\r\nX-Slow: ";
  std::vector<std::unique_ptr<test_clients::RawClient>> slow;
  // Forty connections are each left in the middle of a header line.
  for (int i = 0; i < 40; ++i) {
    slow.push_back(std::make_unique<test_clients::RawClient>(m_shell->port()));
    ASSERT_TRUE(slow.back()->ok());
    slow.back()->send(part);
  }
  auto res = m_client->Post("/__bound/call", with_cookie(), echo_call(), "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(nlohmann::json::parse(res->body), (nlohmann::json{{"result", "hi"}}));
  // The call did not wait for the slow clients to be cut off: they are all
  // still connected, unanswered.
  for (auto& client : slow) EXPECT_FALSE(client->has_news());
}

TEST_F(BrowserModeTest, TheEventStreamEndsWhenTheTabGoesOrTheProgramStops) {
  const std::string request =
      "GET /__bound/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_shell->port()) +
      "\r\nCookie: lumeno_key=" + m_secret + "\r\nSec-Fetch-Site: same-origin\r\n\r\n";
  // Polls subscriber_count up to 500 times 20 ms apart (about ten seconds) and returns the last
  // value, so a mismatch shows the count actually seen.
  auto wait_for_streams = [&](std::size_t count) {
    for (int i = 0; i < 500 && m_shell->subscriber_count() != count; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return m_shell->subscriber_count();
  };
  test_clients::RawClient leaving(m_shell->port());
  leaving.send(request);
  // ": connected" is an event-stream comment line the server sends once the subscription starts.
  ASSERT_TRUE(leaving.read_until(": connected\n\n", std::chrono::seconds(10)))
      << leaving.received();
  EXPECT_NE(leaving.received().find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_EQ(wait_for_streams(1), 1u);
  // Closing the client side must drop the subscription on the server.
  leaving.close();
  EXPECT_EQ(wait_for_streams(0), 0u);

  test_clients::RawClient staying(m_shell->port());
  staying.send(request);
  ASSERT_TRUE(staying.read_until(": connected\n\n", std::chrono::seconds(10)));
  m_shell->quit();
  EXPECT_TRUE(staying.read_to_end(std::chrono::seconds(10)));
  // After quit() the stream ends with a zero-size chunk, so the chunked reply closes properly
  // instead of being cut off.
  EXPECT_TRUE(staying.received().ends_with("\r\n0\r\n\r\n")) << staying.received();
  // run() must return even though an event stream was open.
  EXPECT_EQ(m_serving.wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST_F(BrowserModeTest, ErrorsTravelAsErrorAnswers) {
  // An unknown id and unparsable JSON are still answered with 200, with an error member in the
  // body.
  auto res = m_client->Post("/__bound/call", with_cookie(), R"({"id": 1, "args": []})",
                            "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(nlohmann::json::parse(res->body), (nlohmann::json{{"error", "unknown call id 1"}}));

  auto bad = m_client->Post("/__bound/call", with_cookie(), "{not json", "application/json");
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 200);
  EXPECT_TRUE(nlohmann::json::parse(bad->body).contains("error"));
}

TEST_F(BrowserModeTest, EventsArriveOverTheStream) {
  // Without the cookie the event stream is refused.
  EXPECT_EQ(m_client->Get("/__bound/events")->status, 403);

  std::promise<std::string> received;
  std::thread reader([&] {
    httplib::Client stream("127.0.0.1", m_shell->port());
    std::string text;
    bool done = false;
    // Keeps reading until a whole event arrives: a data line after a blank line, then a blank line
    // closing it. Returning false stops the download.
    stream.Get("/__bound/events", with_cookie(), [&](const char* data, size_t length) {
      text.append(data, length);
      if (!done && text.find("\n\ndata: ") != std::string::npos &&
          text.rfind("\n\n") > text.find("data: ")) {
        done = true;
        received.set_value(text);
        return false;
      }
      return true;
    });
    // If the stream ends without an event, whatever arrived is still handed over so result.get()
    // cannot block. The done flag prevents a second set_value, which would throw.
    if (!done) received.set_value(text);
  });
  // Send until the subscriber is registered and has the event.
  auto result = received.get_future();
  // Events sent before the subscriber registers are not delivered, so the event is sent every 50
  // ms, up to 100 times, until the reader has one.
  for (int i = 0;
       i < 100 && result.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready;
       ++i) {
    m_shell->emit_event("todo:changed", nullptr);
  }
  std::string text = result.get();
  reader.join();
  // nlohmann::json keeps object keys sorted, so "data" comes before "name" in the serialized
  // event.
  EXPECT_NE(text.find(R"(data: {"data":null,"name":"todo:changed"})"), std::string::npos) << text;
}

TEST_F(BrowserModeTest, ServesTheApplicationAndItsSettings) {
  auto index = m_client->Get("/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_EQ(index->get_header_value("Content-Type"), "text/html; charset=utf-8");

  auto config = m_client->Get(std::string(kPageConfigPath));
  ASSERT_TRUE(config);
  // The page settings name the http transport and the URL returned by the creation callback.
  EXPECT_NE(config->body.find(R"("transport": "http")"), std::string::npos);
  EXPECT_NE(config->body.find(R"("serviceUrl": "http://127.0.0.1:8930")"), std::string::npos);

  EXPECT_EQ(m_client->Get("/no/such/file.js")->status, 404);
  // A path that leaves the application is no file of it.
  EXPECT_EQ(m_client->Get("/%2e%2e/x")->status, 404);
  EXPECT_EQ(m_client->Get("/..%2fetc/passwd")->status, 404);
}

TEST_F(BrowserModeTest, WindowsAreRecordsThatRunTheirClosingHandlers) {
  WindowSettings settings;
  settings.name = "widget-todo";
  settings.url = "/#/widget/todo";
  settings.size = {300, 420};
  settings.position = Point{1580, 40};
  // In browser mode a window is only a record, listed as JSON at /__bound/windows.
  auto window = m_shell->create_window(settings);
  std::promise<void> closed;
  window->on_closing([&] { closed.set_value(); });

  auto listed = m_client->Get("/__bound/windows", with_cookie());
  ASSERT_TRUE(listed);
  auto records = nlohmann::json::parse(listed->body);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["url"], "/#/widget/todo");
  EXPECT_EQ(records[0]["x"], 1580);
  EXPECT_EQ(records[0]["open"], true);

  // close() must run the on_closing handler and hide the record; show() makes it visible again.
  window->close();
  EXPECT_EQ(closed.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(window->is_visible());
  window->show();
  EXPECT_TRUE(window->is_visible());
}

}  // namespace
}  // namespace lumeno::shell::browser
