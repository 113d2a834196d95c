/*
 * Runs one http::Service per test on a free loopback port, in a fresh temporary directory and
 * against a clock the test sets. When the environment asks for it, the service is backed by a
 * shared PostgreSQL cluster or served over TLS. SetUp builds the configuration and calls start,
 * which binds, runs listen on its own thread and waits until it is running. A test can also call
 * stop and start itself to reopen the same data directory. The post helpers send JSON through an
 * httplib client, or over a raw socket bound to a chosen source address, and turn what comes back
 * into a Reply or a status.
 */
#include "service_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "model/datetime.h"
#include "postgres_cluster.h"
#include "tls_client.h"

namespace lumeno::testing {

// TLS is used only when the flag is exactly "1"; unset or any other value means plain HTTP.
bool tls_run() {
  const char* mode = std::getenv("LUMENO_TEST_TLS");
  return mode && std::string(mode) == "1";
}

void ServiceTest::SetUp() {
  // sodium_init returns -1 on failure and 0 or 1 otherwise.
  ASSERT_GE(sodium_init(), 0);
  // mkdtemp replaces the six X in place, so the array must be writable.
  char pattern[] = "/tmp/lumeno-server-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  m_dir = pattern;
  set_time("2026-03-15 10:00:00");
  m_config.data_dir = m_dir / "data";
  m_config.hash_cost = http::HashCost::minimal();
  // The service reads the time through this clock, so set_time moves it for the running service
  // without a restart.
  m_config.clock = [this] { return m_now.load(); };
  m_config.worker_threads = 8;
  // Tests sign up many accounts from one address; the limit has its own test.
  m_config.registrations_per_address = 10000;
  if (postgres_run()) {
    std::string why;
    auto* cluster = PostgresCluster::get(why);
    if (!cluster) GTEST_SKIP() << "PostgreSQL run skipped: " << why;
    // reset must not throw, and each test then starts on a cleared cluster.
    ASSERT_NO_THROW(cluster->reset());
    m_config.database.dialect = store::Dialect::Postgres;
    m_config.database.target = cluster->conninfo();
    m_config.database.connections = 8;
  }
  if (tls_run()) {
    const auto& pki = test_clients::pki();
    ASSERT_TRUE(pki.ok()) << "the openssl command could not make the test certificates";
    // The service presents the test PKI's "first" certificate and key, which the clients below
    // check against the PKI's CA.
    m_config.tls_certificate = pki.cert("first");
    m_config.tls_key = pki.key("first");
  }
  start();
}

void ServiceTest::TearDown() {
  // Stop first so no service runs while its data directory is removed. remove_all with an error
  // code does not throw if removal fails.
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(m_dir, ignored);
}

void ServiceTest::start() {
  m_service = std::make_unique<http::Service>(m_config);
  // Port 0 lets the system pick a free port, which bind returns.
  m_port = m_service->bind("127.0.0.1", 0);
  ASSERT_GT(m_port, 0);
  m_thread = std::thread([this] { m_service->listen(); });
  // Waits up to 500 times 2 ms, about one second, for listen to begin.
  for (int i = 0; i < 500 && !m_service->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(m_service->is_running());
}

void ServiceTest::stop() {
  // Does nothing when no service runs, so TearDown after a test's own stop is harmless.
  if (!m_service) return;
  m_service->stop();
  if (m_thread.joinable()) m_thread.join();
  m_service.reset();
}

void ServiceTest::set_time(const std::string& local_datetime) {
  m_now = *model::parse_datetime(local_datetime);
}

// A client that waits as long as a loaded machine may need (a sanitizer
// build hashing passwords or drawing pictures beside other suites): the
// library's 5 s would fail slow answers that are right.
httplib::Client ServiceTest::client(int port) const {
  // Port 0 means the fixture's own service.
  if (port == 0) port = m_port;
  if (!serves_tls()) {
    httplib::Client plain("127.0.0.1", port);
    plain.set_read_timeout(60, 0);
    plain.set_write_timeout(60, 0);
    return plain;
  }
  // The certificate names localhost; the service listens on 127.0.0.1 only.
  httplib::Client secure("https://localhost:" + std::to_string(port));
  // Requests keep localhost as the name the certificate is checked against, but connect to
  // 127.0.0.1.
  secure.set_hostname_addr_map({{"localhost", "127.0.0.1"}});
  secure.set_ca_cert_path(test_clients::pki().ca());
  secure.enable_server_certificate_verification(true);
  secure.set_read_timeout(60, 0);
  secure.set_write_timeout(60, 0);
  return secure;
}

namespace {

Reply reply_of(const std::string& path, const httplib::Result& result) {
  Reply reply;
  // A failed transport records a test failure and returns a default Reply rather than throwing.
  if (!result) {
    ADD_FAILURE() << path << ": " << httplib::to_string(result.error());
    return reply;
  }
  reply.status = result->status;
  // Parsing without exceptions marks bad JSON as discarded, and the body then becomes null.
  reply.body = json::parse(result->body, nullptr, false);
  if (reply.body.is_discarded()) reply.body = nullptr;
  return reply;
}

// The status of an HTTP/1.1 reply's text; 0 when it is none.
int status_of(const std::string& reply) {
  // "HTTP/1.1 204 x" gives 204 from characters 9 to 11. A reply shorter than twelve characters or
  // in another form gives 0.
  if (reply.rfind("HTTP/1.1 ", 0) != 0 || reply.size() < 12) return 0;
  return std::stoi(reply.substr(9, 3));
}

// One request in plain HTTP on a socket bound to `source`; what came back.
std::string exchange_from(const std::string& source, int port, const std::string& request) {
  // Binding to source before connect makes the connection come from that address, which can be
  // another loopback address.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  inet_pton(AF_INET, source.c_str(), &local.sin_addr);
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(static_cast<std::uint16_t>(port));
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
    ::close(fd);
    ADD_FAILURE() << "cannot connect from " << source;
    return "";
  }
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string reply;
  char chunk[4096];
  pollfd p{fd, POLLIN, 0};
  // Reads until the peer closes, recv fails, or ten seconds pass with nothing to read. The
  // request's Connection: close lets the peer end the exchange.
  while (::poll(&p, 1, 10000) > 0) {
    auto got = ::recv(fd, chunk, sizeof chunk, 0);
    if (got <= 0) break;
    reply.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return reply;
}

}  // namespace

int ServiceTest::post_from(const std::string& source, const std::string& path, const json& body,
                           const std::vector<std::pair<std::string, std::string>>& fields) {
  if (serves_tls()) {
    auto context = test_clients::client_context();
    test_clients::TlsClient tls(*context);
    // The last argument gives the TLS connection its source address, as on the plain path.
    if (!tls.connect(m_port, "localhost", nullptr, source).handshake) {
      ADD_FAILURE() << "no TLS connection from " << source;
      return 0;
    }
    auto reply = tls.post(path, body.dump(), fields);
    // Returns 0 when no reply came back, as on the plain path.
    return reply ? reply->result_int() : 0;
  }
  std::string text = body.dump();
  std::string request = "POST " + path +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                        "Content-Type: application/json\r\n";
  // Extra header fields go before Content-Length and the blank line that ends the head.
  for (const auto& [name, value] : fields) request += name + ": " + value + "\r\n";
  request += "Content-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text;
  return status_of(exchange_from(source, m_port, request));
}

Reply ServiceTest::post_at(int port, const std::string& path, const json& body,
                           const std::string& token) {
  httplib::Headers headers;
  // The token is sent as the whole Authorization value, and an empty token sends no header.
  if (!token.empty()) headers.emplace("Authorization", token);
  return reply_of(path, client(port).Post(path, headers, body.dump(), "application/json"));
}

Reply ServiceTest::post_raw(const std::string& path, const std::string& body,
                            const std::string& token, const httplib::Headers& headers) {
  httplib::Headers all = headers;
  if (!token.empty()) all.emplace("Authorization", token);
  return reply_of(path, client().Post(path, all, body, "application/json"));
}

Reply ServiceTest::post(const std::string& path, const json& body, const std::string& token) {
  return post_raw(path, body.dump(), token);
}

httplib::Result ServiceTest::get(const std::string& path) {
  return client().Get(path);
}

std::string ServiceTest::sign_up(const std::string& nickname, const std::string& password) {
  auto registered = post("/web/register", {{"nickname", nickname}, {"password", password}});
  EXPECT_EQ(registered.status, 200) << registered.body;
  // loginType windows is sent with the login, and the token comes back in the login reply's data.
  auto login = post("/web/login",
                    {{"nickname", nickname}, {"password", password}, {"loginType", "windows"}});
  EXPECT_EQ(login.status, 200);
  // When sign-in fails, the caller gets an empty token and the test has already failed.
  if (!login.data().is_object()) {
    ADD_FAILURE() << "sign-in failed: " << login.body;
    return "";
  }
  return login.data()["token"].get<std::string>();
}

std::int64_t ServiceTest::add_task(const std::string& token, json task) {
  auto reply = post("/web/insertTasks", task, token);
  EXPECT_EQ(reply.status, 200) << reply.body;
  // Returns 0 when the insert reply carries no object.
  if (!reply.data().is_object()) return 0;
  return reply.data()["id"].get<std::int64_t>();
}

}  // namespace lumeno::testing
