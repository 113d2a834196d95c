/*
 * Exercises the task routes end to end for a user signed up in SetUp: insert, update, delete, list
 * filters and paging, search, batch updates, repeating tasks, the per-status counts, and what
 * survives a restart. Rows are read back through list, which pages getTasks, and through task,
 * which finds an id by scanning each status in turn. Every check therefore sees the same reply a
 * page would get. Some tests stop the service, change rows or the schema directly in the database
 * it uses, then start it again. The expected timestamps show the clock reading 2026-03-15 10:00:00
 * when each test begins.
 */
#include <algorithm>
#include <map>

#include "postgres_cluster.h"
#include "service_fixture.h"
#include "store/database.h"

namespace lumeno::testing {
namespace {

class TaskTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // If the base SetUp skipped the test or failed, there is no service to sign up with.
    if (IsSkipped() || HasFatalFailure()) return;
    m_token = sign_up("alice");
  }

  // emplace leaves keys already present alone, so a caller's own pageNum or pageSize wins and 100
  // is only a default.
  json list(json query) {
    query.emplace("pageNum", 1);
    query.emplace("pageSize", 100);
    auto reply = post("/web/getTasks", query, m_token);
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.data();
  }

  // Sorted, so each case lists its expected names in byte order and the service's own order does
  // not matter. "Buy" sorts before "buy", and "100 percent" before "100%".
  std::vector<std::string> names(json query) {
    std::vector<std::string> out;
    json rows = list(std::move(query))["data"];
    for (const auto& row : rows) out.push_back(row["name"]);
    std::sort(out.begin(), out.end());
    return out;
  }

  // Scans statuses 1, 11, 7, 8 and 6, with room for 1000 rows each. It returns JSON null when no
  // listed row has the id, which is how a deleted task is recognised.
  json task(std::int64_t id) {
    for (const char* status : {"1", "11", "7", "8", "6"}) {
      json rows = list({{"status", status}, {"pageSize", 1000}})["data"];
      for (const auto& row : rows)
        if (row["id"] == id) return row;
    }
    return nullptr;
  }

  std::string m_token;
};

TEST_F(TaskTest, InsertUpdateDeleteRoundTrip) {
  // Sets every member a page can send, so the read-back covers each one. The 1999 createdAt is
  // there to be overridden.
  auto id = add_task(m_token, {{"name", "写周报"},
                               {"priority", "急"},
                               {"endTime", "2026-03-20 18:00:00"},
                               {"optime", "2026-03-20 18:00:00"},
                               {"memo", "第一版"},
                               {"tags", "工作,周报"},
                               {"types", "公司"},
                               {"isRepeat", "0"},
                               {"repeatType", ""},
                               {"createdAt", "1999-01-01 00:00:00"}});
  auto row = task(id);
  EXPECT_EQ(row["status"], "1") << "new tasks are open";
  EXPECT_EQ(row["createdAt"], "2026-03-15 10:00:00") << "createdAt is the service's";
  EXPECT_EQ(row["tags"], "工作,周报");

  // A minute on, updatedAt moves from 10:00:00 to 10:01:00, the time of the edit itself.
  advance(60);
  ASSERT_EQ(post("/web/updateTasks", {{"id", id}, {"name", "写月报"}}, m_token).status, 200);
  row = task(id);
  EXPECT_EQ(row["name"], "写月报");
  EXPECT_EQ(row["memo"], "第一版") << "members not sent stay unchanged";
  EXPECT_EQ(row["updatedAt"], "2026-03-15 10:01:00");

  // Ids may come back as text (pages join them for batch calls).
  ASSERT_EQ(
      post("/web/updateTasks", {{"id", std::to_string(id)}, {"status", "11"}}, m_token).status,
      200);
  EXPECT_EQ(task(id)["status"], "11");

  // A deleted task shows under none of the five statuses. Deleting it again is a 404, not a silent
  // success.
  ASSERT_EQ(post("/web/deleteTasks", {{"id", id}}, m_token).status, 200);
  EXPECT_TRUE(task(id).is_null());
  EXPECT_EQ(post("/web/deleteTasks", {{"id", id}}, m_token).status, 404);
}

