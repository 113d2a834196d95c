#pragma once

// Request members for the route files: the model's readers, with a field
// error answered as a 400 that names the member.

#include "http/api.h"
#include "model/fields.h"

namespace lumeno::http {

inline std::optional<std::string> opt_text(const json& body, const char* key,
                                           std::size_t max_chars) {
  return take(model::opt_text(body, key, max_chars));
}
inline std::string required_text(const json& body, const char* key, std::size_t max_chars) {
  return take(model::required_text(body, key, max_chars));
}
inline std::optional<std::int64_t> opt_integer(const json& body, const char* key) {
  return take(model::opt_integer(body, key));
}
inline std::int64_t required_id(const json& body, const char* key = "id") {
  return take(model::required_id(body, key));
}
inline std::vector<std::int64_t> id_list(const json& body, const char* key) {
  return take(model::id_list(body, key));
}
inline Page read_page(const json& body, std::int64_t default_size = 1000) {
  return take(model::read_page(body, default_size));
}

}  // namespace lumeno::http
