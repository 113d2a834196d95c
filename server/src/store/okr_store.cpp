/*
 * Reads and writes rows of the okrs table for the one user the store was built with; every query
 * filters on that user id, so another user's rows are never listed, changed or deleted. Listing
 * returns one page ordered by id together with the user's total row count. Update and remove
 * report whether a row matched by reading the connection's change count straight after running.
 */
#include "store/okr_store.h"

namespace lumeno::store {

// The count is stepped before the page query and covers all the user's rows. For example, a user
// with 25 rows and a page of size 10 starting at row 20 gets 5 rows and a total of 25.
std::pair<std::vector<OkrRow>, std::int64_t> OkrStore::list(const model::Page& page) {
  Statement count(m_db, "SELECT count(*) FROM okrs WHERE user_id = ?");
  count.bind(1, m_user).step();
  Statement rows(m_db,
                 "SELECT id, okr_type, okr_list, created_at, updated_at FROM okrs "
                 "WHERE user_id = ? ORDER BY id LIMIT ? OFFSET ?");
  rows.bind(1, m_user).bind(2, page.size).bind(3, page.offset());
  std::vector<OkrRow> list;
  while (rows.step())
    list.push_back({rows.integer(0), rows.integer(1), rows.text(2), rows.text(3), rows.text(4)});
  return {std::move(list), count.integer(0)};
}

// Returns the new row's id, or 0 when insert_returning_id yields no value.
std::int64_t OkrStore::insert(const model::Okr& okr, const std::string& now) {
  return Statement(m_db,
                   "INSERT INTO okrs (user_id, okr_type, okr_list, created_at, updated_at) "
                   "VALUES (?, ?, ?, ?, ?) RETURNING id")
      .bind(1, m_user)
      .bind(2, okr.type)
      .bind(3, okr.list)
      .bind(4, now)
      .bind(5, now)
      .insert_returning_id()
      .value_or(0);
}

bool OkrStore::update(std::int64_t id, const model::Okr& okr, const std::string& now) {
  Statement(m_db,
            "UPDATE okrs SET okr_type = ?, okr_list = ?, updated_at = ? "
            "WHERE id = ? AND user_id = ?")
      .bind(1, okr.type)
      .bind(2, okr.list)
      .bind(3, now)
      .bind(4, id)
      .bind(5, m_user)
      .run();
  // An id that is missing or belongs to another user changes nothing and gives false; this must be
  // read before any other statement runs on the connection.
  return m_db.changes() > 0;
}

bool OkrStore::remove(std::int64_t id) {
  Statement(m_db, "DELETE FROM okrs WHERE id = ? AND user_id = ?")
      .bind(1, id)
      .bind(2, m_user)
      .run();
  return m_db.changes() > 0;
}

}  // namespace lumeno::store
