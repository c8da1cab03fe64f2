// The date editor of the table's date cells and its format menu.
#include "ui/database_view/date_editor.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "base/json_reader.hpp"
#include "state/database_values.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/cell_pickers.hpp"
#include "ui/database_view/cell_renderer.hpp"
#include "ui/database_view/database_message.hpp"

namespace app::ui::database_view {

using namespace toolkit;
using sync_lib::date_display::CalendarDate;

// A linear search in which the first row with the id wins. The pointer aims into the caller's
// span, so it is good only while those rows stay alive and are not moved.
const sync_lib::DatasourceRow* find_row(std::span<const sync_lib::DatasourceRow> rows, std::string_view row_id) {
  const auto found = std::ranges::find(rows, row_id, &sync_lib::DatasourceRow::id);
  return found == rows.end() ? nullptr : &*found;
}

// Takes the first cell whose `column_id` matches. The result points into `row.cells`, so a
// temporary row must not be passed if the pointer is kept past the call.
const sync_lib::RowCell* find_cell(const sync_lib::DatasourceRow& row, std::string_view column_id) {
  const auto found = std::ranges::find(row.cells, column_id, &sync_lib::RowCell::column_id);
  return found == row.cells.end() ? nullptr : &*found;
}

// Walks from the document root to "value" and then to its members, giving up at the first step
// that fails. None thus means "no readable date or flag", which a caller can tell apart from a
// stored false.
std::optional<bool> date_cell_include_time(std::string_view cell_json) {
  using base::json::Kind;
  const auto document = base::json::Document::parse(cell_json);
  if (!document) return std::nullopt;
  const auto value = state::database_state::json_member(document->root(), "value");
  if (!value) return std::nullopt;
  const auto iso = state::database_state::json_member(*value, "iso");
  // The order of the tests matters: the member must exist before its kind is read, and be a string
  // before `string()` is. A cell with a boolean flag but an unreadable date still gives none.
  if (!iso || iso->kind() != Kind::String || !sync_lib::date_display::parse_iso_date(iso->string())) {
    return std::nullopt;
  }
  const auto flag = state::database_state::json_member(*value, "include_time");
  // Nothing is converted: the string "true" or the number 1 gives none, not true.
  if (!flag || flag->kind() != Kind::Boolean) return std::nullopt;
  return flag->boolean();
}

namespace date_editor {

namespace {

// Palette entries of the editor.
constexpr std::size_t popup_entry = 6;
constexpr std::size_t text_entry = 7;
constexpr std::size_t muted_entry = 9;
constexpr std::size_t on_accent_entry = 10;
constexpr std::size_t accent_entry = 11;
constexpr std::size_t hover_entry = 21;

// Headings and days share this width and spacing, which keeps each heading above its column. A
// week takes 7 * 32 + 6 * 2 = 236, which fits the 252 of the editor's column; widen one only with
// the other in mind.
constexpr float day_width = 32;
constexpr float day_height = 30;
constexpr float calendar_spacing = 2;

// Indexed by month - 1, so the order is fixed.
constexpr std::array<std::string_view, 12> month_names{"January", "February", "March",     "April",   "May",      "June",
                                                       "July",    "August",   "September", "October", "November", "December"};
// Starts on Monday because `month_grid` counts its leading blanks from Monday; changing one
// without the other would put days under the wrong heading.
constexpr std::array<std::string_view, 7> weekday_headings{"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};

// Without a message the arrow is still built, so the row keeps its layout, but it gets no press
// handler.
Element month_arrow(const TablePalette& palette, std::string_view sign, std::optional<DatabaseMessage> message) {
  auto arrow = button(caption(std::string{sign}, 16, palette[muted_entry]))
                   .padding({2, 8})
                   .style(hover_button_style(palette[hover_entry]));
  if (message) return Element{std::move(arrow).on_press(std::move(*message))};
  return Element{std::move(arrow)};
}

// `shown.month` must be 1 to 12: it indexes the names unchecked, and 0 would wrap to a huge index.
Element month_row(const TablePalette& palette, YearMonth shown) {
  const auto title = fmt::format("{} {}", month_names[shown.month - 1], shown.year);
  // The neighbouring month only decides whether there is a message. The message itself carries no
  // month, so whoever handles it works out the new one.
  const auto step = [](std::optional<YearMonth> to, DatabaseMessage message) {
    return to ? std::optional{std::move(message)} : std::nullopt;
  };
  return row(month_arrow(palette, "\u2039", step(previous_month(shown), DatabaseMessage{DatabaseMessage::PreviousMonth{}})),
             container(caption(title, 14, palette[text_entry])).width(Fill).align_x(Alignment::Center),
             month_arrow(palette, "\u203a", step(next_month(shown), DatabaseMessage{DatabaseMessage::NextMonth{}})))
      .width(Fill)
      .align_items(Alignment::Center);
}

Element weekday_row(const TablePalette& palette) {
  auto headings = row().spacing(calendar_spacing);
  for (const auto heading : weekday_headings) {
    headings.push(container(caption(std::string{heading}, 11, palette[muted_entry])).width(fixed(day_width)).align_x(Alignment::Center));
  }
  return headings;
}

// The message holds the full date and its own copies of the ids, because the press comes after
// this call, when the views may no longer be valid.
Element day_button(const TablePalette& palette, YearMonth shown, std::uint32_t day, bool is_highlighted,
                   std::string_view row_id, std::string_view column_id) {
  const Color number = palette[is_highlighted ? on_accent_entry : text_entry];
  return button(container(caption(fmt::format("{}", day), 13, number)).width(Fill).height(Fill).center())
      .width(fixed(day_width))
      .height(fixed(day_height))
      .padding(0)
      .style(selectable_hover_button_style(palette[accent_entry], palette[hover_entry], is_highlighted))
      .on_press(DatabaseMessage{
          DatabaseMessage::PickDate{shown.year, shown.month, day, std::string{row_id}, std::string{column_id}}});
}

Element calendar(const TablePalette& palette, YearMonth shown, std::optional<CalendarDate> cell_date,
                 std::string_view row_id, std::string_view column_id) {
  const MonthGrid grid = month_grid(shown);
  // Year and month must both match, or the 5th of one month would light up in every month browsed
  // to.
  const std::optional<std::uint32_t> highlighted =
      cell_date && cell_date->year == shown.year && cell_date->month == shown.month ? std::optional{cell_date->day}
                                                                                   : std::nullopt;
  auto weeks = column().spacing(calendar_spacing);
  // Runs on across the weeks instead of restarting in each; the loop header advances it, so blank
  // cells that `continue` are counted too.
  std::uint32_t cell = 0;
  for (std::uint32_t week = 0; week < grid.rows; ++week) {
    auto days = row().spacing(calendar_spacing);
    for (std::uint32_t weekday = 0; weekday < 7; ++weekday, ++cell) {
      // August 2026 has 5 blanks and 31 days: cells 0 to 4 and 36 to 41 are spaces, cell 5 is day
      // 1 and cell 35 is day 31. The spaces have a day's size, so the columns stay aligned.
      if (cell < grid.leading_blanks || cell >= grid.leading_blanks + grid.days) {
        days.push(space(fixed(day_width), fixed(day_height)));
        continue;
      }
      const std::uint32_t day = cell - grid.leading_blanks + 1;
      // An empty `highlighted` equals no day, so no separate test is needed.
      days.push(day_button(palette, shown, day, day == highlighted, row_id, column_id));
    }
    weeks.push(std::move(days));
  }
  return weeks;
}

// A full-width row button of the editor and the menu.
Element row_button(const TablePalette& palette, Element content, DatabaseMessage message) {
  return button(std::move(content))
      .width(Fill)
      .padding({6, 8})
      .style(hover_button_style(palette[hover_entry]))
      .on_press(std::move(message));
}

}  // namespace

// The reference is into the constant table and never dangles. The fallback is whichever entry
// stands first, so reordering the menu can change it.
const DateFormat& date_format(std::string_view key) {
  const auto found = std::ranges::find(DATE_FORMATS, key, &DateFormat::key);
  return found == DATE_FORMATS.end() ? DATE_FORMATS.front() : *found;
}

// The year limit is checked only when stepping out of January: March 2026 gives February 2026,
// January 2026 gives December 2025.
std::optional<YearMonth> previous_month(YearMonth month) {
  if (month.month > 1) return YearMonth{month.year, month.month - 1};
  if (month.year <= first_year) return std::nullopt;
  return YearMonth{month.year - 1, 12};
}

std::optional<YearMonth> next_month(YearMonth month) {
  if (month.month < 12) return YearMonth{month.year, month.month + 1};
  if (month.year >= last_year) return std::nullopt;
  return YearMonth{month.year + 1, 1};
}

// The chosen month is passed on unchecked, so each source must already hold a month from 1 to 12.
YearMonth displayed_month(std::optional<YearMonth> shown, std::optional<CalendarDate> cell_date, CalendarDate today) {
  if (shown) return *shown;
  if (cell_date) return YearMonth{cell_date->year, cell_date->month};
  return YearMonth{today.year, today.month};
}

MonthGrid month_grid(YearMonth month) {
  using sync_lib::date_display::days_from_civil;
  // A day count from 1970-01-01, negative for earlier months. `%` keeps the sign, hence the second
  // `+ 7` and `% 7` below: November 1969 starts at -61, -58 % 7 is -2, and the result is 5, a
  // Saturday.
  const std::int64_t first = days_from_civil(CalendarDate{month.year, month.month, 1});
  const CalendarDate next_first =
      month.month == 12 ? CalendarDate{month.year + 1, 1, 1} : CalendarDate{month.year, month.month + 1, 1};
  // 1970-01-01 was a Thursday, day 3 of a week from Monday.
  const auto blanks = static_cast<std::uint32_t>(((first + 3) % 7 + 7) % 7);
  // The distance between two firsts gives the month's length, leap years included, without a table
  // of lengths.
  const auto days = static_cast<std::uint32_t>(days_from_civil(next_first) - first);
  // Adding 6 rounds up to whole weeks: 5 + 31 days give 42 / 7 = 6 rows, 0 + 28 give 34 / 7 = 4.
  return MonthGrid{blanks, days, (blanks + days + 6) / 7};
}

Element view(const TablePalette& palette, Color border_color, std::string_view date_text, YearMonth shown,
             std::optional<CalendarDate> cell_date, std::string_view format_key, bool include_time,
             std::string_view time_text, std::string_view row_id, std::string_view column_id) {
  const DateFormat& format = date_format(format_key);
  const Color text_color = palette[text_entry];
  const Color muted = palette[muted_entry];
  auto body = column().width(fixed(252));
  // The text goes out as typed, with no parsing here. Unlike the day, time switch and "Clear"
  // messages, the text and submit messages name no cell, so their handler must know which one is
  // being edited.
  body.push(popup_field(
      palette, border_color, std::string{format.placeholder}, date_text, Padding{8, 10},
      [](std::string text) { return DatabaseMessage{DatabaseMessage::DateTextChanged{std::move(text)}}; },
      DatabaseMessage{DatabaseMessage::SubmitDateText{}}));
  body.push(space(Fill, fixed(10)));
  body.push(month_row(palette, shown));
  body.push(space(Fill, fixed(6)));
  body.push(weekday_row(palette));
  body.push(space(Fill, fixed(2)));
  body.push(calendar(palette, shown, cell_date, row_id, column_id));
  body.push(space(Fill, fixed(8)));
  // `format_menu_offset` is a fixed distance from the editor's top, so check it when changing the
  // heights of the parts above this row.
  body.push(row_button(palette,
                       row(caption("Date format", 13, text_color), horizontal_space(),
                           caption(std::string{format.label}, 13, muted), tinted_icon("chevron-right", muted, 14))
                           .spacing(6)
                           .align_items(Alignment::Center),
                       DatabaseMessage{DatabaseMessage::ToggleDateFormatMenu{}}));
  body.push(row_button(palette,
                       row(include_time ? caption("\u2713 Include time", 13, palette[accent_entry])
                                        : caption("Include time", 13, text_color),
                           horizontal_space()),
                       DatabaseMessage{DatabaseMessage::ToggleIncludeTime{std::string{row_id}, std::string{column_id}}}));
  if (include_time) {
    // Submits with the same message as the date field, so the handler cannot tell from it which
    // field was submitted.
    body.push(popup_field(
        palette, border_color, "HH:MM", time_text, Padding{6, 10},
        [](std::string text) { return DatabaseMessage{DatabaseMessage::TimeTextChanged{std::move(text)}}; },
        DatabaseMessage{DatabaseMessage::SubmitDateText{}}));
  } else {
    body.push(space(Fill, fixed(0)));
  }
  body.push(popup_divider(border_color));
  body.push(space(Fill, fixed(4)));
  body.push(button(caption("Clear", 13, muted))
                .style(hover_button_style(palette[hover_entry]))
                .on_press(DatabaseMessage{DatabaseMessage::ClearDate{std::string{row_id}, std::string{column_id}}}));
  return popup_card(palette, border_color, std::move(body), Padding{10});
}

// An unknown key marks no entry here, whereas the editor's format row shows the fallback's label
// for it.
Element format_menu(const TablePalette& palette, Color border_color, std::string_view format_key) {
  auto entries = column().width(fixed(200)).spacing(1);
  for (const auto& format : DATE_FORMATS) {
    // Sends the stored key, the one `date_format` looks up, not the label, so labels can be
    // reworded freely.
    entries.push(row_button(palette,
                            row(caption(std::string{format.label}, 13, palette[text_entry]), horizontal_space(),
                                check_mark(format.key == format_key, palette[accent_entry]))
                                .spacing(8)
                                .align_items(Alignment::Center),
                            DatabaseMessage{DatabaseMessage::SetDateFormat{std::string{format.key}}}));
  }
  return popup_card(palette, border_color, std::move(entries), Padding{8});
}

}  // namespace date_editor
}  // namespace app::ui::database_view
