/*
 * Keeps one user's tags or categories, chosen once by the kind; the table name is spliced into
 * each statement's text while values are bound, and every statement filters on the user.
 */
#include "store/label_store.h"

namespace lumeno::store {

LabelStore::LabelStore(Connection& db, std::int64_t user_id, LabelKind kind)
    : m_db(db), m_user(user_id), m_table(kind == LabelKind::Tag ? "tags" : "categories") {}

std::pair<std::vector<Label>, std::int64_t> LabelStore::list(const model::Page& page) {
  Statement count(m_db, "SELECT count(*) FROM " + m_table + " WHERE user_id = ?");
  count.bind(1, m_user).step();
  Statement rows(m_db, "SELECT id, name, created_at FROM " + m_table +
                           " WHERE user_id = ? ORDER BY id LIMIT ? OFFSET ?");
  rows.bind(1, m_user).bind(2, page.size).bind(3, page.offset());
  std::vector<Label> labels;
  while (rows.step()) labels.push_back({rows.integer(0), rows.text(1), rows.text(2)});
  return {std::move(labels), count.integer(0)};
}

bool LabelStore::name_taken(const std::string& name, std::int64_t except) {
  // id <> except lets a rename keep a label's own name without counting as a clash; step is true
  // when any row matches.
  Statement query(m_db, "SELECT 1 FROM " + m_table + " WHERE user_id = ? AND name = ? AND id <> ?");
  query.bind(1, m_user).bind(2, name).bind(3, except);
  return query.step();
}

std::optional<Label> LabelStore::insert(const std::string& name, const std::string& now) {
  auto id = Statement(m_db, "INSERT INTO " + m_table +
                                " (user_id, name, created_at) VALUES (?, ?, ?) "
                                "ON CONFLICT (user_id, name) DO NOTHING RETURNING id")
                .bind(1, m_user)
                .bind(2, name)
                .bind(3, now)
                .insert_returning_id();
  // On a duplicate name, DO NOTHING inserts no row, so RETURNING yields none and the empty id
  // becomes nullopt.
  if (!id) return std::nullopt;
  return Label{*id, name, now};
}

bool LabelStore::rename(std::int64_t id, const std::string& name) {
  Statement(m_db, "UPDATE " + m_table + " SET name = ? WHERE id = ? AND user_id = ?")
      .bind(1, name)
      .bind(2, id)
      .bind(3, m_user)
      .run();
  // changes() counts the rows of the last statement: 0 when the id is absent or belongs to another
  // user.
  return m_db.changes() > 0;
}

bool LabelStore::remove(std::int64_t id) {
  Statement(m_db, "DELETE FROM " + m_table + " WHERE id = ? AND user_id = ?")
      .bind(1, id)
      .bind(2, m_user)
      .run();
  return m_db.changes() > 0;
}

}  // namespace lumeno::store
