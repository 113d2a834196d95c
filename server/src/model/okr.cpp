/*
 * Reads an OKR's type and entries text from a body. The type must be in 0..1000 and the entries
 * text must parse as a JSON array.
 */
#include "model/okr.h"

#include "model/fields.h"

namespace lumeno::model {

Result<Okr> read_okr(const json& body) {
  constexpr std::size_t kMaxListChars = 20000;
  Okr okr;
  LUMENO_TRY(auto type, opt_integer(body, "okrType"));
  if (!type) return FieldError{"缺少 okrType"};
  if (*type < 0 || *type > 1000) return FieldError{"okrType 超出范围"};
  okr.type = *type;
  LUMENO_TRY(auto list, opt_text(body, "okrList", kMaxListChars));
  if (!list) return FieldError{"缺少 okrList"};
  okr.list = list->empty() ? "[]" : std::move(*list);
  // With exceptions off, the parse returns a discarded value for broken text instead of throwing.
  json parsed = json::parse(okr.list, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_array())
    return FieldError{"okrList 必须是 JSON 数组文本"};
  return okr;
}

}  // namespace lumeno::model
