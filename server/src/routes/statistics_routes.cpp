// Figures over the caller's tasks. Days are the local dates of the stored
// times: a task is "added" on the day of createdAt and "finished" on the day
// it last became done.

#include <map>

#include "http/fields.h"
#include "model/datetime.h"
#include "routes/routes.h"

namespace lumeno::http {
namespace {

using store::Statement;

json get_task_statistics(Context& c) {
  Statement query(*c.db,
                  "SELECT coalesce(sum(status <> '6'), 0), "
                  "coalesce(sum(status IN ('1', '11')), 0), "
                  "coalesce(sum(status = '7'), 0), "
                  "coalesce(sum(substr(created_at, 1, 10) = ?2), 0), "
                  "coalesce(sum(status = '7' AND substr(finished_at, 1, 10) = ?2), 0) "
                  "FROM tasks WHERE user_id = ?1");
  query.bind(1, c.user_id).bind(2, model::format_date(c.now)).step();
  return {{"alls", query.integer(0)},
          {"todos", query.integer(1)},
          {"finisheds", query.integer(2)},
          {"todays", query.integer(3)},
          {"todays_finished", query.integer(4)}};
}

// Daily counts over the last three months, oldest day first.
json daily_counts(Context& c, const char* column, const char* condition) {
  Statement rows(*c.db, std::string("SELECT substr(") + column + ", 1, 10) AS day, count(*) " +
                            "FROM tasks WHERE user_id = ?1 AND " + condition + " AND " + column +
                            " >= date(?2, '-3 months') GROUP BY day ORDER BY day");
  rows.bind(1, c.user_id).bind(2, model::format_date(c.now));
  json list = json::array();
  while (rows.step()) list.push_back({{"date", rows.text(0)}, {"num", rows.integer(1)}});
  return list;
}

json get_tasks_type(Context& c) {
  Statement rows(*c.db,
                 "SELECT priority, count(*) FROM tasks WHERE user_id = ? AND status IN ('1', '11') "
                 "GROUP BY priority ORDER BY count(*) DESC, priority");
  rows.bind(1, c.user_id);
  // The four known priorities come first, always present, most urgent first;
  // free texts follow by count, and tasks without a priority come last.
  json known = json::array();
  for (const char* name : {"急", "高", "中", "低"})
    known.push_back({{"priorityType", name}, {"count", 0}});
  json others = json::array();
  std::int64_t unset = 0;
  while (rows.step()) {
    std::string priority = rows.text(0);
    std::int64_t count = rows.integer(1);
    if (priority.empty()) {
      unset = count;
      continue;
    }
    bool matched = false;
    for (auto& entry : known)
      if (entry["priorityType"] == priority) {
        entry["count"] = count;
        matched = true;
      }
    if (!matched) others.push_back({{"priorityType", priority}, {"count", count}});
  }
  for (auto& entry : others) known.push_back(std::move(entry));
  if (unset > 0) known.push_back({{"priorityType", "无"}, {"count", unset}});
  return known;
}

// Day groups, newest day first; each group's items are the task names as
// JSON text, in the order the tasks were created.
json day_groups(Context& c, const char* day_column, const char* condition) {
  Statement rows(*c.db, std::string("SELECT substr(") + day_column + ", 1, 10) AS day, id, name " +
                            "FROM tasks WHERE user_id = ?1 AND " + condition + " AND " +
                            day_column + " >= date(?2, '-3 months') ORDER BY day DESC, id");
  rows.bind(1, c.user_id).bind(2, model::format_date(c.now));
  json groups = json::array();
  std::string current;
  json items = json::array();
  auto flush = [&] {
    if (!current.empty()) groups.push_back({{"date", current}, {"dataArray", items.dump()}});
    items = json::array();
  };
  while (rows.step()) {
    std::string day = rows.text(0);
    if (day != current) {
      flush();
      current = day;
    }
    items.push_back({{"id", rows.integer(1)}, {"name", rows.text(2)}});
  }
  flush();
  return groups;
}

json get_last_3_month_abstract(Context& c) {
  c.extras["data1"] = day_groups(c, "created_at", "status IN ('1', '11')");
  c.extras["data2"] = day_groups(c, "updated_at", "status = '8'");
  return day_groups(c, "finished_at", "status = '7'");
}

}  // namespace

void register_statistics_routes(Api& api) {
  api.post("/web/getTaskStatistics", Access::User, Mode::Read, get_task_statistics);
  api.post("/web/getLast3MonthTasks", Access::User, Mode::Read,
           [](Context& c) { return daily_counts(c, "created_at", "1"); });
  api.post("/web/getLast3MonthFinishedTasks", Access::User, Mode::Read,
           [](Context& c) { return daily_counts(c, "finished_at", "status = '7'"); });
  api.post("/web/getTasksType", Access::User, Mode::Read, get_tasks_type);
  api.post("/web/getLast3MonthAbstractTasks", Access::User, Mode::Read, get_last_3_month_abstract);
}

}  // namespace lumeno::http
