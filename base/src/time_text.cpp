/*
 * Turns instants into short English text and reads timestamps back into instants. Relative phrases
 * start from a distance in whole seconds to the time given by the caller's Clock, while calendar
 * dates and day starts go through the process's local time zone. Parsing moves one Reader over the
 * text, gathers the numbers into Fields and leaves the calendar checks to to_instant, which takes
 * the fields as UTC. stamp_relative joins both halves: it tries the stricter stamp form, then the
 * looser one, and words the result.
 */
#include "base/time_text.hpp"

#include <array>
#include <ctime>

#include <fmt/format.h>

namespace base::time_text {
namespace {

using namespace std::chrono;

// Indexed directly by tm_mon, which counts from 0, so January has to stay first.
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Each limit is inclusive and the steps must stay in rising order, since the first match wins.
// Counts are cut down, not rounded, and the floor of two keeps the plural right just past a
// singular step: 91 seconds gives 91 / 60 = 1, raised to "2 minutes".
std::string period(std::uint64_t n) {
  const auto at_least_two = [](std::uint64_t value) { return value < 2 ? std::uint64_t{2} : value; };
  if (n <= 45) return fmt::format("{} seconds", n);
  if (n <= 90) return "a minute";
  if (n <= 2700) return fmt::format("{} minutes", at_least_two(n / 60));
  if (n <= 5400) return "an hour";
  if (n <= 79200) return fmt::format("{} hours", at_least_two(n / 3600));
  if (n <= 129600) return "a day";
  if (n <= 561600) return fmt::format("{} days", at_least_two(n / 86400));
  if (n <= 907200) return "a week";
  if (n <= 2505600) return fmt::format("{} weeks", at_least_two(n / 604800));
  if (n <= 3888000) return "a month";
  if (n <= 29808000) return fmt::format("{} months", at_least_two(n / 2592000));
  if (n <= 47260800) return "a year";
  return fmt::format("{} years", at_least_two(n / 31536000));
}

std::tm local_calendar(TimePoint at) {
  // floor, unlike a truncating cast, keeps instants before 1970 in the second that holds them:
  // half a second before the epoch becomes -1, not 0.
  const std::time_t seconds = static_cast<std::time_t>(floor<std::chrono::seconds>(at).time_since_epoch().count());
  std::tm local{};
  ::localtime_r(&seconds, &local);
  return local;
}

// A cursor over the stamp being read; every reader fails without moving on a mismatch
// only where the caller needs to try something else.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool done() const { return position_ == text_.size(); }
  bool take(char c) {
    if (position_ < text_.size() && text_[position_] == c) {
      ++position_;
      return true;
    }
    return false;
  }
  bool take_any(std::string_view choices) {
    if (position_ < text_.size() && choices.find(text_[position_]) != std::string_view::npos) {
      ++position_;
      return true;
    }
    return false;
  }
  // Between `fewest` and `most` decimal digits.
  std::optional<std::int64_t> digits(std::size_t fewest, std::size_t most) {
    // Reading stops at `most` even if more digits follow, leaving them to fail the next take:
    // digits(2, 2) on "123" gives 12 and stops at the 3. Digits already read stay consumed when
    // there are too few.
    std::int64_t value = 0;
    std::size_t count = 0;
    while (count < most && position_ < text_.size() && is_digit(text_[position_])) {
      value = value * 10 + (text_[position_] - '0');
      ++position_;
      ++count;
    }
    if (count < fewest) return std::nullopt;
    return value;
  }
  // A fraction's digits after its dot as nanoseconds; digits past the ninth are read and dropped.
  std::optional<std::int64_t> fraction() {
    std::int64_t nanos = 0;
    std::size_t count = 0;
    while (position_ < text_.size() && is_digit(text_[position_])) {
      if (count < 9) nanos = nanos * 10 + (text_[position_] - '0');
      ++position_;
      ++count;
    }
    if (count == 0) return std::nullopt;
    // Scales a short fraction up to nine places: ".5" reads as 5 and is multiplied by ten eight
    // times, giving 500000000.
    for (std::size_t padded = count; padded < 9; ++padded) nanos *= 10;
    return nanos;
  }

