/*
 * Signs up two users and has alice create one row of each kind. Bob then tries to update or delete
 * each of her rows by id, and every try must get 404. Her names must appear nowhere in bob's
 * lists, search or figures. Finally alice's own lists and figures must read back exactly as before
 * bob's calls. kLists pairs each list endpoint with the body it is posted with, and serves both
 * for alice's snapshot and for bob's checks.
 */
#include "service_fixture.h"

namespace lumeno::testing {
namespace {

using IsolationTest = ServiceTest;

// Every list the pages read, with the body they send.
const std::vector<std::pair<std::string, json>> kLists = {
    {"/web/getTasks", {{"status", "1"}, {"pageNum", 1}, {"pageSize", 100}}},
    {"/web/getTags", {{"pageNum", 1}, {"pageSize", 500}}},
    {"/web/getCategory", json::object()},
    {"/web/getHabits", {{"pageNum", 1}, {"pageSize", 1000}}},
    {"/web/getClocks", {{"pageNum", 1}, {"pageSize", 10}}},
    {"/web/getOkrs", {{"pageNum", 1}, {"pageSize", 1000}}},
    {"/web/getSentences", json::object()},
    {"/web/getLoginLogs", {{"pageNum", 1}, {"pageSize", 15}}},
};

TEST_F(IsolationTest, AnotherUserCanNeitherSeeNorChangeTheFirstUsersRows) {
  auto alice = sign_up("alice");
  auto bob = sign_up("bob");

  // Posts as alice, checks for 200 and returns the new row's id from the reply data.
  auto id_of = [&](const char* path, json body) {
    auto reply = post(path, body, alice);
    EXPECT_EQ(reply.status, 200) << path << reply.body;
    return reply.data()["id"].get<std::int64_t>();
  };
  auto task = id_of("/web/insertTasks", {{"name", "alice's"}, {"endTime", "2026-03-16 09:00:00"}});
  auto tag = id_of("/web/insertTags", {{"name", "secret-tag"}});
  auto category = id_of("/web/insertCategory", {{"name", "secret-type"}});
  auto habit = id_of("/web/insertHabits", {{"name", "secret-habit"}});
  id_of("/web/insertClocks", {{"beginTime", "2026-03-15 09:00:00"},
                              {"endTime", "2026-03-15 09:25:00"},
                              {"duration", "25分钟"},
                              {"mode", "work"},
                              {"title", "secret-focus"}});
  auto okr = id_of("/web/insertOkrs", {{"okrType", 1}, {"okrList", R"([{"name":"O"}])"}});
  auto memo = id_of("/web/insertSentences", {{"title", "secret memo"}});
  // The login log returns no id; it places alice's nickname in a list that bob must not see.
  post("/web/insertLoginLogs", {{"loginType", "windows"}, {"nickname", "alice"}}, alice);

  // One JSON object of every list plus the task statistics; comparing it whole catches any change
  // to alice's data.
  auto snapshot = [&] {
    json all = json::object();
    for (const auto& [path, body] : kLists) all[path] = post(path, body, alice).data();
    all["stats"] = post("/web/getTaskStatistics", json::object(), alice).data();
    return all;
  };
  json before = snapshot();

  // batchUpdateTasks takes the ids as text.
  const std::string t = std::to_string(task);
  struct Attempt {
    const char* path;
    json body;
  };
  const Attempt attempts[] = {
      {"/web/updateTasks", {{"id", task}, {"name", "bob was here"}, {"status", "7"}}},
      {"/web/deleteTasks", {{"id", task}}},
      {"/web/batchUpdateTasks", {{"key", "status"}, {"value", "8"}, {"taskIds", t}}},
      {"/web/updateTags", {{"id", tag}, {"name", "bob"}}},
      {"/web/deleteTags", {{"id", tag}}},
      {"/web/updateCategory", {{"id", category}, {"name", "bob"}}},
      {"/web/deleteCategory", {{"id", category}}},
      {"/web/deleteHabits", {{"id", habit}}},
      {"/web/updateOkrs", {{"id", okr}, {"okrType", 2}, {"okrList", "[]"}}},
      {"/web/deleteOkrs", {{"id", okr}}},
      {"/web/deleteSentences", {{"id", memo}}},
  };
  for (const auto& attempt : attempts) {
    auto reply = post(attempt.path, attempt.body, bob);
    // Every change or delete of another user's row must be answered 404.
    EXPECT_EQ(reply.status, 404) << attempt.path << " " << reply.body;
  }

  // Nothing of alice's shows up in bob's lists, searches or figures.
  for (const auto& [path, body] : kLists) {
    auto reply = post(path, body, bob);
    ASSERT_EQ(reply.status, 200) << path;
    std::string text = reply.data().dump();
    // "secret" and "alice" appear in her names and her login log; neither may reach bob's data.
    EXPECT_EQ(text.find("secret"), std::string::npos) << path;
    EXPECT_EQ(text.find("alice"), std::string::npos) << path;
  }
  EXPECT_EQ(post("/web/searchTasks", {{"keyword", "alice"}, {"limit", 20}}, bob).data(),
            json::array());
  EXPECT_EQ(post("/web/getTaskStatistics", json::object(), bob).data()["alls"], 0);
  EXPECT_EQ(post("/web/getClocksStatistic", json::object(), bob).data()["total"], 0);
  // This endpoint's result is read from the top-level "data1" member of the body, not from data().
  EXPECT_EQ(post("/web/getLast3MonthAbstractTasks", json::object(), bob).body["data1"],
            json::array());

  // Bob's attempts left alice's data as it was.
  EXPECT_EQ(snapshot(), before) << "alice's data changed";
}

}  // namespace
}  // namespace lumeno::testing
