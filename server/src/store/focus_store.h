#pragma once

// Focus records and focus items ("habits") of one user.

#include <cstdint>
#include <string>
#include <vector>

#include "model/fields.h"
#include "model/focus.h"
#include "store/database.h"

namespace lumeno::store {

struct FocusRow {
  std::int64_t id = 0;
  std::string title, duration, mode, sid, begin_time, end_time, created_at;
};

struct Habit {
  std::int64_t id = 0;
  std::string name, created_at;
};

struct FocusTotals {
  std::int64_t records = 0, seconds = 0, records_today = 0, seconds_today = 0;
};

class FocusStore {
 public:
  FocusStore(Connection& db, std::int64_t user_id) : m_db(db), m_user(user_id) {}

  std::int64_t insert(const model::FocusRecord& record, const std::string& now);
  // One page, latest begin first, of the records whose title holds
  // `title_filter` (all when empty), and the number of all matches.
  std::pair<std::vector<FocusRow>, std::int64_t> list(const std::string& title_filter,
                                                      const model::Page& page);
  // Records and focus seconds, in all and of the records begun on `today`.
  FocusTotals totals(const std::string& today);

  std::pair<std::vector<Habit>, std::int64_t> habits(const model::Page& page);
  std::int64_t insert_habit(const std::string& name, const std::string& now);
  bool remove_habit(std::int64_t id);

 private:
  Connection& m_db;
  std::int64_t m_user;
};

}  // namespace lumeno::store
