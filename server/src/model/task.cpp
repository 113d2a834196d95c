#include "model/task.h"

#include "http/api.h"
#include "http/fields.h"
#include "http/json_text.h"
#include "model/datetime.h"

namespace lumeno::model {
namespace {

using http::bad_request;

void check_time(const char* key, const std::string& value) {
  if (!value.empty() && !is_datetime(value) && !is_date(value))
    bad_request(std::string(key) + " 必须是 \"YYYY-MM-DD HH:mm:ss\" 或 \"YYYY-MM-DD\"");
}

void check_status(const std::string& value) {
  if (!is_task_status(value)) bad_request("status 不是有效的任务状态");
}

void check_repeat(const std::string& value) {
  if (value != "" && value != "0" && value != "1") bad_request("isRepeat 必须是 \"0\" 或 \"1\"");
}

void check_repeat_type(const std::string& value) {
  if (!value.empty() && !parse_repeat_period(value))
    bad_request("repeatType 必须是 daily、weekly 或 monthly");
}

}  // namespace

bool is_task_status(std::string_view status) {
  return status == "1" || status == "11" || status == "7" || status == "8" || status == "6";
}

TaskFields read_task_fields(const json& body) {
  TaskFields f;
  f.name = http::opt_text(body, "name", 200);
  f.status = http::opt_text(body, "status", 4);
  f.priority = http::opt_text(body, "priority", 20);
  f.end_time = http::opt_text(body, "endTime", 19);
  f.optime = http::opt_text(body, "optime", 19);
  f.memo = http::opt_text(body, "memo", 10000);
  f.tags = http::opt_text(body, "tags", 500);
  f.types = http::opt_text(body, "types", 500);
  f.delay = http::opt_text(body, "delay", 20);
  f.is_repeat = http::opt_text(body, "isRepeat", 1);
  f.repeat_type = http::opt_text(body, "repeatType", 10);
  if (f.name && f.name->find_first_not_of(" \t\r\n") == std::string::npos)
    bad_request("name 不能为空");
  if (f.status) check_status(*f.status);
  if (f.end_time) check_time("endTime", *f.end_time);
  if (f.optime) check_time("optime", *f.optime);
  if (f.is_repeat) check_repeat(*f.is_repeat);
  if (f.repeat_type) check_repeat_type(*f.repeat_type);
  return f;
}

void validate_task_value(std::string_view key, const std::string& value) {
  std::size_t limit = key == "priority" ? 20 : key == "endTime" ? 19 : 500;
  if (http::char_count(value) > limit)
    bad_request("value 超过 " + std::to_string(limit) + " 个字符");
  if (key == "status") check_status(value);
  if (key == "endTime") check_time("value", value);
}

void append_task_json(std::string& out, const store::Statement& row) {
  static constexpr std::string_view kTextKeys[] = {
      "name",  "status", "priority", "endTime",    "optime",    "memo",     "tags",
      "types", "delay",  "isRepeat", "repeatType", "createdAt", "updatedAt"};
  out.append("{\"id\":");
  http::append_json_number(out, row.integer(0));
  for (int i = 0; i < 13; ++i) {
    out.push_back(',');
    http::append_json_key(out, kTextKeys[i]);
    http::append_json_string(out, row.text_view(i + 1));
  }
  out.append(",\"finishedAt\":");
  if (row.is_null(14))
    out.append("null");
  else
    http::append_json_string(out, row.text_view(14));
  out.push_back('}');
}

}  // namespace lumeno::model
