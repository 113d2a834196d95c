/*
 * Reads, bounds and writes the widget state file. Decoding parses the JSON with nlohmann, notes
 * the top-level kinds in file order through the parse callback, and fills one persistedWidgetState
 * per kind field by field. bound_widget_states then drops kinds that fail check_widget_kind and
 * those beyond kMaxWidgetRecords, placing reserved kinds first. Encoding writes the map by hand
 * with a fixed indent and field order, and save_widget_states hands those bytes to
 * write_file_atomically. The read and load functions turn every failure into an empty result.
 */
#include "core/widget_store.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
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
    // Matches the three-byte UTF-8 forms of U+2028 (e2 80 a8) and U+2029 (e2 80 a9). The i + 2 <
    // size test stops a sequence cut short at the end from being read past the text; such a cut
    // sequence is copied byte by byte instead.
    if (byte == 0xe2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xa8 ||
         static_cast<unsigned char>(text[i + 2]) == 0xa9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029";
      // Skips the two continuation bytes already written; the loop's ++i then moves past the lead
      // byte.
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

// Only A to Z are folded, so non-ASCII bytes must match exactly.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Leaves `out` untouched and succeeds on null. A JSON float such as 3.0 is refused, because
// is_number_integer is false for floats.
bool decode_int(const nlohmann::json& value, int& out) {
  if (value.is_null()) return true;  // null leaves the field as it is
  // Non-negative integers are read as unsigned first, because a value above INT64_MAX would wrap
  // if read as int64; anything above INT_MAX fails.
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

// Takes both integer and float JSON numbers. `out` is already overwritten when the finite check
// fails, but the caller then discards the whole record.
bool decode_double(const nlohmann::json& value, double& out) {
  if (value.is_null()) return true;
  if (!value.is_number()) return false;
  out = value.get<double>();
  return std::isfinite(out);
}

// Absent or null fields keep the record's defaults, and unknown keys are skipped. The first field
// of the wrong type fails the whole record. If one field appears under two spellings, such as
// "open" and "OPEN", the one later in the parsed object's key order wins.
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

// The code point that starts at `text[at]`, advancing `at` past it; none for
// a byte sequence that is not valid UTF-8 (a stray continuation byte, a cut
// sequence, an overlong form, a surrogate, a value beyond U+10FFFF).
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  std::size_t length;
  char32_t point;
  char32_t smallest;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xe0) == 0xc0) {
    // A two-byte lead keeps its low five bits. 0x80 is the least value that needs two bytes, so
    // anything smaller decoded from a two-byte form is overlong.
    length = 2, point = lead & 0x1f, smallest = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3, point = lead & 0x0f, smallest = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4, point = lead & 0x07, smallest = 0x10000;
  } else {
    return std::nullopt;
  }
  // Refuses a sequence cut off by the end of the text. Callers only call while at < size, so the
  // subtraction cannot wrap.
  if (text.size() - at < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) return std::nullopt;
    // Each continuation byte adds six bits: c3 a9 gives (0x03 << 6) | 0x29 = 0xe9.
    point = (point << 6) | (byte(at + i) & 0x3f);
  }
  if (point < smallest || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff))
    return std::nullopt;
  at += length;
  return point;
}

// C0 controls, DEL and the C1 range 0x80 to 0x9f.
bool is_control_character(char32_t point) {
  return point < 0x20 || (point >= 0x7f && point <= 0x9f);
}

bool is_reserved_kind(std::span<const std::string_view> reserved, std::string_view kind) {
  return std::find(reserved.begin(), reserved.end(), kind) != reserved.end();
}

}  // namespace

// Length is counted in code points, not bytes, so a 64-character kind may take up to 256 bytes.
// Reasons are reported in a fixed order: invalid UTF-8 first (as soon as it is met), then length,
// then a control character.
Result<void> check_widget_kind(std::string_view kind) {
  if (kind.empty()) return Error{"invalid widget kind: empty"};
  std::size_t characters = 0;
  bool control = false;
  for (std::size_t at = 0; at < kind.size();) {
    auto point = next_code_point(kind, at);
    if (!point) return Error{"invalid widget kind: not UTF-8"};
    // Scanning goes on past a control character so that a kind that is also too long reports its
    // length instead.
    control = control || is_control_character(*point);
    ++characters;
  }
  if (characters > kMaxWidgetKindLength)
    return Error{"invalid widget kind: longer than " + std::to_string(kMaxWidgetKindLength) +
                 " characters"};
  if (control) return Error{"invalid widget kind: control character"};
  return {};
}

// The caller must check that `kind` is not already held. Only non-reserved members are counted,
// and every reserved kind keeps a place. With 2 reserved kinds, 29 others give 29 + 2 = 31 < 32,
// so a 30th fits. With 30 others, 32 is not below 32, so at most 30 others are held.
bool widget_states_have_room(const WidgetStates& states, std::string_view kind,
                             std::span<const std::string_view> reserved) {
  if (is_reserved_kind(reserved, kind)) return true;
  auto others =
      static_cast<std::size_t>(std::count_if(states.begin(), states.end(), [&](const auto& member) {
        return !is_reserved_kind(reserved, member.first);
      }));
  return others + reserved.size() < kMaxWidgetRecords;
}

