#pragma once

// Sign-in attempts and registrations, counted in the database so that every
// service on one database counts them together. Times are seconds since the
// epoch.

#include <cstdint>
#include <string>

#include "store/database.h"

namespace lumeno::store {

class LimitStore {
 public:
  explicit LimitStore(Connection& db) : m_db(db) {}

  // Holds back every other service's counting until the calling write
  // transaction ends, so that a count and the slot taken after it agree.
  void lock_attempts() { sql::lock_for_counting(m_db, "login_attempts"); }
  void lock_registrations() { sql::lock_for_counting(m_db, "registrations"); }

  // Attempts since `since` (exclusive) for the account and for the address.
  std::int64_t attempts_of_account(const std::string& account, std::int64_t since);
  std::int64_t attempts_from_address(const std::string& address, std::int64_t since);
  std::int64_t add_attempt(const std::string& account, const std::string& address, std::int64_t at);
  void remove_attempt(std::int64_t id);
  void clear_account(const std::string& account);
  // Attempts and registrations at `until` or before count no more.
  void forget_attempts(std::int64_t until);

  std::int64_t registrations_from(const std::string& address, std::int64_t since);
  std::int64_t add_registration(const std::string& address, std::int64_t at);
  void remove_registration(std::int64_t id);
  void forget_registrations(std::int64_t until);

 private:
  Connection& m_db;
};

}  // namespace lumeno::store
