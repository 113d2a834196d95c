/*
 * Reads and writes one user's focus records (table clocks) and habits, binding the user id given
 * at construction into every statement, so no call touches another user's rows. Each list runs a
 * count query and a page query with the same filter and returns the page with the total.
 */
#include "store/focus_store.h"

namespace lumeno::store {

std::int64_t FocusStore::insert(const model::FocusRecord& r, const std::string& now) {
  // Gives 0 when insert_returning_id yields no id.
  return Statement(m_db,
                   "INSERT INTO clocks (user_id, title, duration, mode, sid, begin_time, end_time, "
                   "seconds, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id")
      .bind(1, m_user)
      .bind(2, r.title)
      .bind(3, r.duration)
      .bind(4, r.mode)
      .bind(5, r.sid)
      .bind(6, r.begin_time)
      .bind(7, r.end_time)
      .bind(8, r.seconds)
      .bind(9, now)
      .insert_returning_id()
      .value_or(0);
}

std::pair<std::vector<FocusRow>, std::int64_t> FocusStore::list(const std::string& title,
                                                                const model::Page& page) {
  // Numbered parameters let one clause and one bind step serve both the count and the page query;
  // ?2 exists only when a title filter is set.
  std::string where = " FROM clocks WHERE user_id = ?1";
  if (!title.empty())
    where += std::string(" AND title ") + sql::like_any_case(m_db.dialect()) + " ?2 ESCAPE '\\'";
  auto bind = [&](Statement& s) {
    s.bind(1, m_user);
    if (!title.empty()) s.bind(2, like_substring(title));
  };
  Statement count(m_db, "SELECT count(*)" + where);
  bind(count);
  count.step();
  Statement rows(m_db, "SELECT id, title, duration, mode, sid, begin_time, end_time, created_at" +
                           where + " ORDER BY begin_time DESC, id DESC LIMIT ?3 OFFSET ?4");
  bind(rows);
  rows.bind(3, page.size).bind(4, page.offset());
  std::vector<FocusRow> list;
  while (rows.step())
    list.push_back({rows.integer(0), rows.text(1), rows.text(2), rows.text(3), rows.text(4),
                    rows.text(5), rows.text(6), rows.text(7)});
  // count still holds its single row from its earlier step.
  return {std::move(list), count.integer(0)};
}

FocusTotals FocusStore::totals(const std::string& today) {
  // Two index lookups: everything, and the records begun today (a range of
  // the begin-time index).
  Statement all(m_db, "SELECT count(*), coalesce(sum(seconds), 0) FROM clocks WHERE user_id = ?");
  all.bind(1, m_user).step();
  Statement day(m_db,
                "SELECT count(*), coalesce(sum(seconds), 0) FROM clocks WHERE user_id = ?1 "
                "AND begin_time >= ?2 AND begin_time < ?2 || 'z'");
  day.bind(1, m_user).bind(2, today).step();
  return {all.integer(0), all.integer(1), day.integer(0), day.integer(1)};
}

std::pair<std::vector<Habit>, std::int64_t> FocusStore::habits(const model::Page& page) {
  Statement count(m_db, "SELECT count(*) FROM habits WHERE user_id = ?");
  count.bind(1, m_user).step();
  Statement rows(m_db,
                 "SELECT id, name, created_at FROM habits WHERE user_id = ? ORDER BY id "
                 "LIMIT ? OFFSET ?");
  rows.bind(1, m_user).bind(2, page.size).bind(3, page.offset());
  std::vector<Habit> list;
  while (rows.step()) list.push_back({rows.integer(0), rows.text(1), rows.text(2)});
  return {std::move(list), count.integer(0)};
}

std::int64_t FocusStore::insert_habit(const std::string& name, const std::string& now) {
  return Statement(m_db,
                   "INSERT INTO habits (user_id, name, created_at) VALUES (?, ?, ?) RETURNING id")
      .bind(1, m_user)
      .bind(2, name)
      .bind(3, now)
      .insert_returning_id()
      .value_or(0);
}

// False when no row has this id for this user, including an id owned by someone else.
bool FocusStore::remove_habit(std::int64_t id) {
  Statement(m_db, "DELETE FROM habits WHERE id = ? AND user_id = ?")
      .bind(1, id)
      .bind(2, m_user)
      .run();
  return m_db.changes() > 0;
}

}  // namespace lumeno::store
