#pragma once

// The task record: validation of what pages send and the JSON of a row.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "store/database.h"

namespace lumeno::model {

using json = nlohmann::json;

inline constexpr std::string_view kStatusOpen = "1";
inline constexpr std::string_view kStatusDone = "7";

bool is_task_status(std::string_view status);

// The writable members of a task; unset members are left unchanged by an
// update (and take their defaults on insert).
struct TaskFields {
  std::optional<std::string> name, status, priority, end_time, optime, memo, tags, types, delay,
      is_repeat, repeat_type;
};

// Reads and validates the task members of a request body; throws
// http::ApiError (400) naming the first bad member. Unknown members and the
// service-owned createdAt/updatedAt are ignored.
TaskFields read_task_fields(const json& body);

// Checks one value of a batch change (key is a column the caller chose from
// a fixed list); throws ApiError on a bad value.
void validate_task_value(std::string_view key, const std::string& value);

// Column list for SELECT, in the order append_task_json() reads it.
inline constexpr const char* kTaskColumns =
    "id, name, status, priority, end_time, optime, memo, tags, types, delay, is_repeat, "
    "repeat_type, created_at, updated_at, finished_at";
// Appends the record of the current row as JSON text (task lists are the
// largest replies, so they skip the json tree).
void append_task_json(std::string& out, const store::Statement& row);

}  // namespace lumeno::model
