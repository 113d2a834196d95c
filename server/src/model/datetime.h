#pragma once

// Local date-time texts as the pages write them: "YYYY-MM-DD HH:mm:ss" or,
// for a day without a time, "YYYY-MM-DD". Every time the service stores is
// such a text in the server's local time zone.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumeno::model {

// Seconds since the epoch; injectable so that tests can move time.
using Clock = std::function<std::int64_t()>;
Clock system_clock();

std::string format_datetime(std::int64_t epoch_seconds);  // "YYYY-MM-DD HH:mm:ss"
std::string format_date(std::int64_t epoch_seconds);      // "YYYY-MM-DD"

bool is_datetime(std::string_view text);                            // a real calendar date and time
bool is_date(std::string_view text);                                // a real calendar date
std::optional<std::int64_t> parse_datetime(std::string_view text);  // either form

enum class RepeatPeriod { Daily, Weekly, Monthly };

// Moves a date or date-time text by one period, keeping its form and time of
// day. A month step clamps to the last day of the target month (31 Jan →
// 28/29 Feb). Returns nullopt for a text that is neither form.
std::optional<std::string> shift(std::string_view text, RepeatPeriod period);

// The day `days` days before the given day, as "YYYY-MM-DD".
std::string days_before(std::int64_t epoch_seconds, int days);
// The same day `months` months before the given day, clamped to the end of
// a shorter month (31 May → 28 Feb), as "YYYY-MM-DD".
std::string months_before(std::int64_t epoch_seconds, int months);

}  // namespace lumeno::model
