/*
 * Reads members of a JSON request body into typed values: text capped by a count of UTF-8
 * characters, integers, positive ids and lists of ids. Each reader treats a missing member
 * differently from a malformed one, and reports the malformed one through bad_request with the
 * member's key in the message. The id readers share as_id, and integer text goes through
 * parse_whole.
 */
#include "http/fields.h"

#include <charconv>

#include "http/api.h"

namespace lumeno::http {
namespace {

// Takes the whole text as one decimal integer. from_chars allows a leading minus but no plus sign
// or spaces, and any leftover character fails, so "12x" and " 12" give nullopt while "007" gives
// 7.
std::optional<std::int64_t> parse_whole(std::string_view text) {
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::optional<std::int64_t> as_id(const json& value) {
  std::optional<std::int64_t> id;
  if (value.is_number_integer())
    id = value.get<std::int64_t>();
  else if (value.is_string())
    id = parse_whole(value.get_ref<const std::string&>());
  // Zero and negative values are not ids. A float such as 3.0 is neither an integer nor a string,
  // so it also gives nullopt.
  if (id && *id > 0) return id;
  return std::nullopt;
}

}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "中" (three bytes)
  // counts as one.
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

std::optional<std::string> opt_text(const json& body, const char* key, std::size_t max_chars) {
  auto it = body.find(key);
  if (it == body.end()) return std::nullopt;
  // An explicit null reads as an empty string, while an absent key gives nullopt.
  if (it->is_null()) return std::string();
  if (!it->is_string()) bad_request(std::string(key) + " 必须是文本");
  const auto& text = it->get_ref<const std::string&>();
  if (char_count(text) > max_chars)
    bad_request(std::string(key) + " 超过 " + std::to_string(max_chars) + " 个字符");
  return text;
}

std::string required_text(const json& body, const char* key, std::size_t max_chars) {
  auto text = opt_text(body, key, max_chars);
  if (!text || text->empty()) bad_request("缺少 " + std::string(key));
  return *text;
}

std::optional<std::int64_t> opt_integer(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_number_float()) {
    double value = it->get<double>();
    // A float is taken only when it has no fraction: 3.0 gives 3, while 3.5 falls through to the
    // error.
    if (value == static_cast<double>(static_cast<std::int64_t>(value)))
      return static_cast<std::int64_t>(value);
  }
  if (it->is_string()) {
    if (auto value = parse_whole(it->get_ref<const std::string&>())) return value;
  }
  bad_request(std::string(key) + " 必须是整数");
}

std::int64_t required_id(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) bad_request("缺少 " + std::string(key));
  auto id = as_id(*it);
  if (!id) bad_request(std::string(key) + " 不是有效的编号");
  return *id;
}

std::vector<std::int64_t> id_list(const json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) bad_request("缺少 " + std::string(key));
  std::vector<std::int64_t> ids;
  auto add = [&](const json& value) {
    auto id = as_id(value);
    if (!id) bad_request(std::string(key) + " 含有无效的编号");
    ids.push_back(*id);
  };
  if (it->is_array()) {
    for (const auto& value : *it) add(value);
  } else if (it->is_string()) {
    std::string_view text = it->get_ref<const std::string&>();
    std::size_t start = 0;
    // The loop runs while start is at most the size, so the piece after the last comma is read
    // too. For example, "1, 2,,3," gives 1, 2, 3, with blank pieces skipped.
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
    bad_request(std::string(key) + " 必须是以逗号连接的编号");
  }
  if (ids.empty()) bad_request("缺少 " + std::string(key));
  if (ids.size() > 1000) bad_request(std::string(key) + " 一次最多 1000 个");
  return ids;
}

}  // namespace lumeno::http
