/*
 * Declares the per-user memo store and the row type its list returns; the store keeps a reference
 * to the connection, which must outlive it.
 */
#pragma once

// Memos ("sentences") of one user, newest first.

#include <cstdint>
#include <string>
#include <vector>

#include "model/fields.h"
#include "store/database.h"

namespace lumeno::store {

struct Memo {
  std::int64_t id = 0;
  std::string title, author, created_at;
};

class MemoStore {
 public:
  MemoStore(Connection& db, std::int64_t user_id) : m_db(db), m_user(user_id) {}

  std::pair<std::vector<Memo>, std::int64_t> list(const model::Page& page);
  std::int64_t insert(const std::string& title, const std::string& author, const std::string& now);
  bool remove(std::int64_t id);

 private:
  Connection& m_db;
  std::int64_t m_user;
};

}  // namespace lumeno::store
