// Two services on one PostgreSQL database, as behind a load balancer: what
// one writes the other reads, sessions and the sign-in throttle are shared,
// and a database outage answers 503 and heals by itself.

#include <chrono>
#include <thread>

#include "postgres_cluster.h"
#include "service_fixture.h"

namespace lumeno::testing {
namespace {

class MultiInstanceTest : public ServiceTest {
 protected:
  void SetUp() override {
    if (!postgres_run()) GTEST_SKIP() << "needs PostgreSQL: runs in the PostgreSQL suite";
    ServiceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_other = std::make_unique<http::Service>(m_config);
    m_other_port = m_other->bind("127.0.0.1", 0);
    ASSERT_GT(m_other_port, 0);
    m_other_thread = std::thread([this] { m_other->listen(); });
    for (int i = 0; i < 500 && !m_other->is_running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(m_other->is_running());
  }
  void TearDown() override {
    if (m_other) {
      m_other->stop();
      if (m_other_thread.joinable()) m_other_thread.join();
      m_other.reset();
    }
    ServiceTest::TearDown();
  }

  // The database state /healthz reports once it has noticed (it asks the
  // database at most once a second).
  Reply health_becoming(int port, const std::string& state) {
    Reply reply;
    for (int i = 0; i < 50; ++i) {
      reply = get_health(port);
      if (reply.body.is_object() && reply.body["database"] == state) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return reply;
  }

  Reply get_health(int port) {
    auto client = this->client(port);
    auto result = client.Get("/healthz");
    Reply reply;
    if (!result) return reply;
    reply.status = result->status;
    reply.body = json::parse(result->body, nullptr, false);
    return reply;
  }

  std::unique_ptr<http::Service> m_other;
  int m_other_port = 0;
  std::thread m_other_thread;
};

TEST_F(MultiInstanceTest, AWriteThroughOneIsReadThroughTheOther) {
  auto token = sign_up("alice");
  const json list = {{"status", "1"}, {"pageNum", 1}, {"pageSize", 10}};
  // Asked first so that a kept reply would show if either service kept one.
  EXPECT_EQ(post_at(m_other_port, "/web/getTasks", list, token).data()["recordCounts"], 0);

  auto id = add_task(token, {{"name", "written through one"}});
  auto seen = post_at(m_other_port, "/web/getTasks", list, token);
  ASSERT_EQ(seen.status, 200);
  ASSERT_EQ(seen.data()["recordCounts"], 1);
  EXPECT_EQ(seen.data()["data"][0]["name"], "written through one");

  ASSERT_EQ(post_at(m_other_port, "/web/updateTasks",
                    {{"id", id}, {"name", "changed by the other"}}, token)
                .status,
            200);
  EXPECT_EQ(post("/web/getTasks", list, token).data()["data"][0]["name"], "changed by the other");

  ASSERT_EQ(post("/web/deleteTasks", {{"id", id}}, token).status, 200);
  EXPECT_EQ(post_at(m_other_port, "/web/getTasks", list, token).data()["recordCounts"], 0);
  EXPECT_EQ(post_at(m_other_port, "/web/updateTasks", {{"id", id}, {"name", "gone"}}, token).status,
            404);
}

TEST_F(MultiInstanceTest, ATokenWorksOnBothUntilSignOutThenOnNeither) {
  auto token = sign_up("alice");
  for (int port : {m_port, m_other_port})
    EXPECT_EQ(post_at(port, "/web/getTasksCount", json::object(), token).status, 200) << port;

  ASSERT_EQ(post_at(m_other_port, "/web/logout", json::object(), token).status, 200);
  for (int port : {m_port, m_other_port}) {
    auto refused = post_at(port, "/web/getTasksCount", json::object(), token);
    EXPECT_EQ(refused.status, 401) << port;
    EXPECT_EQ(refused.body["code"], 401) << port;
  }
  // A new sign-in through either works again.
  auto login = post_at(m_port, "/web/login", {{"nickname", "alice"}, {"password", "secret1"}});
  ASSERT_TRUE(login.data().is_object());
  EXPECT_EQ(post_at(m_other_port, "/web/getTasksCount", json::object(),
                    login.data()["token"].get<std::string>())
                .status,
            200);
}

TEST_F(MultiInstanceTest, TheSignInThrottleCountsAcrossBoth) {
  sign_up("alice");
  // Five failures spread over both services use up the account's window.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(post_at(i % 2 ? m_other_port : m_port, "/web/login",
                      {{"nickname", "alice"}, {"password", "guess"}})
                  .status,
              200);
  for (int port : {m_port, m_other_port})
    EXPECT_EQ(post_at(port, "/web/login", {{"nickname", "alice"}, {"password", "secret1"}}).status,
              429)
        << port;

