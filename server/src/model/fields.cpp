/*
 * Reads and validates members of a parsed JSON request body. Each reader looks up its key and
 * treats absent or null in its own way. It then checks the JSON type, then size or range, and
 * returns either the value or a FieldError naming the key. parse_whole and as_id are the shared
 * number parsers, and opt_text and opt_integer are the building blocks of required_text and
 * read_page.
 */
#include "model/fields.h"

#include <charconv>

namespace lumeno::model {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";

// Accepts only a text that is entirely one base-10 integer within int64. from_chars takes a
// leading minus but no plus sign or blanks, so "-5" parses and " 5" does not.
std::optional<std::int64_t> parse_whole(std::string_view text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Takes a JSON integer or a numeric text. Zero, negatives, floats and other types give no id.
std::optional<std::int64_t> as_id(const json& value) {
  std::optional<std::int64_t> id;
  if (value.is_number_integer())
    id = value.get<std::int64_t>();
  else if (value.is_string())
    id = parse_whole(value.get_ref<const std::string&>());
  if (id && *id > 0) return id;
  return std::nullopt;
}

FieldError missing(const char* key) {
  return {"缺少 " + std::string(key)};
}

}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

bool is_blank(std::string_view text) {
  return text.find_first_not_of(kBlanks) == std::string_view::npos;
}

std::string_view trim(std::string_view text) {
  auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  // Example: for "  ab " first is 2 and the last non-blank is at 3, so substr(2, 2) gives "ab".
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

Result<std::optional<std::string>> opt_text(const json& body, const char* key,
                                            std::size_t max_chars) {
  auto it = body.find(key);
  if (it == body.end()) return std::optional<std::string>();
  // null counts as present but empty, so required_text reports it as missing.
  if (it->is_null()) return std::optional<std::string>(std::string());
  if (!it->is_string()) return FieldError{std::string(key) + " 必须是文本"};
  const auto& text = it->get_ref<const std::string&>();
  if (char_count(text) > max_chars)
    return FieldError{std::string(key) + " 超过 " + std::to_string(max_chars) + " 个字符"};
  return std::optional<std::string>(text);
}

Result<std::string> required_text(const json& body, const char* key, std::size_t max_chars) {
  LUMENO_TRY(auto text, opt_text(body, key, max_chars));
  if (!text || text->empty()) return missing(key);
  return std::move(*text);
}

Result<std::optional<std::int64_t>> opt_integer(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::optional<std::int64_t>();
  if (it->is_number_integer()) return std::optional<std::int64_t>(it->get<std::int64_t>());
  if (it->is_number_float()) {
    double value = it->get<double>();
    // The ±9e15 bound keeps the cast within int64 and the double exact. The equality then refuses
    // fractions, so 3.0 gives 3 and 3.5 gives an error.
    if (value >= -9e15 && value <= 9e15 &&
        value == static_cast<double>(static_cast<std::int64_t>(value)))
      return std::optional<std::int64_t>(static_cast<std::int64_t>(value));
  }
  if (it->is_string()) {
    if (auto value = parse_whole(it->get_ref<const std::string&>())) return value;
  }
  return FieldError{std::string(key) + " 必须是整数"};
}

Result<std::int64_t> required_id(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return missing(key);
  auto id = as_id(*it);
  if (!id) return FieldError{std::string(key) + " 不是有效的编号"};
  return *id;
}

Result<std::vector<std::int64_t>> id_list(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return missing(key);
  std::vector<std::int64_t> ids;
  bool valid = true;
  auto add = [&](const json& value) {
    auto id = as_id(value);
    if (id)
      ids.push_back(*id);
    else
      valid = false;
  };
  if (it->is_array()) {
    for (const auto& value : *it) add(value);
  } else if (it->is_string()) {
    std::string_view text = it->get_ref<const std::string&>();
    std::size_t start = 0;
    // Splits on commas, trims spaces from each part and skips empty parts. Example: "3, 5,,7"
    // gives 3, 5, 7. The loop ends when start passes the end after the last part; an empty text
    // yields no ids and is reported as missing.
    while (start <= text.size()) {
      std::size_t comma = text.find(',', start);
      if (comma == std::string_view::npos) comma = text.size();
      std::string_view part = text.substr(start, comma - start);
      while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
      while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
      if (!part.empty()) add(json(std::string(part)));
      start = comma + 1;
    }
  } else {
    return FieldError{std::string(key) + " 必须是以逗号连接的编号"};
  }
  // One bad part fails the whole list, even when other parts are good.
  if (!valid) return FieldError{std::string(key) + " 含有无效的编号"};
  if (ids.empty()) return missing(key);
  if (ids.size() > 1000) return FieldError{std::string(key) + " 一次最多 1000 个"};
  return ids;
}

Result<Page> read_page(const json& body, std::int64_t default_size) {
  Page page;
  LUMENO_TRY(auto num, opt_integer(body, "pageNum"));
  LUMENO_TRY(auto size, opt_integer(body, "pageSize"));
  // Absent or null members take the defaults. offset() then gives (num−1)×size; for example, page
  // 3 of 20 starts at row 40.
  page.num = num.value_or(1);
  page.size = size.value_or(default_size);
  if (page.num < 1) return FieldError{"pageNum 必须从 1 开始"};
  if (page.num > 1000000) return FieldError{"pageNum 过大"};
  if (page.size < 1 || page.size > 1000) return FieldError{"pageSize 必须在 1 到 1000 之间"};
  return page;
}

}  // namespace lumeno::model
