// Tasks: lists, search, counts and changes.

#include "http/fields.h"
#include "model/datetime.h"
#include "model/task.h"
#include "model/task_codes.h"
#include "routes/routes.h"
#include "store/task_store.h"

namespace lumeno::http {
namespace {

using store::TaskStore;

// Answers the stored record of a task just written.
Reply stored_task(TaskStore& tasks, std::int64_t id) {
  auto record = tasks.record_json(id);
  if (!record) not_found("任务不存在");
  return Reply::data_text(std::move(*record));
}

// Stores a change of one task, with what a status change brings: the next
// occurrence of a repeating task that became done. The repetition moves on
// to the new occurrence, so reopening and finishing the old one again does
// not create a second copy.
void change_task(TaskStore& tasks, std::int64_t id, const model::TaskFields& change,
                 const std::string& now) {
  auto stored = tasks.find_for_change(id);
  if (!stored) not_found("任务 " + std::to_string(id) + " 不存在");
  model::Task task = stored->task;
  model::apply(task, change);
  std::optional<model::Task> next;
  if (!model::is_done(stored->task.status) && model::is_done(task.status)) {
    next = model::next_occurrence(task);
    if (next) task.is_repeat = "0";
  }
  tasks.update(id, *stored, task, now);
  if (next) tasks.insert(*next, now);
}

Reply insert_tasks(Context& c) {
  auto task = take(model::new_task(take(model::read_task_fields(c.body))));
  return Reply::data_text(
      TaskStore(*c.db, c.user_id).insert_json(task, model::format_datetime(c.now)));
}

Reply update_tasks(Context& c) {
  auto id = required_id(c.body);
  auto change = take(model::read_task_fields(c.body));
  TaskStore tasks(*c.db, c.user_id);
  change_task(tasks, id, change, model::format_datetime(c.now));
  return stored_task(tasks, id);
}

Reply delete_tasks(Context& c) {
  auto id = required_id(c.body);
  if (!TaskStore(*c.db, c.user_id).remove(id)) not_found("任务不存在");
  return Reply::data(nullptr);
}

Reply batch_update_tasks(Context& c) {
  auto change = take(model::read_batch_change(c.body));
  auto ids = id_list(c.body, "taskIds");
  TaskStore tasks(*c.db, c.user_id);
  std::string now = model::format_datetime(c.now);
  // One foreign or missing id refuses the whole batch: the transaction is
  // rolled back and nothing changes.
  for (auto id : ids) change_task(tasks, id, change, now);
  return Reply::data(static_cast<std::int64_t>(ids.size()));
}

store::TaskListQuery read_task_list_query(const json& body) {
  store::TaskListQuery q;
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
  auto q = read_task_list_query(body);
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

Reply get_tasks(Context& c) {
  auto query = read_task_list_query(c.body);
  auto [rows, total] = TaskStore(*c.db, c.user_id).list_json(query);
  return Reply::data_text(paged_text(std::move(rows), total, query.page));
}

Reply search_tasks(Context& c) {
  std::string keyword(model::trim(opt_text(c.body, "keyword", 200).value_or("")));
  if (keyword.empty()) return Reply::data(json::array());
  std::int64_t limit = opt_integer(c.body, "limit").value_or(20);
  if (limit < 1) bad_request("limit 必须大于 0");
  limit = std::min<std::int64_t>(limit, 20);
  return Reply::data_text(TaskStore(*c.db, c.user_id).search_json(keyword, limit));
}

Reply get_tasks_count(Context& c) {
  json counts = json::object();
  // The figures the pages read: one per status that a view lists.
  for (const auto& status : model::kTaskStatuses)
    if (status.group != model::StatusGroup::Deleted)
      counts["countStatus" + std::string(status.code)] = 0;
  for (const auto& [status, count] : TaskStore(*c.db, c.user_id).count_by_status())
    if (auto it = counts.find("countStatus" + status); it != counts.end()) *it = count;
  return Reply::data(json::array({counts}));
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
