/*
 * Checks the dashboard figures for one signed-up user: per-day added and finished series, overall
 * and today's counts, open tasks by priority, counts per status, and the grouped summary of names.
 * Every task is created and moved under the fixture's hand-set clock. Each row's created, updated
 * and finished times are therefore exact days the expectations can name. The helpers set the clock
 * before each write, so the order of the calls, not their real timing, decides every date.
 */
#include "service_fixture.h"

namespace lumeno::testing {
namespace {

class StatisticsTest : public ServiceTest {
 protected:
  void SetUp() override {
    ServiceTest::SetUp();
    // The base SetUp may skip the test or fail fatally. Signing up then would run against a
    // service that never started.
    if (IsSkipped() || HasFatalFailure()) return;
    m_token = sign_up("alice");
  }
  // Each figure route takes an empty object plus the session token. A non-200 is reported with its
  // path, but the data is still returned so later expectations show what came back.
  json data(const std::string& path) {
    auto reply = post(path, json::object(), m_token);
    EXPECT_EQ(reply.status, 200) << path;
    return reply.data();
  }
  // The clock is set before the insert, so the task's creation time is exactly `when`.
  std::int64_t add(const std::string& when, json task) {
    set_time(when);
    return add_task(m_token, std::move(task));
  }
  // Status 7 is what these tests treat as finished. The clock set just before becomes the task's
  // finish time.
  void finish(const std::string& when, std::int64_t id) {
    set_time(when);
    EXPECT_EQ(post("/web/updateTasks", {{"id", id}, {"status", "7"}}, m_token).status, 200);
  }
  std::string m_token;
};

TEST_F(StatisticsTest, DailySeriesCountAddedAndFinishedByDay) {
  // The clock jumps back and forth. The service stamps whatever it reads at each call, so the task
  // finished in March can have been added in November.
  auto old = add("2025-11-01 10:00:00", {{"name", "too old"}});
  auto a = add("2026-03-10 09:00:00", {{"name", "a"}, {"priority", "急"}});
  auto b = add("2026-03-10 18:00:00", {{"name", "b"}, {"priority", "急"}});
  add("2026-03-14 12:00:00", {{"name", "c"}, {"priority", "重要"}});
  add("2026-03-15 08:00:00", {{"name", "d"}});
  finish("2026-03-12 20:00:00", a);
  finish("2026-03-15 09:00:00", b);
  finish("2026-03-15 09:30:00", old);
  // The windows are counted back from this moment. 2025-11-01 falls outside three months, so "too
  // old" is missing from the added series.
  set_time("2026-03-15 10:00:00");

  EXPECT_EQ(data("/web/getLast3MonthTasks"),
            json::parse(R"([{"date":"2026-03-10","num":2},{"date":"2026-03-14","num":1},
                            {"date":"2026-03-15","num":1}])"));
  // Traced: a finished on the 12th, then b and old on the 15th, which gives num 2 for that day.
  // old counts here even though it was added outside the window.
  EXPECT_EQ(data("/web/getLast3MonthFinishedTasks"),
            json::parse(R"([{"date":"2026-03-12","num":1},{"date":"2026-03-15","num":2}])"));
  EXPECT_EQ(
      data("/web/getTaskStatistics"),
      (json{{"alls", 5}, {"todos", 2}, {"finisheds", 3}, {"todays", 1}, {"todays_finished", 2}}));

  auto types = data("/web/getTasksType");
  // Only open tasks count, so 急 is 0 because a and b are finished. The four fixed priorities come
  // first even at 0, then any other value met, with a task of no priority counted under 无.
  EXPECT_EQ(types, json::parse(R"([{"priorityType":"急","count":0},{"priorityType":"高","count":0},
                                  {"priorityType":"中","count":0},{"priorityType":"低","count":0},
                                  {"priorityType":"重要","count":1},{"priorityType":"无","count":1}])"));
}

TEST_F(StatisticsTest, SummaryGroupsNamesByDayNewestFirst) {
  auto a = add("2026-03-01 09:00:00", {{"name", "a"}});
  add("2026-03-01 10:00:00", {{"name", "b \"quoted\""}});
  add("2026-03-05 10:00:00", {{"name", "c"}});
  add("2026-03-05 10:30:00", {{"name", "d\\"}});
  auto trash = add("2026-03-05 11:00:00", {{"name", "gone"}});
  finish("2026-03-06 10:00:00", a);
  set_time("2026-03-07 10:00:00");
  // Status 8 takes "gone" out of the open group and puts it in data2, dated by the day of that
  // change.
  post("/web/updateTasks", {{"id", trash}, {"status", "8"}}, m_token);

  auto reply = post("/web/getLast3MonthAbstractTasks", json::object(), m_token);
  ASSERT_EQ(reply.status, 200);
  // data1 holds open tasks grouped by the day they were added, newest day first. data holds
  // finished tasks by finish day, and data2 holds those at status 8.
  const auto& open = reply.body["data1"];
  ASSERT_EQ(open.size(), 2u);
  EXPECT_EQ(open[0]["date"], "2026-03-05");
  EXPECT_EQ(open[1]["date"], "2026-03-01");
  // dataArray is a string holding a JSON array, so it is parsed a second time. Within one day the
  // names come in creation order.
  auto same_day = json::parse(open[0]["dataArray"].get<std::string>());
  ASSERT_EQ(same_day.size(), 2u);
  EXPECT_EQ(same_day[0]["name"], "c");
  EXPECT_EQ(same_day[1]["name"], "d\\");
  auto items = json::parse(open[1]["dataArray"].get<std::string>());
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["name"], "b \"quoted\"");
  EXPECT_EQ(json::parse(reply.body["data"][0]["dataArray"].get<std::string>())[0]["name"], "a");
  EXPECT_EQ(reply.body["data"][0]["date"], "2026-03-06");
  EXPECT_EQ(reply.body["data2"][0]["date"], "2026-03-07");
}

// Each name is escaped twice, for the item's JSON and for the string that
// carries it: names much longer once escaped than as stored, beside plain
// ones, read back exactly.
TEST_F(StatisticsTest, SummaryNamesOfEveryKindReadBackExactly) {
  // Two hundred quotes or backslashes each grow far beyond their stored length after two rounds of
  // escaping. Control characters and non-ASCII text check every other kind of escape.
  const std::vector<std::string> names = {std::string(200, '"'), std::string(200, '\\'),
                                          "tab\tline\nend\r\x01\x1f", "整理季度资料 ✓", "plain"};
  // All five go on one day, so they share a single group whose array keeps their insertion order.
  for (const auto& name : names) add("2026-03-02 09:00:00", {{"name", name}});

  auto reply = post("/web/getLast3MonthAbstractTasks", json::object(), m_token);
  ASSERT_EQ(reply.status, 200);
  ASSERT_EQ(reply.body["data1"].size(), 1u);
  std::vector<std::string> read;
  for (const auto& item : json::parse(reply.body["data1"][0]["dataArray"].get<std::string>()))
    read.push_back(item["name"]);
  EXPECT_EQ(read, names);
}

// The rows come in the index's order, not the days': a day comes back
// after another, and one day's open tasks come from two statuses. Each day
// is one group still, its tasks in creation order.
TEST_F(StatisticsTest, SummaryGathersEachDayFromRowsInAnyOrder) {
  auto first = add("2026-03-01 09:00:00", {{"name", "first"}});
  auto second = add("2026-03-02 09:00:00", {{"name", "second"}});
  auto third = add("2026-03-03 09:00:00", {{"name", "third"}});
  add("2026-03-04 09:00:00", {{"name", "in progress"}, {"status", "11"}});
  add("2026-03-04 10:00:00", {{"name", "open"}});
  // The status-8 days run out of order: first and third on the 6th, second on the 5th between
  // them.
  for (auto [day, id] : {std::pair{"2026-03-06 10:00:00", first},
                         {"2026-03-05 10:00:00", second},
                         {"2026-03-06 11:00:00", third}}) {
    set_time(day);
    ASSERT_EQ(post("/web/updateTasks", {{"id", id}, {"status", "8"}}, m_token).status, 200);
  }

  auto reply = post("/web/getLast3MonthAbstractTasks", json::object(), m_token);
  ASSERT_EQ(reply.status, 200);
  auto names = [](const json& group) {
    std::vector<std::string> list;
    for (const auto& item : json::parse(group["dataArray"].get<std::string>()))
      list.push_back(item["name"]);
    return list;
  };
  // The two rows dated the 6th must land in one group, not two, even though the 5th falls between
  // them.
  const auto& awaiting = reply.body["data2"];
  ASSERT_EQ(awaiting.size(), 2u);
  EXPECT_EQ(awaiting[0]["date"], "2026-03-06");
  EXPECT_EQ(names(awaiting[0]), (std::vector<std::string>{"first", "third"}));
  EXPECT_EQ(awaiting[1]["date"], "2026-03-05");
  EXPECT_EQ(names(awaiting[1]), (std::vector<std::string>{"second"}));
  const auto& open = reply.body["data1"];
  ASSERT_EQ(open.size(), 1u);
  // Statuses 11 and 1 created the same day form one open group, with in progress first as it was
  // created first.
  EXPECT_EQ(names(open[0]), (std::vector<std::string>{"in progress", "open"}));
}

TEST_F(StatisticsTest, FiguresCountEachStatusGroupOnce) {
  add("2026-03-01 09:00:00", {{"name", "open"}, {"priority", "高"}});
  add("2026-03-01 09:00:00", {{"name", "in progress"}, {"status", "11"}, {"priority", "高"}});
  add("2026-03-15 08:00:00", {{"name", "awaiting"}, {"status", "8"}, {"priority", "急"}});
  // Added today and then set to status 6, so it counts in todays and nowhere else.
  auto gone = add("2026-03-15 08:30:00", {{"name", "deleted today"}, {"priority", "低"}});
  auto reopened = add("2026-03-02 09:00:00", {{"name", "reopened"}, {"priority", "自定"}});
  auto done = add("2026-03-02 09:00:00", {{"name", "done"}, {"priority", "中"}});
  // reopened is finished and then set back to status 1 at 09:20, so it ends up open and its finish
  // disappears from the series.
  finish("2026-03-15 09:00:00", reopened);
  finish("2026-03-15 09:10:00", done);
  set_time("2026-03-15 09:20:00");
  ASSERT_EQ(post("/web/updateTasks", {{"id", reopened}, {"status", "1"}}, m_token).status, 200);
  ASSERT_EQ(post("/web/updateTasks", {{"id", gone}, {"status", "6"}}, m_token).status, 200);
  set_time("2026-03-15 10:00:00");

  // Deleted tasks count only as added on their day; a task finished and
  // reopened today is open, not finished.
  EXPECT_EQ(
      data("/web/getTaskStatistics"),
      (json{{"alls", 5}, {"todos", 3}, {"finisheds", 1}, {"todays", 2}, {"todays_finished", 1}}));
  // Only done is left in the finished series; reopened's finish on the 15th no longer counts.
  EXPECT_EQ(data("/web/getLast3MonthFinishedTasks"),
            json::parse(R"([{"date":"2026-03-15","num":1}])"));
  // Statuses 1 and 11 are counted: open and in progress give 高 2, and reopened adds its own 自定
  // entry. awaiting's 急 is not counted.
  EXPECT_EQ(data("/web/getTasksType"),
            json::parse(R"([{"priorityType":"急","count":0},{"priorityType":"高","count":2},
                            {"priorityType":"中","count":0},{"priorityType":"低","count":0},
                            {"priorityType":"自定","count":1}])"))
      << "open tasks only";
  // Status 6 has no member here, and reopened counts under countStatus1 again.
  EXPECT_EQ(
      post("/web/getTasksCount", json::object(), m_token).data()[0],
      (json{{"countStatus1", 2}, {"countStatus11", 1}, {"countStatus7", 1}, {"countStatus8", 1}}));
}

}  // namespace
}  // namespace lumeno::testing
