#include "core/widget_store.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/atomic_file.h"

namespace lumeno {
namespace {

// JSON string text with the escapes the file has always used: quote,
// backslash and control characters escaped, "<", ">" and "&" and the line and
// paragraph separators U+2028/U+2029 as \u escapes so the file stays safe to
// embed, everything else as UTF-8.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    auto byte = static_cast<unsigned char>(c);
    if (byte == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xa8 ||
         static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '<':
      case '>':
      case '&':
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xf];
        break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += kHex[byte >> 4];
          out += kHex[byte & 0xf];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool decode_int(const nlohmann::json& value, int& out) {
  if (value.is_null()) return true;  // null leaves the field as it is
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
      return false;
    out = static_cast<int>(value.get<std::uint64_t>());
    return true;
  }
  if (!value.is_number_integer()) return false;
  auto number = value.get<std::int64_t>();
  if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
    return false;
  out = static_cast<int>(number);
  return true;
}

bool decode_bool(const nlohmann::json& value, bool& out) {
  if (value.is_null()) return true;
  if (!value.is_boolean()) return false;
  out = value.get<bool>();
  return true;
}

bool decode_double(const nlohmann::json& value, double& out) {
  if (value.is_null()) return true;
  if (!value.is_number()) return false;
  out = value.get<double>();
  return std::isfinite(out);
}

bool decode_record(const nlohmann::json& object, persistedWidgetState& record) {
  if (!object.is_object()) return false;
  for (const auto& [key, value] : object.items()) {
    bool ok = true;
    if (equals_ignoring_ascii_case(key, "open"))
      ok = decode_bool(value, record.Open);
    else if (equals_ignoring_ascii_case(key, "x"))
      ok = decode_int(value, record.X);
    else if (equals_ignoring_ascii_case(key, "y"))
      ok = decode_int(value, record.Y);
    else if (equals_ignoring_ascii_case(key, "width"))
      ok = decode_int(value, record.Width);
    else if (equals_ignoring_ascii_case(key, "height"))
      ok = decode_int(value, record.Height);
    else if (equals_ignoring_ascii_case(key, "pinned"))
      ok = decode_bool(value, record.Pinned);
    else if (equals_ignoring_ascii_case(key, "hasPos"))
      ok = decode_bool(value, record.HasPos);
    else if (equals_ignoring_ascii_case(key, "alpha"))
      ok = decode_double(value, record.Alpha);
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string shortest_number_text(double value) {
  char buffer[64];
  double magnitude = std::fabs(value);
  // Plain decimals in the usual range, exponent form for very small and very
  // large numbers; either way the shortest text that reads back exactly.
  bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value,
                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  if (error != std::errc()) return "0";
  std::string text(buffer, end);
  if (exponent) {
    // "1e-07" -> "1e-7": no leading zero in a one-digit negative exponent.
    std::size_t n = text.size();
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0')
      text.erase(n - 2, 1);
  }
  return text;
}

Result<std::string> encode_widget_states(const WidgetStates& states) {
  if (states.empty()) return std::string("{}");
  std::string out = "{\n";
  bool first = true;
  for (const auto& [kind, record] : states) {
    if (!first) out += ",\n";
    first = false;
    out += "  ";
    append_json_string(out, kind);
    out += ": ";
    if (!record) {
      out += "null";
      continue;
    }
    if (!std::isfinite(record->Alpha))
      return Error{"opacity of " + kind + " is not a finite number"};
    auto field = [&out](const char* name, const std::string& text, bool last = false) {
      out += "    \"";
      out += name;
      out += "\": ";
      out += text;
      out += last ? "\n" : ",\n";
    };
    auto boolean = [](bool value) { return std::string(value ? "true" : "false"); };
    out += "{\n";
    field("open", boolean(record->Open));
    field("x", std::to_string(record->X));
    field("y", std::to_string(record->Y));
    field("width", std::to_string(record->Width));
    field("height", std::to_string(record->Height));
    field("pinned", boolean(record->Pinned));
    field("hasPos", boolean(record->HasPos));
    field("alpha", shortest_number_text(record->Alpha), true);
    out += "  }";
  }
  out += "\n}";
  return out;
}

Result<WidgetStates> decode_widget_states(std::string_view bytes) {
  nlohmann::json document = nlohmann::json::parse(bytes, nullptr, false);
  if (document.is_discarded()) return Error{"the widget state file is not JSON"};
  WidgetStates states;
  if (document.is_null()) return states;
  if (!document.is_object()) return Error{"the widget state file is not a JSON object"};
  for (const auto& [kind, value] : document.items()) {
    if (value.is_null()) {
      states[kind] = std::nullopt;
      continue;
    }
    persistedWidgetState record;
    if (!decode_record(value, record))
      return Error{"the widget state file has a bad record for " + kind};
    states[kind] = record;
  }
  return states;
}

WidgetStates load_widget_states(const std::filesystem::path& file) {
  auto bytes = read_whole_file(file);
  if (!bytes) return {};
  auto states = decode_widget_states(bytes.value());
  if (!states) return {};
  return std::move(states).value();
}

Result<void> save_widget_states(const std::filesystem::path& file, const WidgetStates& states) {
  auto bytes = encode_widget_states(states);
  if (!bytes) return bytes.error();
  return write_file_atomically(file, bytes.value(), std::filesystem::perms(0644));
}

}  // namespace lumeno
