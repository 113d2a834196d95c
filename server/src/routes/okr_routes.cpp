// OKRs: a type number and the entries as JSON text, stored as sent.

#include "http/fields.h"
#include "model/datetime.h"
#include "model/okr.h"
#include "routes/routes.h"
#include "store/okr_store.h"

namespace lumeno::http {
namespace {

using store::OkrStore;

Reply get_okrs(Context& c) {
  Page page = read_page(c.body);
  auto [rows, total] = OkrStore(*c.db, c.user_id).list(page);
  json list = json::array();
  // Each row's type and list are replied as okrType and okrList, next to both of its timestamps.
  for (const auto& row : rows)
    list.push_back({{"id", row.id},
                    {"okrType", row.type},
                    {"okrList", row.list},
                    {"createdAt", row.created_at},
                    {"updatedAt", row.updated_at}});
  return Reply::data(paged(std::move(list), total, page));
}

Reply insert_okrs(Context& c) {
  // read_okr checks the body. The current local time is passed along as the record's time.
  auto okr = take(model::read_okr(c.body));
  auto id = OkrStore(*c.db, c.user_id).insert(okr, model::format_datetime(c.now));
  return Reply::data({{"id", id}});
}

Reply update_okrs(Context& c) {
  auto id = required_id(c.body);
  // The id and the OKR come from the same body. The update is given the current time, and a false
  // result becomes a not-found reply.
  auto okr = take(model::read_okr(c.body));
  if (!OkrStore(*c.db, c.user_id).update(id, okr, model::format_datetime(c.now)))
    not_found("OKR 不存在");
  return Reply::data(nullptr);
}

Reply delete_okrs(Context& c) {
  auto id = required_id(c.body);
  // A false result from remove, for an id the store does not delete for this user, becomes a
  // not-found reply.
  if (!OkrStore(*c.db, c.user_id).remove(id)) not_found("OKR 不存在");
  return Reply::data(nullptr);
}

}  // namespace

// Every route needs a signed-in user. Only the list runs in Read mode, and the other three run in
// Write mode.
void register_okr_routes(Api& api) {
  api.post("/web/getOkrs", Access::User, Mode::Read, get_okrs);
  api.post("/web/insertOkrs", Access::User, Mode::Write, insert_okrs);
  api.post("/web/updateOkrs", Access::User, Mode::Write, update_okrs);
  api.post("/web/deleteOkrs", Access::User, Mode::Write, delete_okrs);
}

}  // namespace lumeno::http
