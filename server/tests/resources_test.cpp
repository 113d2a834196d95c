/*
 * Checks the plain record endpoints one kind at a time: tags, categories, habits, focus records,
 * OKRs and memos. The fixture signs up one user in SetUp. Its call helper posts with that user's
 * token, fails the test unless the status matches, and returns the reply's data. Each test writes
 * through the insert and update endpoints, then reads back through the list or figure endpoints to
 * see what was kept.
 */
#include "service_fixture.h"

namespace lumeno::testing {
namespace {

class ResourcesTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // Stop when the base SetUp skipped (no PostgreSQL cluster) or failed, since then no service is
    // running to sign up with.
    if (IsSkipped() || HasFatalFailure()) return;
    m_token = sign_up("alice");
  }
  // status defaults to 200. The reply's data is returned even when the status differs, for the
  // caller to inspect.
  json call(const std::string& path, const json& body, int status = 200) {
    auto reply = post(path, body, m_token);
    EXPECT_EQ(reply.status, status) << path << " " << reply.body;
    return reply.data();
  }
  std::string m_token;
};

TEST_F(ResourcesTest, TagsAndCategoriesKeepOneNameEach) {
  struct Kind {
    std::string list, insert, update, remove;
  };
  const Kind kinds[] = {
      {"/web/getTags", "/web/insertTags", "/web/updateTags", "/web/deleteTags"},
      {"/web/getCategory", "/web/insertCategory", "/web/updateCategory", "/web/deleteCategory"},
  };
  for (const auto& k : kinds) {
    // The tag dialog sends these empty members as well; they are accepted.
    auto first = call(k.insert, {{"name", "工作"},
                                 {"status", "1"},
                                 {"priority", ""},
                                 {"endTime", ""},
                                 {"memo", ""},
                                 {"tags", ""}})["id"];
    // A name of spaces only is accepted and becomes the second of the three rows listed below.
    call(k.insert, {{"name", "   "}});
    call(k.insert, {{"name", "工作"}}, 409);
    auto second = call(k.insert, {{"name", "生活"}})["id"];
    // Renaming onto a name that is already taken is refused with 409, just as inserting it is.
    call(k.update, {{"id", second}, {"name", "工作"}}, 409);
    call(k.update, {{"id", second}, {"name", "家庭"}});

    auto rows = call(k.list, json::object());
    ASSERT_EQ(rows["data"].size(), 3u) << k.list;
    EXPECT_EQ(rows["data"][0]["name"], "工作") << "listed in the order they were made";
    // The rows are 工作, the blank name and 家庭 (the renamed 生活), in the order they were made.
    EXPECT_EQ(rows["data"][2]["name"], "家庭");

    call(k.remove, {{"id", first}});
    // Removing the first leaves two of the three.
    EXPECT_EQ(call(k.list, {{"pageSize", 500}, {"pageNum", 1}})["recordCounts"], 2);
  }
}

TEST_F(ResourcesTest, RenamingATagLeavesTasksAlone) {
  auto tag = call("/web/insertTags", {{"name", "old"}})["id"];
  add_task(m_token, {{"name", "t"}, {"tags", "old"}});
  call("/web/updateTags", {{"id", tag}, {"name", "new"}});
  auto rows = call("/web/getTasks", {{"status", "1"}, {"pageNum", 1}, {"pageSize", 10}});
  // Tasks hold tag names as text, so the task keeps "old" after the tag is renamed.
  EXPECT_EQ(rows["data"][0]["tags"], "old");
}

TEST_F(ResourcesTest, FocusRecordsAndTheirFigures) {
  call("/web/insertHabits", {{"name", "阅读"}});
  auto habits = call("/web/getHabits", {{"pageSize", 1000}, {"pageNum", 1}});
  ASSERT_EQ(habits["data"].size(), 1u);
  auto habit = habits["data"][0]["id"];

  call("/web/insertClocks", {{"beginTime", "2026-03-14 09:00:00"},
                             {"endTime", "2026-03-14 09:25:00"},
                             {"duration", "25分钟"},
                             {"mode", "work"},
                             {"title", "阅读"},
                             {"sid", habit}});
  // This record has no habit link and an empty title. The third record names a habit id that was
  // never made and is still accepted.
  call("/web/insertClocks", {{"beginTime", "2026-03-15 08:00:00"},
                             {"endTime", "2026-03-15 08:00:10"},
                             {"duration", "10秒钟"},
                             {"mode", "work"},
                             {"title", ""}});
  call("/web/insertClocks", {{"beginTime", "2026-03-15 09:00:00"},
                             {"endTime", "2026-03-15 09:05:00"},
                             {"duration", "5分钟"},
                             {"mode", "work"},
                             {"title", "写作"},
                             {"sid", "42"}});

  auto recent = call("/web/getClocks", {{"pageSize", 10}, {"pageNum", 1}});
  ASSERT_EQ(recent["data"].size(), 3u);
  EXPECT_EQ(recent["data"][0]["title"], "写作") << "most recent first";
  EXPECT_EQ(recent["data"][0]["beginTime"], "2026-03-15 09:00:00");
  EXPECT_EQ(recent["data"][0]["duration"], "5分钟");

  // Only the first record's title holds 阅.
  auto filtered = call("/web/getClocks", {{"title", "阅"}, {"pageSize", 15}, {"pageNum", 1}});
  EXPECT_EQ(filtered["recordCounts"], 1);

  auto figures = call("/web/getClocksStatistic", json::object());
  // All three records count; two begin on the fixture's day. That gives 1500 + 10 + 300 seconds in
  // all, and 310 for today from the last two.
  EXPECT_EQ(
      figures,
      (json{{"total", 3}, {"totalToday", 2}, {"timeTotal", 1500 + 10 + 300}, {"timeToday", 310}}));

  call("/web/deleteHabits", {{"id", habit}});
  EXPECT_EQ(call("/web/getHabits", {{"pageSize", 1000}, {"pageNum", 1}})["recordCounts"], 0);
}