// Two passes let reserved kinds claim their places before any other kind takes room, wherever they
// sit in the file. The pointers in `others` point into `members`, which this function owns and no
// longer resizes after the first pass.
BoundedWidgetStates bound_widget_states(WidgetStateMembers members,
                                        std::span<const std::string_view> reserved) {
  BoundedWidgetStates bounded;
  std::vector<WidgetStateMembers::value_type*> others;
  for (auto& member : members) {
    if (!check_widget_kind(member.first)) {
      bounded.invalid.push_back(std::move(member.first));
    } else if (is_reserved_kind(reserved, member.first)) {
      bounded.kept[member.first] = std::move(member.second);
    } else {
      others.push_back(&member);
    }
  }
  for (auto* member : others) {
    // A kind already kept replaces its record without needing new room.
    if (bounded.kept.count(member->first) ||
        widget_states_have_room(bounded.kept, member->first, reserved)) {
      bounded.kept[member->first] = std::move(member->second);
    } else {
      bounded.no_room.push_back(std::move(member->first));
    }
  }
  return bounded;
}

std::string shortest_number_text(double value) {
  char buffer[64];
  double magnitude = std::fabs(value);
  // Plain decimals in the usual range, exponent form for very small and very
  // large numbers; either way the shortest text that reads back exactly.
  bool exponent = magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21);
  // to_chars without a precision writes the shortest text that reads back to the same double in
  // the chosen format.
  auto [end, error] =
      std::to_chars(buffer, buffer + sizeof buffer, value,
                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  // If the conversion does not fit the buffer, "0" is written.
  if (error != std::errc()) return "0";
  std::string text(buffer, end);
  if (exponent) {
    // "1e-07" -> "1e-7": no leading zero in a one-digit negative exponent.
    std::size_t n = text.size();
    // "1e+21" is left as it is because its sign is '+'. "1e-100" is left too, since the character
    // four from the end is not 'e'.
    if (n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0')
      text.erase(n - 2, 1);
  }
  return text;
}

// Map iteration gives members in ascending byte order of kind, and each record writes all eight
// fields in a fixed order. A non-finite alpha anywhere aborts the whole encoding, so no partial
// text is returned. For example, a single null member "a" encodes as {, a newline, two spaces,
// "a": null, a newline and }.
Result<std::string> encode_widget_states(const WidgetStates& states) {
  // An empty map is written as "{}" on one line, not as braces on two lines.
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

// nlohmann's object keeps one value per key; with a key given twice, that is the value the parser
// kept. order, by contrast, records each occurrence.
Result<WidgetStateMembers> decode_widget_state_members(std::string_view bytes) {
  // The parsed object keeps its members ordered by kind; the parser's
  // callback sees the top level's kinds in file order.
  std::vector<std::string> order;
  auto note_kind = [&order](int depth, nlohmann::json::parse_event_t event,
                            nlohmann::json& parsed) {
    // Depth 1 keys are the kinds; record fields sit at depth 2 and are not noted. Returning true
    // keeps every value in the document.
    if (depth == 1 && event == nlohmann::json::parse_event_t::key)
      order.push_back(parsed.get<std::string>());
    return true;
  };
  // Passing false for exceptions makes a syntax error give a discarded value instead of throwing;
  // empty input is such an error.
  nlohmann::json document = nlohmann::json::parse(bytes, note_kind, false);
  if (document.is_discarded()) return Error{"the widget state file is not JSON"};
  WidgetStateMembers members;
  // A file holding just null decodes to no members.
  if (document.is_null()) return members;
  if (!document.is_object()) return Error{"the widget state file is not a JSON object"};
  // The string_views point into `order`, which is not changed while they are used.
  std::set<std::string_view> placed;
  for (const std::string& kind : order) {
    // A repeated kind keeps only its first place. document.at gives the single value the parsed
    // object kept for it.
    if (!placed.insert(kind).second) continue;
    const nlohmann::json& value = document.at(kind);
    if (value.is_null()) {
      members.emplace_back(kind, std::nullopt);
      continue;
    }
    persistedWidgetState record;
    // One bad record fails the whole file, so a partly valid file yields nothing.
    if (!decode_record(value, record))
      return Error{"the widget state file has a bad record for " + kind};
    members.emplace_back(kind, record);
  }
  return members;
}

Result<WidgetStates> decode_widget_states(std::string_view bytes) {
  auto members = decode_widget_state_members(bytes);
  if (!members) return members.error();
  WidgetStates states;
  // Kinds are already unique here, so no record is overwritten.
  for (auto& [kind, record] : members.value()) states[std::move(kind)] = std::move(record);
  return states;
}

// A missing file, a read error and bad JSON all give an empty list, so a corrupt file behaves like
// no file.
WidgetStateMembers read_widget_state_members(const std::filesystem::path& file) {
  auto bytes = read_whole_file(file);
  if (!bytes) return {};
  auto members = decode_widget_state_members(bytes.value());
  if (!members) return {};
  return std::move(members).value();
}

WidgetStates load_widget_states(const std::filesystem::path& file) {
  WidgetStates states;
  for (auto& [kind, record] : read_widget_state_members(file))
    states[std::move(kind)] = std::move(record);
  return states;
}

Result<void> save_widget_states(const std::filesystem::path& file, const WidgetStates& states) {
  auto bytes = encode_widget_states(states);
  if (!bytes) return bytes.error();
  // The bytes are fully encoded before anything is written, so an encoding error leaves the file
  // alone.
  return write_file_atomically(file, bytes.value(), std::filesystem::perms(0644));
}

}  // namespace lumeno