TEST_F(TaskTest, DueTimeChangeMovesThePlannedTimeUnlessBothAreSent) {
  auto id = add_task(
      m_token,
      {{"name", "a"}, {"endTime", "2026-03-20 09:00:00"}, {"optime", "2026-03-20 09:00:00"}});
  // Only endTime is sent, so optime follows it, even in date-only form.
  post("/web/updateTasks", {{"id", id}, {"endTime", "2026-03-22"}}, m_token);
  EXPECT_EQ(task(id)["optime"], "2026-03-22");
  // Both are sent, so optime keeps its own value a day before endTime.
  post("/web/updateTasks",
       {{"id", id}, {"endTime", "2026-03-25 09:00:00"}, {"optime", "2026-03-24 09:00:00"}},
       m_token);
  EXPECT_EQ(task(id)["optime"], "2026-03-24 09:00:00");
}

TEST_F(TaskTest, FiltersMatchAsDocumented) {
  add_task(m_token,
           {{"name", "Buy milk"}, {"priority", "急"}, {"tags", "家,购物"}, {"types", "生活"}});
  add_task(m_token,
           {{"name", "buy BREAD"}, {"priority", "低"}, {"tags", "购物车"}, {"types", "生活,杂项"}});
  // Empty priority, tags and types, and a name that holds both LIKE wildcards as plain characters.
  add_task(m_token, {{"name", "100% done_x"}, {"priority", ""}, {"tags", ""}, {"types", ""}});
  // A priority outside the usual set, which must still match only exactly.
  add_task(m_token, {{"name", "100 percent doneXx"}, {"priority", "重要且紧急"}});
  // Status 7, so no case filtering on status 1 may see it, even though its name contains buy.
  add_task(m_token, {{"name", "closed buy"}, {"status", "7"}});

  using Names = std::vector<std::string>;
  struct Case {
    const char* what;
    json query;
    Names expected;
  };
  // Tags and types are comma lists matched item by item: 购物 finds "家,购物" but not "购物车". % and _
  // match only themselves, so "done_" finds "done_x" but not "doneXx", and a backslash matches
  // nothing.
  const Case cases[] = {
      {"status only",
       {{"status", "1"}},
       {"100 percent doneXx", "100% done_x", "Buy milk", "buy BREAD"}},
      {"other status", {{"status", "7"}}, {"closed buy"}},
      {"priority exact", {{"status", "1"}, {"priority", "急"}}, {"Buy milk"}},
      {"priority empty means all",
       {{"status", "1"}, {"priority", ""}},
       {"100 percent doneXx", "100% done_x", "Buy milk", "buy BREAD"}},
      {"free-text priority", {{"status", "1"}, {"priority", "重要且紧急"}}, {"100 percent doneXx"}},
      {"tag is a whole name", {{"status", "1"}, {"tags", "购物"}}, {"Buy milk"}},
      {"second tag", {{"status", "1"}, {"tags", "家"}}, {"Buy milk"}},
      {"category whole name", {{"status", "1"}, {"types", "杂项"}}, {"buy BREAD"}},
      {"name ignores case", {{"status", "1"}, {"name", "BUY"}}, {"Buy milk", "buy BREAD"}},
      {"percent is literal", {{"status", "1"}, {"name", "100%"}}, {"100% done_x"}},
      {"underscore is literal", {{"status", "1"}, {"name", "done_"}}, {"100% done_x"}},
      {"backslash is literal", {{"status", "1"}, {"name", "\\"}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(names(c.query), c.expected) << c.what;
}

TEST_F(TaskTest, PagingCountsAllMatchesAndEchoesThePage) {
  // 23 tasks, newest first. Page 3 of size 10 skips t23 down to t4 and holds t3, t2 and t1, while
  // recordCounts still counts all 23.
  for (int i = 1; i <= 23; ++i) add_task(m_token, {{"name", "t" + std::to_string(i)}});
  auto page =
      post("/web/getTasks", {{"status", "1"}, {"pageNum", 3}, {"pageSize", 10}}, m_token).data();
  EXPECT_EQ(page["recordCounts"], 23);
  EXPECT_EQ(page["pageNum"], 3);
  EXPECT_EQ(page["pageSize"], 10);
  ASSERT_EQ(page["data"].size(), 3u);
  EXPECT_EQ(page["data"][0]["name"], "t3") << "newest first";

  // A page past the end is empty and still says how many there are.
  auto past =
      post("/web/getTasks", {{"status", "1"}, {"pageNum", 9}, {"pageSize", 10}}, m_token).data();
  EXPECT_EQ(past["recordCounts"], 23);
  EXPECT_EQ(past["data"], json::array());
  // No paging sent and nothing matches: the total is 0 and data is an empty array, not null.
  auto none = post("/web/getTasks", {{"status", "7"}}, m_token).data();
  EXPECT_EQ(none["recordCounts"], 0);
  EXPECT_EQ(none["data"], json::array());
}

TEST_F(TaskTest, SearchMatchesNameNotesAndTagsUpToTheLimit) {
  add_task(m_token, {{"name", "Alpha report"}});
  add_task(m_token, {{"name", "b"}, {"memo", "see ALPHA"}});
  add_task(m_token, {{"name", "c"}, {"tags", "alpha"}});
  add_task(m_token, {{"name", "d"}, {"memo", "nothing"}});
  add_task(m_token, {{"name", "50%_off"}});
  // The keyword is trimmed and matched without regard to case in name, memo and tags. That finds
  // Alpha report, b and c, but not d.
  auto found = post("/web/searchTasks", {{"keyword", "  alpha "}, {"limit", 20}}, m_token);
  ASSERT_EQ(found.status, 200);
  EXPECT_EQ(found.data().size(), 3u);
  // % is literal in search too, so only 50%_off matches. An empty keyword returns an empty array
  // rather than every task.
  EXPECT_EQ(post("/web/searchTasks", {{"keyword", "%"}, {"limit", 20}}, m_token).data().size(), 1u);
  EXPECT_EQ(post("/web/searchTasks", {{"keyword", ""}, {"limit", 20}}, m_token).data(),
            json::array());

  // Thirty more matches, and a limit of 100 is asked for; the reply still holds 20.
  for (int i = 0; i < 30; ++i) add_task(m_token, {{"name", "many " + std::to_string(i)}});
  EXPECT_EQ(post("/web/searchTasks", {{"keyword", "many"}, {"limit", 100}}, m_token).data().size(),
            20u)
      << "never more than 20 rows";
}

TEST_F(TaskTest, CompletingARepeatingTaskCreatesTheNextOccurrence) {
  struct Case {
    const char* type;
    const char* end;
    const char* next;
  };
  // The next due time comes from the old one. Daily crosses a year end and weekly adds seven days.
  // Monthly keeps the day of the month but clamps it to the month's end: 31 Jan gives 28 Feb in
  // 2026 and 29 Feb in leap 2028.
  const Case cases[] = {
      {"daily", "2026-03-15 09:00:00", "2026-03-16 09:00:00"},
      {"daily", "2026-12-31 23:30:00", "2027-01-01 23:30:00"},
      {"weekly", "2026-03-29", "2026-04-05"},
      {"monthly", "2026-01-31 08:00:00", "2026-02-28 08:00:00"},
      {"monthly", "2028-01-31 08:00:00", "2028-02-29 08:00:00"},
      {"monthly", "2026-12-15 08:00:00", "2027-01-15 08:00:00"},
  };
  for (const auto& c : cases) {
    // Each case's name is unique, so the open list filtered by name sees only this case's tasks.
    auto id = add_task(m_token, {{"name", std::string("repeat ") + c.type + c.end},
                                 {"endTime", c.end},
                                 {"optime", c.end},
                                 {"isRepeat", "1"},
                                 {"repeatType", c.type},
                                 {"tags", "t"}});
    ASSERT_EQ(post("/web/updateTasks", {{"id", id}, {"status", "7"}}, m_token).status, 200);
    // Exactly one open task with that name, under a new id. It carries the next due time, the next
    // planned time, the repeat flag and the tags.
    auto open = list({{"status", "1"}, {"name", std::string("repeat ") + c.type + c.end}})["data"];
    ASSERT_EQ(open.size(), 1u) << c.type << " " << c.end;
    EXPECT_NE(open[0]["id"], id);
    EXPECT_EQ(open[0]["endTime"], c.next) << c.type << " " << c.end;
    EXPECT_EQ(open[0]["optime"], c.next);
    EXPECT_EQ(open[0]["isRepeat"], "1");
    EXPECT_EQ(open[0]["tags"], "t");
    // Reopening and finishing the old one again makes no second copy.
    post("/web/updateTasks", {{"id", id}, {"status", "1"}}, m_token);
    post("/web/updateTasks", {{"id", id}, {"status", "7"}}, m_token);
    EXPECT_EQ(
        list({{"status", "1"}, {"name", std::string("repeat ") + c.type + c.end}})["recordCounts"],
        1);
  }
  // repeatType alone does nothing: with isRepeat "0", finishing the task leaves no new open one.
  auto plain = add_task(m_token, {{"name", "once"}, {"isRepeat", "0"}, {"repeatType", "daily"}});
  post("/web/updateTasks", {{"id", plain}, {"status", "7"}}, m_token);
  EXPECT_EQ(list({{"status", "1"}, {"name", "once"}})["recordCounts"], 0);
}

TEST_F(TaskTest, BatchUpdateChangesEveryListedTaskOrNone) {
  auto a = add_task(m_token, {{"name", "a"}});
  auto b = add_task(m_token, {{"name", "b"}});
  auto c = add_task(m_token, {{"name", "c"}});
  // taskIds is a single comma-separated string. key names the member to set, and value gives its
  // new text.
  auto reply = post(
      "/web/batchUpdateTasks",
      {{"key", "tags"}, {"value", "x,y"}, {"taskIds", std::to_string(a) + "," + std::to_string(b)}},
      m_token);
  ASSERT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body["code"], 200);
  EXPECT_EQ(task(a)["tags"], "x,y");
  EXPECT_EQ(task(b)["tags"], "x,y");
  EXPECT_EQ(task(c)["tags"], "");

  // A status of 7 set by batch stamps finishedAt with the clock's time, just as a single update
  // does.
  post(
      "/web/batchUpdateTasks",
      {{"key", "status"}, {"value", "7"}, {"taskIds", std::to_string(a) + "," + std::to_string(c)}},
      m_token);
  EXPECT_EQ(task(a)["finishedAt"], "2026-03-15 10:00:00");

  // An id that does not exist refuses the whole batch.
  auto refused = post(
      "/web/batchUpdateTasks",
      {{"key", "priority"}, {"value", "高"}, {"taskIds", std::to_string(b) + ",999999"}}, m_token);
  // b's priority is still empty afterwards, so the part of the refused batch naming b was not
  // kept.
  EXPECT_EQ(refused.status, 404);
  EXPECT_EQ(task(b)["priority"], "");
}

TEST_F(TaskTest, FinishingTimeFollowsTheStatus) {
  auto id = add_task(m_token, {{"name", "a"}});
  // One hour on, finishedAt is the time of the status change, 11:00:00.
  advance(3600);
  post("/web/updateTasks", {{"id", id}, {"status", "7"}}, m_token);
  EXPECT_EQ(task(id)["finishedAt"], "2026-03-15 11:00:00");
  advance(3600);
  // Another hour passes before an edit that leaves the status alone.
  post("/web/updateTasks", {{"id", id}, {"name", "renamed"}}, m_token);
  EXPECT_EQ(task(id)["finishedAt"], "2026-03-15 11:00:00") << "an edit of a done task keeps it";
  // Back at status 1, finishedAt becomes null again.
  post("/web/updateTasks", {{"id", id}, {"status", "1"}}, m_token);
  EXPECT_TRUE(task(id)["finishedAt"].is_null());
}

TEST_F(TaskTest, CountsPerStatus) {
  // One task per listed status, two at status 1. Status 6 gets no member in the counts.
  for (const char* status : {"1", "1", "7", "8", "11", "6"})
    add_task(m_token, {{"name", "x"}, {"status", status}});
  auto counts = post("/web/getTasksCount", json::object(), m_token).data();
  // The counts come as an array; its first element holds one member per counted status.
  ASSERT_TRUE(counts.is_array());
  EXPECT_EQ(
      counts[0],
      (json{{"countStatus1", 2}, {"countStatus7", 1}, {"countStatus8", 1}, {"countStatus11", 1}}));
}

// The totals that come with a page and the counts per status are kept by
// the database beside the rows; every kind of write must move them, and a
// database written before they were kept gets them on start.
TEST_F(TaskTest, TotalsFollowEveryWriteAndAnOlderDatabase) {
  const std::vector<std::string> statuses = {"1", "7", "8", "11", "6"};
  std::map<std::string, std::size_t> expected;
  // For each status, check compares the page total and the row count against expected, then the
  // counts reply against the same numbers. A status never incremented reads 0 from the map.
  auto check = [&](const std::string& what) {
    for (const auto& status : statuses) {
      auto page = list({{"status", status}, {"pageSize", 1000}});
      EXPECT_EQ(page["recordCounts"], expected[status]) << what << ", status " << status;
      EXPECT_EQ(page["data"].size(), expected[status]) << what << ", status " << status;
      // A filtered list counts its own matches.
      EXPECT_EQ(list({{"status", status}, {"priority", "高"}})["recordCounts"], 0) << what;
    }
    auto counts = post("/web/getTasksCount", json::object(), m_token).data()[0];
    for (const char* status : {"1", "7", "8", "11"})
      EXPECT_EQ(counts[std::string("countStatus") + status], expected[status]) << what;
  };
  // Bob's task must never show in alice's totals.
  std::string other = sign_up("bob");
  add_task(other, {{"name", "bob's"}});

  std::vector<std::int64_t> ids;
  for (const char* status : {"1", "1", "1", "7", "8", "11"}) {
    ids.push_back(add_task(m_token, {{"name", "x"}, {"status", status}}));
    ++expected[status];
  }
  check("after inserts");
  post("/web/updateTasks", {{"id", ids[0]}, {"status", "7"}}, m_token);
  // ids[0] moves from 1 to 7, while ids[1] is edited but keeps its status, which must leave the
  // totals alone.
  --expected["1"], ++expected["7"];
  post("/web/updateTasks", {{"id", ids[1]}, {"memo", "same status"}}, m_token);
  check("after updates");
  post("/web/batchUpdateTasks",
       {{"key", "status"},
        {"value", "8"},
        {"taskIds", std::to_string(ids[1]) + "," + std::to_string(ids[3])}},
       m_token);
  // ids[1] was at 1 and ids[3] at 7; both move to 8.
  --expected["1"], --expected["7"], expected["8"] += 2;
  check("after a batch update");
  ASSERT_EQ(post("/web/deleteTasks", {{"id", ids[5]}}, m_token).status, 200);
  --expected["11"];
  // Bob's write to alice's task is refused, and it must move no total either.
  EXPECT_EQ(post("/web/updateTasks", {{"id", ids[2]}, {"status", "7"}}, other).status, 404)
      << "another user's task";
  check("after a delete");

  // The downgrade below works on the SQLite file only, so a PostgreSQL run ends here.
  if (postgres_run()) return;
  stop();
  {
    auto db = store::open_sqlite((m_config.data_dir / "lumeno.db").string());
    // Removes the count table, its triggers, the listed column and its index, and rewrites
    // user_version. The next start must build the totals again from the rows.
    db->exec(
        "DROP TRIGGER task_counts_insert; DROP TRIGGER task_counts_delete; "
        "DROP TRIGGER task_counts_update; DROP TABLE task_counts; "
        "DROP TRIGGER tasks_listed_stale; DROP INDEX tasks_unlisted; "
        "ALTER TABLE tasks DROP COLUMN listed; PRAGMA user_version = 5");
  }
  start();
  // The same expected numbers as before the downgrade, so the rebuilt totals must match the rows
  // exactly.
  check("after the totals were built on start");
  add_task(m_token, {{"name", "y"}});
  ++expected["1"];
  check("after an insert into the rebuilt totals");
}

// Lists copy the JSON each row keeps of its record. A row another program
// wrote without it, or changed under it, is read whole; a start fills it in.
TEST_F(TaskTest, ListsShowRowsAnotherProgramWroteOrChanged) {
  // Quotes, a line break, a tab, a backslash and a character outside the Basic Multilingual Plane
  // all test how the kept JSON is escaped. The memo holds a closing script tag.
  const std::string odd = "say \"hi\"\n\tback\\slash 🙂";
  auto kept = add_task(m_token, {{"name", odd}, {"memo", "</script>"}});
  auto changed = add_task(m_token, {{"name", "before"}, {"status", "7"}});
  json kept_row = task(kept);
  EXPECT_EQ(kept_row["name"], odd);
  EXPECT_EQ(kept_row["memo"], "</script>");

  // Opens the same database the service uses, whichever backend this run has.
  auto open = [&] {
    return postgres_run() ? store::open_postgres(m_config.database.target)
                          : store::open_sqlite((m_config.data_dir / "lumeno.db").string());
  };
  std::int64_t outside = 0;
  {
    auto db = open();
    // Written behind the service's back with only a few columns, taking alice's user_id from an
    // existing row. The expected row below shows what the other columns read as.
    store::Statement insert(*db,
                            "INSERT INTO tasks (user_id, name, status, created_at, updated_at) "
                            "SELECT user_id, 'outside \"quoted\"', '1', '2026-03-01 08:00:00', "
                            "'2026-03-01 08:00:00' FROM tasks WHERE id = ? RETURNING id");
    // Gives 0 when no id comes back, which the ASSERT_GT below turns into a failure.
    outside = insert.bind(1, kept).insert_returning_id().value_or(0);
    // On SQLite a trigger drops the row's kept JSON; on PostgreSQL the
    // program must.
    store::Statement(*db, std::string("UPDATE tasks SET name = 'after', finished_at = NULL") +
                              (postgres_run() ? ", listed = NULL" : "") + " WHERE id = ?")
        .bind(1, changed)
        .run();
  }
  ASSERT_GT(outside, 0);
  auto check = [&](const std::string& when, int page_size) {
    // A page size of its own each time: the service cannot know that another
    // program wrote, so a reply it kept would still show the old rows.
    std::map<std::int64_t, json> rows;
    for (const char* status : {"1", "7"}) {
      json page = list({{"status", status}, {"pageSize", page_size}});
      for (const auto& row : page["data"]) rows[row["id"].get<std::int64_t>()] = row;
    }
    // A row the service wrote itself must come back exactly as first read.
    EXPECT_EQ(rows[kept], kept_row) << when;
    // The outside row is read whole. Every member is present, with empty strings where nothing was
    // written, isRepeat "0" and finishedAt null.
    EXPECT_EQ(rows[outside], (json{{"id", outside},
                                   {"name", "outside \"quoted\""},
                                   {"status", "1"},
                                   {"priority", ""},
                                   {"endTime", ""},
                                   {"optime", ""},
                                   {"memo", ""},
                                   {"tags", ""},
                                   {"types", ""},
                                   {"delay", ""},
                                   {"isRepeat", "0"},
                                   {"repeatType", ""},
                                   {"createdAt", "2026-03-01 08:00:00"},
                                   {"updatedAt", "2026-03-01 08:00:00"},
                                   {"finishedAt", nullptr}}))
        << when;
    EXPECT_EQ(rows[changed]["name"], "after") << when;
    EXPECT_TRUE(rows[changed]["finishedAt"].is_null()) << when;
  };
  // Before any restart, the lists must already read the new row and the changed row correctly.
  check("read whole", 901);
  stop();
  // The start fills in the missing JSON: the query below finds no row left with listed NULL.
  start();
  check("after a start", 902);
  auto db = open();
  store::Statement unlisted(*db, "SELECT count(*) FROM tasks WHERE listed IS NULL");
  ASSERT_TRUE(unlisted.step());
  EXPECT_EQ(unlisted.integer(0), 0);
}

TEST_F(TaskTest, TitleOfBlanksIsATitleOnlyEmptyIsRefused) {
  // The editor accepts a title of blanks; the service refused it for a while.
  auto id = add_task(m_token, {{"name", "   "}});
  ASSERT_GT(id, 0);
  EXPECT_EQ(task(id)["name"], "   ");
  EXPECT_EQ(post("/web/updateTasks", {{"id", id}, {"name", " \t "}}, m_token).status, 200);
  EXPECT_EQ(task(id)["name"], " \t ");
  // Only the empty name is refused, on insert and on update alike. The refused update leaves the
  // stored name as it was.
  EXPECT_EQ(post("/web/insertTasks", {{"name", ""}}, m_token).status, 400);
  EXPECT_EQ(post("/web/updateTasks", {{"id", id}, {"name", ""}}, m_token).status, 400);
  EXPECT_EQ(task(id)["name"], " \t ");
}

TEST_F(TaskTest, IdsAreNotReusedAfterDeletingTheNewestRow) {
  auto first = add_task(m_token, {{"name", "one"}});
  auto newest = add_task(m_token, {{"name", "two"}});
  ASSERT_EQ(post("/web/deleteTasks", {{"id", newest}}, m_token).status, 200);
  auto next = add_task(m_token, {{"name", "three"}});
  EXPECT_GT(next, newest) << "a stale reference to the deleted task must not reach a new one";

  // The same after a restart, and for every other kind of record.
  stop();
  start();
  // After a restart, deleting the newest task must still not let its id come back.
  ASSERT_EQ(post("/web/deleteTasks", {{"id", next}}, m_token).status, 200);
  EXPECT_GT(add_task(m_token, {{"name", "four"}}), next);
  // Sentences follow the same rule: a new one gets an id above the deleted newest one.
  auto memo =
      post("/web/insertSentences", {{"title", "a"}}, m_token).data()["id"].get<std::int64_t>();
  ASSERT_EQ(post("/web/deleteSentences", {{"id", memo}}, m_token).status, 200);
  EXPECT_GT(
      post("/web/insertSentences", {{"title", "b"}}, m_token).data()["id"].get<std::int64_t>(),
      memo);
  // Ids begin above zero.
  EXPECT_GT(first, 0);
}

TEST_F(TaskTest, CommittedRowsSurviveARestart) {
  // Non-ASCII text and a four-byte character in the memo must come back from storage unchanged.
  auto id = add_task(m_token, {{"name", "keep me"}, {"memo", "línea ünicode 😀"}});
  stop();
  start();
  // Reading goes through m_token from before the stop, so both the session and the row must have
  // been kept.
  auto row = task(id);
  ASSERT_TRUE(row.is_object()) << "the session and the task are both kept";
  EXPECT_EQ(row["memo"], "línea ünicode 😀");
}

}  // namespace
}  // namespace lumeno::testing