TEST_F(ResourcesTest, FocusTimeCountsTheDurationOfAPausedAndResumedSession) {
  // A 25-minute session resumed 10 minutes before its end: the page sends
  // the last resume as beginTime, but the whole session is focus time.
  struct Case {
    const char* duration;
    const char* begin;
    const char* end;
    std::int64_t seconds;
  };
  // Where the duration text is a count of minutes or seconds, it wins over the times. For the
  // empty, 半小时, x分钟 and -5分钟 texts, the expected seconds are end minus begin: 60, 30, 7 and 2.
  const Case cases[] = {
      {"25分钟", "2026-03-15 09:15:00", "2026-03-15 09:25:00", 1500},
      {"10秒钟", "2026-03-15 09:30:00", "2026-03-15 09:30:04", 10},
      {"", "2026-03-15 09:40:00", "2026-03-15 09:41:00", 60},
      {"半小时", "2026-03-15 09:50:00", "2026-03-15 09:50:30", 30},
      {"x分钟", "2026-03-15 10:00:00", "2026-03-15 10:00:07", 7},
      {"-5分钟", "2026-03-14 10:00:00", "2026-03-14 10:00:02", 2},
  };
  // The expected totals are 1609 seconds, of which 1607 are today's, because only the last case
  // begins on the day before. Five of the six records are today's.
  std::int64_t total = 0, today = 0;
  for (const auto& c : cases) {
    call("/web/insertClocks",
         {{"beginTime", c.begin}, {"endTime", c.end}, {"duration", c.duration}});
    total += c.seconds;
    if (std::string(c.begin).starts_with("2026-03-15")) today += c.seconds;
  }
  auto figures = call("/web/getClocksStatistic", json::object());
  EXPECT_EQ(figures["timeTotal"], total);
  EXPECT_EQ(figures["timeToday"], today);
  EXPECT_EQ(figures["totalToday"], 5);
}

TEST_F(ResourcesTest, OkrTextIsKeptExactly) {
  const std::string list =
      R"([{"name":"O","weight":"50","process":1,"type":"1"},{"name":"KR 1","weight":50}])";
  auto id = call("/web/insertOkrs", {{"okrType", 2}, {"okrList", list}})["id"];
  auto rows = call("/web/getOkrs", {{"pageSize", 1000}, {"pageNum", 1}});
  ASSERT_EQ(rows["data"].size(), 1u);
  // okrList comes back byte for byte as sent, with its mixed string and number weights.
  EXPECT_EQ(rows["data"][0]["okrList"], list);
  EXPECT_EQ(rows["data"][0]["okrType"], 2);

  call("/web/updateOkrs", {{"id", id}, {"okrType", 3}, {"okrList", "[]"}});
  rows = call("/web/getOkrs", {{"pageSize", 1000}, {"pageNum", 1}});
  EXPECT_EQ(rows["data"][0]["okrList"], "[]");
  EXPECT_EQ(rows["data"][0]["okrType"], 3);
  call("/web/deleteOkrs", {{"id", id}});
  // A second delete of the same id finds nothing and gets 404.
  call("/web/deleteOkrs", {{"id", id}}, 404);
}

TEST_F(ResourcesTest, MemosNewestFirstWithTheirTextAsTyped) {
  call("/web/insertSentences", {{"title", "first #tag "}});
  // Five seconds on, so the second memo is newer and its createdAt ends in 10:00:05.
  advance(5);
  call("/web/insertSentences", {{"title", "<b>second</b> https://example.com x"}});
  auto rows = call("/web/getSentences", json::object());
  ASSERT_EQ(rows["data"].size(), 2u);
  EXPECT_EQ(rows["data"][0]["title"], "<b>second</b> https://example.com x");
  EXPECT_EQ(rows["data"][0]["createdAt"], "2026-03-15 10:00:05");
  EXPECT_EQ(rows["data"][1]["title"], "first #tag ");
  call("/web/deleteSentences", {{"id", rows["data"][1]["id"]}});
  EXPECT_EQ(call("/web/getSentences", json::object())["recordCounts"], 1);
  // 500 characters of Chinese are within the limit though they take 1500 bytes.
  call("/web/insertSentences", {{"title", [] {
                                   std::string s;
                                   // Each 字 takes three bytes in UTF-8.
                                   for (int i = 0; i < 500; ++i) s += "字";
                                   return s;
                                 }()}});
}

}  // namespace
}  // namespace lumeno::testing