  // Parallel wrong attempts on both at once: no more than the window allows
  // are ever checked, and the right password then gets no token. (A right
  // password among them could be checked early; its success clears the
  // account's count, which would let more through by design.)
  advance(61);
  std::vector<std::thread> threads;
  std::atomic<int> checked{0}, throttled{0};
  for (int i = 0; i < 15; ++i)
    threads.emplace_back([&, i] {
      auto reply = post_at(i % 2 ? m_other_port : m_port, "/web/login",
                           {{"nickname", "alice"}, {"password", "guess"}});
      if (reply.status == 429) ++throttled;
      if (reply.status == 200) ++checked;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_LE(checked.load(), 5);
  EXPECT_EQ(checked.load() + throttled.load(), 15);
  for (int port : {m_port, m_other_port})
    EXPECT_EQ(post_at(port, "/web/login", {{"nickname", "alice"}, {"password", "secret1"}}).status,
              429)
        << port;
}

TEST_F(MultiInstanceTest, AccountNamesAndRegistrationsAreCountedOnce) {
  // Both services at once register the same name: exactly one account.
  std::atomic<int> created{0}, taken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([&, i] {
      auto reply = post_at(i % 2 ? m_other_port : m_port, "/web/register",
                           {{"nickname", "same"}, {"password", "secret1"}});
      if (reply.status == 200) ++created;
      if (reply.status == 409) ++taken;
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(created.load(), 1);
  EXPECT_EQ(taken.load(), 5);
}

TEST_F(MultiInstanceTest, AnOutageAnswers503ThenBothRecoverByThemselves) {
  auto token = sign_up("alice");
  add_task(token, {{"name", "kept through the outage"}});
  const json list = {{"status", "1"}, {"pageNum", 1}, {"pageSize", 10}};
  EXPECT_EQ(get_health(m_port).body["database"], "ok");

  std::string why;
  auto* cluster = PostgresCluster::get(why);
  ASSERT_NE(cluster, nullptr) << why;
  cluster->stop();
  for (int port : {m_port, m_other_port}) {
    auto down = post_at(port, "/web/getTasks", list, token);
    EXPECT_EQ(down.status, 503) << port;
    EXPECT_EQ(down.body["code"], 503) << port;
    EXPECT_TRUE(down.data().is_null());
    EXPECT_FALSE(down.body["msg"].get<std::string>().empty());
    auto write = post_at(port, "/web/insertTasks", {{"name", "during the outage"}}, token);
    EXPECT_EQ(write.status, 503) << port;
    auto health = health_becoming(port, "unavailable");
    EXPECT_EQ(health.status, 503);
    EXPECT_EQ(health.body["database"], "unavailable");
    EXPECT_EQ(health.body["status"], "unavailable");
  }
  cluster->start();

  // The services reconnect by themselves; a client retries 5xx.
  for (int port : {m_port, m_other_port}) {
    Reply back;
    for (int i = 0; i < 100; ++i) {
      back = post_at(port, "/web/getTasks", list, token);
      if (back.status == 200) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_EQ(back.status, 200) << port;
    EXPECT_EQ(back.data()["recordCounts"], 1) << "nothing was written during the outage";
    EXPECT_EQ(back.data()["data"][0]["name"], "kept through the outage");
    auto health = health_becoming(port, "ok");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body["status"], "ok");
  }
}

TEST_F(MultiInstanceTest, ARestartWhileIdleCostsNoRequestAnError) {
  auto token = sign_up("alice");
  add_task(token, {{"name", "before the restart"}});
  const json list = {{"status", "1"}, {"pageNum", 1}, {"pageSize", 10}};
  // Every pooled connection has been used, then the server restarts while
  // the services are idle: each connection finds out on its next use.
  for (int i = 0; i < 20; ++i) ASSERT_EQ(post_at(m_port, "/web/getTasks", list, token).status, 200);
  std::string why;
  auto* cluster = PostgresCluster::get(why);
  ASSERT_NE(cluster, nullptr) << why;
  cluster->stop();
  cluster->start();
  for (int i = 0; i < 20; ++i) {
    auto read = post_at(m_port, "/web/getTasks", list, token);
    ASSERT_EQ(read.status, 200) << "read " << i;
    EXPECT_EQ(read.data()["recordCounts"], 1 + i);
    auto write = post_at(m_other_port, "/web/insertTasks", {{"name", "after"}}, token);
    ASSERT_EQ(write.status, 200) << "write " << i;
  }
}

}  // namespace
}  // namespace lumeno::testing
