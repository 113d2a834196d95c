/*
 * Lists, adds and deletes one user's memos, kept in table sentences; every statement binds the
 * user id given at construction.
 */
#include "store/memo_store.h"

namespace lumeno::store {

// Newest first by id; the total comes from a separate count with the same filter.
std::pair<std::vector<Memo>, std::int64_t> MemoStore::list(const model::Page& page) {
  Statement count(m_db, "SELECT count(*) FROM sentences WHERE user_id = ?");
  count.bind(1, m_user).step();
  Statement rows(m_db,
                 "SELECT id, title, author, created_at FROM sentences WHERE user_id = ? "
                 "ORDER BY id DESC LIMIT ? OFFSET ?");
  rows.bind(1, m_user).bind(2, page.size).bind(3, page.offset());
  std::vector<Memo> list;
  while (rows.step()) list.push_back({rows.integer(0), rows.text(1), rows.text(2), rows.text(3)});
  return {std::move(list), count.integer(0)};
}

std::int64_t MemoStore::insert(const std::string& title, const std::string& author,
                               const std::string& now) {
  // Returns the new id, or 0 when none comes back.
  return Statement(m_db,
                   "INSERT INTO sentences (user_id, title, author, created_at) "
                   "VALUES (?, ?, ?, ?) RETURNING id")
      .bind(1, m_user)
      .bind(2, title)
      .bind(3, author)
      .bind(4, now)
      .insert_returning_id()
      .value_or(0);
}

bool MemoStore::remove(std::int64_t id) {
  Statement(m_db, "DELETE FROM sentences WHERE id = ? AND user_id = ?")
      .bind(1, id)
      .bind(2, m_user)
      .run();
  // False when no memo of this user has the id.
  return m_db.changes() > 0;
}

}  // namespace lumeno::store
