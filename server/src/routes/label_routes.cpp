// Tags and categories: two flat lists of names per user.

#include "http/fields.h"
#include "model/datetime.h"
#include "routes/routes.h"
#include "store/label_store.h"

namespace lumeno::http {
namespace {

using store::LabelKind;
using store::LabelStore;

// Holds a label kind together with its error messages, so one set of handlers serves both tags and
// categories.
struct LabelTexts {
  LabelKind kind;
  const char* duplicate;  // message for a name the user already has
  // Message for an id that names no label of this kind.
  const char* missing;
};

constexpr LabelTexts kTags{LabelKind::Tag, "标签已存在", "标签不存在"};
constexpr LabelTexts kCategories{LabelKind::Category, "分类已存在", "分类不存在"};
// The same limit applies to new names and to renames.
constexpr std::size_t kMaxNameChars = 50;

json label_json(const store::Label& label) {
  return {{"id", label.id}, {"name", label.name}, {"createdAt", label.created_at}};
}

Reply list_labels(Context& c, const LabelTexts& texts) {
  Page page = read_page(c.body);
  auto [labels, total] = LabelStore(*c.db, c.user_id, texts.kind).list(page);
  json list = json::array();
  for (const auto& label : labels) list.push_back(label_json(label));
  return Reply::data(paged(std::move(list), total, page));
}

Reply insert_label(Context& c, const LabelTexts& texts) {
  auto name = required_text(c.body, "name", kMaxNameChars);
  LabelStore labels(*c.db, c.user_id, texts.kind);
  // A name the user already has of this kind is refused with a conflict before any write.
  if (labels.name_taken(name)) conflict(texts.duplicate);
  // Checked again by the insert itself against a concurrent request.
  auto label = labels.insert(name, model::format_datetime(c.now));
  if (!label) conflict(texts.duplicate);
  return Reply::data(label_json(*label));
}

Reply update_label(Context& c, const LabelTexts& texts) {
  auto id = required_id(c.body);
  auto name = required_text(c.body, "name", kMaxNameChars);
  LabelStore labels(*c.db, c.user_id, texts.kind);
  if (labels.name_taken(name, id)) conflict(texts.duplicate);
  // A rename fails in two ways. A ConflictError from the store gives the duplicate message, and a
  // false result gives the missing message.
  bool renamed = false;
  try {
    renamed = labels.rename(id, name);
  } catch (const store::ConflictError&) {
    conflict(texts.duplicate);  // a concurrent request took the name
  }
  if (!renamed) not_found(texts.missing);
  return Reply::data(nullptr);
}

Reply delete_label(Context& c, const LabelTexts& texts) {
  auto id = required_id(c.body);
  if (!LabelStore(*c.db, c.user_id, texts.kind).remove(id)) not_found(texts.missing);
  return Reply::data(nullptr);
}

void register_kind(Api& api, const LabelTexts& texts, const std::string& list_path,
                   const std::string& suffix) {
  // The handlers keep a pointer to the texts. kTags and kCategories are namespace-scope constants,
  // so the pointer stays valid as long as the routes do.
  const LabelTexts* t = &texts;
  api.post(list_path, Access::User, Mode::Read, [t](Context& c) { return list_labels(c, *t); });
  // The other paths are built from the suffix: "Tags" gives /web/insertTags, /web/updateTags and
  // /web/deleteTags. The list path is passed whole because the two kinds do not follow one pattern
  // (/web/getTags, /web/getCategory).
  api.post("/web/insert" + suffix, Access::User, Mode::Write,
           [t](Context& c) { return insert_label(c, *t); });
  api.post("/web/update" + suffix, Access::User, Mode::Write,
           [t](Context& c) { return update_label(c, *t); });
  api.post("/web/delete" + suffix, Access::User, Mode::Write,
           [t](Context& c) { return delete_label(c, *t); });
}

}  // namespace

void register_label_routes(Api& api) {
  register_kind(api, kTags, "/web/getTags", "Tags");
  register_kind(api, kCategories, "/web/getCategory", "Category");
}

}  // namespace lumeno::http
