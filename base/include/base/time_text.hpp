// Times as the views show them: rough relative phrases, short ages, English dates in
// the local time zone, and the reading of server time stamps.
// Dates and day boundaries are local: they follow the process's TZ like localtime_r.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.hpp"

namespace base::time_text {

using TimePoint = std::chrono::system_clock::time_point;

// The rough relative phrase for an offset of `then` from now, in whole seconds (truncated
// toward zero): "now" within 10 seconds either way, else "5 minutes ago" or "in 12 seconds".
std::string relative(std::int64_t seconds_from_now);
std::string relative(TimePoint then, const Clock& clock);

// "just now", "5m ago", "3h ago" or "2d ago" for a time less than a week before now (a
// time in the future counts as just now); none from a week on.
std::optional<std::string> short_age(TimePoint then, const Clock& clock);

// English dates of the local calendar day of `at`.
// "Mar 07, 2024": abbreviated month, zero-padded day, four-digit year.
std::string padded_date(TimePoint at);
// "Mar 7" when `at` falls in the local year of now, else "Mar 7, 2023".
std::string short_date(TimePoint at, const Clock& clock);

// The first instant of the local calendar day of `at` (its local midnight, or the first instant after it when a
// clock change skips midnight). The day before starts at local_day_start(start - 1 s): days are not always 24 hours.
TimePoint local_day_start(TimePoint at);

// A time stamp as RFC 3339 writes it: "2024-03-07T10:00:00Z", "2024-03-07 10:00:00.5+02:00";
// the separator may be T, t or a space, the zone Z, z or a numeric offset.
std::optional<TimePoint> parse_rfc3339(std::string_view text);
// The looser UTC form "Y-M-DTH:M:S[.f]Z" whose fields need not be zero-padded.
std::optional<TimePoint> parse_utc_stamp(std::string_view text);

// A server's creation stamp as a version list shows it: the relative phrase when it reads
// as RFC 3339 or else as the looser UTC form, otherwise the text as it came.
std::string stamp_relative(std::string_view created_at, const Clock& clock);

}  // namespace base::time_text
