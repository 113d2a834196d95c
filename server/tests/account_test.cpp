#include <set>

#include "service_fixture.h"

namespace lumeno::testing {
namespace {

using AccountTest = ServiceTest;

TEST_F(AccountTest, SignInGivesATokenThatOpensTheCallersData) {
  auto token = sign_up("alice", "correct horse");
  EXPECT_GE(token.size(), 43u);
  EXPECT_EQ(
      token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
      std::string::npos)
      << "the token must be URL-safe text";

  auto login = post("/web/login", {{"nickname", "alice"}, {"password", "correct horse"}});
  EXPECT_FALSE(login.data().contains("password"));
  EXPECT_FALSE(login.data().contains("password_hash"));
  EXPECT_NE(login.data()["token"], token) << "every sign-in gets a fresh token";

  EXPECT_EQ(post("/web/getTasksCount", json::object(), token).status, 200);
  EXPECT_EQ(post("/web/getTasksCount", json::object(), "Bearer " + token).status, 401)
      << "the token is sent bare";
}

TEST_F(AccountTest, FailedSignInAnswers200WithoutUserAndNever401) {
  sign_up("alice");
  struct Case {
    const char* what;
    json body;
  };
  const Case cases[] = {
      {"wrong password", {{"nickname", "alice"}, {"password", "wrong"}}},
      {"unknown account", {{"nickname", "nobody"}, {"password", "secret1"}}},
      {"password in other case", {{"nickname", "alice"}, {"password", "SECRET1"}}},
  };
  for (const auto& c : cases) {
    auto reply = post("/web/login", c.body);
    EXPECT_EQ(reply.status, 200) << c.what;
    EXPECT_TRUE(reply.data().is_null()) << c.what;
    EXPECT_FALSE(reply.body["msg"].get<std::string>().empty()) << c.what;
  }
}

TEST_F(AccountTest, TakenAccountNameIsAConflict) {
  sign_up("alice");
  auto again = post("/web/register", {{"nickname", "alice"}, {"password", "other1"}});
  EXPECT_EQ(again.status, 409);
  // The first owner's password still works; the second did not replace it.
  auto login = post("/web/login", {{"nickname", "alice"}, {"password", "secret1"}});
  EXPECT_TRUE(login.data().is_object());
}

TEST_F(AccountTest, SessionExpiresAfterTenHours) {
  auto token = sign_up("alice");
  advance(10 * 3600 - 1);
  EXPECT_EQ(post("/web/getTasksCount", json::object(), token).status, 200);
  advance(1);
  auto expired = post("/web/getTasksCount", json::object(), token);
  EXPECT_EQ(expired.status, 401);
  EXPECT_EQ(expired.body["code"], 401);
}

TEST_F(AccountTest, RepeatedFailuresAreThrottledPerAccountThenReleased) {
  sign_up("alice");
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(post("/web/login", {{"nickname", "alice"}, {"password", "guess"}}).status, 200);
  // Even the right password is refused while the account is throttled.
  auto blocked = post("/web/login", {{"nickname", "alice"}, {"password", "secret1"}});
  EXPECT_EQ(blocked.status, 429);
  EXPECT_TRUE(blocked.data().is_null());

  advance(61);
  auto later = post("/web/login", {{"nickname", "alice"}, {"password", "secret1"}});
  EXPECT_EQ(later.status, 200);
  EXPECT_TRUE(later.data().is_object());
}

TEST_F(AccountTest, SignOutEndsTheSessionForGood) {
  auto token = sign_up("alice");
  auto other = post("/web/login", {{"nickname", "alice"}, {"password", "secret1"}});
  std::string second = other.data()["token"];
  // Used once first, so that a session kept in memory would show.
  EXPECT_EQ(post("/web/getTasksCount", json::object(), token).status, 200);
  EXPECT_EQ(post("/web/logout", json::object(), token).status, 200);
  EXPECT_EQ(post("/web/getTasksCount", json::object(), token).status, 401);
  EXPECT_EQ(post("/web/logout", json::object(), token).status, 401);
  // Only that session ended.
  EXPECT_EQ(post("/web/getTasksCount", json::object(), second).status, 200);
  stop();
  start();
  EXPECT_EQ(post("/web/getTasksCount", json::object(), token).status, 401);
  EXPECT_EQ(post("/web/getTasksCount", json::object(), second).status, 200);
}

TEST_F(AccountTest, ThrottleAndRegistrationLimitAreKeptInTheDatabase) {
  stop();
  m_config.registrations_per_address = 2;
  start();
  sign_up("alice");
  EXPECT_EQ(post("/web/register", {{"nickname", "alice"}, {"password", "x"}}).status, 409)
      << "a taken name does not count";
  EXPECT_EQ(post("/web/register", {{"nickname", "bob"}, {"password", "secret1"}}).status, 200);
  EXPECT_EQ(post("/web/register", {{"nickname", "carol"}, {"password", "secret1"}}).status, 429);
  for (int i = 0; i < 5; ++i) post("/web/login", {{"nickname", "alice"}, {"password", "guess"}});

  // A restarted service (or another one on the database) counts on.
  stop();
  start();
  EXPECT_EQ(post("/web/register", {{"nickname", "carol"}, {"password", "secret1"}}).status, 429);
  EXPECT_EQ(post("/web/login", {{"nickname", "alice"}, {"password", "secret1"}}).status, 429);
  advance(3601);
  EXPECT_EQ(post("/web/register", {{"nickname", "carol"}, {"password", "secret1"}}).status, 200);
  EXPECT_TRUE(
      post("/web/login", {{"nickname", "alice"}, {"password", "secret1"}}).data().is_object());
}

TEST_F(AccountTest, ManyAccountsFailingFromOneAddressAreThrottled) {
  sign_up("alice");
  for (int i = 0; i < 20; ++i)
    post("/web/login", {{"nickname", "guess" + std::to_string(i)}, {"password", "x"}});
  EXPECT_EQ(post("/web/login", {{"nickname", "alice"}, {"password", "secret1"}}).status, 429);
}

TEST_F(AccountTest, SignInLogListsOnlyTheCallersOwnRecords) {
  auto alice = sign_up("alice");
  auto bob = sign_up("bob");
  ASSERT_EQ(
      post("/web/insertLoginLogs", {{"loginType", "Lumeno 桌面端"}, {"nickname", "alice"}}, alice)
          .status,
      200);
  // A record always names the signed-in account, whatever nickname is sent.
  post("/web/insertLoginLogs", {{"loginType", "Lumeno 桌面端"}, {"nickname", "alice"}}, bob);

  auto mine =
      post("/web/getLoginLogs", {{"nickName", ""}, {"pageSize", 15}, {"pageNum", 1}}, alice);
  ASSERT_EQ(mine.status, 200);
  EXPECT_EQ(mine.data()["recordCounts"], 1);
  const auto& row = mine.data()["data"][0];
  EXPECT_EQ(row["nickName"], "alice");
  EXPECT_EQ(row["loginType"], "Lumeno 桌面端");
  EXPECT_EQ(row["loginIP"], "127.0.0.1");
  EXPECT_EQ(row["createdAt"], "2026-03-15 10:00:00");

  auto bobs = post("/web/getLoginLogs", {{"pageSize", 15}, {"pageNum", 1}}, bob);
  EXPECT_EQ(bobs.data()["data"][0]["nickName"], "bob");
  auto filtered =
      post("/web/getLoginLogs", {{"nickName", "张"}, {"pageSize", 15}, {"pageNum", 1}}, alice);
  EXPECT_EQ(filtered.data()["recordCounts"], 0);
}

TEST_F(AccountTest, CaptchaIsAFreshSelfContainedPicture) {
  auto first = get("/web/getCaptcha");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200);
  auto body = json::parse(first->body);
  std::string svg = body["data"]["data"];
  std::string text = body["data"]["text"];
  EXPECT_EQ(text.size(), 4u);
  EXPECT_EQ(svg.rfind("<svg", 0), 0u);
  for (const char* banned : {"<script", "href", "@import", "url(", "@font-face", " on"})
    EXPECT_EQ(svg.find(banned), std::string::npos) << banned;
  for (char c : text) EXPECT_NE(svg.find(std::string(">") + c + "</text>"), std::string::npos);

  std::set<std::string> answers;
  for (int i = 0; i < 5; ++i)
    answers.insert(json::parse(get("/web/getCaptcha")->body)["data"]["text"].get<std::string>());
  EXPECT_GT(answers.size(), 1u);
}

TEST_F(AccountTest, FeedbackIsStored) {
  auto token = sign_up("alice");
  EXPECT_EQ(post("/web/insertSuggestions", {{"content", "   "}}, token).status, 200)
      << "blanks only may be sent";
  EXPECT_EQ(post("/web/insertSuggestions", {{"content", std::string(601, 'x')}}, token).status,
            400);
  EXPECT_EQ(post("/web/insertSuggestions", {{"content", "hi"}}).status, 401);
}

}  // namespace
}  // namespace lumeno::testing
