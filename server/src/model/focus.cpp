/*
 * Validates a focus record that a page sends and works out how many seconds it counts.
 * read_focus_record reads both times, the optional texts and sid, and fills in defaults. It then
 * calls focus_seconds, which uses a whole count from the duration text when there is one and
 * otherwise the span between the two times.
 */
#include "model/focus.h"

#include <algorithm>
#include <charconv>

#include "model/datetime.h"
#include "model/fields.h"

namespace lumeno::model {
namespace {

Result<std::string> read_time(const json& body, const char* key) {
  LUMENO_TRY(auto text, required_text(body, key, 19));
  if (!is_datetime(text)) return FieldError{std::string(key) + " 必须是 \"YYYY-MM-DD HH:mm:ss\""};
  return text;
}

// The focus item's id as given: a habit's or a task's, kept as opaque text.
Result<std::string> read_sid(const json& body) {
  auto it = body.find("sid");
  // An absent or null sid becomes the empty text and a whole number becomes its decimal text.
  // Floats, booleans and texts over 64 characters fail.
  if (it == body.end() || it->is_null()) return std::string();
  if (it->is_number_integer()) return std::to_string(it->get<std::int64_t>());
  if (it->is_string() && char_count(it->get_ref<const std::string&>()) <= 64)
    return it->get<std::string>();
  return FieldError{"sid 必须是编号"};
}

// The whole number before `unit`, when the text is exactly digits + unit.
std::optional<std::int64_t> count_of(std::string_view text, std::string_view unit) {
  if (text.size() <= unit.size() || text.substr(text.size() - unit.size()) != unit)
    return std::nullopt;
  std::string_view digits = text.substr(0, text.size() - unit.size());
  // At most nine digits, so the value stays below a billion and cannot overflow; a sign or a blank
  // fails.
  if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

Result<FocusRecord> read_focus_record(const json& body) {
  FocusRecord r;
  LUMENO_TRY(r.begin_time, read_time(body, "beginTime"));
  LUMENO_TRY(r.end_time, read_time(body, "endTime"));
  // Both texts have already passed is_datetime and share the same fixed-width form, so comparing
  // them as strings orders them as times.
  if (r.end_time < r.begin_time) return FieldError{"endTime 早于 beginTime"};
  LUMENO_TRY(auto duration, opt_text(body, "duration", 20));
  LUMENO_TRY(auto mode, opt_text(body, "mode", 10));
  LUMENO_TRY(auto title, opt_text(body, "title", 200));
  LUMENO_TRY(r.sid, read_sid(body));
  r.duration = duration.value_or("");
  r.mode = mode.value_or("work");
  r.title = title.value_or("");
  r.seconds = focus_seconds(r.duration, r.begin_time, r.end_time);
  return r;
}

std::int64_t focus_seconds(std::string_view duration, std::string_view begin_time,
                           std::string_view end_time) {
  // Example: a duration of 25 with the minute unit gives 1500 seconds.
  if (auto minutes = count_of(duration, "分钟")) return *minutes * 60;
  if (auto seconds = count_of(duration, "秒钟")) return *seconds;
  auto begin = parse_datetime(begin_time);
  auto end = parse_datetime(end_time);
  if (!begin || !end) return 0;
  // An end before the begin counts as zero.
  return std::max<std::int64_t>(0, *end - *begin);
}

}  // namespace lumeno::model
