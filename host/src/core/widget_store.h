// The widget state file (widgets.json): per widget kind, where its window was,
// how large, whether it is pinned on top and how opaque it is.
//
// Format: one JSON object whose members are kind texts in ascending byte
// order, each a record (fields in the order below) or null; two-space indent,
// every field written, numbers in their shortest exact form, no line feed
// after the closing brace. The file is rewritten whole on every change.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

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

// The file's bytes for `states`; an error when a number cannot be written
// (an opacity that is not finite).
Result<std::string> encode_widget_states(const WidgetStates& states);

// Decodes the file's bytes. Unknown fields are ignored and field names match
// without regard to ASCII case; anything else that does not fit (not JSON, not
// an object, a field of the wrong type, a position outside the int range) is
// an error, and a partly valid file decodes to nothing.
Result<WidgetStates> decode_widget_states(std::string_view bytes);

// Reads and decodes the file; an empty map when it is missing, unreadable or
// invalid.
WidgetStates load_widget_states(const std::filesystem::path& file);

// Encodes and writes the file atomically (permission bits 0644); an error
// when encoding or writing failed, in which case the old file is untouched.
Result<void> save_widget_states(const std::filesystem::path& file, const WidgetStates& states);

// Shortest exact decimal text of a finite number, as the file writes it
// (1 -> "1", 0.5 -> "0.5", 1e-7 -> "1e-7", 1e21 -> "1e+21").
std::string shortest_number_text(double value);

}  // namespace lumeno
