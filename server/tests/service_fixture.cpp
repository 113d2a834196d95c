#include "service_fixture.h"

#include <sodium.h>

#include <chrono>

#include "model/datetime.h"
#include "postgres_cluster.h"

namespace lumeno::testing {

void ServiceTest::SetUp() {
  ASSERT_GE(sodium_init(), 0);
  char pattern[] = "/tmp/lumeno-server-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  m_dir = pattern;
  set_time("2026-03-15 10:00:00");
  m_config.data_dir = m_dir / "data";
  m_config.hash_cost = http::HashCost::minimal();
  m_config.clock = [this] { return m_now.load(); };
  m_config.worker_threads = 8;
  // Tests sign up many accounts from one address; the limit has its own test.
  m_config.registrations_per_address = 10000;
  if (postgres_run()) {
    std::string why;
    auto* cluster = PostgresCluster::get(why);
    if (!cluster) GTEST_SKIP() << "PostgreSQL run skipped: " << why;
    ASSERT_NO_THROW(cluster->reset());
    m_config.database.dialect = store::Dialect::Postgres;
    m_config.database.target = cluster->conninfo();
    m_config.database.connections = 8;
  }
  start();
}

void ServiceTest::TearDown() {
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(m_dir, ignored);
}

void ServiceTest::start() {
  m_service = std::make_unique<http::Service>(m_config);
  m_port = m_service->bind("127.0.0.1", 0);
  ASSERT_GT(m_port, 0);
  m_thread = std::thread([this] { m_service->listen(); });
  for (int i = 0; i < 500 && !m_service->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(m_service->is_running());
}

void ServiceTest::stop() {
  if (!m_service) return;
  m_service->stop();
  if (m_thread.joinable()) m_thread.join();
  m_service.reset();
}

void ServiceTest::set_time(const std::string& local_datetime) {
  m_now = *model::parse_datetime(local_datetime);
}

namespace {

// A client that waits as long as a loaded machine may need (a sanitizer
// build hashing passwords or drawing pictures beside other suites): the
// library's 5 s would fail slow answers that are right.
httplib::Client client_of(int port) {
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(60, 0);
  client.set_write_timeout(60, 0);
  return client;
}

Reply post_text(int port, const std::string& path, const std::string& body,
                const std::string& token, httplib::Headers headers = {}) {
  auto client = client_of(port);
  if (!token.empty()) headers.emplace("Authorization", token);
  auto result = client.Post(path.c_str(), headers, body, "application/json");
  Reply reply;
  if (!result) {
    ADD_FAILURE() << path << ": " << httplib::to_string(result.error());
    return reply;
  }
  reply.status = result->status;
  reply.body = json::parse(result->body, nullptr, false);
  if (reply.body.is_discarded()) reply.body = nullptr;
  return reply;
}

}  // namespace

Reply ServiceTest::post_at(int port, const std::string& path, const json& body,
                           const std::string& token) {
  return post_text(port, path, body.dump(), token);
}

Reply ServiceTest::post_raw(const std::string& path, const std::string& body,
                            const std::string& token, const httplib::Headers& headers) {
  return post_text(m_port, path, body, token, headers);
}

Reply ServiceTest::post(const std::string& path, const json& body, const std::string& token) {
  return post_raw(path, body.dump(), token);
}

httplib::Result ServiceTest::get(const std::string& path) {
  return client_of(m_port).Get(path.c_str());
}

std::string ServiceTest::sign_up(const std::string& nickname, const std::string& password) {
  auto registered = post("/web/register", {{"nickname", nickname}, {"password", password}});
  EXPECT_EQ(registered.status, 200) << registered.body;
  auto login = post("/web/login",
                    {{"nickname", nickname}, {"password", password}, {"loginType", "windows"}});
  EXPECT_EQ(login.status, 200);
  if (!login.data().is_object()) {
    ADD_FAILURE() << "sign-in failed: " << login.body;
    return "";
  }
  return login.data()["token"].get<std::string>();
}

std::int64_t ServiceTest::add_task(const std::string& token, json task) {
  auto reply = post("/web/insertTasks", task, token);
  EXPECT_EQ(reply.status, 200) << reply.body;
  if (!reply.data().is_object()) return 0;
  return reply.data()["id"].get<std::int64_t>();
}

}  // namespace lumeno::testing
