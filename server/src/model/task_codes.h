#pragma once

// The coded members of a task in one place: every status with its name,
// colours and the views and figures it belongs to; the known priorities in
// their order of urgency; the repeat periods with their names. Validation,
// the task lists, the statistics and the spreadsheet export all read these
// tables, so a code is never spelled out anywhere else.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "model/datetime.h"

namespace lumeno::model {

// Which figures and views a status belongs to.
enum class StatusGroup {
  Open,      // still to do: counted as "todo", listed by the summary's open groups
  Done,      // finished: counted by the finished figures
  Awaiting,  // awaiting verification; also where deleted tasks go first (the trash view)
  Deleted,   // deleted twice; no view lists it, only the export keeps it
};

struct TaskStatus {
  std::string_view code;
  std::string_view name;        // as the task list and the export name it
  std::string_view color;       // badge text colour; empty for none
  std::string_view background;  // badge background; empty for none
  StatusGroup group;
};

inline constexpr std::array<TaskStatus, 5> kTaskStatuses = {{
    {"1", "待完成", "#e6a23c", "#fdf6ec", StatusGroup::Open},
    {"11", "进行中", "#409eff", "#ecf5ff", StatusGroup::Open},
    {"7", "已完成", "#67c23a", "#f0f9eb", StatusGroup::Done},
    {"8", "待验证", "#f56c6c", "#fef0f0", StatusGroup::Awaiting},
    {"6", "已删除", "", "", StatusGroup::Deleted},
}};

inline constexpr std::string_view kStatusOpen = "1";  // the status of a new task
inline constexpr std::string_view kStatusDone = "7";

// The status of a code, or null for a code that is not one.
const TaskStatus* find_status(std::string_view code);
bool is_task_status(std::string_view code);
bool is_done(std::string_view code);

// The codes of a group as an SQL list of literals ("'1', '11'"), for
// queries that filter by group; the codes come from the table above only.
std::string status_sql_list(StatusGroup group);

struct TaskPriority {
  std::string_view value;
  std::string_view color;
};

// The known priorities, most urgent first. Any other text is a priority too
// (the editor accepts typed entries); "" means none.
inline constexpr std::array<TaskPriority, 4> kTaskPriorities = {{
    {"急", "#f56c6c"},
    {"高", "#e6a23c"},
    {"中", "#409eff"},
    {"低", "#67c23a"},
}};
// How the statistics name the tasks without a priority.
inline constexpr std::string_view kNoPriorityName = "无";

struct RepeatKind {
  std::string_view code;  // the repeatType value
  std::string_view name;
  RepeatPeriod period;
};
inline constexpr std::array<RepeatKind, 3> kRepeatKinds = {{
    {"daily", "每天", RepeatPeriod::Daily},
    {"weekly", "每周", RepeatPeriod::Weekly},
    {"monthly", "每月", RepeatPeriod::Monthly},
}};
std::optional<RepeatPeriod> parse_repeat_period(std::string_view code);
// "否" for a task that does not repeat; an empty repeatType repeats daily.
std::string_view repeat_name(std::string_view is_repeat, std::string_view repeat_type);

}  // namespace lumeno::model
