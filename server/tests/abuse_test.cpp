// Sign-in and registration under attack, on real sockets: attempts sent all
// at once are counted before any password is checked, and registrations are
// limited per address.

#include <latch>
#include <thread>

#include "service_fixture.h"

namespace lumeno::testing {
namespace {

class AbuseTest : public ServiceTest {
 protected:
  // Sends every body to `path` at once, each on its own connection, and
  // returns the replies in the order of the bodies.
  std::vector<Reply> at_once(const std::string& path, const std::vector<json>& bodies) {
    std::vector<Reply> replies(bodies.size());
    std::latch ready(static_cast<std::ptrdiff_t>(bodies.size()));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < bodies.size(); ++i)
      threads.emplace_back([&, i] {
        auto client = this->client();
        ready.arrive_and_wait();
        auto result = client.Post(path.c_str(), bodies[i].dump(), "application/json");
        if (!result) return;
        replies[i].status = result->status;
        replies[i].body = json::parse(result->body, nullptr, false);
      });
    for (auto& thread : threads) thread.join();
    return replies;
  }

  static json credentials(const std::string& nickname, const std::string& password) {
    return {{"nickname", nickname}, {"password", password}};
  }
};

TEST_F(AbuseTest, ParallelWrongPasswordsAreCheckedOnlyUpToTheLimit) {
  sign_up("alice");
  std::vector<json> guesses;
  for (int i = 0; i < 30; ++i) guesses.push_back(credentials("alice", "guess" + std::to_string(i)));
  int checked = 0, refused = 0;
  for (const auto& reply : at_once("/web/login", guesses)) {
    if (reply.status == 200) {
      EXPECT_TRUE(reply.data().is_null()) << "a wrong password never signs in";
      ++checked;
    } else {
      EXPECT_EQ(reply.status, 429) << reply.body;
      ++refused;
    }
  }
  // Five failures per account in the window: the other attempts are turned
  // away before their password is looked at.
  EXPECT_EQ(checked, m_config.login_failures_per_account);
  EXPECT_EQ(refused, 30 - m_config.login_failures_per_account);

  auto right = post("/web/login", credentials("alice", "secret1"));
  EXPECT_EQ(right.status, 429) << "the right password waits too";
  EXPECT_TRUE(right.data().is_null());
  advance(61);
  auto later = post("/web/login", credentials("alice", "secret1"));
  EXPECT_EQ(later.status, 200);
  EXPECT_TRUE(later.data().is_object());
}

TEST_F(AbuseTest, RegistrationsAreLimitedPerAddressAndHour) {
  stop();
  m_config.registrations_per_address = 3;
  start();
  // A name that is taken makes no account and uses up no registration.
  ASSERT_EQ(post("/web/register", credentials("alice", "secret1")).status, 200);
  EXPECT_EQ(post("/web/register", credentials("alice", "secret1")).status, 409);

  // Sent at once, the remaining two go through and the rest are refused.
  std::vector<json> bodies;
  for (int i = 0; i < 8; ++i) bodies.push_back(credentials("user" + std::to_string(i), "secret1"));
  int made = 0;
  for (const auto& reply : at_once("/web/register", bodies)) {
    if (reply.status == 200) {
      ++made;
    } else {
      EXPECT_EQ(reply.status, 429) << reply.body;
      EXPECT_EQ(reply.body["code"], 429);
    }
  }
  EXPECT_EQ(made, 2);
  EXPECT_EQ(post("/web/register", credentials("late", "secret1")).status, 429);

  EXPECT_EQ(post_from("127.0.0.2", "/web/register", credentials("elsewhere", "secret1")), 200)
      << "another address has its own count";
  advance(3601);
  EXPECT_EQ(post("/web/register", credentials("next hour", "secret1")).status, 200);
}

// Behind a reverse proxy every client reaches the service from the proxy's
// address: the address the throttle counts is the one the proxy forwards,
// and only a trusted proxy's word is taken for it.
TEST_F(AbuseTest, TheThrottleCountsTheForwardedAddressOnlyFromATrustedProxy) {
  stop();
  m_config.trusted_proxies = {"127.0.0.2", "::1/128"};
  start();
  sign_up("alice");
  using Fields = std::vector<std::pair<std::string, std::string>>;
  auto forwarded = [](const std::string& address) { return Fields{{"X-Forwarded-For", address}}; };
  struct Case {
    const char* name;
    const char* peer;
    Fields guesses_header;  // on each of the failing attempts
    Fields throttled;       // on a right sign-in, then refused
    Fields other_client;    // on a right sign-in, then let in
    const char* other_peer;
  };
  const Case cases[] = {
      // The proxy's clients are told apart by the address it forwards.
      {"through the trusted proxy", "127.0.0.2", forwarded("203.0.113.5"), forwarded("203.0.113.5"),
       forwarded("203.0.113.6"), "127.0.0.2"},
      // Anyone else's header is ignored: naming a fresh address gets nobody
      // past the count of its own socket's address.
      {"a spoofed header from an untrusted peer",
       "127.0.0.3",
       forwarded("198.51.100.1"),
       forwarded("198.51.100.77"),
       {},
       "127.0.0.4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < m_config.login_failures_per_address; ++i)
      post_from(c.peer, "/web/login", credentials("guess" + std::to_string(i), "x"),
                c.guesses_header);
    EXPECT_EQ(post_from(c.peer, "/web/login", credentials("alice", "secret1"), c.throttled), 429);
    EXPECT_EQ(
        post_from(c.other_peer, "/web/login", credentials("alice", "secret1"), c.other_client),
        200);
  }
}

}  // namespace
}  // namespace lumeno::testing
