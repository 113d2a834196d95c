#pragma once

// Reading request members with clear errors. A member that is present with
// the wrong JSON type, or a text over its limit, is a 400 naming the member;
// null counts as an empty text.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumeno::http {

using json = nlohmann::json;

// Number of characters (Unicode code points) in UTF-8 text.
std::size_t char_count(std::string_view text);

// Text member, or nullopt when absent.
std::optional<std::string> opt_text(const json& body, const char* key, std::size_t max_chars);
// Text member that must be present and not empty.
std::string required_text(const json& body, const char* key, std::size_t max_chars);
// Whole number given as a JSON number or a numeric text; nullopt when absent.
std::optional<std::int64_t> opt_integer(const json& body, const char* key);
// A record id (positive whole number, as number or text); 400 when missing.
std::int64_t required_id(const json& body, const char* key = "id");
// Ids joined by "," (or a JSON array of ids); 400 when empty or malformed.
std::vector<std::int64_t> id_list(const json& body, const char* key);

}  // namespace lumeno::http
