/*
 * Runs the account, session, sign-in and feedback queries through Statement on the connection
 * given at construction. Each method binds its arguments as parameters and copies the selected
 * columns, in SELECT order, into Account, SessionRow or LoginLog. Times come from the caller, as
 * text for rows and as seconds for sessions. No method begins or ends a transaction.
 */
#include "store/account_store.h"

namespace lumeno::store {

std::optional<Account> AccountStore::find(const std::string& nickname) {
  Statement query(m_db,
                  "SELECT id, nickname, password_hash, created_at FROM users WHERE nickname = ?");
  query.bind(1, nickname);
  // No row means no such nickname; only the first row is read.
  if (!query.step()) return std::nullopt;
  return Account{query.integer(0), query.text(1), query.text(2), query.text(3)};
}

std::optional<std::int64_t> AccountStore::insert(const std::string& nickname,
                                                 const std::string& password_hash,
                                                 const std::string& now) {
  // A taken nickname makes ON CONFLICT skip the row. RETURNING then yields nothing, and
  // insert_returning_id gives nullopt.
  return Statement(m_db,
                   "INSERT INTO users (nickname, password_hash, created_at) VALUES (?, ?, ?) "
                   "ON CONFLICT (nickname) DO NOTHING RETURNING id")
      .bind(1, nickname)
      .bind(2, password_hash)
      .bind(3, now)
      .insert_returning_id();
}

void AccountStore::insert_session(const TokenHash& token_hash, std::int64_t user_id,
                                  std::int64_t expires_at, std::int64_t now) {
  // The user's expired sessions are cleared first; the test is <=, so a session expiring exactly
  // at now goes too. Other users' expired rows stay.
  Statement(m_db, "DELETE FROM sessions WHERE user_id = ? AND expires_at <= ?")
      .bind(1, user_id)
      .bind(2, now)
      .run();
  // The token is stored only as its 32-byte hash, bound as a blob.
  Statement(m_db, "INSERT INTO sessions (token_hash, user_id, expires_at) VALUES (?, ?, ?)")
      .bind_blob(1, token_hash.data(), token_hash.size())
      .bind(2, user_id)
      .bind(3, expires_at)
      .run();
}

std::optional<SessionRow> AccountStore::find_session(const TokenHash& token_hash) {
  Statement query(m_db, "SELECT user_id, expires_at FROM sessions WHERE token_hash = ?");
  query.bind_blob(1, token_hash.data(), token_hash.size());
  // Expiry is not checked here: an expired row is still returned, and the caller compares
  // expires_at.
  if (!query.step()) return std::nullopt;
  return SessionRow{query.integer(0), query.integer(1)};
}

bool AccountStore::delete_session(const TokenHash& token_hash) {
  Statement(m_db, "DELETE FROM sessions WHERE token_hash = ?")
      .bind_blob(1, token_hash.data(), token_hash.size())
      .run();
  // changes() counts the rows removed by the DELETE just run.
  return m_db.changes() > 0;
}

void AccountStore::insert_login_log(std::int64_t user_id, const std::string& login_type,
                                    const std::string& address, const std::string& now) {
  // INSERT with SELECT copies the nickname the account has at sign-in. An unknown user_id selects
  // no row, so nothing is written.
  Statement(m_db,
            "INSERT INTO login_logs (user_id, nickname, login_type, login_ip, created_at) "
            "SELECT id, nickname, ?, ?, ? FROM users WHERE id = ?")
      .bind(1, login_type)
      .bind(2, address)
      .bind(3, now)
      .bind(4, user_id)
      .run();
}

std::pair<std::vector<LoginLog>, std::int64_t> AccountStore::login_logs(std::int64_t user_id,
                                                                        const std::string& filter,
                                                                        const model::Page& page) {
  // Numbered placeholders let the count and row queries share one WHERE text and one bind helper;
  // ?3 and ?4 exist only in the row query.
  std::string where = " FROM login_logs WHERE user_id = ?1";
  if (!filter.empty())
    where += std::string(" AND nickname ") + sql::like_any_case(m_db.dialect()) + " ?2 ESCAPE '\\'";
  auto bind = [&](Statement& s) {
    s.bind(1, user_id);
    // The filter is escaped, so % and _ in it match literally: a_b becomes %a\_b%.
    if (!filter.empty()) s.bind(2, like_substring(filter));
  };
  Statement count(m_db, "SELECT count(*)" + where);
  bind(count);
  // The count statement stays on its single row until its integer is read at the end.
  count.step();
  Statement rows(m_db, "SELECT id, nickname, login_type, created_at, login_ip" + where +
                           " ORDER BY id DESC LIMIT ?3 OFFSET ?4");
  bind(rows);
  rows.bind(3, page.size).bind(4, page.offset());
  std::vector<LoginLog> list;
  while (rows.step())
    list.push_back({rows.integer(0), rows.text(1), rows.text(2), rows.text(3), rows.text(4)});
  return {std::move(list), count.integer(0)};
}

void AccountStore::insert_suggestion(std::int64_t user_id, const std::string& content,
                                     const std::string& now) {
  Statement(m_db, "INSERT INTO suggestions (user_id, content, created_at) VALUES (?, ?, ?)")
      .bind(1, user_id)
      .bind(2, content)
      .bind(3, now)
      .run();
}

}  // namespace lumeno::store
