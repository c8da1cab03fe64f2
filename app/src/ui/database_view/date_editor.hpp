// The date editor of a date cell: a field for the date as text, a month calendar, the column's date format with
// its menu beside the editor, the "Include time" switch with an "HH:MM" field, and "Clear"; with the date formats,
// the calendar's month arithmetic and the lookups of a row's cell the editor reads. Pure view builders and pure
// functions: they emit `DatabaseMessage`s, and the database view state parses the texts and writes the cell. Main
// thread only, like the widgets they build.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "sync_lib/datasource_row.hpp"
#include "sync_lib/date_display.hpp"
#include "toolkit/geometry.hpp"
#include "toolkit/widget.hpp"
#include "ui/database_view/table_palette.hpp"

namespace app::ui::database_view {

// A row of the open rows by id; none when no row has it.
const sync_lib::DatasourceRow* find_row(std::span<const sync_lib::DatasourceRow> rows, std::string_view row_id);
// A row's cell in the column; none when the row has no cell there.
const sync_lib::RowCell* find_cell(const sync_lib::DatasourceRow& row, std::string_view column_id);

// The include-time flag of a date cell's stored JSON: "value"."include_time" when it is a boolean and "value"."iso"
// reads as a date; none otherwise.
std::optional<bool> date_cell_include_time(std::string_view cell_json);

namespace date_editor {

// A date format a column can show its dates in: its stored key, its menu label and the example the date field
// shows while empty.
struct DateFormat {
  std::string_view key;
  std::string_view label;
  std::string_view placeholder;
};
// In menu order.
inline constexpr std::array<DateFormat, 6> DATE_FORMATS{{
    {"full", "Full date", "Jun 2, 2026"},
    {"short", "Short date", "Jun 2"},
    {"mdy", "Month/Day/Year", "06/02/2026"},
    {"dmy", "Day/Month/Year", "02/06/2026"},
    {"ymd", "Year/Month/Day", "2026/06/02"},
    {"relative", "Relative", "Jun 2, 2026"},
}};
// The format of the key; "full" for a key that names none.
const DateFormat& date_format(std::string_view key);

// A month of a year, 1 to 12.
struct YearMonth {
  std::int32_t year = 1;
  std::uint32_t month = 1;
  friend bool operator==(const YearMonth&, const YearMonth&) = default;
};
// The calendar shows years 1 to 9999.
inline constexpr std::int32_t first_year = 1;
inline constexpr std::int32_t last_year = 9999;
// The month before and after, across a year; none before January of year 1 and after December of 9999.
std::optional<YearMonth> previous_month(YearMonth month);
std::optional<YearMonth> next_month(YearMonth month);

// The month the calendar shows: `shown` (the state's override) when present, else the cell date's month, else
// today's.
YearMonth displayed_month(std::optional<YearMonth> shown, std::optional<sync_lib::date_display::CalendarDate> cell_date,
                          sync_lib::date_display::CalendarDate today);

// The calendar of a month in weeks from Monday: the blank cells before day 1 (0 when it is a Monday, 6 for a
// Sunday), the days of the month, and the week rows that hold them (at most 6).
struct MonthGrid {
  std::uint32_t leading_blanks = 0;
  std::uint32_t days = 0;
  std::uint32_t rows = 0;
  friend bool operator==(const MonthGrid&, const MonthGrid&) = default;
};
MonthGrid month_grid(YearMonth month);

// The editor of the cell (`row_id`, `column_id`): `date_text` in the date field (the placeholder of `format_key`),
// the calendar of `shown` with `cell_date`'s day highlighted when it falls in that month, the format row, the time
// switch (and, when on, `time_text` in the time field) and "Clear". The arrows send nothing at the ends of the
// calendar's years.
toolkit::Element view(const TablePalette& palette, toolkit::Color border_color, std::string_view date_text,
                      YearMonth shown, std::optional<sync_lib::date_display::CalendarDate> cell_date,
                      std::string_view format_key, bool include_time, std::string_view time_text,
                      std::string_view row_id, std::string_view column_id);

// The menu of the date formats, the entry of `format_key` checked.
toolkit::Element format_menu(const TablePalette& palette, toolkit::Color border_color, std::string_view format_key);

// The format menu stands against the editor's right edge, this far below the editor's top.
inline constexpr float format_menu_offset = 300;

}  // namespace date_editor
}  // namespace app::ui::database_view
