// Focus (pomodoro) records and the saved focus items ("habits").

#include "http/fields.h"
#include "model/datetime.h"
#include "routes/routes.h"

namespace lumeno::http {
namespace {

using store::Statement;

std::string read_time(const json& body, const char* key) {
  auto text = required_text(body, key, 19);
  if (!model::is_datetime(text)) bad_request(std::string(key) + " 必须是 \"YYYY-MM-DD HH:mm:ss\"");
  return text;
}

// The focus item's id as given: a habit's or a task's, kept as opaque text.
std::string read_sid(const json& body) {
  auto it = body.find("sid");
  if (it == body.end() || it->is_null()) return "";
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  if (it->is_string() && char_count(it->get_ref<const std::string&>()) <= 64)
    return it->get<std::string>();
  bad_request("sid 必须是编号");
}

json insert_clocks(Context& c) {
  auto begin = read_time(c.body, "beginTime");
  auto end = read_time(c.body, "endTime");
  if (end < begin) bad_request("endTime 早于 beginTime");
  auto duration = opt_text(c.body, "duration", 20).value_or("");
  auto mode = opt_text(c.body, "mode", 10).value_or("work");
  auto title = opt_text(c.body, "title", 200).value_or("");
  auto sid = read_sid(c.body);
  Statement(*c.db,
            "INSERT INTO clocks (user_id, title, duration, mode, sid, begin_time, end_time, "
            "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)")
      .bind(1, c.user_id)
      .bind(2, title)
      .bind(3, duration)
      .bind(4, mode)
      .bind(5, sid)
      .bind(6, begin)
      .bind(7, end)
      .bind(8, model::format_datetime(c.now))
      .run();
  return {{"id", c.db->last_insert_id()}};
}

json get_clocks(Context& c) {
  Page page = read_page(c.body, 10);
  auto title = opt_text(c.body, "title", 200).value_or("");
  std::string where = " FROM clocks WHERE user_id = ?1";
  if (!title.empty()) where += " AND title LIKE ?2 ESCAPE '\\'";
  auto bind = [&](Statement& s) {
    s.bind(1, c.user_id);
    if (!title.empty()) s.bind(2, store::like_substring(title));
  };
  Statement count(*c.db, "SELECT count(*)" + where);
  bind(count);
  count.step();
  Statement rows(*c.db, "SELECT id, title, duration, mode, sid, begin_time, end_time, created_at" +
                            where + " ORDER BY begin_time DESC, id DESC LIMIT ?3 OFFSET ?4");
  bind(rows);
  rows.bind(3, page.size).bind(4, page.offset());
  json list = json::array();
  while (rows.step())
    list.push_back({{"id", rows.integer(0)},
                    {"title", rows.text(1)},
                    {"duration", rows.text(2)},
                    {"mode", rows.text(3)},
                    {"sid", rows.text(4)},
                    {"beginTime", rows.text(5)},
                    {"endTime", rows.text(6)},
                    {"createdAt", rows.text(7)}});
  return paged(std::move(list), count.integer(0), page);
}

json get_clocks_statistic(Context& c) {
  // Focus time is measured from each record's own begin and end.
  Statement query(*c.db,
                  "SELECT count(*), "
                  "coalesce(sum(max(0, unixepoch(end_time) - unixepoch(begin_time))), 0), "
                  "coalesce(sum(substr(begin_time, 1, 10) = ?2), 0), "
                  "coalesce(sum(CASE WHEN substr(begin_time, 1, 10) = ?2 THEN "
                  "max(0, unixepoch(end_time) - unixepoch(begin_time)) ELSE 0 END), 0) "
                  "FROM clocks WHERE user_id = ?1");
  query.bind(1, c.user_id).bind(2, model::format_date(c.now)).step();
  return {{"total", query.integer(0)},
          {"timeTotal", query.integer(1)},
          {"totalToday", query.integer(2)},
          {"timeToday", query.integer(3)}};
}

json get_habits(Context& c) {
  Page page = read_page(c.body);
  Statement count(*c.db, "SELECT count(*) FROM habits WHERE user_id = ?");
  count.bind(1, c.user_id).step();
  Statement rows(*c.db,
                 "SELECT id, name, created_at FROM habits WHERE user_id = ? ORDER BY id "
                 "LIMIT ? OFFSET ?");
  rows.bind(1, c.user_id).bind(2, page.size).bind(3, page.offset());
  json list = json::array();
  while (rows.step())
    list.push_back({{"id", rows.integer(0)}, {"name", rows.text(1)}, {"createdAt", rows.text(2)}});
  return paged(std::move(list), count.integer(0), page);
}

json insert_habits(Context& c) {
  auto name = required_text(c.body, "name", 100);
  Statement(*c.db, "INSERT INTO habits (user_id, name, created_at) VALUES (?, ?, ?)")
      .bind(1, c.user_id)
      .bind(2, name)
      .bind(3, model::format_datetime(c.now))
      .run();
  return {{"id", c.db->last_insert_id()}, {"name", name}};
}

json delete_habits(Context& c) {
  auto id = required_id(c.body);
  Statement(*c.db, "DELETE FROM habits WHERE id = ? AND user_id = ?")
      .bind(1, id)
      .bind(2, c.user_id)
      .run();
  if (c.db->changes() == 0) not_found("专注项不存在");
  return nullptr;
}

}  // namespace

void register_focus_routes(Api& api) {
  api.post("/web/getClocks", Access::User, Mode::Read, get_clocks);
  api.post("/web/insertClocks", Access::User, Mode::Write, insert_clocks);
  api.post("/web/getClocksStatistic", Access::User, Mode::Read, get_clocks_statistic);
  api.post("/web/getHabits", Access::User, Mode::Read, get_habits);
  api.post("/web/insertHabits", Access::User, Mode::Write, insert_habits);
  api.post("/web/deleteHabits", Access::User, Mode::Write, delete_habits);
}

}  // namespace lumeno::http
