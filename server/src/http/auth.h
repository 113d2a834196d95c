#pragma once

// Passwords, session tokens and the sign-in throttle.

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>
#include <unordered_map>

#include "model/datetime.h"
#include "store/account_store.h"
#include "store/database.h"

namespace lumeno::http {

// argon2id cost. The shipped service always uses `interactive()`; tests pass
// `minimal()` so that a whole run stays quick.
struct HashCost {
  unsigned long long ops_limit;
  std::size_t mem_limit;
  static HashCost interactive();
  static HashCost minimal();
};

// Hashes and checks passwords with argon2id. At most two hashes run at once:
// each takes tens of megabytes and most of a core.
class PasswordHasher {
 public:
  explicit PasswordHasher(HashCost cost);
  // Empty on failure (out of memory).
  std::string hash(std::string_view password);
  bool verify(const std::string& stored_hash, std::string_view password);
  // Spends the time of one verification, so that an unknown account answers
  // as slowly as a wrong password.
  void verify_dummy(std::string_view password);

 private:
  HashCost m_cost;
  std::counting_semaphore<2> m_slots{2};
  std::string m_dummy_hash;
};

// Counts failed sign-ins per account and per address in a sliding window,
// in the database, so that every service on one database counts together.
// An attempt takes its slot before the password is checked, so that many
// attempts at once cannot all be checked while the count is still low; a
// successful attempt gives its slot back. Each call runs inside a write
// transaction (`db`).
class LoginThrottle {
 public:
  LoginThrottle(int per_account, int per_address, int window_seconds = 60);

  struct Attempt {
    std::int64_t slot = 0;
    std::string account;
  };
  // The attempt with its slot taken, or nullopt while either key has used
  // up its failures in the window.
  std::optional<Attempt> begin(store::Connection& db, const std::string& account,
                               const std::string& address, std::int64_t now);
  // The password was right: the slot goes back and the account's count is
  // cleared. (A failed attempt simply keeps its slot.)
  void succeeded(store::Connection& db, const Attempt& attempt);

 private:
  int m_per_account;
  int m_per_address;
  int m_window;
};

// Registrations per address in a sliding window, counted in the database.
class RegistrationLimit {
 public:
  RegistrationLimit(int per_address, int window_seconds);
  // Takes a slot for the address; nullopt when its registrations are used
  // up. Inside a write transaction.
  std::optional<std::int64_t> take(store::Connection& db, const std::string& address,
                                   std::int64_t now);
  // Gives back a slot that made no account (a taken name, a bad request).
  void give_back(store::Connection& db, std::int64_t slot);

 private:
  int m_limit;
  int m_window;
};

inline constexpr std::int64_t kSessionSeconds = 10 * 60 * 60;

// Creates a session for the user and returns its token (43 URL-safe
// characters from 32 random bytes). Only a hash of the token is stored.
std::string create_session(store::AccountStore& accounts, std::int64_t user_id, std::int64_t now);
// Ends the session of a token (sign-out); false when there was none.
bool end_session(store::AccountStore& accounts, std::string_view token);

// Sessions already seen, by token hash, so that a signed-in request needs no
// query to know its user (SQLite only, where this service is the database's
// only user: several services on one database keep no such map, as a
// session ended through another service could not leave it). An entry
// holds until the session's expiry, which find() checks on every use, or
// until sign-out removes it (forget). An unknown token is looked up in the
// database (resolve) and remembered; a lookup that began before a sign-out
// ended is never remembered, so a signed-out token cannot come back.
// Expired entries are swept once the map grows; past its limit the map is
// emptied and fills again from the database.
class SessionCache {
 public:
  explicit SessionCache(bool enabled = true, std::size_t max_entries = 100000)
      : m_enabled(enabled), m_max_entries(max_entries) {}
  std::optional<std::int64_t> find(std::string_view token, std::int64_t now);
  // Taken before the transaction of a lookup begins; see resolve().
  std::uint64_t epoch() const;
  // The user a token belongs to, if the session exists and has not expired:
  // find(), then the database (`db` inside a transaction that began after
  // `epoch` was taken).
  std::optional<std::int64_t> resolve(store::Connection& db, std::string_view token,
                                      std::int64_t now, std::uint64_t epoch);
  // The session ended (after its deletion committed).
  void forget(std::string_view token);

 private:
  struct Session {
    std::int64_t user_id;
    std::int64_t expires_at;
  };
  void remember(const std::string& digest, Session session, std::int64_t now, std::uint64_t epoch);

  bool m_enabled;
  std::size_t m_max_entries;
  mutable std::mutex m_mutex;
  std::uint64_t m_epoch = 0;                            // moved on by every sign-out
  std::unordered_map<std::string, Session> m_sessions;  // key: the token's hash
};

}  // namespace lumeno::http
