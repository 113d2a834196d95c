// Tags and categories: two flat lists of names per user. Tasks store the
// names themselves, so renaming or deleting a label leaves tasks unchanged.

#include "http/fields.h"
#include "model/datetime.h"
#include "routes/routes.h"

namespace lumeno::http {
namespace {

using store::Statement;

struct LabelKind {
  const char* table;      // fixed in code, never from a request
  const char* duplicate;  // message for a name the user already has
  const char* missing;
};

constexpr LabelKind kTags{"tags", "标签已存在", "标签不存在"};
constexpr LabelKind kCategories{"categories", "分类已存在", "分类不存在"};
constexpr std::size_t kMaxNameChars = 50;

bool name_taken(Context& c, const LabelKind& kind, const std::string& name, std::int64_t except) {
  Statement query(*c.db, std::string("SELECT 1 FROM ") + kind.table +
                             " WHERE user_id = ? AND name = ? AND id <> ?");
  query.bind(1, c.user_id).bind(2, name).bind(3, except);
  return query.step();
}

json label_json(const Statement& row) {
  return {{"id", row.integer(0)}, {"name", row.text(1)}, {"createdAt", row.text(2)}};
}

json list_labels(Context& c, const LabelKind& kind) {
  Page page = read_page(c.body);
  Statement count(*c.db, std::string("SELECT count(*) FROM ") + kind.table + " WHERE user_id = ?");
  count.bind(1, c.user_id).step();
  Statement rows(*c.db, std::string("SELECT id, name, created_at FROM ") + kind.table +
                            " WHERE user_id = ? ORDER BY id LIMIT ? OFFSET ?");
  rows.bind(1, c.user_id).bind(2, page.size).bind(3, page.offset());
  json list = json::array();
  while (rows.step()) list.push_back(label_json(rows));
  return paged(std::move(list), count.integer(0), page);
}

json insert_label(Context& c, const LabelKind& kind) {
  auto name = required_text(c.body, "name", kMaxNameChars);
  if (name_taken(c, kind, name, 0)) conflict(kind.duplicate);
  std::string now = model::format_datetime(c.now);
  Statement(*c.db, std::string("INSERT INTO ") + kind.table +
                       " (user_id, name, created_at) VALUES (?, ?, ?)")
      .bind(1, c.user_id)
      .bind(2, name)
      .bind(3, now)
      .run();
  return {{"id", c.db->last_insert_id()}, {"name", name}, {"createdAt", now}};
}

json update_label(Context& c, const LabelKind& kind) {
  auto id = required_id(c.body);
  auto name = required_text(c.body, "name", kMaxNameChars);
  if (name_taken(c, kind, name, id)) conflict(kind.duplicate);
  Statement(*c.db,
            std::string("UPDATE ") + kind.table + " SET name = ? WHERE id = ? AND user_id = ?")
      .bind(1, name)
      .bind(2, id)
      .bind(3, c.user_id)
      .run();
  if (c.db->changes() == 0) not_found(kind.missing);
  return nullptr;
}

json delete_label(Context& c, const LabelKind& kind) {
  auto id = required_id(c.body);
  Statement(*c.db, std::string("DELETE FROM ") + kind.table + " WHERE id = ? AND user_id = ?")
      .bind(1, id)
      .bind(2, c.user_id)
      .run();
  if (c.db->changes() == 0) not_found(kind.missing);
  return nullptr;
}

void register_kind(Api& api, const LabelKind& kind, const std::string& list_path,
                   const std::string& suffix) {
  const LabelKind* k = &kind;
  api.post(list_path, Access::User, Mode::Read, [k](Context& c) { return list_labels(c, *k); });
  api.post("/web/insert" + suffix, Access::User, Mode::Write,
           [k](Context& c) { return insert_label(c, *k); });
  api.post("/web/update" + suffix, Access::User, Mode::Write,
           [k](Context& c) { return update_label(c, *k); });
  api.post("/web/delete" + suffix, Access::User, Mode::Write,
           [k](Context& c) { return delete_label(c, *k); });
}

}  // namespace

void register_label_routes(Api& api) {
  register_kind(api, kTags, "/web/getTags", "Tags");
  register_kind(api, kCategories, "/web/getCategory", "Category");
}

}  // namespace lumeno::http
