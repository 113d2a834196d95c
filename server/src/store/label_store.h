#pragma once

// Tags and categories of one user: two flat lists of names. Tasks store the
// names themselves, so renaming or deleting a label leaves tasks unchanged.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/fields.h"
#include "store/database.h"

namespace lumeno::store {

enum class LabelKind { Tag, Category };

struct Label {
  std::int64_t id = 0;
  std::string name, created_at;
};

class LabelStore {
 public:
  LabelStore(Connection& db, std::int64_t user_id, LabelKind kind);

  // One page in creation order, and the number of all labels.
  std::pair<std::vector<Label>, std::int64_t> list(const model::Page& page);
  // True when another label of the user (not `except`) has the name.
  bool name_taken(const std::string& name, std::int64_t except = 0);
  // The new label; nullopt when the user has the name already.
  std::optional<Label> insert(const std::string& name, const std::string& now);
  bool rename(std::int64_t id, const std::string& name);
  bool remove(std::int64_t id);

 private:
  Connection& m_db;
  std::int64_t m_user;
  std::string m_table;  // fixed by the kind, never from a request
};

}  // namespace lumeno::store
