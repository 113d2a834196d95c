// Figures over the caller's tasks. Days are the local dates of the stored
// times: a task is "added" on the day of createdAt and "finished" on the day
// it last became done.

#include "model/datetime.h"
#include "model/json_text.h"
#include "model/task_codes.h"
#include "routes/routes.h"
#include "store/task_store.h"

namespace lumeno::http {
namespace {

using model::StatusGroup;
using store::DayNames;
using store::TaskDay;
using store::TaskStore;

// The series and summaries cover the last three months.
std::string since(const Context& c) {
  return model::months_before(c.now, 3);
}

Reply get_task_statistics(Context& c) {
  auto totals = TaskStore(*c.db, c.user_id).totals(model::format_date(c.now));
  return Reply::data({{"alls", totals.all},
                      {"todos", totals.open},
                      {"finisheds", totals.done},
                      {"todays", totals.created_today},
                      {"todays_finished", totals.finished_today}});
}

Reply daily_counts(Context& c, TaskDay day) {
  json list = json::array();
  for (const auto& entry : TaskStore(*c.db, c.user_id).per_day(day, since(c)))
    list.push_back({{"date", entry.date}, {"num", entry.count}});
  return Reply::data(std::move(list));
}

Reply get_tasks_type(Context& c) {
  // The known priorities come first, always present, most urgent first;
  // free texts follow by count, and tasks without a priority come last.
  json known = json::array();
  for (const auto& priority : model::kTaskPriorities)
    known.push_back({{"priorityType", priority.value}, {"count", 0}});
  json others = json::array();
  std::int64_t unset = 0;
  for (const auto& [priority, count] : TaskStore(*c.db, c.user_id).open_by_priority()) {
    if (priority.empty()) {
      unset = count;
      continue;
    }
    auto entry = std::find_if(known.begin(), known.end(),
                              [&](const json& e) { return e["priorityType"] == priority; });
    if (entry != known.end())
      (*entry)["count"] = count;
    else
      others.push_back({{"priorityType", priority}, {"count", count}});
  }
  for (auto& entry : others) known.push_back(std::move(entry));
  if (unset > 0) known.push_back({{"priorityType", model::kNoPriorityName}, {"count", unset}});
  return Reply::data(std::move(known));
}

// Day groups, newest day first; each group's items are the task names as
// JSON text, in the order the tasks were created. The whole list is written
// as text straight from the rows: a summary can hold tens of thousands of
// names, and each group's items are a JSON string inside the JSON reply,
// so that the items are written here already escaped for that string.
void append_day_groups(std::string& out, const DayNames& found) {
  const auto& list = found.tasks();
  out.push_back('[');
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& task = list[i];
    if (i == 0 || !task.same_day(list[i - 1])) {
      if (i > 0) out.append("]\"},");
      out.append("{\"date\":");
      model::append_json_string(out, found.date(task));
      out.append(",\"dataArray\":\"[");
    } else {
      out.push_back(',');
    }
    out.append("{\\\"id\\\":");
    model::append_json_number(out, task.id);
    out.append(",\\\"name\\\":");
    model::append_nested_json_string(out, found.name(task));
    out.push_back('}');
  }
  if (!list.empty()) out.append("]\"}");
  out.push_back(']');
}

// The finished, open and awaiting tasks of the last three months as data,
// data1 and data2: the three lists are read first, then written into one
// string of about their whole size, which the envelope goes around.
Reply get_last_3_month_abstract(Context& c) {
  TaskStore tasks(*c.db, c.user_id);
  auto from = since(c);
  const DayNames lists[] = {tasks.names_per_day(StatusGroup::Done, TaskDay::Finished, from),
                            tasks.names_per_day(StatusGroup::Open, TaskDay::Created, from),
                            tasks.names_per_day(StatusGroup::Awaiting, TaskDay::Updated, from)};
  std::size_t size = 128;  // the envelope and the members' names
  for (const auto& list : lists) size += list.names_size() + 48 * list.tasks().size();
  std::string text;
  text.reserve(size);
  append_day_groups(text, lists[0]);
  text.append(",\"data1\":");
  append_day_groups(text, lists[1]);
  text.append(",\"data2\":");
  append_day_groups(text, lists[2]);
  return Reply::data_text(std::move(text));
}

}  // namespace

void register_statistics_routes(Api& api) {
  api.post("/web/getTaskStatistics", Access::User, Mode::Read, get_task_statistics);
  api.post("/web/getLast3MonthTasks", Access::User, Mode::Read,
           [](Context& c) { return daily_counts(c, TaskDay::Created); });
  api.post("/web/getLast3MonthFinishedTasks", Access::User, Mode::Read,
           [](Context& c) { return daily_counts(c, TaskDay::Finished); });
  api.post("/web/getTasksType", Access::User, Mode::Read, get_tasks_type);
  api.post("/web/getLast3MonthAbstractTasks", Access::User, Mode::Read, get_last_3_month_abstract);
}

}  // namespace lumeno::http