 private:
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }

  std::string_view text_;
  std::size_t position_ = 0;
};

// Raw numbers as read, with no range checked until to_instant; signed so that the year can be
// negative.
struct Fields {
  std::int64_t year, month, day, hour, minute, second, nanos;
};

// The instant of calendar fields read as UTC, when each field is within its range. A
// second of 60 (a leap second) lands on the following second.
std::optional<TimePoint> to_instant(const Fields& f) {
  if (f.year < -32767 || f.year > 32767 || f.month < 1 || f.month > 12) return std::nullopt;
  const year_month_day date{year{static_cast<int>(f.year)}, month{static_cast<unsigned>(f.month)},
                            day{static_cast<unsigned>(f.day)}};
  // ok() refuses days the month does not have, such as 30 April, or 29 February outside a leap
  // year.
  if (f.day < 1 || !date.ok()) return std::nullopt;
  // Upper limits are enough here because Reader::digits yields no negative number.
  if (f.hour > 23 || f.minute > 59 || f.second > 60) return std::nullopt;
  const auto since_epoch = sys_days{date}.time_since_epoch() + hours{f.hour} + minutes{f.minute} +
                           seconds{f.second} + nanoseconds{f.nanos};
  return TimePoint{duration_cast<system_clock::duration>(since_epoch)};
}

// The rest of a stamp once its year is read: "-M-D", one of `separators`, "H:M:S" and an
// optional ".fraction", each field of `fewest` to two digits. Both stamp forms share it.
std::optional<Fields> read_after_year(Reader& in, std::int64_t year, std::size_t fewest, std::string_view separators) {
  if (!in.take('-')) return std::nullopt;
  const auto month = in.digits(fewest, 2);
  if (!month || !in.take('-')) return std::nullopt;
  const auto day = in.digits(fewest, 2);
  if (!day || !in.take_any(separators)) return std::nullopt;
  const auto hour = in.digits(fewest, 2);
  if (!hour || !in.take(':')) return std::nullopt;
  const auto minute = in.digits(fewest, 2);
  if (!minute || !in.take(':')) return std::nullopt;
  const auto second = in.digits(fewest, 2);
  if (!second) return std::nullopt;
  Fields f{year, *month, *day, *hour, *minute, *second, 0};
  // The fraction may be left out, which keeps nanos at 0, but a dot with no digit after it fails
  // the stamp.
  if (in.take('.')) {
    const auto nanos = in.fraction();
    if (!nanos) return std::nullopt;
    f.nanos = *nanos;
  }
  return f;
}

}  // namespace

std::string relative(std::int64_t seconds_from_now) {
  // The magnitude is taken in unsigned arithmetic because negating the smallest int64 would
  // overflow.
  const std::uint64_t n = seconds_from_now < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(seconds_from_now)
                                               : static_cast<std::uint64_t>(seconds_from_now);
  if (n <= 10) return "now";
  return seconds_from_now < 0 ? fmt::format("{} ago", period(n)) : fmt::format("in {}", period(n));
}

// A later `then` gives a positive distance and so "in ...". The cast drops part seconds towards
// zero: 10.9 seconds away counts as 10 and reads "now".
std::string relative(TimePoint then, const Clock& clock) {
  return relative(duration_cast<seconds>(then - clock.system_now()).count());
}

// Gives nothing from a full week on, so the caller must have another form ready. An instant in the
// future has a negative age and reads "just now".
std::optional<std::string> short_age(TimePoint then, const Clock& clock) {
  const std::int64_t age = duration_cast<seconds>(clock.system_now() - then).count();
  if (age < 60) return "just now";
  if (age < 3600) return fmt::format("{}m ago", age / 60);
  if (age < 86400) return fmt::format("{}h ago", age / 3600);
  if (age < 604800) return fmt::format("{}d ago", age / 86400);
  return std::nullopt;
}

