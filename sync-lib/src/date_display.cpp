/*
 * Turns the ISO text of a date cell into the text a reader sees. The text is first parsed into a
 * checked calendar date, then laid out in the requested format, and the time may be appended as it
 * was written, with no time zone conversion. Text that holds no valid date comes back unchanged.
 * Only the relative format reads the clock: it turns both the date and the local today into day
 * numbers and words their difference. The layout code indexes month tables without a check, so it
 * relies on the parser having refused months outside 1 to 12.
 */
#include "sync_lib/date_display.hpp"

#include <charconv>
#include <ctime>
#include <limits>

#include <fmt/format.h>

namespace sync_lib::date_display {
namespace {

constexpr std::string_view kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// An optional "+" and at least one decimal digit, within T's range.
template <class T>
std::optional<T> parse_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // from_chars would accept a minus for a signed type, so the sign is refused here; "-5" and "+-5"
  // both give none, and a parsed year is never negative.
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits followed by other text, as in "12a", stop short of the end and are refused, as is a
  // number too large for T.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool is_leap_year(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// `month` must be 1 to 12, because it indexes the table directly.
std::uint32_t days_in_month(std::int64_t year, std::uint32_t month) {
  static constexpr std::uint32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

std::string full_date(const CalendarDate& date) {
  return fmt::format("{} {}, {}", kMonthNames[date.month - 1], date.day, date.year);
}

std::string date_text(const CalendarDate& date, std::string_view date_format, const base::Clock& clock) {
  if (date_format == "mdy") return fmt::format("{:02}/{:02}/{:04}", date.month, date.day, date.year);
  if (date_format == "dmy") return fmt::format("{:02}/{:02}/{:04}", date.day, date.month, date.year);
  if (date_format == "ymd") return fmt::format("{:04}/{:02}/{:02}", date.year, date.month, date.day);
  if (date_format == "short") return fmt::format("{} {}", kMonthNames[date.month - 1], date.day);
  if (date_format == "relative") {
    // Subtracting day numbers keeps the count right across month and year ends: 1 March 2024 minus
    // 28 February 2024 is 2, as the leap day lies between.
    const std::int64_t days = days_from_civil(date) - days_from_civil(local_today(clock));
    if (days == -1) return "Yesterday";
    if (days == 0) return "Today";
    if (days == 1) return "Tomorrow";
    if (days >= 2 && days <= 6) return fmt::format("in {} days", days);
    if (days >= -6 && days <= -2) return fmt::format("{} days ago", -days);
  }
  // Reached by an unknown format name and by a relative date seven or more days away on either
  // side.
  return full_date(date);
}

// " HH:MM" from the text after the first "T", exactly as written there; none when that
// text does not start with two-byte hour and minute pieces around one separator byte.
std::optional<std::string> time_text(std::string_view iso) {
  const auto t = iso.find('T');
  if (t == iso.npos) return std::nullopt;
  std::string_view time = iso.substr(t + 1);
  time = time.substr(0, time.find('T'));
  if (time.size() < 5) return std::nullopt;
  // The separator must be one whole character and the minute must end on a boundary.
  if (static_cast<unsigned char>(time[2]) >= 0x80) return std::nullopt;
  if (time.size() > 5 && is_continuation_byte(time[5])) return std::nullopt;
  const auto hour = time.substr(0, 2);
  const auto minute = time.substr(3, 2);
  // The numbers are parsed only to prove the pieces are decimal. The pieces themselves are
  // printed, so "2024-03-05T09:07:30Z" gives " 09:07" with its zeros.
  if (!parse_decimal<std::uint32_t>(hour) || !parse_decimal<std::uint32_t>(minute)) return std::nullopt;
  return fmt::format(" {}:{}", hour, minute);
}

}  // namespace

std::optional<CalendarDate> parse_iso_date(std::string_view text) {
  // Drops a time suffix by length: "2024-03-05T09:07" leaves "2024-03-05". An unpadded "2024-3-5"
  // parses alone, but with a time after it the cut leaves "5T0" or the like as the day, which is
  // refused.
  if (text.size() > 10 && !is_continuation_byte(text[10])) text = text.substr(0, 10);
  std::string_view pieces[3];
  for (int index = 0; index < 3; ++index) {
    const auto dash = text.find('-');
    // The first two pieces must end at a dash and the third must not contain one, so both
    // "2024-03" and "1-2-3-4" give none.
    if ((index < 2) == (dash == text.npos)) return std::nullopt;
    pieces[index] = text.substr(0, dash);
    text = dash == text.npos ? std::string_view{} : text.substr(dash + 1);
  }
  const auto year = parse_decimal<std::int32_t>(pieces[0]);
  const auto month = parse_decimal<std::uint32_t>(pieces[1]);
  const auto day = parse_decimal<std::uint32_t>(pieces[2]);
  if (!year || !month || !day) return std::nullopt;
  // The month is tested before days_in_month is called, since that call needs a valid month.
  if (*month < 1 || *month > 12 || *day < 1 || *day > days_in_month(*year, *month)) return std::nullopt;
  return CalendarDate{*year, *month, *day};
}

std::int64_t days_from_civil(const CalendarDate& date) {
  // The era-based count of the proleptic Gregorian calendar, on 64 bits so that every
  // 32-bit year works.
  const std::int64_t year = static_cast<std::int64_t>(date.year) - (date.month <= 2 ? 1 : 0);
  // Division truncates toward zero, so negative years are shifted first to round down: year -1
  // gives -400 / 400, era -1, and year_of_era stays within 0 to 399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  const std::int64_t month = date.month;
  // Years are counted from March, which puts the leap day last. 1 March is day 0 and 1 January is
  // (153 * 10 + 2) / 5 = 306.
  const std::int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + date.day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days, and the last term makes 1 January 1970 day 0: 4 * 146097
  // + 135080 - 719468 = 0.
  return era * 146097 + day_of_era - 719468;
}

CalendarDate local_today(const base::Clock& clock) {
  const std::time_t now = std::chrono::system_clock::to_time_t(clock.system_now());
  std::tm local{};
  ::localtime_r(&now, &local);
  return CalendarDate{local.tm_year + 1900, static_cast<std::uint32_t>(local.tm_mon + 1),
                      static_cast<std::uint32_t>(local.tm_mday)};
}

std::string format_date_cell(std::string_view iso, std::string_view date_format, bool include_time,
                             const base::Clock& clock) {
  if (iso.empty()) return {};
  const auto date = parse_iso_date(iso);
  if (!date) return std::string(iso);
  std::string text = date_text(*date, date_format, clock);
  if (include_time) {
    if (const auto time = time_text(iso)) text += *time;
  }
  return text;
}

}  // namespace sync_lib::date_display
