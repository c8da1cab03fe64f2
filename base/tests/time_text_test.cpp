// Time texts: the period tables at each bound, local dates against GNU date in two time
// zones, and time stamps against GNU date and python3's datetime.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <python_oracle.hpp>
#include <shell_command.hpp>
#include <time_zone.hpp>
#include "base/time_text.hpp"

namespace base::time_text {
namespace {

using namespace std::chrono;

// Every manual clock here is set from a fixed instant, so the expected texts do not depend on when
// the tests run.
constexpr std::int64_t kNow = 1'709'805'600;  // 2024-03-07 10:00:00 UTC

TimePoint at_seconds(std::int64_t seconds) { return TimePoint{std::chrono::seconds{seconds}}; }

// Nanoseconds since the epoch, negative before 1970. An int64 count reaches about 292 years either
// side, which covers the stamps below.
std::int64_t nanos_of(TimePoint at) { return duration_cast<nanoseconds>(at.time_since_epoch()).count(); }

// getline drops each newline and a final newline adds no empty entry, so the size is the number of
// lines the commands printed.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Rows come in pairs: a bound in seconds still has the lower period's phrase, and one second more
// has the next. 90 is "a minute" and 91 is "2 minutes"; 129600 (36 hours) is "a day" and 129601 is
// "2 days". Moving a bound by a second fails one of its two rows.
TEST(TimeTextTest, RelativePeriodsKeepEachBoundInTheLowerPeriod) {
  const std::vector<std::pair<std::int64_t, std::string>> cases = {
      {11, "11 seconds"},          {45, "45 seconds"},        {46, "a minute"},          {90, "a minute"},
      {91, "2 minutes"},           {2700, "45 minutes"},      {2701, "an hour"},         {5400, "an hour"},
      {5401, "2 hours"},           {79200, "22 hours"},       {79201, "a day"},          {129600, "a day"},
      {129601, "2 days"},          {561600, "6 days"},        {561601, "a week"},        {907200, "a week"},
      {907201, "2 weeks"},         {2505600, "4 weeks"},      {2505601, "a month"},      {3888000, "a month"},
      {3888001, "2 months"},       {29808000, "11 months"},   {29808001, "a year"},      {47260800, "a year"},
      {47260801, "2 years"},       {5 * 31536000LL, "5 years"},
  };
  // The sign picks the direction: negative seconds lie in the past, positive ones in the future,
  // with the same bounds on both sides.
  for (const auto& [n, phrase] : cases) {
    EXPECT_EQ(relative(-n), phrase + " ago") << n;
    EXPECT_EQ(relative(n), "in " + phrase) << n;
  }
  // Up to ten seconds either way is "now", so the first row above, 11, is the smallest count that
  // gets a number.
  for (const std::int64_t n : {0, 1, -1, 10, -10}) EXPECT_EQ(relative(n), "now") << n;
  // The lowest int64 has no positive counterpart, so plain negation would overflow. 2^63 seconds
  // over a 365-day year of 31536000 is about 292471208677.5, and the half is dropped.
  EXPECT_EQ(relative(std::numeric_limits<std::int64_t>::min()), "292471208677 years ago");
}

// The fraction goes towards zero on both sides: 10.9 seconds ago counts as 10 and stays "now", and
// 12.7 seconds ahead counts as 12. Rounding, or flooring the signed difference, would turn the
// first into "11 seconds ago".
TEST(TimeTextTest, RelativeToTheClockDropsTheFraction) {
  const ManualClock clock(at_seconds(kNow));
  const auto now = clock.system_now();
  EXPECT_EQ(relative(now - milliseconds{10'900}, clock), "now");
  EXPECT_EQ(relative(now - milliseconds{11'200}, clock), "11 seconds ago");
  EXPECT_EQ(relative(now + milliseconds{12'700}, clock), "in 12 seconds");
  EXPECT_EQ(relative(now - seconds{46}, clock), "a minute ago");
}

// Ages are cut down to whole units, so 3599 seconds is 59m and 86399 is 23h. From 604800 seconds,
// seven days, there is no text and the caller gets nullopt. Instants still to come read "just
// now".
TEST(TimeTextTest, ShortAgeUntilAWeek) {
  const ManualClock clock(at_seconds(kNow));
  const std::vector<std::pair<std::int64_t, std::optional<std::string>>> cases = {
      {-3600, "just now"}, {0, "just now"},       {59, "just now"},      {60, "1m ago"},
      {3599, "59m ago"},   {3600, "1h ago"},      {86399, "23h ago"},    {86400, "1d ago"},
      {604799, "6d ago"},  {604800, std::nullopt}, {900000, std::nullopt},
  };
  for (const auto& [age, text] : cases) {
    // The age is taken off the clock's instant, so the row with -3600 stands for an instant one
    // hour ahead.
    EXPECT_EQ(short_age(at_seconds(kNow - age), clock), text) << age;
  }
  // Rounding to the nearest second would make this 60 and give "1m ago".
  EXPECT_EQ(short_age(clock.system_now() - milliseconds{59'999}, clock), "just now");
}

// Instants around the turns of the local day, year and summer time in both zones.
const std::vector<std::int64_t> kInstants = {
    0,           -1,          -86401,      951782400,  // 2000-02-29 UTC
    1704067199,                                        // 2023-12-31 23:59:59 UTC
    1704067200,                                        // 2024-01-01 UTC, still 2023 in Los Angeles
    1704095999,  1704096000,                           // around 2024-01-01 in Los Angeles
    1710064800,                                        // 2024-03-10 10:00 UTC, Los Angeles just sprang forward
    1730624400,  1730628000,                           // 2024-11-03, around Los Angeles falling back
    kNow,        4102444800,                           // 2100-01-01
};

// GNU date runs in a shell with TZ set on each command, while the functions under test use this
// process's own zone. Both must name the same zone for the comparison to mean anything.
TEST(TimeTextTest, DatesMatchGnuDateInTheLocalZone) {
  for (const char* zone : {"UTC", "America/Los_Angeles"}) {
    // padded_date and short_date take no zone argument, so the zone comes from this guard. It must
    // stay a named object: a temporary would end before the checks run.
    const varlo_test::ScopedTimeZone tz(zone);
    // The second instant is already 2024 in UTC but still 2023 in Los Angeles, so the year that
    // short_date may leave out depends on the zone as well as on the clock.
    for (const std::int64_t now : {kNow, std::int64_t{1704067200}}) {
      const ManualClock clock(at_seconds(now));
      std::string script;
      for (const std::int64_t at : kInstants) {
        // One output line per instant with four fields, such as "Mar 07, 2024|Mar 7|Mar 7,
        // 2024|2024". LC_ALL=C keeps the month names English, and %-d drops the zero padding.
        script += fmt::format("LC_ALL=C TZ={} date -d @{} '+%b %d, %Y|%b %-d|%b %-d, %Y|%Y'; ", zone, at);
      }
      const auto now_year = test_peers::run_command(fmt::format("LC_ALL=C TZ={} date -d @{} +%Y", zone, now));
      const auto lines = lines_of(test_peers::run_command(script));
      // A command that fails prints no line, and the loop below would then read past the end or
      // compare the wrong instants.
      ASSERT_EQ(lines.size(), kInstants.size());
      for (std::size_t index = 0; index < kInstants.size(); ++index) {
        std::vector<std::string> fields;
        std::istringstream in(lines[index]);
        for (std::string field; std::getline(in, field, '|');) fields.push_back(field);
        ASSERT_EQ(fields.size(), 4u) << lines[index];
        const auto at = at_seconds(kInstants[index]);
        EXPECT_EQ(padded_date(at), fields[0]) << zone << ' ' << kInstants[index];
        // now_year still ends in the newline that lines_of strips from the other output, so one is
        // added before comparing. An instant in the clock's local year is shown without its year.
        const std::string expected_short = fields[3] + "\n" == now_year ? fields[1] : fields[2];
        EXPECT_EQ(short_date(at, clock), expected_short) << zone << ' ' << kInstants[index] << " now " << now;
      }
    }
  }
  // A fraction before the epoch still belongs to the day before it.
  const varlo_test::ScopedTimeZone tz("UTC");
  // Cutting -1 ms towards zero would give second 0 and the date Jan 01, 1970; it has to be floored
  // to second -1.
  EXPECT_EQ(padded_date(TimePoint{} - milliseconds{1}), "Dec 31, 1969");
}

TEST(TimeTextTest, LocalDayStartsMatchGnuDate) {
  for (const char* zone : {"UTC", "America/Los_Angeles"}) {
    const varlo_test::ScopedTimeZone tz(zone);
    std::string script;
    for (const std::int64_t at : kInstants) {
      // The inner date prints the instant's local calendar date and the outer one turns 00:00 of
      // that date back into seconds. Going through the calendar keeps the result right on days of
      // 23 or 25 hours.
      script += fmt::format("TZ={0} date -d \"$(TZ={0} date -d @{1} +%F) 00:00\" +%s; ", zone, at);
    }
    const auto lines = lines_of(test_peers::run_command(script));
    ASSERT_EQ(lines.size(), kInstants.size());
    for (std::size_t index = 0; index < kInstants.size(); ++index) {
      // The quarter second must not change the day found. For the instant -1 it gives -0.75 s,
      // which still belongs to 1969-12-31.
      const auto start = local_day_start(at_seconds(kInstants[index]) + milliseconds{250});
      EXPECT_EQ(duration_cast<seconds>(start.time_since_epoch()).count(), std::stoll(lines[index]))
          << zone << ' ' << kInstants[index];
    }
  }
  const varlo_test::ScopedTimeZone utc("UTC");
  // At midnight itself the day has just begun; a second before it, the day before has not ended.
  constexpr std::int64_t midnight = 1709769600;  // 2024-03-07 00:00 UTC
  EXPECT_EQ(local_day_start(at_seconds(midnight)), at_seconds(midnight));
  EXPECT_EQ(local_day_start(at_seconds(midnight - 1)), at_seconds(midnight - 86400));
  // A day's start maps to itself, so a caller has to step back at least a moment before it to
  // reach the previous day.
  EXPECT_EQ(local_day_start(at_seconds(midnight - 86400)), at_seconds(midnight - 86400));
  {
    // Los Angeles' spring-forward day is 23 hours long: yesterday is found from today's start, not by subtracting
    // a day's seconds.
    const varlo_test::ScopedTimeZone west("America/Los_Angeles");
    // Noon is only 11 hours after this day's start, 1710097200 - 1710057600 = 39600 seconds,
    // because the clocks skipped an hour in between.
    const auto today = local_day_start(at_seconds(1710097200));  // 2024-03-10 12:00 PDT
    EXPECT_EQ(today, at_seconds(1710057600));                     // 2024-03-10 00:00 PST
    // One second before today's start is enough to land in March 9. Taking 86400 seconds off the
    // start of March 11 instead would give 23:00 on March 9 and miss March 10 altogether.
    EXPECT_EQ(local_day_start(today - seconds{1}), at_seconds(1709971200));
  }
  {
    // Where summer time began at midnight, the day began at 01:00.
    const varlo_test::ScopedTimeZone south("America/Sao_Paulo");
    // 00:00 did not exist on this date, so the first instant of the day is 03:00 UTC, 11 hours
    // before the noon passed in.
    EXPECT_EQ(local_day_start(at_seconds(1541340000)), at_seconds(1541300400));  // 2018-11-04 12:00 -02
  }
}

// Both comparisons below use these stamps, so GNU date and python3 must each be able to read every
// one. They vary the separator, the number of fraction digits and the offset; some offsets change
// the date, as 2024-02-29T00:00+14:00 is 10:00 UTC on February 28.
const std::vector<std::string> kStamps = {
    "2024-03-07T10:00:00Z",
    "2024-03-07 10:00:00.5+02:00",
    "1999-12-31T23:59:59.123456789-08:00",
    "2024-02-29T00:00:00+14:00",
    "1969-12-31T23:59:59.25Z",
    "2000-01-01T00:00:00.000001-00:30",
    "2024-12-31T23:59:59.999999+05:45",
};

TEST(TimeTextTest, Rfc3339AgreesWithGnuDate) {
  // A copy, so that the stamps added here do not reach the Python comparison.
  std::vector<std::string> stamps = kStamps;
  // Lower-case separators are RFC 3339 too; python3 refuses them, GNU date does not.
  stamps.push_back("2024-03-07t10:00:00z");
  stamps.push_back("2024-03-07t10:00:00.75-07:00");
  std::string script;
  for (const auto& stamp : stamps) script += fmt::format("LC_ALL=C TZ=UTC date -d '{}' '+%s %N'; ", stamp);
  const auto lines = lines_of(test_peers::run_command(script));
  ASSERT_EQ(lines.size(), stamps.size());
  for (std::size_t index = 0; index < stamps.size(); ++index) {
    std::int64_t seconds = 0;
    std::int64_t nanos = 0;
    // The stream reads decimal by default, so the leading zeros of %N, as in 000001000, do not
    // make the number octal.
    std::istringstream(lines[index]) >> seconds >> nanos;
    const auto parsed = parse_rfc3339(stamps[index]);
    ASSERT_TRUE(parsed) << stamps[index];
    // %N counts forward from the floored second, also before 1970: 23:59:59.25 on 1969-12-31
    // prints -1 and 250000000, which add up to -750000000.
    EXPECT_EQ(nanos_of(*parsed), seconds * 1'000'000'000 + nanos) << stamps[index];
  }
}

// Python works in whole microseconds, so this is a coarser check than the one against GNU date, by
// an independent reader.
TEST(TimeTextTest, Rfc3339AgreesWithPythonDatetime) {
  std::string input;
  for (const auto& stamp : kStamps) input += stamp + "\n";
  const auto output = test_peers::run_python(R"(
import sys, datetime
epoch = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
for line in open(sys.argv[1]).read().splitlines():
    print((datetime.datetime.fromisoformat(line) - epoch) // datetime.timedelta(microseconds=1))
)",
                                             input);
  const auto lines = lines_of(output);
  ASSERT_EQ(lines.size(), kStamps.size());
  for (std::size_t index = 0; index < kStamps.size(); ++index) {
    const auto parsed = parse_rfc3339(kStamps[index]);
    ASSERT_TRUE(parsed) << kStamps[index];
    const std::int64_t nanos = nanos_of(*parsed);
    // C++ division cuts towards zero while Python's // floors, so a negative count with a
    // remainder goes down by one: -1500 ns gives -1, then -2.
    const std::int64_t micros = nanos / 1000 - (nanos % 1000 < 0 ? 1 : 0);
    EXPECT_EQ(std::to_string(micros), lines[index]) << kStamps[index];
  }
}

TEST(TimeTextTest, StampFallsBackToTheLooseFormThenToTheRawText) {
  const ManualClock clock(at_seconds(kNow));
  struct Case {
    std::string stamp;
    bool rfc3339;
    std::string shown;
  };
  // A row with false and a relative text was read by the loose form; false with the stamp itself
  // means neither form took it. Impossible dates such as February 30 are refused, not rolled over
  // into March.
  const std::vector<Case> cases = {
      {"2024-03-07T09:59:48Z", true, "12 seconds ago"},
      {"2024-03-07T10:00:12+00:00", true, "in 12 seconds"},
      {"2024-03-07T11:00:00.9+01:00", true, "now"},
      // Unpadded fields and other year widths are only the loose UTC form.
      {"2024-3-7T9:59:00Z", false, "a minute ago"},
      {"2024-03-07T09:58:00.Z", false, "2024-03-07T09:58:00.Z"},
      {"2024-03-07T9:00:00.5Z", false, "an hour ago"},
      {"02024-03-07T08:00:00Z", false, "2 hours ago"},
      {"2024-03-07 9:00:00Z", false, "2024-03-07 9:00:00Z"},
      {"2024-03-07t9:00:00Z", false, "2024-03-07t9:00:00Z"},
      {"2024-3-7T9:00:00z", false, "2024-3-7T9:00:00z"},
      // Neither form.
      {"2024-03-07T10:00:00", false, "2024-03-07T10:00:00"},
      {"2024-03-07T10:00:00+0200", false, "2024-03-07T10:00:00+0200"},
      {"2024-03-07T10:00:00+02", false, "2024-03-07T10:00:00+02"},
      {"2024-02-30T10:00:00Z", false, "2024-02-30T10:00:00Z"},
      {"2023-02-29T10:00:00Z", false, "2023-02-29T10:00:00Z"},
      {"2024-03-07T24:00:00Z", false, "2024-03-07T24:00:00Z"},
      {"2024-03-07T10:60:00Z", false, "2024-03-07T10:60:00Z"},
      {"2024-03-07T10:00:00+24:00", false, "2024-03-07T10:00:00+24:00"},
      {"2024-03-07T10:00:00Z ", false, "2024-03-07T10:00:00Z "},
      {"2024-03-07", false, "2024-03-07"},
      {"yesterday", false, "yesterday"},
      {"", false, ""},
  };
  for (const auto& [stamp, rfc3339, shown] : cases) {
    // Checked apart from the shown text, since a relative text alone cannot tell which of the two
    // forms read the stamp.
    EXPECT_EQ(parse_rfc3339(stamp).has_value(), rfc3339) << stamp;
    EXPECT_EQ(stamp_relative(stamp, clock), shown) << stamp;
  }
  // A leap second lands on the second after it.
  EXPECT_EQ(parse_rfc3339("2016-12-31T23:59:60Z"), parse_rfc3339("2017-01-01T00:00:00Z"));
}

}  // namespace
}  // namespace base::time_text
