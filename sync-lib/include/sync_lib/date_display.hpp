// How date cells are shown: the stored ISO text read as a calendar date and written in
// one of a column's date formats ("full", "short", "mdy", "dmy", "ymd", "relative"). The
// time of a date-and-time is shown as written, never converted: cells hold the date and
// time that the cell editor wrote, without a zone.
//
// Thread-safety: pure functions, safe from any thread; "relative" reads the clock and the
// process's local time zone.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"

namespace sync_lib::date_display {

// A valid date of the proleptic Gregorian calendar.
struct CalendarDate {
  std::int32_t year = 0;
  std::uint32_t month = 0;
  std::uint32_t day = 0;

  friend bool operator==(const CalendarDate&, const CalendarDate&) = default;
};

// Reads year-month-day from the first ten bytes (the rest, such as a time, is cut off):
// three pieces separated by "-", each an optional "+" and decimal digits, so 2024-3-7
// reads as well. None when the pieces do not name a valid date.
std::optional<CalendarDate> parse_iso_date(std::string_view text);

// Days since 1970-01-01 (negative before).
std::int64_t days_from_civil(const CalendarDate& date);

// Today in the local time zone, by `clock`.
CalendarDate local_today(const base::Clock& clock);

// The display text of a date cell: "" for an empty `iso`, `iso` itself when it names no
// date, else the date in `date_format` (any unknown format is "full"), followed by
// " HH:MM" as written in `iso` when `include_time` is set and a time is there.
std::string format_date_cell(std::string_view iso, std::string_view date_format, bool include_time,
                             const base::Clock& clock = base::real_clock());

}  // namespace sync_lib::date_display
