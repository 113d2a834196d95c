// Focus (pomodoro) records and the saved focus items ("habits").

#include "http/fields.h"
#include "model/datetime.h"
#include "model/focus.h"
#include "routes/routes.h"
#include "store/focus_store.h"

namespace lumeno::http {
namespace {

using store::FocusStore;

// Stores the checked record for the signed-in user, with the current local time as its creation
// stamp, and replies with the new id only.
Reply insert_clocks(Context& c) {
  auto record = take(model::read_focus_record(c.body));
  auto id = FocusStore(*c.db, c.user_id).insert(record, model::format_datetime(c.now));
  return Reply::data({{"id", id}});
}

Reply get_clocks(Context& c) {
  Page page = read_page(c.body, 10);
  // A missing title becomes empty text, which is passed to the store as the filter.
  auto title = opt_text(c.body, "title", 200).value_or("");
  auto [rows, total] = FocusStore(*c.db, c.user_id).list(title, page);
  json list = json::array();
  for (const auto& row : rows)
    list.push_back({{"id", row.id},
                    {"title", row.title},
                    {"duration", row.duration},
                    {"mode", row.mode},
                    {"sid", row.sid},
                    {"beginTime", row.begin_time},
                    {"endTime", row.end_time},
                    {"createdAt", row.created_at}});
  return Reply::data(paged(std::move(list), total, page));
}

Reply get_clocks_statistic(Context& c) {
  // Today is given as the local date text taken from the request time. The store's totals come
  // back as records and seconds, and as their today counterparts, and are renamed to the page's
  // member names.
  auto totals = FocusStore(*c.db, c.user_id).totals(model::format_date(c.now));
  return Reply::data({{"total", totals.records},
                      {"timeTotal", totals.seconds},
                      {"totalToday", totals.records_today},
                      {"timeToday", totals.seconds_today}});
}

Reply get_habits(Context& c) {
  // Unlike the clock list, which passes 10, the habit list uses read_page with only the body.
  Page page = read_page(c.body);
  auto [rows, total] = FocusStore(*c.db, c.user_id).habits(page);
  json list = json::array();
  for (const auto& row : rows)
    list.push_back({{"id", row.id}, {"name", row.name}, {"createdAt", row.created_at}});
  return Reply::data(paged(std::move(list), total, page));
}

Reply insert_habits(Context& c) {
  // The name is required and limited to 100 characters. The reply echoes it as sent, together with
  // the new id.
  auto name = required_text(c.body, "name", 100);
  auto id = FocusStore(*c.db, c.user_id).insert_habit(name, model::format_datetime(c.now));
  return Reply::data({{"id", id}, {"name", name}});
}

Reply delete_habits(Context& c) {
  auto id = required_id(c.body);
  // A false result from remove_habit, for an id the store does not remove for this user, becomes a
  // not-found reply.
  if (!FocusStore(*c.db, c.user_id).remove_habit(id)) not_found("专注项不存在");
  return Reply::data(nullptr);
}

}  // namespace

// Every route needs a signed-in user. The list and statistics routes run in Read mode, while the
// ones that add or delete run in Write mode.
void register_focus_routes(Api& api) {
  api.post("/web/getClocks", Access::User, Mode::Read, get_clocks);
  api.post("/web/insertClocks", Access::User, Mode::Write, insert_clocks);
  api.post("/web/getClocksStatistic", Access::User, Mode::Read, get_clocks_statistic);
  api.post("/web/getHabits", Access::User, Mode::Read, get_habits);
  api.post("/web/insertHabits", Access::User, Mode::Write, insert_habits);
  api.post("/web/deleteHabits", Access::User, Mode::Write, delete_habits);
}

}  // namespace lumeno::http
