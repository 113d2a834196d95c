#pragma once

// The task record: what pages may send, how a change applies to a stored
// task, the next occurrence of a repeating task, and the JSON of a record.

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "model/result.h"
#include "model/task_codes.h"

namespace lumeno::model {

using json = nlohmann::json;

// The members of a task that pages write.
struct Task {
  std::string name, status, priority, end_time, optime, memo, tags, types, delay, is_repeat,
      repeat_type;
};

// A change to a task: unset members stay as they are (and take their
// defaults on insert).
struct TaskFields {
  std::optional<std::string> name, status, priority, end_time, optime, memo, tags, types, delay,
      is_repeat, repeat_type;
};

// The task members of a request body, checked. Unknown members and the
// service-owned createdAt/updatedAt/finishedAt are ignored.
Result<TaskFields> read_task_fields(const json& body);

// The change of a batch request: `key` names one member ("status",
// "endTime", "types", "tags" or "priority"), `value` its new text.
Result<TaskFields> read_batch_change(const json& body);

// A new task as sent: the status defaults to open and the task does not repeat.
Result<Task> new_task(const TaskFields& fields);

// Applies a change. A due-time change that says nothing about the planned
// time moves both together, because the calendar places tasks by the
// planned time.
void apply(Task& task, const TaskFields& change);

// The next occurrence of a repeating task just finished: open again, with
// its times moved by its period (daily when none is set). Null for a task
// that does not repeat.
std::optional<Task> next_occurrence(const Task& finished);

// A stored task record as read from a row, without copies.
struct TaskRecordView {
  std::int64_t id = 0;
  // name, status, priority, endTime, optime, memo, tags, types, delay,
  // isRepeat, repeatType, createdAt, updatedAt
  std::array<std::string_view, 13> texts;
  std::optional<std::string_view> finished_at;
};

// Appends the record as JSON text (task lists are the largest replies, so
// they skip the json tree).
void append_task_json(std::string& out, const TaskRecordView& task);
// The record's members after its id, closing brace included: what the store
// keeps with each row, so that a list copies it instead of writing it anew.
void append_task_members_json(std::string& out, const TaskRecordView& task);
// A record from its id and the members text above.
void append_task_json(std::string& out, std::int64_t id, std::string_view members);

}  // namespace lumeno::model
