// Memos ("sentences"): short texts, newest first.

#include "http/fields.h"
#include "model/datetime.h"
#include "routes/routes.h"

namespace lumeno::http {
namespace {

using store::Statement;

json get_sentences(Context& c) {
  Page page = read_page(c.body);
  Statement count(*c.db, "SELECT count(*) FROM sentences WHERE user_id = ?");
  count.bind(1, c.user_id).step();
  Statement rows(*c.db,
                 "SELECT id, title, author, created_at FROM sentences WHERE user_id = ? "
                 "ORDER BY id DESC LIMIT ? OFFSET ?");
  rows.bind(1, c.user_id).bind(2, page.size).bind(3, page.offset());
  json list = json::array();
  while (rows.step())
    list.push_back({{"id", rows.integer(0)},
                    {"title", rows.text(1)},
                    {"author", rows.text(2)},
                    {"createdAt", rows.text(3)}});
  return paged(std::move(list), count.integer(0), page);
}

json insert_sentences(Context& c) {
  auto title = required_text(c.body, "title", 500);
  auto author = opt_text(c.body, "author", 50).value_or("");
  Statement(*c.db, "INSERT INTO sentences (user_id, title, author, created_at) VALUES (?, ?, ?, ?)")
      .bind(1, c.user_id)
      .bind(2, title)
      .bind(3, author)
      .bind(4, model::format_datetime(c.now))
      .run();
  return {{"id", c.db->last_insert_id()}};
}

json delete_sentences(Context& c) {
  auto id = required_id(c.body);
  Statement(*c.db, "DELETE FROM sentences WHERE id = ? AND user_id = ?")
      .bind(1, id)
      .bind(2, c.user_id)
      .run();
  if (c.db->changes() == 0) not_found("备忘不存在");
  return nullptr;
}

}  // namespace

void register_memo_routes(Api& api) {
  api.post("/web/getSentences", Access::User, Mode::Read, get_sentences);
  api.post("/web/insertSentences", Access::User, Mode::Write, insert_sentences);
  api.post("/web/deleteSentences", Access::User, Mode::Write, delete_sentences);
}

}  // namespace lumeno::http
