/*
 * Counts sign-in attempts and registrations per account or address within a time window, records
 * new ones and drops old ones. Counts take rows after since, and forget removes rows at or before
 * until, so with both set to 100 a row at 100 is dropped and uncounted while one at 101 stays and
 * counts. Adds return the new id so one entry can be removed again.
 */
#include "store/limit_store.h"

namespace lumeno::store {

std::int64_t LimitStore::attempts_of_account(const std::string& account, std::int64_t since) {
  Statement query(m_db, "SELECT count(*) FROM login_attempts WHERE account = ? AND at > ?");
  query.bind(1, account).bind(2, since).step();
  return query.integer(0);
}

std::int64_t LimitStore::attempts_from_address(const std::string& address, std::int64_t since) {
  Statement query(m_db, "SELECT count(*) FROM login_attempts WHERE address = ? AND at > ?");
  query.bind(1, address).bind(2, since).step();
  return query.integer(0);
}

// Returns 0 when no id comes back.
std::int64_t LimitStore::add_attempt(const std::string& account, const std::string& address,
                                     std::int64_t at) {
  return Statement(m_db,
                   "INSERT INTO login_attempts (account, address, at) VALUES (?, ?, ?) "
                   "RETURNING id")
      .bind(1, account)
      .bind(2, address)
      .bind(3, at)
      .insert_returning_id()
      .value_or(0);
}

void LimitStore::remove_attempt(std::int64_t id) {
  // Removes one attempt, by the id add_attempt returned.
  Statement(m_db, "DELETE FROM login_attempts WHERE id = ?").bind(1, id).run();
}

void LimitStore::clear_account(const std::string& account) {
  // Every attempt of the account, from every address, goes.
  Statement(m_db, "DELETE FROM login_attempts WHERE account = ?").bind(1, account).run();
}

void LimitStore::forget_attempts(std::int64_t until) {
  Statement(m_db, "DELETE FROM login_attempts WHERE at <= ?").bind(1, until).run();
}

std::int64_t LimitStore::registrations_from(const std::string& address, std::int64_t since) {
  Statement query(m_db, "SELECT count(*) FROM registrations WHERE address = ? AND at > ?");
  query.bind(1, address).bind(2, since).step();
  return query.integer(0);
}

std::int64_t LimitStore::add_registration(const std::string& address, std::int64_t at) {
  return Statement(m_db, "INSERT INTO registrations (address, at) VALUES (?, ?) RETURNING id")
      .bind(1, address)
      .bind(2, at)
      .insert_returning_id()
      .value_or(0);
}

void LimitStore::remove_registration(std::int64_t id) {
  // Removes one registration, by the id add_registration returned.
  Statement(m_db, "DELETE FROM registrations WHERE id = ?").bind(1, id).run();
}

void LimitStore::forget_registrations(std::int64_t until) {
  Statement(m_db, "DELETE FROM registrations WHERE at <= ?").bind(1, until).run();
}

}  // namespace lumeno::store
