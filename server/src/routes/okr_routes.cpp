// OKRs: a type number and the entries as JSON text, stored as sent.

#include "http/fields.h"
#include "model/datetime.h"
#include "routes/routes.h"

namespace lumeno::http {
namespace {

using store::Statement;

constexpr std::size_t kMaxListChars = 20000;

struct OkrFields {
  std::int64_t type = 1;
  std::string list;
};

// The entries text is kept byte for byte, but it must be a JSON array: a
// broken text would break the board that parses it on every load.
OkrFields read_okr(const json& body) {
  OkrFields f;
  auto type = opt_integer(body, "okrType");
  if (!type) bad_request("缺少 okrType");
  if (*type < 0 || *type > 1000) bad_request("okrType 超出范围");
  f.type = *type;
  auto list = opt_text(body, "okrList", kMaxListChars);
  if (!list) bad_request("缺少 okrList");
  f.list = *list;
  if (f.list.empty()) f.list = "[]";
  json parsed = json::parse(f.list, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array()) bad_request("okrList 必须是 JSON 数组文本");
  return f;
}

json okr_json(const Statement& row) {
  return {{"id", row.integer(0)},
          {"okrType", row.integer(1)},
          {"okrList", row.text(2)},
          {"createdAt", row.text(3)},
          {"updatedAt", row.text(4)}};
}

json get_okrs(Context& c) {
  Page page = read_page(c.body);
  Statement count(*c.db, "SELECT count(*) FROM okrs WHERE user_id = ?");
  count.bind(1, c.user_id).step();
  Statement rows(*c.db,
                 "SELECT id, okr_type, okr_list, created_at, updated_at FROM okrs "
                 "WHERE user_id = ? ORDER BY id LIMIT ? OFFSET ?");
  rows.bind(1, c.user_id).bind(2, page.size).bind(3, page.offset());
  json list = json::array();
  while (rows.step()) list.push_back(okr_json(rows));
  return paged(std::move(list), count.integer(0), page);
}

json insert_okrs(Context& c) {
  auto okr = read_okr(c.body);
  std::string now = model::format_datetime(c.now);
  Statement(*c.db,
            "INSERT INTO okrs (user_id, okr_type, okr_list, created_at, updated_at) "
            "VALUES (?, ?, ?, ?, ?)")
      .bind(1, c.user_id)
      .bind(2, okr.type)
      .bind(3, okr.list)
      .bind(4, now)
      .bind(5, now)
      .run();
  return {{"id", c.db->last_insert_id()}};
}

json update_okrs(Context& c) {
  auto id = required_id(c.body);
  auto okr = read_okr(c.body);
  Statement(*c.db,
            "UPDATE okrs SET okr_type = ?, okr_list = ?, updated_at = ? "
            "WHERE id = ? AND user_id = ?")
      .bind(1, okr.type)
      .bind(2, okr.list)
      .bind(3, model::format_datetime(c.now))
      .bind(4, id)
      .bind(5, c.user_id)
      .run();
  if (c.db->changes() == 0) not_found("OKR 不存在");
  return nullptr;
}

json delete_okrs(Context& c) {
  auto id = required_id(c.body);
  Statement(*c.db, "DELETE FROM okrs WHERE id = ? AND user_id = ?")
      .bind(1, id)
      .bind(2, c.user_id)
      .run();
  if (c.db->changes() == 0) not_found("OKR 不存在");
  return nullptr;
}

}  // namespace

void register_okr_routes(Api& api) {
  api.post("/web/getOkrs", Access::User, Mode::Read, get_okrs);
  api.post("/web/insertOkrs", Access::User, Mode::Write, insert_okrs);
  api.post("/web/updateOkrs", Access::User, Mode::Write, update_okrs);
  api.post("/web/deleteOkrs", Access::User, Mode::Write, delete_okrs);
}

}  // namespace lumeno::http
