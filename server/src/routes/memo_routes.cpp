// Memos ("sentences"): short texts, newest first.

#include "http/fields.h"
#include "model/datetime.h"
#include "routes/routes.h"
#include "store/memo_store.h"

namespace lumeno::http {
namespace {

using store::MemoStore;

// Lists the caller's memos one page at a time, with read_page's default size, as id, title, author
// and createdAt.
Reply get_sentences(Context& c) {
  Page page = read_page(c.body);
  auto [rows, total] = MemoStore(*c.db, c.user_id).list(page);
  json list = json::array();
  for (const auto& row : rows)
    list.push_back({{"id", row.id},
                    {"title", row.title},
                    {"author", row.author},
                    {"createdAt", row.created_at}});
  return Reply::data(paged(std::move(list), total, page));
}

Reply insert_sentences(Context& c) {
  // The title is required and holds up to 500 characters. A missing author is stored as empty
  // text.
  auto title = required_text(c.body, "title", 500);
  auto author = opt_text(c.body, "author", 50).value_or("");
  auto id = MemoStore(*c.db, c.user_id).insert(title, author, model::format_datetime(c.now));
  return Reply::data({{"id", id}});
}

Reply delete_sentences(Context& c) {
  auto id = required_id(c.body);
  // A false result from remove, for an id the store does not delete for this user, becomes a
  // not-found reply.
  if (!MemoStore(*c.db, c.user_id).remove(id)) not_found("备忘不存在");
  return Reply::data(nullptr);
}

}  // namespace

// Only list, insert and delete exist, so memos cannot be edited through these routes.
void register_memo_routes(Api& api) {
  api.post("/web/getSentences", Access::User, Mode::Read, get_sentences);
  api.post("/web/insertSentences", Access::User, Mode::Write, insert_sentences);
  api.post("/web/deleteSentences", Access::User, Mode::Write, delete_sentences);
}

}  // namespace lumeno::http
