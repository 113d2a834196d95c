// Substring search through the text index: the name filter of the task
// lists and searchTasks answer exactly what a plain scan of the user's tasks
// would, whichever way the service takes to find them.

#include "postgres_cluster.h"
#include "service_fixture.h"
#include "store/database.h"

namespace lumeno::testing {
namespace {

using Names = std::vector<std::string>;

class SearchTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    m_token = sign_up("alice");
  }

  // Names of one list page, in the order given (newest first).
  Names listed(const std::string& needle, const std::string& status = "1", int page = 1,
               int size = 100) {
    auto reply = post("/web/getTasks",
                      {{"status", status}, {"name", needle}, {"pageNum", page}, {"pageSize", size}},
                      m_token);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return names_of(reply.data()["data"]);
  }
  std::int64_t listed_count(const std::string& needle) {
    return post("/web/getTasks",
                {{"status", "1"}, {"name", needle}, {"pageNum", 1}, {"pageSize", 5}}, m_token)
        .data()["recordCounts"]
        .get<std::int64_t>();
  }
  Names searched(const std::string& keyword, int limit = 20) {
    auto reply = post("/web/searchTasks", {{"keyword", keyword}, {"limit", limit}}, m_token);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return names_of(reply.data());
  }
  static Names names_of(const json& rows) {
    Names out;
    for (const auto& row : rows) out.push_back(row["name"]);
    return out;
  }

  std::string m_token;
};

// Oldest first; the answers list them newest first.
const char* const kNames[] = {
    "Buy Milk today",
    "写周报给经理",
    "100% done_x",
    "path C:\\temp\\x",
    "say \"hi\" OR NEAR(a b)",
    "it's a*b name : x {name}",
    "äpfel kaufen",
    "周报",
};

struct NeedleCase {
  const char* needle;
  Names expected;  // newest first
};

const NeedleCase kNeedles[] = {
    {"M", {"it's a*b name : x {name}", "path C:\\temp\\x", "Buy Milk today"}},  // one letter
    {"mI", {"Buy Milk today"}},                                                 // two
    {"MILK", {"Buy Milk today"}},        // the index, any ASCII case
    {"周", {"周报", "写周报给经理"}},    // one Chinese character
    {"周报", {"周报", "写周报给经理"}},  // two
    {"写周报", {"写周报给经理"}},        // three
    {"周报给经理", {"写周报给经理"}},
    {"%", {"100% done_x"}},  // LIKE wildcards taken literally
    {"_", {"100% done_x"}},
    {"0% d", {"100% done_x"}},
    {"done_", {"100% done_x"}},
    {"done%", {}},
    {"1_0", {}},
    {"\\", {"path C:\\temp\\x"}},  // the LIKE escape character
    {"\\temp\\", {"path C:\\temp\\x"}},
    {"\\%", {}},
    {"\"", {"say \"hi\" OR NEAR(a b)"}},  // the index's query syntax taken literally
    {"\"hi\"", {"say \"hi\" OR NEAR(a b)"}},
    {"\"hi\" OR", {"say \"hi\" OR NEAR(a b)"}},
    {"OR NEAR(", {"say \"hi\" OR NEAR(a b)"}},
    {"NEAR(a b)", {"say \"hi\" OR NEAR(a b)"}},
    {"hi OR milk", {}},
    {"NEAR", {"say \"hi\" OR NEAR(a b)"}},
    {"a*b", {"it's a*b name : x {name}"}},
    {"mil*", {}},
    {"'s a", {"it's a*b name : x {name}"}},
    {"'", {"it's a*b name : x {name}"}},
    {"{name}", {"it's a*b name : x {name}"}},
    {"name : x", {"it's a*b name : x {name}"}},
    {"ÄPFEL", {}},  // letters beyond ASCII keep their case, as LIKE compares them
    {"äPFEL", {"äpfel kaufen"}},
    {"AND", {}},
    {"经理 x", {}},
};

TEST_F(SearchTest, NeedlesOfEveryLengthAndSyntaxMatchLiterally) {
  for (const char* name : kNames) add_task(m_token, {{"name", name}});
  // Tasks that match none of the needles, so that the index narrows the
  // search far below the user's own rows.
  for (int i = 0; i < 40; ++i) add_task(m_token, {{"name", "占位 " + std::to_string(i)}});
  auto check = [&](const char* phase) {
    for (const auto& c : kNeedles) {
      EXPECT_EQ(listed(c.needle), c.expected) << phase << " list: " << c.needle;
      EXPECT_EQ(searched(c.needle), c.expected) << phase << " search: " << c.needle;
    }
  };
  check("few candidates");

  // Another user's tasks hold every needle many times over: now the index
  // would hand back more candidates than alice has rows. Her answers stay
  // the same and never hold his tasks.
  auto bob = sign_up("bob");
  std::string everything;
  for (const char* name : kNames) everything += std::string(name) + " | ";
  for (int i = 0; i < 60; ++i) add_task(bob, {{"name", everything}, {"memo", everything}});
  check("many candidates");
}

