#include "service_fixture.h"

namespace lumeno::testing {
namespace {

using BadInputTest = ServiceTest;

TEST_F(BadInputTest, MalformedRequestsGetAClearErrorAndChangeNothing) {
  auto token = sign_up("alice");
  auto id = add_task(token, {{"name", "original"}});
  const std::string ids = std::to_string(id);

  struct Case {
    const char* path;
    std::string body;
    int status;
    const char* message;  // a part of msg that names the fault
  };
  const Case cases[] = {
      {"/web/updateTasks", "{\"id\": 1,", 400, "JSON"},
      {"/web/updateTasks", "[1, 2]", 400, "JSON 对象"},
      {"/web/updateTasks", R"({"name": "x"})", 400, "id"},
      {"/web/updateTasks", R"({"id": "abc", "name": "x"})", 400, "id"},
      {"/web/updateTasks", R"({"id": -4, "name": "x"})", 400, "id"},
      {"/web/updateTasks", "{\"id\": " + ids + ", \"name\": 5}", 400, "name"},
      {"/web/updateTasks", "{\"id\": " + ids + ", \"name\": \"\"}", 400, "name"},
      {"/web/updateTasks", "{\"id\": " + ids + ", \"status\": \"9\"}", 400, "status"},
      {"/web/updateTasks", "{\"id\": " + ids + ", \"status\": 7}", 400, "status"},
      {"/web/updateTasks", "{\"id\": " + ids + ", \"endTime\": \"2026-02-30 10:00:00\"}", 400,
       "endTime"},
      {"/web/updateTasks", "{\"id\": " + ids + ", \"endTime\": \"2026/03/01\"}", 400, "endTime"},
      {"/web/updateTasks", "{\"id\": " + ids + ", \"endTime\": \"2026-03-01 24:00:00\"}", 400,
       "endTime"},
      {"/web/updateTasks", "{\"id\": " + ids + ", \"repeatType\": \"yearly\"}", 400, "repeatType"},
      {"/web/updateTasks", "{\"id\": " + ids + ", \"name\": \"" + std::string(201, 'x') + "\"}",
       400, "name"},
      {"/web/insertTasks", R"({"status": "1"})", 400, "name"},
      {"/web/getTasks", R"({"pageNum": 1, "pageSize": 10})", 400, "status"},
      {"/web/getTasks", R"({"status": "1", "pageNum": 0, "pageSize": 10})", 400, "pageNum"},
      {"/web/getTasks", R"({"status": "1", "pageNum": 1, "pageSize": 100000})", 400, "pageSize"},
      {"/web/getTasks", R"({"status": "1", "pageNum": "one"})", 400, "pageNum"},
      {"/web/batchUpdateTasks",
       "{\"key\": \"name\", \"value\": \"x\", \"taskIds\": \"" + ids + "\"}", 400, "key"},
      {"/web/batchUpdateTasks",
       "{\"key\": \"status; DROP TABLE tasks\", \"value\": \"7\", \"taskIds\": \"" + ids + "\"}",
       400, "key"},
      {"/web/batchUpdateTasks",
       "{\"key\": \"status\", \"value\": \"done\", \"taskIds\": \"" + ids + "\"}", 400, "status"},
      {"/web/batchUpdateTasks", R"({"key": "tags", "value": "x", "taskIds": "1,abc"})", 400,
       "taskIds"},
      {"/web/batchUpdateTasks", R"({"key": "tags", "value": "x", "taskIds": ""})", 400, "taskIds"},
      {"/web/insertClocks",
       R"({"beginTime": "2026-03-15 10:00", "endTime": "2026-03-15 10:25:00"})", 400, "beginTime"},
      {"/web/insertClocks",
       R"({"beginTime": "2026-03-15 10:30:00", "endTime": "2026-03-15 10:25:00"})", 400, "endTime"},
      {"/web/insertOkrs", R"({"okrType": 1, "okrList": "{not json"})", 400, "okrList"},
      {"/web/insertOkrs", R"({"okrType": "x", "okrList": "[]"})", 400, "okrType"},
      {"/web/insertSentences", "{\"title\": \"" + std::string(501, 'x') + "\"}", 400, "title"},
      {"/web/insertTags", R"({"name": ""})", 400, "name"},
      {"/web/register", R"({"nickname": "bob"})", 400, "password"},
      {"/web/register", R"({"nickname": ["bob"], "password": "x"})", 400, "nickname"},
      {"/web/login", R"({"nickname": "alice", "password": 123456})", 400, "password"},
      {"/web/noSuchEndpoint", "{}", 404, ""},
  };
  for (const auto& c : cases) {
    auto reply = post_raw(c.path, c.body, token);
    EXPECT_EQ(reply.status, c.status) << c.path << " " << c.body.substr(0, 80);
    ASSERT_TRUE(reply.body.is_object()) << c.path << " must answer an envelope";
    EXPECT_EQ(reply.body["code"], c.status);
    EXPECT_NE(reply.body["msg"].get<std::string>().find(c.message), std::string::npos)
        << c.path << " msg: " << reply.body["msg"];
  }

  auto row =
      post("/web/getTasks", {{"status", "1"}, {"pageNum", 1}, {"pageSize", 10}}, token).data();
  ASSERT_EQ(row["recordCounts"], 1);
  EXPECT_EQ(row["data"][0]["name"], "original");
  EXPECT_EQ(row["data"][0]["endTime"], "");
}

TEST_F(BadInputTest, InjectionTextsAreStoredLiterally) {
  auto token = sign_up("alice");
  const std::string texts[] = {
      "'); DROP TABLE tasks; --", "\" OR 1=1 --", "<script>alert(1)</script>",
      "=HYPERLINK(\"http://x\")", "%_\\",
  };
  for (const auto& text : texts) {
    auto id = add_task(token, {{"name", text}, {"memo", text}, {"tags", text}});
    auto rows = post("/web/getTasks",
                     {{"status", "1"}, {"name", text}, {"pageNum", 1}, {"pageSize", 10}}, token)
                    .data()["data"];
    ASSERT_EQ(rows.size(), 1u) << text;
    EXPECT_EQ(rows[0]["id"], id);
    EXPECT_EQ(rows[0]["memo"], text);
  }
  auto count = post("/web/getTaskStatistics", json::object(), token).data();
  EXPECT_EQ(count["alls"], 5);
}

TEST_F(BadInputTest, BodyOverOneMebibyteIsRefusedWith413) {
  auto token = sign_up("alice");
  std::string big = R"({"name": ")" + std::string(1024 * 1024 + 10, 'x') + R"("})";
  auto reply = post_raw("/web/insertTasks", big, token);
  EXPECT_EQ(reply.status, 413);
  EXPECT_EQ(reply.body["code"], 413);
  auto count = post("/web/getTaskStatistics", json::object(), token).data();
  EXPECT_EQ(count["alls"], 0);
}

TEST_F(BadInputTest, OnlyConfiguredOriginsAreServed) {
  struct Case {
    const char* origin;
    bool allowed;
  };
  const Case cases[] = {
      {"lumeno://app", true},
      {"http://127.0.0.1:18930", true},
      {"http://localhost:5173", true},
      {"http://127.0.0.1", false},
      {"http://127.0.0.1:80.evil.example", false},
      {"https://evil.example", false},
      {"http://localhost:5173@evil.example", false},
      {"null", false},
  };
  for (const auto& c : cases) {
    auto client = this->client();
    auto preflight = client.Options(
        "/web/getTasks", {{"Origin", c.origin},
                          {"Access-Control-Request-Method", "POST"},
                          {"Access-Control-Request-Headers", "authorization,content-type"}});
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), c.allowed ? c.origin : "")
        << c.origin;
    if (c.allowed) {
      auto headers = preflight->get_header_value("Access-Control-Allow-Headers");
      EXPECT_NE(headers.find("Authorization"), std::string::npos);
      EXPECT_NE(headers.find("Content-Type"), std::string::npos);
    }
    auto refused =
        post_raw("/web/login", R"({"nickname":"a","password":"b"})", "", {{"Origin", c.origin}});
    EXPECT_EQ(refused.status, c.allowed ? 200 : 400) << c.origin;
  }
}

TEST_F(BadInputTest, ConfiguredOriginsReplaceTheDefaults) {
  stop();
  m_config.allowed_origins = {"https://planner.example"};
  start();
  auto other = post_raw("/web/login", R"({"nickname":"a","password":"b"})", "",
                        {{"Origin", "lumeno://app"}});
  EXPECT_EQ(other.status, 400);
  auto mine = post_raw("/web/login", R"({"nickname":"a","password":"b"})", "",
                       {{"Origin", "https://planner.example"}});
  EXPECT_EQ(mine.status, 200);
}

}  // namespace
}  // namespace lumeno::testing
