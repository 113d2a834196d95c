#pragma once

// Accounts, their sessions, sign-in records and feedback.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/fields.h"
#include "store/database.h"

namespace lumeno::store {

struct Account {
  std::int64_t id = 0;
  std::string nickname, password_hash, created_at;
};

struct SessionRow {
  std::int64_t user_id = 0;
  std::int64_t expires_at = 0;  // seconds since the epoch
};

using TokenHash = std::array<unsigned char, 32>;

struct LoginLog {
  std::int64_t id = 0;
  std::string nickname, login_type, created_at, login_ip;
};

class AccountStore {
 public:
  explicit AccountStore(Connection& db) : m_db(db) {}

  std::optional<Account> find(const std::string& nickname);
  // The new account's id; nullopt when the name is taken.
  std::optional<std::int64_t> insert(const std::string& nickname, const std::string& password_hash,
                                     const std::string& now);

  // A new session; the user's expired sessions go at the same time.
  void insert_session(const TokenHash& token_hash, std::int64_t user_id, std::int64_t expires_at,
                      std::int64_t now);
  std::optional<SessionRow> find_session(const TokenHash& token_hash);
  // Ends a session (sign-out); false when there was none.
  bool delete_session(const TokenHash& token_hash);

  // Records a sign-in under the account's own name.
  void insert_login_log(std::int64_t user_id, const std::string& login_type,
                        const std::string& address, const std::string& now);
  // The user's sign-ins whose name holds `filter` (all when empty), newest
  // first, and the number of all matches.
  std::pair<std::vector<LoginLog>, std::int64_t> login_logs(std::int64_t user_id,
                                                            const std::string& filter,
                                                            const model::Page& page);

  void insert_suggestion(std::int64_t user_id, const std::string& content, const std::string& now);

 private:
  Connection& m_db;
};

}  // namespace lumeno::store
