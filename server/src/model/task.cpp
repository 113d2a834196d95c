/*
 * Reads task changes from request bodies, builds tasks and their repeats, and writes task rows as
 * JSON text. read_task_fields and read_batch_change each produce a TaskFields whose set members
 * are the ones to change. new_task and apply copy those members into a Task, and next_occurrence
 * derives the next task of a repeating one. append_task_json writes the id first;
 * append_task_members_json then writes the other members and the closing brace, trying one
 * presized write before falling back to escaping each text.
 */
#include "model/task.h"

#include "model/datetime.h"
#include "model/fields.h"
#include "model/json_text.h"
#include "model/task_codes.h"

namespace lumeno::model {
namespace {

Check check_time(const char* key, const std::string& value) {
  // An empty time is accepted so that a change can clear it; any other value must be in one of the
  // two forms.
  if (!value.empty() && !is_datetime(value) && !is_date(value))
    return FieldError{std::string(key) + " 必须是 \"YYYY-MM-DD HH:mm:ss\" 或 \"YYYY-MM-DD\""};
  return ok();
}

Check check_status(const std::string& value) {
  if (!is_task_status(value)) return FieldError{"status 不是有效的任务状态"};
  return ok();
}

// The limits of each text member, shared by single and batch changes.
constexpr std::size_t kNameChars = 200, kPriorityChars = 20, kTimeChars = 19, kMemoChars = 10000,
                      kLabelsChars = 500, kDelayChars = 20;

}  // namespace

Result<TaskFields> read_task_fields(const json& body) {
  TaskFields f;
  LUMENO_TRY(f.name, opt_text(body, "name", kNameChars));
  LUMENO_TRY(f.status, opt_text(body, "status", 4));
  LUMENO_TRY(f.priority, opt_text(body, "priority", kPriorityChars));
  LUMENO_TRY(f.end_time, opt_text(body, "endTime", kTimeChars));
  LUMENO_TRY(f.optime, opt_text(body, "optime", kTimeChars));
  LUMENO_TRY(f.memo, opt_text(body, "memo", kMemoChars));
  LUMENO_TRY(f.tags, opt_text(body, "tags", kLabelsChars));
  LUMENO_TRY(f.types, opt_text(body, "types", kLabelsChars));
  LUMENO_TRY(f.delay, opt_text(body, "delay", kDelayChars));
  LUMENO_TRY(f.is_repeat, opt_text(body, "isRepeat", 1));
  LUMENO_TRY(f.repeat_type, opt_text(body, "repeatType", 10));
  // A title of blanks is a title (the editor accepts it); only an empty one
  // is refused.
  if (f.name && f.name->empty()) return FieldError{"name 不能为空"};
  if (f.status) LUMENO_CHECK(check_status(*f.status));
  if (f.end_time) LUMENO_CHECK(check_time("endTime", *f.end_time));
  if (f.optime) LUMENO_CHECK(check_time("optime", *f.optime));
  // isRepeat may be empty, "0" or "1"; opt_text has already held it to one character.
  if (f.is_repeat && *f.is_repeat != "" && *f.is_repeat != "0" && *f.is_repeat != "1")
    return FieldError{"isRepeat 必须是 \"0\" 或 \"1\""};
  // An empty repeatType is allowed; any other text must parse as a period.
  if (f.repeat_type && !f.repeat_type->empty() && !parse_repeat_period(*f.repeat_type))
    return FieldError{"repeatType 必须是 daily、weekly 或 monthly"};
  return f;
}

Result<TaskFields> read_batch_change(const json& body) {
  struct BatchKey {
    std::string_view key;
    std::size_t max_chars;
    // The TaskFields member that receives this key's value.
    std::optional<std::string> TaskFields::*member;
  };
  static constexpr std::array<BatchKey, 5> kKeys = {{
      {"status", 4, &TaskFields::status},
      {"endTime", kTimeChars, &TaskFields::end_time},
      {"types", kLabelsChars, &TaskFields::types},
      {"tags", kLabelsChars, &TaskFields::tags},
      {"priority", kPriorityChars, &TaskFields::priority},
  }};
  LUMENO_TRY(auto key, opt_text(body, "key", 20));
  if (!key) return FieldError{"缺少 key"};
  const BatchKey* found = nullptr;
  // The keys are distinct, so at most one entry matches.
  for (const auto& entry : kKeys)
    if (entry.key == *key) found = &entry;
  if (!found) return FieldError{"key 必须是 status、endTime、types、tags 或 priority"};
  // The value is first read under the largest limit of all keys, and then held to the chosen key's
  // own limit.
  LUMENO_TRY(auto value, opt_text(body, "value", kLabelsChars));
  if (!value) return FieldError{"缺少 value"};
  if (char_count(*value) > found->max_chars)
    return FieldError{"value 超过 " + std::to_string(found->max_chars) + " 个字符"};
  if (found->key == "status") LUMENO_CHECK(check_status(*value));
  // endTime may be set to empty, which clears the due time.
  if (found->key == "endTime") LUMENO_CHECK(check_time("value", *value));
  TaskFields change;
  // Only the chosen member is set and the rest stay nullopt, so apply leaves them unchanged.
  change.*(found->member) = std::move(*value);
  return change;
}

Result<Task> new_task(const TaskFields& fields) {
  // name must be present; read_task_fields has already refused an empty one.
  if (!fields.name) return FieldError{"缺少 name"};
  Task task;
  // These defaults for a new task apply unless fields overrides them through apply.
  task.status = std::string(kStatusOpen);
  task.is_repeat = "0";
  apply(task, fields);
  return task;
}

void apply(Task& t, const TaskFields& f) {
  auto take = [](std::string& target, const std::optional<std::string>& value) {
    if (value) target = *value;
  };
  take(t.name, f.name);
  take(t.status, f.status);
  take(t.priority, f.priority);
  take(t.end_time, f.end_time);
  take(t.memo, f.memo);
  take(t.tags, f.tags);
  take(t.types, f.types);
  take(t.delay, f.delay);
  take(t.is_repeat, f.is_repeat);
  take(t.repeat_type, f.repeat_type);
  // When a change has no optime of its own, a change of endTime carries optime along with it.
  if (f.optime)
    t.optime = *f.optime;
  else if (f.end_time)
    t.optime = *f.end_time;
}

std::optional<Task> next_occurrence(const Task& finished) {
  if (finished.is_repeat != "1") return std::nullopt;
  // An empty or unknown repeatType steps daily.
  auto period = parse_repeat_period(finished.repeat_type).value_or(RepeatPeriod::Daily);
  Task next = finished;
  next.status = std::string(kStatusOpen);
  // The copy keeps every other member of the finished task; only status, delay and the two times
  // change.
  next.delay.clear();
  // A time that no longer parses becomes empty instead of failing.
  if (!finished.end_time.empty()) next.end_time = shift(finished.end_time, period).value_or("");
  if (!finished.optime.empty()) next.optime = shift(finished.optime, period).value_or("");
  return next;
}

namespace {

// Each member's name with the comma before it and the colon after it.
constexpr std::array<std::string_view, 13> kTextMembers = {
    ",\"name\":",       ",\"status\":",    ",\"priority\":", ",\"endTime\":", ",\"optime\":",
    ",\"memo\":",       ",\"tags\":",      ",\"types\":",    ",\"delay\":",   ",\"isRepeat\":",
    ",\"repeatType\":", ",\"createdAt\":", ",\"updatedAt\":"};
constexpr std::string_view kIdMember = "{\"id\":", kFinishedMember = ",\"finishedAt\":";

char* put_string(char* at, std::string_view text) {
  *at++ = '"';
  at = put_text(at, text);
  *at++ = '"';
  return at;
}

// The members when no text needs escaping, as most do: their size is known
// first, and they are written in one piece.
bool append_plain_members_json(std::string& out, const TaskRecordView& task) {
  // Counts everything except the texts themselves: each member name plus two quotes, the
  // finishedAt name, and one byte for the closing brace.
  constexpr std::size_t kFixed = [] {
    std::size_t size = kFinishedMember.size() + 1;
    for (auto member : kTextMembers) size += member.size() + 2;
    return size;
  }();
  std::size_t size = kFixed;
  for (auto text : task.texts) {
    if (!is_plain_json_text(text)) return false;
    size += text.size();
  }
  if (task.finished_at) {
    if (!is_plain_json_text(*task.finished_at)) return false;
    size += task.finished_at->size() + 2;
  } else {
    // The four bytes of null.
    size += 4;
  }
  const std::size_t start = out.size();
  // The string grows once to the counted size and is then written through a pointer, so the count
  // above must match, byte for byte, what the writes below put.
  out.resize(start + size);
  char* at = out.data() + start;
  for (std::size_t i = 0; i < kTextMembers.size(); ++i)
    at = put_string(put_text(at, kTextMembers[i]), task.texts[i]);
  at = put_text(at, kFinishedMember);
  at = task.finished_at ? put_string(at, *task.finished_at) : put_text(at, "null");
  *at = '}';
  return true;
}

}  // namespace

void append_task_members_json(std::string& out, const TaskRecordView& task) {
  // The plain path returns false before it touches out, so the escaping path starts from the same
  // point.
  if (append_plain_members_json(out, task)) return;
  for (std::size_t i = 0; i < kTextMembers.size(); ++i) {
    out.append(kTextMembers[i]);
    append_json_string(out, task.texts[i]);
  }
  out.append(kFinishedMember);
  if (task.finished_at)
    append_json_string(out, *task.finished_at);
  else
    out.append("null");
  out.push_back('}');
}

// Puts the id in front of ready-made member text. For a complete object, members must start with a
// comma and end with the brace, as append_task_members_json writes it.
void append_task_json(std::string& out, std::int64_t id, std::string_view members) {
  out.append(kIdMember);
  append_json_number(out, id);
  out.append(members);
}

void append_task_json(std::string& out, const TaskRecordView& task) {
  out.append(kIdMember);
  append_json_number(out, task.id);
  append_task_members_json(out, task);
}

}  // namespace lumeno::model