// The day has two digits and tm_year counts from 1900: tm_mon 2, tm_mday 5 and tm_year 124 give
// "Mar 05, 2024".
std::string padded_date(TimePoint at) {
  const std::tm local = local_calendar(at);
  return fmt::format("{} {:02}, {}", kMonths[static_cast<std::size_t>(local.tm_mon)], local.tm_mday,
                     local.tm_year + 1900);
}

std::string short_date(TimePoint at, const Clock& clock) {
  const std::tm local = local_calendar(at);
  const std::string_view month = kMonths[static_cast<std::size_t>(local.tm_mon)];
  // Both years are taken in local time, so around New Year the zone decides whether the year is
  // shown.
  if (local.tm_year == local_calendar(clock.system_now()).tm_year) return fmt::format("{} {}", month, local.tm_mday);
  return fmt::format("{} {}, {}", month, local.tm_mday, local.tm_year + 1900);
}

// Goes through calendar fields instead of subtracting hours, because a day on which the clocks
// change is not 24 hours long.
TimePoint local_day_start(TimePoint at) {
  std::tm midnight = local_calendar(at);
  midnight.tm_hour = 0;
  midnight.tm_min = 0;
  midnight.tm_sec = 0;
  // Let mktime decide whether summer time is in force at midnight: it may differ from `at`'s own.
  midnight.tm_isdst = -1;
  const std::time_t seconds = ::mktime(&midnight);
  return TimePoint{std::chrono::seconds{seconds}};
}

// Needs a four-digit year, two digits in the other fields and a zone: a stamp with neither Z nor a
// numeric offset is refused.
std::optional<TimePoint> parse_rfc3339(std::string_view text) {
  Reader in(text);
  const auto year = in.digits(4, 4);
  if (!year) return std::nullopt;
  const auto f = read_after_year(in, *year, 2, "Tt ");
  if (!f) return std::nullopt;
  std::int64_t offset_minutes = 0;
  if (!in.take_any("Zz")) {
    const bool east = in.take('+');
    if (!east && !in.take('-')) return std::nullopt;
    const auto offset_hours = in.digits(2, 2);
    if (!offset_hours || !in.take(':')) return std::nullopt;
    const auto offset_mins = in.digits(2, 2);
    if (!offset_mins || *offset_hours > 23 || *offset_mins > 59) return std::nullopt;
    offset_minutes = (east ? 1 : -1) * (*offset_hours * 60 + *offset_mins);
  }
  if (!in.done()) return std::nullopt;
  const auto local = to_instant(*f);
  if (!local) return std::nullopt;
  // The fields were read as UTC, so the offset is taken off: 10:00 at +02:00 is 120 minutes ahead
  // and becomes 08:00 UTC.
  return *local - minutes{offset_minutes};
}

// Looser on digits, stricter on letters: fields may have a single digit and the year a sign, but
// only capital T and Z are taken, as in "2024-3-5T1:02:03Z".
std::optional<TimePoint> parse_utc_stamp(std::string_view text) {
  Reader in(text);
  const bool negative = in.take('-');
  if (!negative) in.take('+');
  const auto year = in.digits(1, 6);
  if (!year) return std::nullopt;
  const auto f = read_after_year(in, negative ? -*year : *year, 1, "T");
  if (!f || !in.take('Z') || !in.done()) return std::nullopt;
  return to_instant(*f);
}

// Text that neither parser can read comes back unchanged.
std::string stamp_relative(std::string_view created_at, const Clock& clock) {
  auto at = parse_rfc3339(created_at);
  if (!at) at = parse_utc_stamp(created_at);
  if (!at) return std::string(created_at);
  return relative(*at, clock);
}

}  // namespace base::time_text
