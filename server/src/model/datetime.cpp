/*
 * Checks, converts and steps date texts in the forms "YYYY-MM-DD" and "YYYY-MM-DD HH:mm:ss". split
 * is the one parser: it checks the fixed layout and the calendar and yields Parts. join writes
 * Parts back in the same form, and shift, days_before and months_before change Parts between the
 * two calls. Conversions from epoch seconds go through localtime_r and strftime, and
 * parse_datetime goes back through mktime, so the results depend on the server's local time zone.
 */
#include "model/datetime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace lumeno::model {
namespace {

// has_time records which of the two forms was read, so join writes the same form back.
struct Parts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool has_time = false;
};

bool is_leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must be 1..12, and split checks this before calling. Example: 2024, 2 gives 29; 2023, 2
  // gives 28.
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Reads exactly width decimal digits starting at at, and any non-digit fails. Callers check the
// text's length first, so every index is in range.
bool read_number(std::string_view text, std::size_t at, std::size_t width, int& out) {
  out = 0;
  for (std::size_t i = at; i < at + width; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return true;
}

std::optional<Parts> split(std::string_view text) {
  Parts p;
  // Only two exact lengths are accepted: 10 for a date, 19 for a date and time.
  if (text.size() != 10 && text.size() != 19) return std::nullopt;
  if (!read_number(text, 0, 4, p.year) || text[4] != '-' || !read_number(text, 5, 2, p.month) ||
      text[7] != '-' || !read_number(text, 8, 2, p.day))
    return std::nullopt;
  // Refuses days the calendar lacks, such as 2023-02-29 or 2024-04-31.
  if (p.year < 1 || p.month < 1 || p.month > 12 || p.day < 1 ||
      p.day > days_in_month(p.year, p.month))
    return std::nullopt;
  if (text.size() == 19) {
    p.has_time = true;
    if (text[10] != ' ' || !read_number(text, 11, 2, p.hour) || text[13] != ':' ||
        !read_number(text, 14, 2, p.minute) || text[16] != ':' ||
        !read_number(text, 17, 2, p.second))
      return std::nullopt;
    if (p.hour > 23 || p.minute > 59 || p.second > 59) return std::nullopt;
  }
  return p;
}

std::string join(const Parts& p) {
  char buffer[32];
  if (p.has_time)
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", p.year, p.month, p.day,
                  p.hour, p.minute, p.second);
  else
    std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", p.year, p.month, p.day);
  return buffer;
}

std::string format(std::int64_t epoch_seconds, const char* pattern) {
  std::time_t t = static_cast<std::time_t>(epoch_seconds);
  std::tm local{};
  // Breaks the instant down in the server's local zone.
  localtime_r(&t, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, pattern, &local);
  return buffer;
}

}  // namespace

Clock system_clock() {
  return [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
}

std::string format_datetime(std::int64_t epoch_seconds) {
  return format(epoch_seconds, "%Y-%m-%d %H:%M:%S");
}

std::string format_date(std::int64_t epoch_seconds) {
  return format(epoch_seconds, "%Y-%m-%d");
}

bool is_datetime(std::string_view text) {
  auto p = split(text);
  return p && p->has_time;
}

bool is_date(std::string_view text) {
  auto p = split(text);
  return p && !p->has_time;
}

std::optional<std::int64_t> parse_datetime(std::string_view text) {
  auto p = split(text);
  if (!p) return std::nullopt;
  std::tm local{};
  local.tm_year = p->year - 1900;
  local.tm_mon = p->month - 1;
  local.tm_mday = p->day;
  local.tm_hour = p->hour;
  local.tm_min = p->minute;
  local.tm_sec = p->second;
  // A tm_isdst of -1 lets mktime decide whether daylight saving applies at that local time. A
  // date-only text gives midnight, because the time fields of Parts default to zero.
  local.tm_isdst = -1;
  return static_cast<std::int64_t>(std::mktime(&local));
}

std::optional<std::string> shift(std::string_view text, RepeatPeriod period) {
  auto parts = split(text);
  if (!parts) return std::nullopt;
  Parts p = *parts;
  if (period == RepeatPeriod::Monthly) {
    if (++p.month > 12) {
      p.month = 1;
      ++p.year;
    }
    // Example: 2023-01-31 moves to month 2 and is clamped to 28, giving 2023-02-28. A December
    // date rolls to January of the next year.
    p.day = std::min(p.day, days_in_month(p.year, p.month));
    return join(p);
  }
  // Day steps go through the civil calendar, not through seconds, so that a
  // daylight-saving change never moves the time of day.
  using namespace std::chrono;
  sys_days day = year_month_day{year{p.year}, month{static_cast<unsigned>(p.month)},
                                std::chrono::day{static_cast<unsigned>(p.day)}};
  // Daily adds one day and Weekly adds seven; the time fields in p are left as they were.
  day += days{period == RepeatPeriod::Daily ? 1 : 7};
  year_month_day next{day};
  p.year = static_cast<int>(next.year());
  p.month = static_cast<int>(static_cast<unsigned>(next.month()));
  p.day = static_cast<int>(static_cast<unsigned>(next.day()));
  return join(p);
}

std::string days_before(std::int64_t epoch_seconds, int days) {
  // The instant's local date is read back through split to get its year, month and day.
  auto today = split(format_date(epoch_seconds));
  using namespace std::chrono;
  sys_days day = year_month_day{year{today->year}, month{static_cast<unsigned>(today->month)},
                                std::chrono::day{static_cast<unsigned>(today->day)}};
  day -= std::chrono::days{days};
  year_month_day earlier{day};
  Parts p;
  p.year = static_cast<int>(earlier.year());
  p.month = static_cast<int>(static_cast<unsigned>(earlier.month()));
  p.day = static_cast<int>(static_cast<unsigned>(earlier.day()));
  return join(p);
}

std::string months_before(std::int64_t epoch_seconds, int months) {
  auto p = *split(format_date(epoch_seconds));
  // Counts months from year 0 so that the subtraction rolls across years. Example: 2024-05-31 less
  // 3 months gives 2024*12+4−3 = 24289, which is year 2024, month 2, with the day clamped to 29.
  int index = p.year * 12 + (p.month - 1) - months;
  p.year = index / 12;
  p.month = index % 12 + 1;
  p.day = std::min(p.day, days_in_month(p.year, p.month));
  return join(p);
}

}  // namespace lumeno::model
