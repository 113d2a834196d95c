/*
 * Per-user access to stored OKRs: an OkrStore pairs a borrowed connection with a user id, and
 * OkrRow carries one row's columns as read back.
 */
#pragma once

// OKRs of one user, in creation order.

#include <cstdint>
#include <string>
#include <vector>

#include "model/fields.h"
#include "model/okr.h"
#include "store/database.h"

namespace lumeno::store {

struct OkrRow {
  std::int64_t id = 0;
  std::int64_t type = 0;
  std::string list, created_at, updated_at;
};

class OkrStore {
 public:
  OkrStore(Connection& db, std::int64_t user_id) : m_db(db), m_user(user_id) {}

  std::pair<std::vector<OkrRow>, std::int64_t> list(const model::Page& page);
  std::int64_t insert(const model::Okr& okr, const std::string& now);
  bool update(std::int64_t id, const model::Okr& okr, const std::string& now);
  bool remove(std::int64_t id);

 private:
  // Held by reference, so the connection must outlive the store.
  Connection& m_db;
  std::int64_t m_user;
};

}  // namespace lumeno::store
