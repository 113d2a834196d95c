/*
 * Exercises the per-user reply cache on its own and then through the task-list endpoint of a
 * running service. The unit tests follow the reader protocol the cache expects: take a generation
 * for the user, build the reply, then store it under that generation, while begin_write and
 * end_write bracket each write of the same user. They check that a reply read before a write is
 * never found after it, that a write touches only its own user, and that the byte and entry limits
 * hold. The ListCacheTest cases list twice so a reply is kept, write through an endpoint, and
 * expect the next list to show the change.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "http/reply_cache.h"
#include "service_fixture.h"

namespace lumeno::testing {
namespace {

using http::ReplyCache;

// Wraps a string into the shared, immutable Text that store takes and find hands back.
ReplyCache::Text text(std::string s) {
  return std::make_shared<const std::string>(std::move(s));
}

// Interleavings of one reader (generation → query → store) with a write of
// the same user: a reply read before a commit must never be served after it.
TEST(ReplyCacheTest, ReplyFromBeforeAWriteIsNeverServedAfterIt) {
  // Each case runs its action between taking the generation and storing under it, so the stored
  // reply is always one read before the write.
  struct Case {
    const char* label;
    std::function<void(ReplyCache&, std::uint64_t)> between;  // runs after the generation is taken
  };
  const Case cases[] = {
      {"write ended before the store",
       [](ReplyCache& c, std::uint64_t) {
         c.begin_write(1);
         c.end_write(1);
       }},
      {"write in flight at the store", [](ReplyCache& c, std::uint64_t) { c.begin_write(1); }},
      {"two writes, state dropped and made anew",
       [](ReplyCache& c, std::uint64_t) {
         // Asking for a generation between the writes gives the user fresh state. The store below
         // still carries the generation taken before both writes and has to be refused.
         c.begin_write(1);
         c.end_write(1);
         (void)c.generation(1);
         c.begin_write(1);
         c.end_write(1);
       }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    ReplyCache cache;
    auto generation = cache.generation(1);
    // generation is empty only while a write of the user is in flight, and none has begun yet.
    ASSERT_TRUE(generation);
    tc.between(cache, *generation);
    cache.store(1, "k", *generation, text("old"));
    EXPECT_EQ(cache.find(1, "k"), nullptr);
    cache.end_write(1);  // harmless when no write is in flight
    // The reply is still absent after the write ends, so the outdated store was dropped rather
    // than held back until the write finished.
    EXPECT_EQ(cache.find(1, "k"), nullptr);
  }
}

TEST(ReplyCacheTest, WritesHideAndDropOnlyTheirUsersReplies) {
  ReplyCache cache;
  // Each user gets its own current generation, so both stores are kept.
  for (std::int64_t user : {1, 2}) cache.store(user, "k", *cache.generation(user), text("r"));
  ASSERT_NE(cache.find(1, "k"), nullptr);

  cache.begin_write(1);
  EXPECT_EQ(cache.find(1, "k"), nullptr) << "nothing is served while a write is in flight";
  EXPECT_FALSE(cache.generation(1)) << "nor stored";
  EXPECT_NE(cache.find(2, "k"), nullptr) << "other users keep theirs";
  cache.end_write(1);
  // end_write does not bring the hidden reply back, because the write dropped it.
  EXPECT_EQ(cache.find(1, "k"), nullptr);
  EXPECT_NE(cache.find(2, "k"), nullptr);

  // Users never see each other's replies under the same key.
  cache.store(1, "k", *cache.generation(1), text("one"));
  EXPECT_EQ(*cache.find(1, "k"), "one");
  EXPECT_EQ(*cache.find(2, "k"), "r");
}

TEST(ReplyCacheTest, MemoryStaysWithinItsLimits) {
  // Limits used below: 1000 bytes in all, 300 per reply, and two replies per user.
  ReplyCache cache({.total_bytes = 1000, .entry_bytes = 300, .entries_per_user = 2});
  // 301 bytes is one over the entry limit, so the store keeps nothing and adds nothing to bytes().
  cache.store(1, "big", *cache.generation(1), text(std::string(301, 'x')));
  EXPECT_EQ(cache.find(1, "big"), nullptr) << "a reply over the entry limit is not kept";

  // Three 100-byte replies for a user limited to two: storing "2" pushes out "0", which leaves "1"
  // and "2" for 200 bytes.
  for (int key = 0; key < 3; ++key)
    cache.store(1, std::to_string(key), *cache.generation(1), text(std::string(100, 'a')));
  EXPECT_EQ(cache.find(1, "0"), nullptr) << "the least recently used reply of the user goes";
  EXPECT_NE(cache.find(1, "2"), nullptr);
  EXPECT_EQ(cache.bytes(), 200u);

  // Each new user adds 250 bytes. 200 + 3 × 250 = 950 still fits, but the next would reach 1200,
  // so older replies must go at every later store.
  for (std::int64_t user = 2; user < 50; ++user) {
    cache.store(user, "k", *cache.generation(user), text(std::string(250, 'b')));
    EXPECT_LE(cache.bytes(), 1000u);
  }
  EXPECT_NE(cache.find(49, "k"), nullptr) << "the most recent user keeps its reply";
  EXPECT_EQ(cache.find(1, "2"), nullptr) << "the least recently served user lost its replies";
}

class ListCacheTest : public ServiceTest {
 protected:
  // json emplace leaves a key that is already there, so a query with its own status keeps it, and
  // every other query lists status 1.
  json list(const std::string& token, json query = json::object()) {
    query.emplace("status", "1");
    auto reply = post("/web/getTasks", query, token);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.data();
  }
  static std::vector<std::string> names(const json& page) {
    std::vector<std::string> out;
    for (const auto& row : page["data"]) out.push_back(row["name"]);
    return out;
  }
};

// Each write path, after the list was asked for (and kept), shows in the
// very next list.
TEST_F(ListCacheTest, EveryWriteShowsInTheNextList) {
  using Names = std::vector<std::string>;
  // write gets the token and the ids of task a and repeating task b. query is sent with both
  // lists, and expected holds the names newest first.
  struct Case {
    const char* label;
    std::function<void(const std::string&, std::int64_t, std::int64_t)> write;
    json query;
    Names expected;
  };
  const Case cases[] = {
      {"insert",
       [this](auto& token, auto, auto) {
         add_task(token, {{"name", "c"}});
       },
       {},
       {"c", "b", "a"}},
      {"rename",
       [this](auto& token, auto a, auto) {
         ASSERT_EQ(post("/web/updateTasks", {{"id", a}, {"name", "a2"}}, token).status, 200);
       },
       {},
       {"b", "a2"}},
      {"finish",
       [this](auto& token, auto a, auto) {
         ASSERT_EQ(post("/web/updateTasks", {{"id", a}, {"status", "7"}}, token).status, 200);
       },
       {},
       {"b"}},
      {"finish a repeating task",
       [this](auto& token, auto, auto b) {
         ASSERT_EQ(post("/web/updateTasks", {{"id", b}, {"status", "7"}}, token).status, 200);
       },
       {{"status", "7"}},
       {"b"}},
      {"delete",
       [this](auto& token, auto a, auto) {
         ASSERT_EQ(post("/web/deleteTasks", {{"id", a}}, token).status, 200);
       },
       {},
       {"b"}},
      {"batch status",
       [this](auto& token, auto a, auto b) {
         ASSERT_EQ(post("/web/batchUpdateTasks",
                        {{"key", "status"}, {"value", "11"}, {"taskIds", {a, b}}}, token)
                       .status,
                   200);
       },
       {},
       {}},
      {"batch priority",
       [this](auto& token, auto a, auto) {
         ASSERT_EQ(post("/web/batchUpdateTasks",
                        {{"key", "priority"}, {"value", "急"}, {"taskIds", {a}}}, token)
                       .status,
                   200);
       },
       {{"priority", "急"}},
       {"a"}},
      {"batch tags",
       [this](auto& token, auto a, auto) {
         ASSERT_EQ(post("/web/batchUpdateTasks",
                        {{"key", "tags"}, {"value", "x"}, {"taskIds", {a}}}, token)
                       .status,
                   200);
       },
       {{"tags", "x"}},
       {"a"}},
      {"refused batch changes nothing",
       [this](auto& token, auto a, auto) {
         // The batch names one missing task, so the whole batch is refused with 404 and a keeps
         // its status.
         ASSERT_EQ(post("/web/batchUpdateTasks",
                        {{"key", "status"}, {"value", "7"}, {"taskIds", {a, 999999}}}, token)
                       .status,
                   404);
       },
       {},
       {"b", "a"}},
  };
  // A new account per case keeps each case's tasks and kept replies apart.
  int n = 0;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.label);
    auto token = sign_up("user" + std::to_string(n++));
    auto a = add_task(token, {{"name", "a"}});
    auto b = add_task(token, {{"name", "b"}, {"isRepeat", "1"}, {"repeatType", "daily"}});
    for (int i = 0; i < 2; ++i) list(token, tc.query);  // asked for and kept
    tc.write(token, a, b);
    auto page = list(token, tc.query);
    EXPECT_EQ(names(page), tc.expected);
    // The count must change along with the rows, so a kept count beside fresh rows also fails.
    EXPECT_EQ(page["recordCounts"], tc.expected.size());
  }
}

TEST_F(ListCacheTest, UsersFiltersAndPagesNeverShareAReply) {
  auto alice = sign_up("alice");
  auto bob = sign_up("bob");
  // Only a2 gets a priority, so the priority filter has exactly one match. The "A1" case below
  // finds a1, so the name filter ignores ASCII case.
  for (const char* name : {"a1", "a2", "a3"})
    add_task(alice, {{"name", name}, {"priority", name == std::string("a2") ? "高" : ""}});
  add_task(bob, {{"name", "b1"}});

  // A pointer, because the cases refer to the token strings declared above.
  struct Case {
    const std::string* token;
    json query;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {&alice, json::object(), {"a3", "a2", "a1"}},
      {&bob, json::object(), {"b1"}},
      {&alice, {{"priority", "高"}}, {"a2"}},
      {&alice, {{"pageSize", 2}}, {"a3", "a2"}},
      {&alice, {{"pageSize", 2}, {"pageNum", 2}}, {"a1"}},
      {&alice, {{"name", "A1"}}, {"a1"}},
      {&alice, {{"status", "7"}}, {}},
  };
  for (int round = 0; round < 2; ++round)  // the second round is answered from the cache
    for (const auto& tc : cases) {
      SCOPED_TRACE(tc.query.dump());
      EXPECT_EQ(names(list(*tc.token, tc.query)), tc.expected);
    }

  // A write of bob leaves alice's list as it is.
  add_task(bob, {{"name", "b2"}});
  EXPECT_EQ(names(list(bob)), (std::vector<std::string>{"b2", "b1"}));
  EXPECT_EQ(names(list(alice)), (std::vector<std::string>{"a3", "a2", "a1"}));
}

TEST_F(ListCacheTest, KeptReplyNeedsAValidSessionAndValidQuery) {
  auto token = sign_up("alice");
  list(token);
  list(token);
  // These rejections come after a reply for this user is kept: a bad status still gets 400 and a
  // bad token 401, so kept replies do not skip validation.
  EXPECT_EQ(post("/web/getTasks", {{"status", "99"}}, token).status, 400);
  EXPECT_EQ(post("/web/getTasks", {{"status", "1"}}, "not-a-token").status, 401);
  // Ten hours on, the session has lapsed and the kept list is no longer given out.
  advance(10 * 3600);
  EXPECT_EQ(post("/web/getTasks", {{"status", "1"}}, token).status, 401);
}

// Readers ask for the list without pause while tasks are added: once an
// insert has answered, every list asked for after it holds the task.
TEST_F(ListCacheTest, ConcurrentReadersNeverSeeAnOlderListAfterAWrite) {
  auto token = sign_up("alice");
  std::atomic<int> committed{0};
  std::atomic<bool> done{false};
  std::atomic<int> stale{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r)
    readers.emplace_back([&] {
      while (!done) {
        // committed is read before the request goes out. Every insert counted by then had already
        // answered, so a reply with fewer rows is stale.
        int before = committed;
        auto reply = post("/web/getTasks", {{"status", "1"}}, token);
        if (reply.status != 200 || reply.data()["recordCounts"].get<int>() < before) ++stale;
      }
    });
  for (int i = 0; i < 40; ++i) {
    add_task(token, {{"name", "t" + std::to_string(i)}});
    // Set only after add_task returns, so readers never expect a task whose insert is still
    // running.
    committed = i + 1;
  }
  done = true;
  for (auto& reader : readers) reader.join();
  EXPECT_EQ(stale, 0);
  EXPECT_EQ(list(token)["recordCounts"], 40);
}

}  // namespace
}  // namespace lumeno::testing
