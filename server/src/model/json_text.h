#pragma once

// Writing JSON text directly into a string, for replies of many rows where
// building a json tree first would cost more than the query itself.

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace lumeno::model {

// Appends `text` as a JSON string literal. The text is UTF-8 (every stored
// text came through the JSON parser, which refuses anything else); quotes,
// backslashes and control characters are escaped.
void append_json_string(std::string& out, std::string_view text);
// The JSON string literal of `text`, escaped once more to sit inside
// another JSON string (a JSON text carried as a string value).
void append_nested_json_string(std::string& out, std::string_view text);
// Whether `text` needs no escaping: its JSON string literal is the text
// between quotes.
bool is_plain_json_text(std::string_view text);

// Copies `text` to `at`, where room was made for it; returns its end. For
// replies written through a pointer into a string sized beforehand.
inline char* put_text(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

inline void append_json_number(std::string& out, std::int64_t value) {
  char digits[20];  // the longest: -9223372036854775808
  out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

}  // namespace lumeno::model
