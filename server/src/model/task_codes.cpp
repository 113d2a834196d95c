/*
 * Lookups over the code tables in task_codes.h. Each function scans kTaskStatuses or kRepeatKinds
 * in order and compares codes exactly, so there is no setup and no required order of calls.
 * Unknown codes give null, nullopt or a fallback name rather than an error.
 */
#include "model/task_codes.h"

namespace lumeno::model {

const TaskStatus* find_status(std::string_view code) {
  for (const auto& status : kTaskStatuses)
    if (status.code == code) return &status;
  return nullptr;
}

bool is_task_status(std::string_view code) {
  return find_status(code) != nullptr;
}

bool is_done(std::string_view code) {
  const TaskStatus* status = find_status(code);
  return status && status->group == StatusGroup::Done;
}

std::string status_sql_list(StatusGroup group) {
  std::string list;
  for (const auto& status : kTaskStatuses) {
    if (status.group != group) continue;
    // A separator goes only between entries, so a group with no codes gives an empty string.
    if (!list.empty()) list += ", ";
    list += '\'';
    list += status.code;
    list += '\'';
  }
  return list;
}

std::optional<RepeatPeriod> parse_repeat_period(std::string_view code) {
  for (const auto& kind : kRepeatKinds)
    if (kind.code == code) return kind.period;
  return std::nullopt;
}

std::string_view repeat_name(std::string_view is_repeat, std::string_view repeat_type) {
  // Any isRepeat other than exactly "1", empty text included, counts as not repeating.
  if (is_repeat != "1") return "否";
  for (const auto& kind : kRepeatKinds)
    if (kind.code == repeat_type) return kind.name;
  // An empty or unknown repeatType falls back to the first kind, which is the daily one.
  return kRepeatKinds.front().name;
}

}  // namespace lumeno::model
