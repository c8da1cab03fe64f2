// Cell values as the database view reads and writes them. Every cell is stored as one
// compact JSON text, {"type":"<kind>","value":<content>} (sync_lib's CellValue names the
// eight kinds); the table view, the cell editors, paste and the group operations go
// through the functions here.
//
// The readers pick one part out of a stored cell of the loaded rows. They are forgiving:
// a missing row or cell, a text that is not JSON or a value of another shape gives the
// reader's nothing result rather than an error, since the file's cells are written by
// every member's client. The writers produce the exact bytes every client writes.
//
// Thread-safety: pure functions over values; "today" comes from the clock passed in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/clock.hpp"
#include "base/json_reader.hpp"
#include "op_schema/records.hpp"
#include "sync_lib/datasource_row.hpp"
#include "sync_lib/date_display.hpp"

namespace app::state::database_state {

using sync_lib::date_display::CalendarDate;
using Rows = std::span<const sync_lib::DatasourceRow>;

// ---- Readers of the loaded rows: the first row with the id, its first cell in the column ----

// The stored text; empty when there is none.
std::string cell_json(Rows rows, std::string_view row_id, std::string_view column_id);
// "value" when it is a non-empty JSON string.
std::optional<std::string> cell_select_value(Rows rows, std::string_view row_id, std::string_view column_id);
// The strings of the "value" array in order, other elements skipped; empty when "value" is
// no array.
std::vector<std::string> cell_multi_select_values(Rows rows, std::string_view row_id, std::string_view column_id);
// The same, for person and multi-select cells alike.
std::vector<std::string> cell_value_strings(Rows rows, std::string_view row_id, std::string_view column_id);
// The date of "value"."iso" (date_display::parse_iso_date); none when it is missing, not a
// string or no valid date.
std::optional<CalendarDate> cell_date_iso(Rows rows, std::string_view row_id, std::string_view column_id);
// "value"."include_time" when it is a boolean; false otherwise.
bool cell_date_include_time(Rows rows, std::string_view row_id, std::string_view column_id);
// The time of a date cell as "HH:MM", the bytes of "iso" after its first "T" taken as they
// are; none without a "T" or with a time piece shorter than five bytes.
std::optional<std::string> parse_date_cell(Rows rows, std::string_view row_id, std::string_view column_id);

// The row's document id and the stored text of its cell in the column, each empty when
// absent.
std::pair<std::string, std::string> row_cell_value(std::optional<std::string_view> column_id,
                                                   const sync_lib::DatasourceRow& row);
// The object's member, the last one when the key repeats (as JSON.parse and python's json read it); none for a value
// that is no object.
std::optional<base::json::Value> json_member(base::json::Value object, std::string_view key);
// "value" of an object when it is a string: with row_cell_value over the primary column,
// a row's title.
std::optional<std::string> json_value_string(base::json::Value value);

// ---- Dates ----

// The column's date format key ("full", "short", "mdy", "dmy", "ymd", "relative"); "full"
// when the column is missing, its configuration does not read or names none.
std::string column_date_format(std::span<const op_schema::ColumnDef> columns, std::string_view column_id);
// The date without time in the format; "relative" shows as "full" (an editor shows the date
// itself, not its distance from today).
std::string format_cell_date(std::string_view date_format, CalendarDate date);
// A date the user typed: ISO (2024-03-05), "Mar 5, 2024", 12/31/2024 (month first, then
// day first), 2024/12/31, or "Mar 5" in the current year by `clock` in the local zone.
std::optional<CalendarDate> parse_date_input(std::string_view text, const base::Clock& clock);
// A whole "Date" cell. With `include_time`, the time text is "H:M" (each side trimmed, an
// optional "+"); anything else, or an hour past 23 or a minute past 59, is 00:00.
std::string date_cell_json(CalendarDate date, bool include_time, std::string_view time_text);

// ---- Writers: the stored forms, byte for byte ----
//
// Texts that are not valid UTF-8 have no JSON form; the writers store them decoded
// lossily, so that every stored cell stays JSON.

// The shortest decimal text that reads back as `value`, without exponent (3 for 3.0).
// Precondition: finite.
std::string number_text(double value);

std::string text_cell_json(std::string_view text);
// None for a value JSON cannot hold (infinite, NaN). 0 is also the emptied number input.
std::optional<std::string> number_cell_json(double value);
std::string checkbox_cell_json(bool checked);
// An empty option id is the emptied select.
std::string select_cell_json(std::string_view option_id);
std::string multi_select_cell_json(std::span<const std::string> option_ids);
std::string person_cell_json(std::span<const std::string> user_ids);
std::string url_cell_json(std::string_view url);
// A date cell without time from an "iso" text as it stands (paste).
std::string iso_date_cell_json(std::string_view iso);

// The value a row added inside a group gets in the grouping column, for the column's type
// and the group's key: text, select, date (a day), multi-select and person (a one-element
// list) take the key as it is, number the key read as a number, checkbox whether the key
// is "true". None for other types and for a number key that reads as no finite number.
std::optional<std::string> group_prefill_json(std::string_view column_type, std::string_view key);

}  // namespace app::state::database_state