TEST_F(SearchTest, PagesAndCountsThroughTheIndex) {
  for (int i = 1; i <= 60; ++i)
    add_task(m_token, {{"name", (i % 2 ? "odd report " : "even note ") + std::to_string(i)}});
  EXPECT_EQ(listed_count("odd report"), 30);
  EXPECT_EQ(
      listed("odd report", "1", 2, 10),
      (Names{"odd report 39", "odd report 37", "odd report 35", "odd report 33", "odd report 31",
             "odd report 29", "odd report 27", "odd report 25", "odd report 23", "odd report 21"}));
  EXPECT_EQ(listed("odd report", "1", 4, 10), Names{});
  EXPECT_EQ(listed("odd report", "7"), Names{}) << "another status";
  EXPECT_EQ(searched("even note", 3), (Names{"even note 60", "even note 58", "even note 56"}));
}

TEST_F(SearchTest, TheIndexFollowsEveryChange) {
  for (int i = 0; i < 20; ++i) add_task(m_token, {{"name", "filler " + std::to_string(i)}});
  auto a = add_task(m_token, {{"name", "quarterly figures"}, {"memo", "ask finance"}});
  auto b = add_task(m_token, {{"name", "walk"}, {"tags", "健康生活"}});
  EXPECT_EQ(searched("finance"), Names{"quarterly figures"}) << "notes";
  EXPECT_EQ(searched("康生活"), Names{"walk"}) << "tags";
  EXPECT_EQ(listed("finance"), Names{}) << "the list filters names only";

  ASSERT_EQ(post("/web/updateTasks", {{"id", a}, {"name", "yearly numbers"}}, m_token).status, 200);
  EXPECT_EQ(listed("quarterly"), Names{});
  EXPECT_EQ(listed("yearly num"), Names{"yearly numbers"});
  EXPECT_EQ(searched("finance"), Names{"yearly numbers"}) << "untouched notes still found";

  ASSERT_EQ(post("/web/updateTasks", {{"id", a}, {"memo", "ask legal"}}, m_token).status, 200);
  EXPECT_EQ(searched("finance"), Names{});
  EXPECT_EQ(searched("legal"), Names{"yearly numbers"});

  // Deleted (kept for the export): the list of that status still finds it,
  // search does not.
  ASSERT_EQ(post("/web/updateTasks", {{"id", b}, {"status", "6"}}, m_token).status, 200);
  EXPECT_EQ(searched("康生活"), Names{});
  EXPECT_EQ(listed("wal", "6"), Names{"walk"});

  ASSERT_EQ(post("/web/deleteTasks", {{"id", a}}, m_token).status, 200);
  EXPECT_EQ(searched("yearly"), Names{});
  auto c = add_task(m_token, {{"name", "yearly again"}});
  EXPECT_GT(c, a);
  EXPECT_EQ(searched("yearly"), Names{"yearly again"});
}

TEST_F(SearchTest, TasksStoredBeforeTheIndexExistedAreFound) {
  if (postgres_run()) GTEST_SKIP() << "SQLite's text index; PostgreSQL has none";
  for (int i = 0; i < 20; ++i) add_task(m_token, {{"name", "older task " + std::to_string(i)}});
  add_task(m_token, {{"name", "the one to find"}, {"memo", "hidden words"}});
  stop();
  {
    // The database as the previous schema left it: no index, no triggers.
    auto db = store::open_sqlite((m_config.data_dir / "lumeno.db").string());
    db->exec(
        "DROP TRIGGER tasks_text_insert; DROP TRIGGER tasks_text_delete; "
        "DROP TRIGGER tasks_text_update; DROP TABLE tasks_text; DROP INDEX tasks_by_user; "
        "DROP INDEX tasks_by_priority; DROP INDEX tasks_by_finished; DROP INDEX clocks_by_begin; "
        "DROP INDEX tasks_by_day; "
        "CREATE INDEX tasks_by_finished ON tasks(user_id, finished_at) "
        "WHERE finished_at IS NOT NULL; "
        "CREATE INDEX clocks_by_begin ON clocks(user_id, begin_time); "
        "DROP TABLE login_attempts; DROP TABLE registrations; DROP TRIGGER task_counts_insert; "
        "DROP TRIGGER task_counts_delete; DROP TRIGGER task_counts_update; DROP TABLE task_counts; "
        "DROP TRIGGER tasks_listed_stale; DROP INDEX tasks_unlisted; "
        "ALTER TABLE tasks DROP COLUMN listed; PRAGMA user_version = 3");
  }
  start();
  EXPECT_EQ(listed("one to fi"), Names{"the one to find"});
  EXPECT_EQ(searched("hidden wo"), Names{"the one to find"});
  EXPECT_EQ(listed_count("older task"), 20);
}

}  // namespace
}  // namespace lumeno::testing
