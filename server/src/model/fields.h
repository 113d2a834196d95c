#pragma once

// Reading members of a request body. A member that is present with the
// wrong JSON type, or a text over its limit, is a FieldError naming the
// member; null counts as an empty text.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/result.h"

namespace lumeno::model {

using json = nlohmann::json;

// Number of characters (Unicode code points) in UTF-8 text.
std::size_t char_count(std::string_view text);
// True when the text holds nothing but blanks (or nothing at all).
bool is_blank(std::string_view text);
// The text without leading and trailing blanks.
std::string_view trim(std::string_view text);

// Text member, or nullopt when absent.
Result<std::optional<std::string>> opt_text(const json& body, const char* key,
                                            std::size_t max_chars);
// Text member that must be present and not empty (blanks count as text).
Result<std::string> required_text(const json& body, const char* key, std::size_t max_chars);
// Whole number given as a JSON number or a numeric text; nullopt when absent.
Result<std::optional<std::int64_t>> opt_integer(const json& body, const char* key);
// A record id (positive whole number, as number or text).
Result<std::int64_t> required_id(const json& body, const char* key = "id");
// Ids joined by "," (or a JSON array of ids): 1 to 1000 of them.
Result<std::vector<std::int64_t>> id_list(const json& body, const char* key);

// Paging of list queries: pageNum from 1, pageSize 1..1000. A missing
// pageSize lists up to `default_size` rows.
struct Page {
  std::int64_t num = 1;
  std::int64_t size = 0;
  std::int64_t offset() const { return (num - 1) * size; }
};
Result<Page> read_page(const json& body, std::int64_t default_size = 1000);

}  // namespace lumeno::model
