// The widget state file (widgets.json): per widget kind, where its window was,
// how large, whether it is pinned on top and how opaque it is.
//
// Format: one JSON object whose members are kind texts in ascending byte
// order, each a record (fields in the order below) or null; two-space indent,
// every field written, numbers in their shortest exact form, no line feed
// after the closing brace. The file is rewritten whole on every change.
//
// Bounds: pages may store records under kinds of their own, so the file
// bounds what it keeps rather than trusting every text it is given: a kind
// is 1 to 64 characters of valid UTF-8 without control characters, and the
// file holds at most 32 members.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace lumeno {

// One widget's stored record, fields in file order. The record and its fields
// keep the names of the state file's documented form.
// NOLINTBEGIN(readability-identifier-naming)
struct persistedWidgetState {
  bool Open = false;    // open at the last change (written, never read back)
  int X = 0;            // left edge
  int Y = 0;            // top edge
  int Width = 0;        // 0: none stored
  int Height = 0;       // 0: none stored
  bool Pinned = false;  // always on top
  bool HasPos = false;  // X and Y hold a real position
  double Alpha = 0;     // opacity 0.2 to 1; 0: none stored (opaque)

  bool operator==(const persistedWidgetState&) const = default;
};
// NOLINTEND(readability-identifier-naming)

// Kind text -> record; an empty optional is a member stored as null, which
// every operation treats like no record. std::map orders std::string keys by
// their bytes, which is the file's member order.
using WidgetStates = std::map<std::string, std::optional<persistedWidgetState>>;

// The members of a file in the order the file gives them (a kind given twice
// keeps its first place and its last record).
using WidgetStateMembers = std::vector<std::pair<std::string, std::optional<persistedWidgetState>>>;

// The longest kind text, in characters (Unicode code points).
inline constexpr std::size_t kMaxWidgetKindLength = 64;
// The most members the file holds, null members included.
inline constexpr std::size_t kMaxWidgetRecords = 32;

// Whether records may be stored under `kind`: an error naming the reason for
// an empty text, one longer than kMaxWidgetKindLength characters, one holding
// a control character (U+0000 to U+001F, U+007F to U+009F) or one that is not
// valid UTF-8 (the file could not be read back).
Result<void> check_widget_kind(std::string_view kind);

// Whether `states` has room for a new member `kind` (one it does not hold).
// The `reserved` kinds always have: a place is held back for each of them,
// so other kinds get kMaxWidgetRecords - reserved.size() places at most.
bool widget_states_have_room(const WidgetStates& states, std::string_view kind,
                             std::span<const std::string_view> reserved);

// What of a file's members the program keeps, and what it leaves out.
struct BoundedWidgetStates {
  WidgetStates kept;
  std::vector<std::string> invalid;  // kinds check_widget_kind refuses, in file order
  std::vector<std::string> no_room;  // valid kinds beyond the bound, in file order
};
// Keeps the members with valid kinds: the `reserved` kinds first, then the
// others in file order while widget_states_have_room says they fit.
BoundedWidgetStates bound_widget_states(WidgetStateMembers members,
                                        std::span<const std::string_view> reserved);

// The file's bytes for `states`; an error when a number cannot be written
// (an opacity that is not finite).
Result<std::string> encode_widget_states(const WidgetStates& states);

// Decodes the file's bytes into its members in file order. Unknown fields
// are ignored and field names match without regard to ASCII case; anything
// else that does not fit (not JSON, not an object, a field of the wrong type,
// a position outside the int range) is an error, and a partly valid file
// decodes to nothing. Kinds are not checked here (bound_widget_states does).
Result<WidgetStateMembers> decode_widget_state_members(std::string_view bytes);
// The same, as a map.
Result<WidgetStates> decode_widget_states(std::string_view bytes);

// Reads and decodes the file's members; none when it is missing, unreadable
// or invalid.
WidgetStateMembers read_widget_state_members(const std::filesystem::path& file);
// The same, as a map.
WidgetStates load_widget_states(const std::filesystem::path& file);

// Encodes and writes the file atomically (permission bits 0644); an error
// when encoding or writing failed, in which case the old file is untouched.
Result<void> save_widget_states(const std::filesystem::path& file, const WidgetStates& states);

// Shortest exact decimal text of a finite number, as the file writes it
// (1 -> "1", 0.5 -> "0.5", 1e-7 -> "1e-7", 1e21 -> "1e+21").
std::string shortest_number_text(double value);

}  // namespace lumeno
