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

// Counts failed sign-ins per account and per address in a sliding window.
// An attempt takes its slot before the password is checked, so that many
// attempts at once cannot all be checked while the count is still low; a
// successful attempt gives its slot back.
class LoginThrottle {
 public:
  LoginThrottle(model::Clock clock, int per_account, int per_address, int window_seconds = 60);

  struct Attempt {
    std::string account, address;
    std::int64_t at = 0;
  };
  // The attempt with its slot taken, or nullopt while either key has used
  // up its failures in the window.
  std::optional<Attempt> begin(const std::string& account, const std::string& address);
  // The password was right: the slot goes back and the account's count is
  // cleared. (A failed attempt simply keeps its slot.)
  void succeeded(const Attempt& attempt);

 private:
  using Times = std::deque<std::int64_t>;
  void expire(Times& failures, std::int64_t now);
  void sweep(std::int64_t now);

  model::Clock m_clock;
  int m_per_account;
  int m_per_address;
  int m_window;
  std::mutex m_mutex;
  std::unordered_map<std::string, Times> m_accounts;
  std::unordered_map<std::string, Times> m_addresses;
};

// Registrations per address in a sliding window.
class RegistrationLimit {
 public:
  RegistrationLimit(model::Clock clock, int per_address, int window_seconds);
  // Takes a slot for the address; false when its registrations are used up.
  bool take(const std::string& address);
  // Gives back a slot that made no account (a taken name, a bad request).
  void give_back(const std::string& address);

 private:
  model::Clock m_clock;
  int m_limit;
  int m_window;
  std::mutex m_mutex;
  std::unordered_map<std::string, std::deque<std::int64_t>> m_addresses;
};

inline constexpr std::int64_t kSessionSeconds = 10 * 60 * 60;

// Creates a session for the user and returns its token (43 URL-safe
// characters from 32 random bytes). Only a hash of the token is stored.
std::string create_session(store::AccountStore& accounts, std::int64_t user_id, std::int64_t now);
// Sessions already seen, by token hash, so that a signed-in request needs no
// query to know its user. A session is never ended before it expires, so an
// entry stays right until its expiry, which find() checks on every use. An
// unknown token is looked up in the database (resolve) and remembered there.
// Expired entries are swept once the map grows; past its limit the map is
// emptied and fills again from the database.
class SessionCache {
 public:
  explicit SessionCache(std::size_t max_entries = 100000) : m_max_entries(max_entries) {}
  std::optional<std::int64_t> find(std::string_view token, std::int64_t now);
  // The user a token belongs to, if the session exists and has not expired:
  // find(), then the database (`db` inside a transaction).
  std::optional<std::int64_t> resolve(store::Connection& db, std::string_view token,
                                      std::int64_t now);

 private:
  struct Session {
    std::int64_t user_id;
    std::int64_t expires_at;
  };
  void remember(const std::string& digest, Session session, std::int64_t now);

  std::size_t m_max_entries;
  std::mutex m_mutex;
  std::unordered_map<std::string, Session> m_sessions;  // key: the token's hash
};

}  // namespace lumeno::http
