#include <array>

#include "http/fields.h"
#include "model/datetime.h"
#include "model/task.h"
#include "routes/routes.h"

namespace lumeno::http {
namespace {

using model::TaskFields;
using store::Connection;
using store::Statement;

struct TaskRow {
  std::string name, status, priority, end_time, optime, memo, tags, types, delay, is_repeat,
      repeat_type;
};

std::optional<TaskRow> load_task(Connection& db, std::int64_t user_id, std::int64_t id) {
  Statement query(db,
                  "SELECT name, status, priority, end_time, optime, memo, tags, types, delay, "
                  "is_repeat, repeat_type FROM tasks WHERE id = ? AND user_id = ?");
  query.bind(1, id).bind(2, user_id);
  if (!query.step()) return std::nullopt;
  return TaskRow{query.text(0), query.text(1), query.text(2), query.text(3),
                 query.text(4), query.text(5), query.text(6), query.text(7),
                 query.text(8), query.text(9), query.text(10)};
}

// Answers the stored record of a task just written.
json reply_task(Context& c, std::int64_t id) {
  Statement query(*c.db, std::string("SELECT ") + model::kTaskColumns +
                             " FROM tasks WHERE id = ? AND user_id = ?");
  query.bind(1, id).bind(2, c.user_id);
  if (!query.step()) return nullptr;
  std::string text;
  model::append_task_json(text, query);
  c.raw_data = std::move(text);
  return nullptr;
}

std::int64_t insert_task(Connection& db, std::int64_t user_id, const TaskRow& t,
                         const std::string& now) {
  Statement insert(db,
                   "INSERT INTO tasks (user_id, name, status, priority, end_time, optime, memo, "
                   "tags, types, delay, is_repeat, repeat_type, created_at, updated_at, "
                   "finished_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
  insert.bind(1, user_id)
      .bind(2, t.name)
      .bind(3, t.status)
      .bind(4, t.priority)
      .bind(5, t.end_time)
      .bind(6, t.optime)
      .bind(7, t.memo)
      .bind(8, t.tags)
      .bind(9, t.types)
      .bind(10, t.delay)
      .bind(11, t.is_repeat)
      .bind(12, t.repeat_type)
      .bind(13, now)
      .bind(14, now);
  if (t.status == model::kStatusDone)
    insert.bind(15, now);
  else
    insert.bind_null(15);
  insert.run();
  return db.last_insert_id();
}

// Bookkeeping when a task's status changes: the finishing time that the
// finished-per-day series counts, and the next occurrence of a repeating
// task. The repetition moves to the new occurrence, so reopening and
// finishing the old one again does not create a second copy.
void on_status_change(Connection& db, std::int64_t user_id, std::int64_t id, const TaskRow& task,
                      const std::string& old_status, const std::string& now) {
  if (task.status == old_status) return;
  if (task.status != model::kStatusDone) {
    if (old_status == model::kStatusDone)
      Statement(db, "UPDATE tasks SET finished_at = NULL WHERE id = ?").bind(1, id).run();
    return;
  }
  Statement(db, "UPDATE tasks SET finished_at = ? WHERE id = ?").bind(1, now).bind(2, id).run();
  if (task.is_repeat != "1") return;
  auto period = model::parse_repeat_period(task.repeat_type).value_or(model::RepeatPeriod::Daily);
  TaskRow next = task;
  next.status = std::string(model::kStatusOpen);
  next.delay.clear();
  if (!task.end_time.empty()) next.end_time = model::shift(task.end_time, period).value_or("");
  if (!task.optime.empty()) next.optime = model::shift(task.optime, period).value_or("");
  insert_task(db, user_id, next, now);
  Statement(db, "UPDATE tasks SET is_repeat = '0' WHERE id = ?").bind(1, id).run();
}

void store_task(Connection& db, std::int64_t id, const TaskRow& t, const std::string& now) {
  Statement(db,
            "UPDATE tasks SET name = ?, status = ?, priority = ?, end_time = ?, optime = ?, "
            "memo = ?, tags = ?, types = ?, delay = ?, is_repeat = ?, repeat_type = ?, "
            "updated_at = ? WHERE id = ?")
      .bind(1, t.name)
      .bind(2, t.status)
      .bind(3, t.priority)
      .bind(4, t.end_time)
      .bind(5, t.optime)
      .bind(6, t.memo)
      .bind(7, t.tags)
      .bind(8, t.types)
      .bind(9, t.delay)
      .bind(10, t.is_repeat)
      .bind(11, t.repeat_type)
      .bind(12, now)
      .bind(13, id)
      .run();
}

void merge(TaskRow& t, const TaskFields& f) {
  auto take = [](std::string& target, const std::optional<std::string>& value) {
    if (value) target = *value;
  };
  take(t.name, f.name);
  take(t.status, f.status);
  take(t.priority, f.priority);
  take(t.end_time, f.end_time);
  take(t.memo, f.memo);
  take(t.tags, f.tags);
  take(t.types, f.types);
  take(t.delay, f.delay);
  take(t.is_repeat, f.is_repeat);
  take(t.repeat_type, f.repeat_type);
  // The calendar places a task by its planned time, so a due-time change
  // that says nothing about the planned time moves both together.
  if (f.optime)
    t.optime = *f.optime;
  else if (f.end_time)
    t.optime = *f.end_time;
}

// Task lists are the largest replies; they are written as text directly.
std::string task_list_text(Statement& rows) {
  std::string out;
  out.reserve(64 * 1024);  // room for a page of 100 and the envelope around it
  out.push_back('[');
  while (rows.step()) {
    if (out.size() > 1) out.push_back(',');
    model::append_task_json(out, rows);
  }
  out.push_back(']');
  return out;
}

json insert_tasks(Context& c) {
  TaskFields fields = model::read_task_fields(c.body);
  if (!fields.name) bad_request("缺少 name");
  TaskRow task;
  task.status = std::string(model::kStatusOpen);
  task.is_repeat = "0";
  merge(task, fields);
  std::string now = model::format_datetime(c.now);
  auto id = insert_task(*c.db, c.user_id, task, now);
  return reply_task(c, id);
}

json update_tasks(Context& c) {
  auto id = required_id(c.body);
  TaskFields fields = model::read_task_fields(c.body);
  auto task = load_task(*c.db, c.user_id, id);
  if (!task) not_found("任务不存在");
  std::string old_status = task->status;
  merge(*task, fields);
  std::string now = model::format_datetime(c.now);
  store_task(*c.db, id, *task, now);
  on_status_change(*c.db, c.user_id, id, *task, old_status, now);
  return reply_task(c, id);
}

json delete_tasks(Context& c) {
  auto id = required_id(c.body);
  Statement remove(*c.db, "DELETE FROM tasks WHERE id = ? AND user_id = ?");
  remove.bind(1, id).bind(2, c.user_id).run();
  if (c.db->changes() == 0) not_found("任务不存在");
  return nullptr;
}

json batch_update_tasks(Context& c) {
  // The request names the field; the column comes from this table only.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kKeys = {{
      {"status", "status"},
      {"endTime", "end_time"},
      {"types", "types"},
      {"tags", "tags"},
      {"priority", "priority"},
  }};
  auto key = opt_text(c.body, "key", 20);
  if (!key) bad_request("缺少 key");
  auto found = std::find_if(kKeys.begin(), kKeys.end(), [&](auto& k) { return k.first == *key; });
  if (found == kKeys.end()) bad_request("key 必须是 status、endTime、types、tags 或 priority");
  auto value = opt_text(c.body, "value", 500);
  if (!value) bad_request("缺少 value");
  model::validate_task_value(*key, *value);
  auto ids = id_list(c.body, "taskIds");

