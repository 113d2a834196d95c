/*
 * Checks the date helpers: which texts count as a "YYYY-MM-DD HH:MM:SS" date-time or a bare
 * "YYYY-MM-DD" date, how shift moves either form by a repeat period, and that a parsed time
 * formats back to the same text. Each table case streams its input as the failure message, so a
 * failing row names itself.
 */
#include <gtest/gtest.h>

#include "model/datetime.h"

namespace lumeno::model {
namespace {

TEST(DateTimeTest, RecognisesOnlyRealDatesInTheTwoForms) {
  struct Case {
    const char* text;
    bool datetime;
    bool date;
  };
  // Leap rules: 2028 and 2000 have a 29 February, while 2026 and 2100 do not. Hour 24, a 'T'
  // separator, unpadded fields and missing seconds fail both checks.
  const Case cases[] = {
      {"2026-03-15 10:00:00", true, false},  {"2026-03-15", false, true},
      {"2028-02-29", false, true},           {"2026-02-29", false, false},
      {"2100-02-29", false, false},          {"2000-02-29 00:00:00", true, false},
      {"2026-04-31", false, false},          {"2026-13-01", false, false},
      {"2026-03-15 23:59:59", true, false},  {"2026-03-15 24:00:00", false, false},
      {"2026-03-15T10:00:00", false, false}, {"2026-3-5", false, false},
      {"2026-03-15 10:00", false, false},    {"", false, false},
      {"2026-03-15 10:00:0x", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_datetime(c.text), c.datetime) << c.text;
    EXPECT_EQ(is_date(c.text), c.date) << c.text;
  }
}

TEST(DateTimeTest, ShiftKeepsTheFormAndClampsMonthEnds) {
  struct Case {
    const char* from;
    RepeatPeriod period;
    const char* to;
  };
  // A shift into a shorter month clamps to that month's last day. 31 January plus a month is 28
  // February in 2026 and 29 February in 2024; December rolls into the next year.
  const Case cases[] = {
      {"2026-01-31 08:00:00", RepeatPeriod::Monthly, "2026-02-28 08:00:00"},
      {"2024-01-31", RepeatPeriod::Monthly, "2024-02-29"},
      {"2026-03-31", RepeatPeriod::Monthly, "2026-04-30"},
      {"2026-12-31", RepeatPeriod::Monthly, "2027-01-31"},
      {"2026-02-28 23:59:59", RepeatPeriod::Daily, "2026-03-01 23:59:59"},
      {"2026-12-28", RepeatPeriod::Weekly, "2027-01-04"},
      {"2026-03-28 02:30:00", RepeatPeriod::Daily, "2026-03-29 02:30:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(shift(c.from, c.period), c.to) << c.from;
  // Text in neither form yields no result.
  EXPECT_EQ(shift("soon", RepeatPeriod::Daily), std::nullopt);
}

TEST(DateTimeTest, FormatsAndParsesLocalTimeBothWays) {
  auto epoch = parse_datetime("2026-03-15 10:20:30");
  ASSERT_TRUE(epoch);
  EXPECT_EQ(format_datetime(*epoch), "2026-03-15 10:20:30");
  EXPECT_EQ(format_date(*epoch), "2026-03-15");
  // Fifteen days before 15 March 2026 is 28 February, since 2026 has no 29 February.
  EXPECT_EQ(days_before(*epoch, 15), "2026-02-28");
}

}  // namespace
}  // namespace lumeno::model
