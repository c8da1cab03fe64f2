// The date editor of date cells: its calendar against python3's calendar module, the month steps and their ends,
// which month it shows, the date formats, the cell lookups it reads, what each control sends, the format menu,
// where both hang in the table, and their pictures in both appearances.
#include <gtest/gtest.h>
#include <python_oracle.hpp>

#include <chrono>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/clock.hpp"
#include "fixture.hpp"
#include "state/database_state.hpp"
#include "support/appearance_scope.hpp"
#include "support/column_def.hpp"
#include "support/draw_calls.hpp"
#include "support/popup_window.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/cell_renderer.hpp"
#include "ui/database_view/database_view.hpp"
#include "ui/database_view/date_editor.hpp"
#include "ui/database_view/table_grid.hpp"
#include "ui/database_view/table_palette.hpp"

namespace app::ui::database_view {
namespace {

using namespace toolkit;
using toolkit::testing::Simulator;
using M = DatabaseMessage;
using Popup = app_test::PopupWindow;
using app_test::call_positions;
using app_test::text_position;
using app_test::text_positions;
using date_editor::YearMonth;
using sync_lib::date_display::CalendarDate;

// ---- Calendar arithmetic ----

TEST(DateEditorCalendar, MonthGridsMatchPythonsCalendarFrom1900To2100AndAtTheEnds) {
  // Blank cells before day 1, days, and week rows of every month, as calendar.monthcalendar lays them out (Monday
  // first, 0 for a blank).
  const std::string expected = test_peers::run_python(R"(
import calendar, sys
years = list(range(1900, 2101)) + [1, 2, 9998, 9999]
for y in years:
    for m in range(1, 13):
        weeks = calendar.monthcalendar(y, m)
        blanks = weeks[0].count(0)
        print(y, m, blanks, calendar.monthrange(y, m)[1], len(weeks))
)", "");
  // Five integers stand on each printed line, so stream extraction reads one month per pass and
  // the loop ends at the end of the output or at the first token that is not a number.
  std::istringstream lines{expected};
  int checked = 0;
  std::int32_t year = 0;
  std::uint32_t month = 0, blanks = 0, days = 0, rows = 0;
  while (lines >> year >> month >> blanks >> days >> rows) {
    // A fatal assertion, so a wrong rule stops at the first month it gets wrong instead of
    // reporting thousands of them.
    ASSERT_EQ(date_editor::month_grid(YearMonth{year, month}), (date_editor::MonthGrid{blanks, days, rows}))
        << year << "-" << month;
    ++checked;
  }
  // 1900 to 2100 inclusive is 201 years, plus the four at the ends, times 12 gives 2460 months.
  // Without this count an empty or cut-off answer from python3 would pass, as the loop would
  // compare little or nothing.
  EXPECT_EQ(checked, (201 + 4) * 12) << "python3 answered every month";
  // February 2026 starts on a Sunday.
  EXPECT_EQ(date_editor::month_grid(YearMonth{2026, 2}), (date_editor::MonthGrid{6, 28, 5}));
}

TEST(DateEditorCalendar, StepsAcrossYearsStopAtTheEndsAndTheShownMonthsOrigin) {
  // An empty optional means that there is no month in that direction. This happens at January of
  // year 1 going back and at December of 9999 going forward.
  struct Step {
    YearMonth from;
    std::optional<YearMonth> previous;
    std::optional<YearMonth> next;
  };
  // The month wraps together with the year: 2026-1 goes back to 2025-12, and 2025-12 goes on to
  // 2026-1. The other month of each end year is listed too, so that a stop on the year alone,
  // without the month, would fail.
  const std::vector<Step> steps{
      {{2026, 1}, YearMonth{2025, 12}, YearMonth{2026, 2}},
      {{2025, 12}, YearMonth{2025, 11}, YearMonth{2026, 1}},
      {{2026, 6}, YearMonth{2026, 5}, YearMonth{2026, 7}},
      {{1, 1}, std::nullopt, YearMonth{1, 2}},
      {{1, 12}, YearMonth{1, 11}, YearMonth{2, 1}},
      {{9999, 12}, YearMonth{9999, 11}, std::nullopt},
      {{9999, 1}, YearMonth{9998, 12}, YearMonth{9999, 2}},
  };
  for (const auto& s : steps) {
    EXPECT_EQ(date_editor::previous_month(s.from), s.previous) << s.from.year << "-" << s.from.month;
    EXPECT_EQ(date_editor::next_month(s.from), s.next) << s.from.year << "-" << s.from.month;
  }

  // The override, the cell's date and today lie in three different years, so the returned month
  // tells which source was used. The order of precedence is override, then cell, then today.
  const CalendarDate today{2026, 6, 15};
  const CalendarDate cell{2024, 3, 5};
  EXPECT_EQ(date_editor::displayed_month(YearMonth{2025, 1}, cell, today), (YearMonth{2025, 1})) << "the override";
  EXPECT_EQ(date_editor::displayed_month(std::nullopt, cell, today), (YearMonth{2024, 3})) << "the cell's date";
  EXPECT_EQ(date_editor::displayed_month(std::nullopt, std::nullopt, today), (YearMonth{2026, 6})) << "today";
}

TEST(DateEditorFormats, KeysLabelsAndAnUnknownKey) {
  // The last two keys, "weekly" and the empty one, are not known formats. The lookup still returns
  // a usable entry for them, the one labelled "Full date".
  const std::vector<std::pair<const char*, const char*>> labels{
      {"full", "Full date"},           {"short", "Short date"},        {"mdy", "Month/Day/Year"},
      {"dmy", "Day/Month/Year"},       {"ymd", "Year/Month/Day"},      {"relative", "Relative"},
      {"weekly", "Full date"},         {"", "Full date"},
  };
  for (const auto& [key, label] : labels) EXPECT_EQ(date_editor::date_format(key).label, label) << key;
}

// ---- Cell lookups ----

TEST(DateEditorCells, IncludeTimeNeedsABooleanAndADateThatReads) {
  // Three outcomes are kept apart: true, false, and no answer. A flag counts only as a JSON
  // boolean beside a date that reads, so the string "yes", an empty iso and February 30 all give
  // no answer, as do a value that is not an object, a missing value and text that is not JSON.
  const std::vector<std::pair<const char*, std::optional<bool>>> cases{
      {R"({"type":"Date","value":{"iso":"2026-02-14T09:05:00","include_time":true}})", true},
      {R"({"type":"Date","value":{"iso":"2026-02-14","include_time":false}})", false},
      {R"({"type":"Date","value":{"iso":"2026-02-14"}})", std::nullopt},
      {R"({"type":"Date","value":{"iso":"2026-02-14","include_time":"yes"}})", std::nullopt},
      {R"({"type":"Date","value":{"iso":"","include_time":true}})", std::nullopt},
      {R"({"type":"Date","value":{"iso":"2026-02-30","include_time":true}})", std::nullopt},
      {R"({"type":"Date","value":"2026-02-14"})", std::nullopt},
      {R"({"type":"Date"})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& [json, flag] : cases) EXPECT_EQ(date_cell_include_time(json), flag) << json;

  std::vector<sync_lib::DatasourceRow> rows(2);
  rows[0].id = "r0";
  rows[1].id = "r1";
  // The first cell has no value at all and the second is the one looked for, so the search has to
  // go by column id past an empty cell.
  rows[1].cells = {{"a", std::nullopt}, {"due", R"({"type":"Date"})"}};
  // Addresses are compared, not contents: the lookups return pointers into the caller's rows,
  // which hold only as long as those vectors are neither changed nor destroyed. A missing row or
  // cell gives a null pointer.
  EXPECT_EQ(find_row(rows, "r1"), &rows[1]);
  EXPECT_EQ(find_row(rows, "gone"), nullptr);
  EXPECT_EQ(find_cell(rows[1], "due"), &rows[1].cells[1]);
  EXPECT_EQ(find_cell(rows[0], "due"), nullptr);
}

// ---- The editor ----

struct EditorInput {
  // Left empty, this makes the field show the format's placeholder, which later tests look for and
  // click. The defaults below describe a cell dated February 14, 2026, with that month shown, and
  // a test changes just the members it examines.
  std::string date_text;
  YearMonth shown{2026, 2};
  std::optional<CalendarDate> cell_date = CalendarDate{2026, 2, 14};
  std::string format = "full";
  bool include_time = false;
  std::string time_text = "12:00";
};

// The row and column ids are fixed to "r1" and "due", which is why the messages expected further
// down carry these two.
Element editor(const EditorInput& in, const TablePalette& palette = TablePalette::light()) {
  return date_editor::view(palette, palette[20], in.date_text, in.shown, in.cell_date, in.format, in.include_time,
                           in.time_text, "r1", "due");
}

// The colour is searched for anywhere in a quad's recorded line, whichever part of the quad it
// belongs to. Each comparison adds 0 or 1 to the count.
int quads_in(const std::vector<std::string>& calls, Color color) {
  const std::string hex = to_hex(color);
  int count = 0;
  for (const auto& call : calls) count += call.starts_with("quad ") && call.find(hex) != std::string::npos;
  return count;
}

TEST(DateEditorView, CalendarLaysOutTheMonthAndPicksDays) {
  test::register_bundled_fonts();
  const auto& palette = TablePalette::light();
  Popup popup{editor({})};
  const auto calls = popup.calls();
  ASSERT_TRUE(text_position(calls, "February 2026"));
  // Day 1 stands under "Su"; day 2, a Monday, under "Mo" on the next row; 28 days and no 29th.
  const auto sunday = *text_position(calls, "Su");
  const auto monday = *text_position(calls, "Mo");
  const auto first = *text_position(calls, "1");
  const auto second = *text_position(calls, "2");
  // Text positions are left edges, so about half the width of a digit (4) and of a two-letter
  // heading (8) is added to compare the middles. The tolerance absorbs the differing glyph widths.
  EXPECT_NEAR(first.x + 4, sunday.x + 8, 8);
  EXPECT_NEAR(second.x + 4, monday.x + 8, 8);
  EXPECT_NEAR(second.y - first.y, 32, 1) << "a row 30 high and 2 apart";
  EXPECT_TRUE(text_position(calls, "28"));
  EXPECT_FALSE(text_position(calls, "29"));
  // The 14th, the cell's day, highlighted: its number in P10 on a P11 button.
  EXPECT_EQ(quads_in(calls, palette[11]), 1);
  // The expected line is built from the position just found, so the only thing this can fail on is
  // the colour of the number.
  EXPECT_NE(std::ranges::find(calls, fmt::format("text \"14\" at {:g},{:g} {}", text_position(calls, "14")->x,
                                                   text_position(calls, "14")->y, to_hex(palette[10]))),
            calls.end());

  // Clicking the day that is already selected still sends a pick; it neither clears the date nor
  // stays silent. Year and month come from the month shown, not from the cell.
  EXPECT_EQ(popup.click_text("14"), (std::vector<M>{M{M::PickDate{2026, 2, 14, "r1", "due"}}}));
  EXPECT_EQ(popup.click_text("1"), (std::vector<M>{M{M::PickDate{2026, 2, 1, "r1", "due"}}}));

  // The same day in another month or year is not highlighted.
  for (const YearMonth other : {YearMonth{2026, 3}, YearMonth{2025, 2}}) {
    // The cell's date stays February 14, 2026 while another month is shown. Both other months also
    // have a 14th, so a highlight that compared the day alone, or the day and month without the
    // year, would be caught here.
    EditorInput in;
    in.shown = other;
    Popup elsewhere{editor(in)};
    EXPECT_EQ(quads_in(elsewhere.calls(), palette[11]), 0) << other.year << "-" << other.month;
  }
  EditorInput empty;
  empty.cell_date.reset();
  Popup no_date{editor(empty)};
  EXPECT_EQ(quads_in(no_date.calls(), palette[11]), 0);
}

TEST(DateEditorView, MonthArrowsSendTheirStepsExceptAtTheCalendarsEnds) {
  test::register_bundled_fonts();
  struct Case {
    YearMonth shown;
    std::vector<M> previous;
    std::vector<M> next;
  };
  // An empty list means that the click sends nothing. At both ends of the calendar the arrow
  // pointing outwards is silent while the opposite one still works.
  const std::vector<Case> cases{
      {{2026, 1}, {M{M::PreviousMonth{}}}, {M{M::NextMonth{}}}},
      {{1, 1}, {}, {M{M::NextMonth{}}}},
      {{9999, 12}, {M{M::PreviousMonth{}}}, {}},
  };
  for (const auto& c : cases) {
    EditorInput in;
    in.shown = c.shown;
    Popup popup{editor(in)};
    // The arrows are drawn as the text characters ‹ (U+2039) and › (U+203A), so they are found and
    // clicked like any other label.
    EXPECT_EQ(popup.click_text("\u2039"), c.previous) << c.shown.year;
    EXPECT_EQ(popup.click_text("\u203a"), c.next) << c.shown.year;
  }
}

TEST(DateEditorView, FieldPlaceholdersAndLabelsFollowTheFormat) {
  test::register_bundled_fonts();
  // Each entry holds the format key, the label shown and the placeholder. The placeholders write
  // the same day, June 2, in the chosen format; "relative" and an unknown key use the one of the
  // full format.
  const std::vector<std::vector<const char*>> cases{
      {"full", "Full date", "Jun 2, 2026"},     {"short", "Short date", "Jun 2"},
      {"mdy", "Month/Day/Year", "06/02/2026"},  {"dmy", "Day/Month/Year", "02/06/2026"},
      {"ymd", "Year/Month/Day", "2026/06/02"},  {"relative", "Relative", "Jun 2, 2026"},
      {"fortnightly", "Full date", "Jun 2, 2026"},
  };
  for (const auto& c : cases) {
    EditorInput in;
    in.format = c[0];
    Popup popup{editor(in)};
    const auto calls = popup.calls();
    EXPECT_TRUE(text_position(calls, c[1])) << c[0];
    EXPECT_TRUE(text_position(calls, c[2])) << c[0];
  }
  // A date text replaces the placeholder.
  EditorInput typed;
  typed.date_text = "Feb 14, 2026";
  Popup popup{editor(typed)};
  EXPECT_FALSE(text_position(popup.calls(), "Jun 2, 2026"));
  EXPECT_TRUE(text_position(popup.calls(), "Feb 14, 2026"));
}

TEST(DateEditorView, TheTimeSwitchAndItsField) {
  test::register_bundled_fonts();
  const auto& palette = TablePalette::light();
  EditorInput off;
  Popup without{editor(off)};
  EditorInput on;
  on.include_time = true;
  on.time_text = "09:05";
  Popup with{editor(on)};
  const auto off_calls = without.calls();
  const auto on_calls = with.calls();

  EXPECT_TRUE(text_position(off_calls, "Include time"));
  EXPECT_FALSE(text_position(off_calls, "\u2713 Include time"));
  const auto checked = text_position(on_calls, "\u2713 Include time");
  // Fatal because the position is dereferenced from here on, for the colour and for the gap below.
  ASSERT_TRUE(checked);
  EXPECT_NE(std::ranges::find(on_calls, fmt::format("text \"\u2713 Include time\" at {:g},{:g} {}", checked->x,
                                                    checked->y, to_hex(palette[11]))),
            on_calls.end());
  EXPECT_TRUE(text_position(on_calls, "09:05"));
  EXPECT_FALSE(text_position(off_calls, "09:05"));
  EXPECT_FALSE(text_position(off_calls, "HH:MM"));
  // Without time nothing stands between the switch and the divider: "Clear" moves up by the time field alone.
  const float off_gap = text_position(off_calls, "Clear")->y - text_position(off_calls, "Include time")->y;
  // Each gap is measured from the switch to "Clear" within its own picture, so the result does not
  // depend on where the rest of the editor puts the switch.
  const float on_gap = text_position(on_calls, "Clear")->y - checked->y;
  // The field adds 14 × 1.3 = 18.2 for the line, 12 for padding above and below and 2 for the
  // border, 32.2 in all. Differences from 29.2 to 35.2 pass.
  EXPECT_NEAR(on_gap - off_gap, 14 * 1.3f + 12 + 2, 3) << "a field 14 × 1.3 high with padding 6 and a border";

  // Nothing in the test applies these messages to the input, so the editor keeps its picture from
  // one click to the next: the switch stays checked and the time stays "09:05" for the steps that
  // follow.
  EXPECT_EQ(with.click_text("\u2713 Include time"), (std::vector<M>{M{M::ToggleIncludeTime{"r1", "due"}}}));
  EXPECT_EQ(with.click_text("Date format"), (std::vector<M>{M{M::ToggleDateFormatMenu{}}}));
  EXPECT_EQ(with.click_text("Clear"), (std::vector<M>{M{M::ClearDate{"r1", "due"}}}));

  // Typing in either field sends its text; Return in either submits.
  with.click_text("09:05", 40);
  with.type("!");
  // The message carries the whole new text of the field, not just the typed character. The "!"
  // lands at the end, so the click before it must have put the caret behind the last digit.
  EXPECT_EQ(with.sim.messages<M>(), (std::vector<M>{M{M::TimeTextChanged{"09:05!"}}}));
  EXPECT_EQ(with.enter(), (std::vector<M>{M{M::SubmitDateText{}}}));
  // The date text is empty here, so the placeholder is what can be clicked to focus the field. It
  // is not part of the text, which is why typing "J" sends "J" alone.
  with.click_text("Jun 2, 2026");
  with.type("J");
  EXPECT_EQ(with.sim.messages<M>(), (std::vector<M>{M{M::DateTextChanged{"J"}}}));
  EXPECT_EQ(with.enter(), (std::vector<M>{M{M::SubmitDateText{}}}));
}

TEST(DateEditorFormatMenu, ChecksTheColumnsFormatAndSetsAnother) {
  test::register_bundled_fonts();
  const auto& palette = TablePalette::light();
  // The icon is recognised by the byte length of its SVG, the only thing about it that this search
  // uses. Another icon of exactly the same length would be counted as a check too.
  const auto check_tops = [](const std::vector<std::string>& calls) {
    return call_positions(calls, fmt::format("svg {} bytes in ", icon_svg("check-circle").bytes().size()));
  };
  for (const auto& format : date_editor::DATE_FORMATS) {
    Popup menu{date_editor::format_menu(palette, palette[20], format.key)};
    const auto calls = menu.calls();
    const auto checks = check_tops(calls);
    // Exactly one format is checked. The assertion is fatal because the next line reads the first
    // position.
    ASSERT_EQ(checks.size(), 1u) << format.key;
    // Adding 7 to the icon's top and 9 to the label's top gives roughly their middles, so this
    // holds when the check stands in the same row as the label of its format.
    EXPECT_NEAR(checks[0].y + 7, text_position(calls, format.label)->y + 9, 6) << format.key;
  }
  // The menu differs from the editor's field here: for an unknown key the field falls back to
  // "Full date", while the menu checks no entry. Its entries can still be clicked, and each sends
  // its own key.
  Popup unknown{date_editor::format_menu(palette, palette[20], "fortnightly")};
  EXPECT_TRUE(check_tops(unknown.calls()).empty());
  for (const auto& format : date_editor::DATE_FORMATS) {
    EXPECT_EQ(unknown.click_text(format.label), (std::vector<M>{M{M::SetDateFormat{std::string{format.key}}}}));
  }
}

// ---- In the table ----

// Ten rows of a title and a date column; row 1 holds February 14, 2026 with its time.
state::DatabaseState dated_table(const base::Clock& clock) {
  state::DatabaseState state;
  state.current_table = op_schema::DatasourceEntity{};
  state.current_table->id = "t1";
  state.columns = {app_test::column_def("name", "Name", "text", 0, R"({"width":160})", true),
                   app_test::column_def("due", "Due", "date", 1, R"({"width":200,"date_format":"mdy"})")};
  for (int r = 0; r < 10; ++r) {
    sync_lib::DatasourceRow row;
    row.id = fmt::format("r{}", r);
    row.document_id = "doc-" + row.id;
    row.cells = {{"name", fmt::format(R"({{"type":"Text","value":"Task {}"}})", r)}};
    // The other nine rows have no "due" cell at all, rather than one with an empty value. Tests
    // that need an undated cell use one of them, such as r0 or r2.
    if (r == 1) row.cells.push_back({"due", R"({"type":"Date","value":{"iso":"2026-02-14T09:05:00","include_time":true}})"});
    state.rows.push_back(std::move(row));
  }
  state.viewport_height = 700;
  // Only the address is kept, so the caller's clock must outlive the returned state. The tests
  // declare the clock first for this reason.
  state.clock = &clock;
  return state;
}

// Where the card of a pop-up with this background starts: every quad of that colour, in drawing order.
std::vector<Rectangle> cards(const std::vector<std::string>& calls, Color background) {
  std::vector<Rectangle> found;
  const std::string hex = to_hex(background);
  for (const auto& call : calls) {
    Rectangle r;
    // sscanf returns how many values it converted, so a quad counts only if all four numbers could
    // be read and the colour occurs in its line.
    if (call.starts_with("quad ") && call.find(hex) != std::string::npos &&
        std::sscanf(call.c_str(), "quad %f,%f %fx%f", &r.x, &r.y, &r.width, &r.height) == 4) {
      found.push_back(r);
    }
  }
  return found;
}

TEST(DateEditorInTheTable, ShowsTheCellsMonthOrTodaysAndItsTimeFlag) {
  test::register_bundled_fonts();
  app_test::Appearance light{false};
  // 2026-06-15 at noon UTC: June wherever the test runs.
  const base::ManualClock clock{std::chrono::system_clock::time_point{std::chrono::seconds{1'781'524'800}}};
  struct Case {
    const char* name;
    const char* row;
    std::optional<std::pair<std::int32_t, std::int32_t>> shown;
    const char* title;
    bool time_shown;
  };
  // The override is set on the row that has a date of its own, so December 2025 can only come from
  // the override. Row r2 has no date: the month then comes from the clock, and the time switch is
  // off although a time text is set.
  const std::vector<Case> cases{
      {"the cell's month", "r1", std::nullopt, "February 2026", true},
      {"the override", "r1", std::pair{2025, 12}, "December 2025", true},
      {"an empty cell: today", "r2", std::nullopt, "June 2026", false},
  };
  for (const auto& c : cases) {
    auto state = dated_table(clock);
    state.date_editor_cell = state::CellRef{c.row, "due"};
    state.calendar_month = c.shown;
    state.time_text = "09:05";
    Simulator sim{view(state, 16), {1000, 800}, test::font()};
    const auto calls = sim.draw_calls();
    EXPECT_TRUE(text_position(calls, c.title)) << c.name;
    EXPECT_EQ(text_position(calls, "\u2713 Include time").has_value(), c.time_shown) << c.name;
    // The format belongs to the column, so the label is the same for the empty cell as for the
    // dated one.
    EXPECT_TRUE(text_position(calls, "Month/Day/Year")) << c.name << ": the column's format";
  }
}

TEST(DateEditorInTheTable, TheFormatMenuStandsBesideTheEditor300Down) {
  test::register_bundled_fonts();
  app_test::Appearance light{false};
  const base::ManualClock clock;
  const Color card = TablePalette::light()[6];
  struct Case {
    const char* name;
    const char* row;
    float window_height;
  };
  for (const Case c : {Case{"room below", "r0", 900}, Case{"at the window's bottom", "r0", 560}}) {
    auto state = dated_table(clock);
    state.date_editor_cell = state::CellRef{c.row, "due"};
    state.date_editor_expanded = true;
    Simulator sim{view(state, 16), {1000, c.window_height}, test::font()};
    const auto found = cards(sim.draw_calls(), card);
    // The editor is drawn before the menu, and the indexes below rely on that order. The count
    // also shows that no other quad in the table has this colour, which would shift them.
    ASSERT_EQ(found.size(), 2u) << c.name;
    const Rectangle editor = found[0];
    const Rectangle menu = found[1];
    // The editor: 252 + 2 × 10 wide, hanging from the date cell (48 + 22 + 165 in).
    EXPECT_NEAR(editor.x, 48 + 22 + 165, 1) << c.name;
    EXPECT_NEAR(editor.width, 272, 1) << c.name;
    // The menu touches the editor's right edge without a gap: 235 + 272 = 507 from the left of the
    // window.
    EXPECT_NEAR(menu.x, editor.x + editor.width, 1) << c.name;
    EXPECT_NEAR(menu.width, 216, 1) << c.name;
    // Which rule applies is worked out from the measured rectangles, not from the case's name. If
    // the menu fits 300 below the editor's top it stands there; otherwise its lower edge meets the
    // window's.
    if (editor.y + 300 + menu.height <= c.window_height) {
      EXPECT_NEAR(menu.y, editor.y + 300, 1) << c.name;
    } else {
      EXPECT_NEAR(menu.y + menu.height, c.window_height, 1) << c.name << ": moved up to the window's bottom";
      EXPECT_LT(menu.y, editor.y + 300) << c.name;
    }
  }
}

TEST(DateEditorReferenceImages, EditorWithTimeAndFormatMenuInBothAppearances) {
  test::register_bundled_fonts();
  const base::ManualClock clock;
  auto state = dated_table(clock);
  state.date_editor_cell = state::CellRef{"r1", "due"};
  state.date_editor_text = "02/14/2026";
  state.time_text = "09:05";
  // The month is pinned, so the pictures do not depend on the default clock.
  state.calendar_month = std::pair{2026, 2};
  state.date_editor_expanded = true;
  for (const bool dark : {false, true}) {
    // The table's view is given no palette, so the appearance has to be in place before the view
    // is built. The object lives for one pass, and the simulator's own theme is set separately to
    // match.
    app_test::Appearance appearance{dark};
    Simulator sim{view(state, 16), {1000, 720}, test::font()};
    sim.set_theme(dark ? Theme::dark() : Theme::light());
    test::expect_matches_reference(sim.render(), dark ? "date_editor_dark.png" : "date_editor_light.png",
                                   "app/tests/reference");
  }
}

}  // namespace
}  // namespace app::ui::database_view