  TaskFields fields;
  if (*key == "status")
    fields.status = value;
  else if (*key == "endTime")
    fields.end_time = value;
  else if (*key == "types")
    fields.types = value;
  else if (*key == "tags")
    fields.tags = value;
  else
    fields.priority = value;

  std::string now = model::format_datetime(c.now);
  std::int64_t changed = 0;
  for (auto id : ids) {
    auto task = load_task(*c.db, c.user_id, id);
    // One foreign or missing id refuses the whole batch: the transaction
    // is rolled back and nothing changes.
    if (!task) not_found("任务 " + std::to_string(id) + " 不存在");
    std::string old_status = task->status;
    merge(*task, fields);
    store_task(*c.db, id, *task, now);
    on_status_change(*c.db, c.user_id, id, *task, old_status, now);
    ++changed;
  }
  return changed;
}

// What a task list asks for, checked.
struct TaskListQuery {
  std::string status, priority, tag, type, name;
  Page page;
};

TaskListQuery read_task_list_query(const json& body) {
  TaskListQuery q;
  auto status = opt_text(body, "status", 4);
  if (!status || status->empty()) bad_request("缺少 status");
  if (!model::is_task_status(*status)) bad_request("status 不是有效的任务状态");
  q.status = *status;
  q.page = read_page(body, 100);
  q.priority = opt_text(body, "priority", 20).value_or("");
  q.tag = opt_text(body, "tags", 100).value_or("");
  q.type = opt_text(body, "types", 100).value_or("");
  q.name = opt_text(body, "name", 200).value_or("");
  return q;
}

// Every member with its length in front, so that no two queries share a key.
std::string task_list_key(const json& body) {
  TaskListQuery q = read_task_list_query(body);
  std::string key = "getTasks";
  for (const std::string* part : {&q.status, &q.priority, &q.tag, &q.type, &q.name}) {
    key += '|';
    key += std::to_string(part->size());
    key += ':';
    key += *part;
  }
  key += '|' + std::to_string(q.page.num) + '|' + std::to_string(q.page.size);
  return key;
}

json get_tasks(Context& c) {
  TaskListQuery q = read_task_list_query(c.body);
  std::string where = " FROM tasks WHERE user_id = ?1 AND status = ?2";
  if (!q.priority.empty()) where += " AND priority = ?3";
  if (!q.tag.empty()) where += " AND instr(',' || tags || ',', ',' || ?4 || ',') > 0";
  if (!q.type.empty()) where += " AND instr(',' || types || ',', ',' || ?5 || ',') > 0";
  if (!q.name.empty()) where += " AND name LIKE ?6 ESCAPE '\\'";
  auto bind = [&](Statement& s) {
    s.bind(1, c.user_id).bind(2, q.status);
    if (!q.priority.empty()) s.bind(3, q.priority);
    if (!q.tag.empty()) s.bind(4, q.tag);
    if (!q.type.empty()) s.bind(5, q.type);
    if (!q.name.empty()) s.bind(6, store::like_substring(q.name));
  };

  Statement count(*c.db, "SELECT count(*)" + where);
  bind(count);
  count.step();
  std::int64_t total = count.integer(0);

  Statement rows(*c.db, std::string("SELECT ") + model::kTaskColumns + where +
                            " ORDER BY id DESC LIMIT ?7 OFFSET ?8");
  bind(rows);
  rows.bind(7, q.page.size).bind(8, q.page.offset());
  c.raw_data = paged_text(task_list_text(rows), total, q.page);
  return nullptr;
}

json search_tasks(Context& c) {
  auto keyword = opt_text(c.body, "keyword", 200).value_or("");
  auto first = keyword.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return json::array();
  keyword = keyword.substr(first, keyword.find_last_not_of(" \t\r\n") - first + 1);
  std::int64_t limit = opt_integer(c.body, "limit").value_or(20);
  if (limit < 1) bad_request("limit 必须大于 0");
  limit = std::min<std::int64_t>(limit, 20);
  std::string pattern = store::like_substring(keyword);
  Statement rows(*c.db, std::string("SELECT ") + model::kTaskColumns +
                            " FROM tasks WHERE user_id = ?1 AND status <> '6' AND "
                            "(name LIKE ?2 ESCAPE '\\' OR memo LIKE ?2 ESCAPE '\\' OR "
                            "tags LIKE ?2 ESCAPE '\\') ORDER BY id DESC LIMIT ?3");
  rows.bind(1, c.user_id).bind(2, pattern).bind(3, limit);
  c.raw_data = task_list_text(rows);
  return nullptr;
}

json get_tasks_count(Context& c) {
  Statement rows(*c.db, "SELECT status, count(*) FROM tasks WHERE user_id = ? GROUP BY status");
  rows.bind(1, c.user_id);
  json counts = {
      {"countStatus1", 0}, {"countStatus7", 0}, {"countStatus8", 0}, {"countStatus11", 0}};
  while (rows.step()) {
    std::string key = "countStatus" + rows.text(0);
    if (counts.contains(key)) counts[key] = rows.integer(1);
  }
  return json::array({counts});
}

}  // namespace

void register_task_routes(Api& api) {
  api.post_cached("/web/getTasks", task_list_key, get_tasks);
  api.post("/web/searchTasks", Access::User, Mode::Read, search_tasks);
  api.post("/web/getTasksCount", Access::User, Mode::Read, get_tasks_count);
  api.post("/web/insertTasks", Access::User, Mode::Write, insert_tasks);
  api.post("/web/updateTasks", Access::User, Mode::Write, update_tasks);
  api.post("/web/deleteTasks", Access::User, Mode::Write, delete_tasks);
  api.post("/web/batchUpdateTasks", Access::User, Mode::Write, batch_update_tasks);
}

}  // namespace lumeno::http
