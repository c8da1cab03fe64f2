// Date cells as shown: every format, the relative words around an injected today in a
// time zone set here, and the calendar checked against python3's datetime.
#include <cstdlib>
#include <ctime>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include <python_oracle.hpp>
#include <time_zone.hpp>
#include "sync_lib/date_display.hpp"

namespace sync_lib::date_display {
namespace {

using namespace std::chrono;


// The rows fit a date read from the first ten bytes: "2024-03-07-1" loses its tail and is valid,
// "2024-3-7-1" is ten bytes with four parts and is not, and "12024-03-07" is cut to day 0. Text
// without a valid date comes back unchanged.
TEST(DateDisplayTest, FormatsAndTimes) {
  struct Case {
    std::string iso;
    std::string format;
    // Asks for hours and minutes after the date. A time that is missing, too short or cut inside a
    // multi-byte character is left out and the date still shown, as with "T9:05".
    bool include_time;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"", "full", true, ""},
      {"hello", "ymd", false, "hello"},
      {"2024-02-30", "full", true, "2024-02-30"},
      {"2023-02-29", "mdy", false, "2023-02-29"},
      {"2024/03/07", "full", false, "2024/03/07"},
      {"2024-03", "full", false, "2024-03"},
      {"2024-03-07-1", "full", false, "Mar 7, 2024"},
      {"2024-3-7-1", "full", false, "2024-3-7-1"},
      {"-2024-03-07", "full", false, "-2024-03-07"},
      {"2024-3-7", "full", false, "Mar 7, 2024"},
      {"+2024-+3-7", "short", false, "Mar 7"},
      {"+2024-+3-07", "short", false, "+2024-+3-07"},
      {"2024-03-07", "mdy", false, "03/07/2024"},
      {"2024-03-07", "dmy", false, "07/03/2024"},
      {"2024-03-07", "ymd", false, "2024/03/07"},
      {"2024-03-07", "short", false, "Mar 7"},
      {"2024-03-07", "full", false, "Mar 7, 2024"},
      {"2024-12-31", "no such format", false, "Dec 31, 2024"},
      {"0999-01-02", "ymd", false, "0999/01/02"},
      {"0999-01-02", "mdy", false, "01/02/0999"},
      {"0999-01-02", "dmy", false, "02/01/0999"},
      {"0999-01-02", "full", false, "Jan 2, 999"},
      {"2000-02-29", "full", false, "Feb 29, 2000"},
      {"1900-02-29", "full", false, "1900-02-29"},
      {"12024-03-07", "ymd", false, "12024-03-07"},
      {"2024-03-07T09:05:00Z", "full", true, "Mar 7, 2024 09:05"},
      {"2024-03-07T09:05:00Z", "full", false, "Mar 7, 2024"},
      {"2024-03-07T23:59:00+05:00", "mdy", true, "03/07/2024 23:59"},
      {"2024-03-07T9:05", "full", true, "Mar 7, 2024"},
      {"2024-03-07", "full", true, "Mar 7, 2024"},
      {"2024-03-07T+9h+5", "full", true, "Mar 7, 2024 +9:+5"},
      {"2024-03-07T09\xC3\xA9" "05", "full", true, "Mar 7, 2024"},
      {"2024-03-07T09:0\xC3\xA9", "full", true, "Mar 7, 2024"},
      {"2024-03-07T09:05T10:00", "full", true, "Mar 7, 2024 09:05"},
      {"2024-03-07TT09:05", "full", true, "Mar 7, 2024"},
      {"2024-03-07\xC3\xA9", "full", false, "Mar 7, 2024"},
  };
  for (const auto& c : cases) {
    // No clock is passed, since none of the formats in this table depends on today.
    EXPECT_EQ(format_date_cell(c.iso, c.format, c.include_time), c.shown) << c.iso << " " << c.format;
  }
}

TEST(DateDisplayTest, RelativeDatesCountDaysFromTheLocalToday) {
  // 12:00 UTC on 6 March is already 7 March at UTC+14.
  const varlo_test::ScopedTimeZone zone("Pacific/Kiritimati");
  // Fourteen hours on from 12:00 is 02:00 of the next day, so a today taken from UTC would be one
  // day behind.
  const base::ManualClock clock(sys_days{2024y / March / 6} + 12h);
  // Checked first, because a wrong today would shift every row of the table below.
  ASSERT_EQ(local_today(clock), (CalendarDate{2024, 3, 7}));
  struct Case {
    std::string iso;
    std::string shown;
  };
  // The words reach six days either way; at seven the full date takes over. 14 March is seven days
  // ahead, and 29 February is seven days back because 2024 is a leap year.
  const std::vector<Case> cases = {
      {"2024-03-06", "Yesterday"},   {"2024-03-07", "Today"},         {"2024-03-08", "Tomorrow"},
      {"2024-03-09", "in 2 days"},   {"2024-03-13", "in 6 days"},     {"2024-03-14", "Mar 14, 2024"},
      {"2024-03-05", "2 days ago"},  {"2024-03-01", "6 days ago"},    {"2024-02-29", "Feb 29, 2024"},
      {"2023-03-07", "Mar 7, 2023"}, {"2024-3-8", "Tomorrow"},        {"not a date", "not a date"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_date_cell(c.iso, "relative", false, clock), c.shown) << c.iso;
  EXPECT_EQ(format_date_cell("2024-03-07T09:05:00Z", "relative", true, clock), "Today 09:05")
      << "the time is shown as stored, not moved into the local zone";

  // Across the year's end, with the day of the zone west of UTC.
  const varlo_test::ScopedTimeZone west("America/Los_Angeles");
  const base::ManualClock new_year(sys_days{2025y / January / 1} + 5h);  // 31 December, 21:00 local
  // Counted from 31 December in local time. A today taken from UTC would already be 1 January and
  // give "Today".
  EXPECT_EQ(format_date_cell("2025-01-01", "relative", false, new_year), "Tomorrow");
  EXPECT_EQ(format_date_cell("2024-12-26", "relative", false, new_year), "5 days ago");
}

// All triples go to one Python process and the answers are matched by position, so the two loops
// must walk the same list in the same order.
TEST(DateDisplayTest, ValidityAndDayCountsAgreeWithPython) {
  std::mt19937 random(7031);
  std::ostringstream input;
  std::vector<std::string> texts;
  // Every tenth year is drawn from 1 to 9999, the range Python's date accepts. The others lie
  // within four years of a listed one, such as 1900, which is not a leap year, or 2000, which is.
  for (int i = 0; i < 3000; ++i) {
    // Mostly plausible triples, with months and days a little out of range and the
    // turns of centuries.
    const int year = i % 10 == 0 ? static_cast<int>(1 + random() % 9999)
                                 : static_cast<int>(std::vector{1600, 1700, 1900, 2000, 2024, 2100}[random() % 6] +
                                                    static_cast<int>(random() % 9) - 4);
    // Months run from 0 to 13 and days, below, from 0 to 32, so both ends are overstepped by at
    // least one.
    const int month = static_cast<int>(random() % 14);
    const int day = static_cast<int>(random() % 33);
    // The parser gets zero-padded text, for example "0007-02-05", while Python gets the same three
    // numbers bare.
    texts.push_back(fmt::format("{:04}-{:02}-{:02}", year, month, day));
    input << year << ' ' << month << ' ' << day << '\n';
  }
  // The script reads its input from the file named by its first argument and prints one line for
  // each triple: the days since 1970, negative before it, or "invalid".
  const std::string output = test_peers::run_python(
      "import sys, datetime\n"
      "epoch = datetime.date(1970, 1, 1)\n"
      "for line in open(sys.argv[1]):\n"
      "  y, m, d = map(int, line.split())\n"
      "  try: print((datetime.date(y, m, d) - epoch).days)\n"
      "  except ValueError: print('invalid')\n",
      input.str());
  std::istringstream answers(output);
  std::string answer;
  int valid = 0;
  for (const auto& text : texts) {
    // Too few lines of output, as from a script that broke off, stop the test here instead of
    // comparing a stale answer.
    ASSERT_TRUE(std::getline(answers, answer));
    const auto date = parse_iso_date(text);
    if (answer == "invalid") {
      EXPECT_FALSE(date.has_value()) << text;
    } else {
      ASSERT_TRUE(date.has_value()) << text;
      EXPECT_EQ(days_from_civil(*date), std::stoll(answer)) << text;
      ++valid;
    }
  }
  // About 79 in 100 triples should be real dates (12 of 14 months, some 30.4 of 33 days), near
  // 2370 in all. The bound catches a run where almost everything was invalid and no day count was
  // compared.
  EXPECT_GT(valid, 1000);
}

}  // namespace
}  // namespace sync_lib::date_display
