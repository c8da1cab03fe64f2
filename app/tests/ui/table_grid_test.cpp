// The table grid of the database view: which columns show and how wide, row heights, which rows a frame builds and
// the space that stands for the others, row highlighting, edge flags, the family of pop-ups and where its layer
// puts it, the pinned header under a scrolled main area, and a focused input that keeps its row while the rows
// above it come and go.
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <array>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "fixture.hpp"
#include "state/database_state.hpp"
#include "support/appearance_scope.hpp"
#include "support/column_def.hpp"
#include "support/draw_calls.hpp"
#include "support/table_view_fixture.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"
#include "ui/database_view/database_view.hpp"
#include "ui/database_view/table_grid.hpp"
#include "ui/database_view/table_palette.hpp"

namespace app::ui::database_view {
namespace {

using namespace toolkit;
using toolkit::testing::Simulator;
using M = DatabaseMessage;

using app_test::column_def;
using app_test::text_position;

using app_test::open_table;
using app_test::row_of;
using app_test::text_json;

// Every column at a stored width, so that positions are round numbers.
state::DatabaseState three_columns(std::size_t rows) {
  // Each column takes 5 px more than its width, so the slots are 205, 105 and 135, together 445.
  // With the 22 px gutter the cells start at 22, 227 and 332, numbers the tests below rely on.
  // Rows are named "Row 0" onwards, with the ids "r0" onwards.
  return open_table({column_def("name", "Name", "text", 0, R"({"width":200})", true),
                     column_def("notes", "Notes", "text", 1, R"({"width":100})"),
                     column_def("done", "Done", "checkbox", 2, R"({"width":130})")},
                    rows);
}

std::vector<std::string> ids_of(const std::vector<GridColumn>& columns) {
  std::vector<std::string> ids;
  for (const auto& column : columns) ids.push_back(column.column->id);
  return ids;
}

using app_test::texts_drawn;

// Picks the messages of one alternative, in the order they were sent, and drops the rest. The
// tests use it when other messages may arrive alongside.
template <class T>
std::vector<T> messages_of(std::vector<std::any> messages) {
  std::vector<T> found;
  for (auto& message : messages) {
    // The pointer forms of any_cast and get_if return null on a mismatch instead of throwing, so a
    // message of another type is just passed over.
    if (const auto* database = std::any_cast<M>(&message)) {
      if (const auto* value = std::get_if<T>(&database->value)) found.push_back(*value);
    }
  }
  return found;
}

// ---- Nothing to show ----

TEST(TableGridView, LoadingComesBeforeTheMissingTable) {
  test::register_bundled_fonts();
  struct Case {
    bool is_loading;
    bool has_table;
    const char* shown;
  };
  // While loading, it makes no difference whether a table is there: both cases must show
  // "Loading...". Only once loading is over does the missing table get its own text.
  for (const auto& c : {Case{true, true, "Loading..."}, Case{true, false, "Loading..."},
                        Case{false, false, "No datasource selected"}}) {
    auto state = three_columns(3);
    state.is_loading = c.is_loading;
    if (!c.has_table) state.current_table.reset();
    Simulator sim{view(state, 16), {800, 400}, test::font()};
    // Compares the full list of texts, so the tabs and the bottom bar mustn't appear beside the
    // notice either.
    EXPECT_EQ(texts_drawn(sim.draw_calls()), std::vector<std::string>{c.shown}) << c.shown;
  }
}

// Hides each column through its access level and not by removing it, so the table still has rows
// and columns in its state. The rows keep their height, and new rows and properties can still be
// added.
TEST(TableGridView, WithoutVisibleColumnsTheGutterAndAddPropertyRemain) {
  test::register_bundled_fonts();
  auto state = three_columns(2);
  state.column_access.role_id = "member";
  state.column_access.levels = {{"name", state::AccessLevel::Hidden},
                                {"notes", state::AccessLevel::Hidden},
                                {"done", state::AccessLevel::Hidden}};
  const auto grid = lay_out_grid(state, table_text_sizes(16), 8);
  EXPECT_TRUE(grid.columns.empty());
  // With no column to sum up, the content is 600 wide and doesn't shrink to nothing.
  EXPECT_EQ(grid.content_width, 600);
  EXPECT_EQ(grid.rows.heights, (std::vector<float>{40, 40}));
  Simulator sim{view(state, 16), {800, 400}, test::font()};
  const auto calls = sim.draw_calls();
  // The tab of the unnamed table above, the bottom bar below.
  EXPECT_EQ(texts_drawn(calls), (std::vector<std::string>{"⊞ ", "+ Add property", "+ New row", "Paste table"}));
  // The button sits right after the 22 px gutter, inside the 48 px side padding and its own 12 px padding.
  ASSERT_TRUE(text_position(calls, "+ Add property"));
  EXPECT_FLOAT_EQ(text_position(calls, "+ Add property")->x, 48 + 22 + 12);
}

// ---- Columns ----

TEST(TableGridColumns, VisibleColumnsByAccessAndPosition) {
  using Level = state::AccessLevel;
  struct Case {
    const char* name;
    bool is_owner;
    std::unordered_map<std::string, Level> levels;
    std::vector<std::string> shown;
    std::vector<std::string> read_only;
  };
  const std::vector<Case> cases{
      {"owner sees and edits all", true, {{"b", Level::Hidden}, {"c", Level::View}}, {"a", "c", "b", "d"}, {}},
      {"empty access map", false, {}, {"a", "c", "b", "d"}, {}},
      {"hidden and view levels", false, {{"b", Level::Hidden}, {"c", Level::View}, {"d", Level::Edit}},
       {"a", "c", "d"}, {"c"}},
      {"a column without a rule is edited", false, {{"b", Level::View}}, {"a", "c", "b", "d"}, {"b"}},
  };
  // The columns are stored as d, c, b, a with positions 2, 1, 1, 0. Sorting by position gives a,
  // c, b, d; an unstable sort could swap c and b.
  for (const auto& c : cases) {
    // "c" and "b" share position 1: they keep their stored order.
    auto state = open_table({column_def("d", "D", "text", 2), column_def("c", "C", "text", 1),
                             column_def("b", "B", "text", 1), column_def("a", "A", "text", 0, "{}", true)});
    // The role and its levels are filled in for the owner too. The first case thus shows that
    // being the owner overrides the map: "b" is shown although hidden for the role, and "c" isn't
    // read-only.
    state.column_access.is_owner = c.is_owner;
    state.column_access.role_id = "member";
    state.column_access.levels = c.levels;
    const auto columns = visible_grid_columns(state);
    EXPECT_EQ(ids_of(columns), c.shown) << c.name;
    // Collected in the order shown, so the expected list must follow that order as well.
    std::vector<std::string> read_only;
    for (const auto& column : columns) {
      if (column.is_read_only) read_only.push_back(column.column->id);
    }
    EXPECT_EQ(read_only, c.read_only) << c.name;
  }
}

// A hidden column must be missing from the layout, from the pop-up positions and from the drawn
// texts. It is placed between the two visible ones and given the largest width, so any room still
// kept for it would shift "notes" by a clear amount.
TEST(TableGridColumns, AHiddenColumnIsNowhere) {
  test::register_bundled_fonts();
  auto state = open_table({column_def("name", "Name", "text", 0, R"({"width":200})", true),
                           column_def("salary", "Salary", "number", 1, R"({"width":300})"),
                           column_def("notes", "Notes", "text", 2, R"({"width":100})")});
  state.rows.push_back(row_of("r0", {{"name", text_json("Launch")},
                                     {"salary", R"({"type":"Number","value":99000})"},
                                     {"notes", text_json("hello")}}));
  state.column_access.role_id = "member";
  state.column_access.levels = {{"salary", state::AccessLevel::Hidden}};
  // An open editor in the column behind the hidden one gives popup_family an anchor to report.
  state.select_editor_cell = state::CellRef{"r0", "notes"};

  const auto grid = lay_out_grid(state, table_text_sizes(16), 8);
  EXPECT_EQ(ids_of(grid.columns), (std::vector<std::string>{"name", "notes"}));
  // The hidden column's 300 px, and its slot, don't count: 205 + 105 = 310.
  EXPECT_EQ(grid.columns_width, 205 + 105);
  const auto family = popup_family(state, grid);
  ASSERT_TRUE(family);
  EXPECT_EQ(family->anchor.x, 22 + 205) << "the hidden column takes no room before the cell";

  Simulator sim{view(state, 16), {900, 400}, test::font()};
  const auto texts = texts_drawn(sim.draw_calls());
  // Both the header and the value are looked for, since either could be drawn without the other.
  EXPECT_EQ(std::ranges::count(texts, "Salary"), 0);
  EXPECT_EQ(std::ranges::count(texts, "99000"), 0);
  EXPECT_EQ(std::ranges::count(texts, "Notes"), 1);
  EXPECT_EQ(std::ranges::count(texts, "hello"), 1);
}

TEST(TableGridColumns, WidthsFromNamesAndTheFirstTwentyRows) {
  // The width given per byte, chosen as a round number so that the estimates can be worked out by
  // hand: a text of 11 bytes comes to 24 + 11 × 8 = 112.
  constexpr float glyph = 8;  // 24 + 8 per byte
  constexpr const char* options =
      R"({"options":[{"id":"o1","label":"A label that is long","color":"#bfe0c4"},{"id":"o2","label":"B","color":"#e3e3e1"}]})";
  // Each column isolates one source of its width. The live width comes first, then a usable stored
  // one, then the longest of header and values, held between 120 and 540.
  auto state = open_table({
      column_def("name", "Name", "text", 0, "{}", true),                  // values only
      column_def("long", "A property with a long name", "text", 1),       // "xx " + name: 30 bytes
      column_def("status", "Status", "select", 2, options),               // the label, not the id
      column_def("tags", "Tags", "multi_select", 3, options),             // labels joined, unknown ids kept
      column_def("owner", "Owner", "person", 4),                          // names joined, "??" for unknown
      column_def("huge", "H", "text", 5),                                 // clamped to 540
      column_def("stored", "S", "text", 6, R"({"width":333})"),           // the stored width
      column_def("zero", "Z", "text", 7, R"({"width":0})"),               // a stored 0 is ignored
      column_def("live", "L", "text", 8, R"({"width":444})"),             // the live width wins
      column_def("broken", "B", "text", 9, R"({"width":"wide"})"),        // unreadable: no configuration
  });
  state.people_cache = {{"u1", "Ada Lovelace", std::nullopt}};
  state.rows.push_back(row_of("r0", {{"name", text_json("Launch plan")},
                                     {"status", R"({"type":"Select","value":"o1"})"},
                                     {"tags", R"({"type":"MultiSelect","value":["o1","gone"]})"},
                                     {"owner", R"({"type":"Person","value":["u1","u9"]})"},
                                     {"huge", text_json(std::string(200, 'x'))}}));
  // Together with r0 these make exactly twenty rows. If the 21st counted, its 50 bytes would make
  // "name" 24 + 400 = 424 wide instead of 120.
  for (int i = 1; i < 20; ++i) state.rows.push_back(row_of(fmt::format("r{}", i), {}));
  // The 21st row is not measured.
  state.rows.push_back(row_of("r20", {{"name", text_json(std::string(50, 'y'))}}));
  // Indexed like the shown columns, with 0 meaning that a column has no live width. Only index 8,
  // "live", has one, and its 250 beats the stored 444. The list ends before "broken", so a column
  // past its end must be handled as well.
  state.column_widths = {0, 0, 0, 0, 0, 0, 0, 0, 250};

  const auto widths = column_widths(state, visible_grid_columns(state), glyph);
  // Repeats the rule on the test's side. It counts bytes, not characters, which is the same thing
  // for the plain ASCII texts used here.
  const auto estimate = [](std::string_view text) { return 24 + glyph * static_cast<float>(text.size()); };
  // "huge" would come to 24 + 200 × 8 = 1624 and is cut to 540. "zero" and "broken" have no usable
  // stored width, and their short headers leave them at the floor of 120.
  const std::vector<float> expected{
      120,                                            // "Launch plan" (11 bytes) stays under the floor
      estimate("xx A property with a long name"),     // 264
      estimate("A label that is long"),               // 184
      estimate("A label that is long, gone"),         // 232
      estimate("Ada Lovelace, ??"),                   // 152
      540,
      333,
      120,
      250,
      120,
  };
  EXPECT_EQ(widths, expected);
}

// ---- Row heights ----

TEST(TableGridRows, ChipsThatNeedTwoLinesMakeTheRowTaller) {
  // The width stands in the same configuration as the options, so the tags column is 150 wide like
  // the other two and leaves a line of the same length for its chips.
  constexpr const char* options =
      R"({"width":150,"options":[{"id":"a","label":"Alpha","color":"#bfe0c4"},{"id":"b","label":"Bravo","color":"#bfe0c4"},{"id":"c","label":"Charlie","color":"#bfe0c4"}]})";
  auto state = open_table({column_def("name", "Name", "text", 0, R"({"width":150})", true),
                           column_def("owner", "Owner", "person", 1, R"({"width":150})"),
                           column_def("tags", "Tags", "multi_select", 2, options)});
  state.people_cache = {{"u1", "Ada", std::nullopt}, {"u2", "Bo", std::nullopt}, {"u3", "Cy", std::nullopt}};
  state.rows = {
      row_of("plain", {{"name", text_json("x")}}),
      // At font size 16 chips are 12 px text, 20 high. Three people: two chips fit the 126 px line, the third
      // breaks it: 4 + 2 × 20 + 16.
      row_of("people", {{"owner", R"({"type":"Person","value":["u1","u2","u3"]})"}}),
      row_of("one person", {{"owner", R"({"type":"Person","value":["u1"]})"}}),
      // Two lines of option chips: 2 × (15.6 + 4) + 4 + 16.
      row_of("tags", {{"tags", R"({"type":"MultiSelect","value":["a","b","c"]})"}}),
      // An unknown option is left out of the lines: the two known fit one.
      row_of("unknown tag", {{"tags", R"({"type":"MultiSelect","value":["a","zz","b"]})"}}),
      // Cells in another order than the rows before: the taller of the two counts.
      row_of("both", {{"tags", R"({"type":"MultiSelect","value":["a","b","c"]})"},
                      {"name", text_json("y")},
                      {"owner", R"({"type":"Person","value":["u1","u2","u3"]})"}}),
      row_of("owner last", {{"name", text_json("z")}, {"tags", R"({"type":"MultiSelect","value":["a"]})"},
                            {"owner", R"({"type":"Person","value":["u3","u2","u1"]})"}}),
  };
  const auto grid = lay_out_grid(state, table_text_sizes(16), 8);
  // A row with a single line of content is 40 high. Two lines of option chips give 59.2, two lines
  // of people 60; where a row has both, the larger one counts, whatever the order of its cells.
  const std::vector<float> heights{40, 60, 40, 2 * (15.6f + 4) + 4 + 16, 40, 60, 60};
  ASSERT_EQ(grid.rows.heights.size(), heights.size());
  // The expected tops are summed up from the expected heights plus 1 px for the line below each
  // row: 0, 41, 102, 143, 203.2 and so on. An error in one height would thus show up in each top
  // after it.
  float top = 0;
  for (std::size_t i = 0; i < heights.size(); ++i) {
    EXPECT_FLOAT_EQ(grid.rows.heights[i], heights[i]) << state.rows[i].id;
    EXPECT_FLOAT_EQ(grid.rows.tops[i], top) << state.rows[i].id;
    top += heights[i] + 1;
  }
}

// ---- Rows built ----

TEST(TableGridRows, OnlyRowsNearTheViewportAreBuilt) {
  // With plain rows of 40 px and a 1 px line, row n starts at 41 × n, which makes the window's
  // limits easy to work out. The window reaches one viewport height above the visible part and one
  // below it.
  auto state = three_columns(1000);
  state.viewport_height = 800;
  const auto extents = lay_out_grid(state, table_text_sizes(16), 8).rows;
  // Both ends are included, so rows(102, 160) stands for 59 rows. An entry for a built row has the
  // height 0; only spaces carry one.
  const auto rows = [](std::size_t first, std::size_t last) {
    std::vector<BodyEntry> entries;
    for (std::size_t i = first; i <= last; ++i) entries.push_back(BodyEntry{i, 0});
    return entries;
  };
  // A space is an entry without a row index. It stands for `count` rows with their lines, 41 px
  // each.
  const auto spacer = [](std::size_t count) { return BodyEntry{std::nullopt, 41.0f * static_cast<float>(count)}; };
  const auto join = [](std::vector<std::vector<BodyEntry>> parts) {
    std::vector<BodyEntry> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
  };

  // At the top: the window is [0, 1600]; row 39 starts at 1599, row 40 at 1640.
  state.scroll_offset = 0;
  // Row 39 starts at 1599, just inside the window, and is the last one built. The 960 rows after
  // it become one space of 39,360 px.
  EXPECT_EQ(plan_body(state, extents), join({rows(0, 39), {spacer(960)}}));

  // At 5,000: the rows meeting [4200, 6600]: row 102 spans 4182 to 4222, row 160 starts at 6560.
  state.scroll_offset = 5000;
  // The three parts must add up to the whole table: 102 + 59 + 839 = 1000 rows. A row missed or
  // counted twice would change the scroll height.
  EXPECT_EQ(plan_body(state, extents), join({{spacer(102)}, rows(102, 160), {spacer(839)}}));

  // The focused row and the current match's row are built wherever they are.
  state.editing_row_id = "r500";
  // Both matches lie outside the window, but only the current one, index 1, has its row built; row
  // 7 stays within the first space.
  state.search_matches = {state::SearchMatch{"name", "Row 7", 7, 0, 5}, state::SearchMatch{"name", "Row 900", 900, 0, 7}};
  state.current_match_index = 1;
  // The space after the window is now split around the two extra rows: 339 rows, row 500, 399
  // rows, row 900, 99 rows. With the 102 in front and the 59 built ones it is again 1000.
  EXPECT_EQ(plan_body(state, extents), join({{spacer(102)}, rows(102, 160), {spacer(339)}, rows(500, 500),
                                             {spacer(399)}, rows(900, 900), {spacer(99)}}));

  // At the very end no space follows.
  state.editing_row_id.reset();
  state.search_matches.clear();
  // The rows end at 41,000, so a viewport of 800 can be scrolled to 40,200 at most. The window
  // then reaches past the last row, and no empty space may be appended.
  state.scroll_offset = 41 * 1000 - 800;
  const auto at_end = plan_body(state, extents);
  ASSERT_FALSE(at_end.empty());
  EXPECT_EQ(at_end.back(), (BodyEntry{999, 0}));
}

// The scroll range of the main area is the same whether the rows are built or stood in for.
TEST(TableGridRows, TheSpaceKeepsTheScrollHeight) {
  test::register_bundled_fonts();
  // Finds the range by scrolling much further than there is content and reading the offset the
  // area stopped at. The state is taken by value, so each call works on its own copy.
  const auto scroll_range = [](state::DatabaseState state) {
    Simulator sim{Element{scrollable(view(state, 16)).width(Fill).height(Fill).on_scroll(view_scrolled)},
                  {900, 400},
                  test::font()};
    // The wheel acts on what lies under the pointer, so it is first moved over the middle of the
    // area.
    sim.move_to({450, 200});
    sim.wheel(0, -1e7f);
    const auto scrolled = messages_of<M::DatabaseViewScrolled>(sim.take_messages());
    // Without a scroll message the result is −1, which fails the lower bound below instead of
    // comparing two equal but meaningless values.
    return scrolled.empty() ? -1.0 : scrolled.back().offset;
  };
  auto state = three_columns(300);
  // Here only the rows near the 400 px viewport are built and spaces stand for the others; the
  // call further down builds them all, as 300 rows take no more than 12,300 px.
  state.viewport_height = 400;
  const double virtualised = scroll_range(state);
  state.viewport_height = 1e6f;  // every row built
  const double full = scroll_range(state);
  // The rows alone give 12,300 − 400 = 11,900, and the parts around them add to that. This makes
  // sure that the two equal ranges really cover the table.
  EXPECT_GT(full, 300 * 41 - 400);
  EXPECT_DOUBLE_EQ(virtualised, full);
}

TEST(TableGridRows, AFocusedInputKeepsItsRowWhileRowsAboveComeAndGo) {
  test::register_bundled_fonts();
  auto state = three_columns(200);
  state.viewport_height = 300;
  // Marks row 3 as the one being edited, which keeps it built after the scroll below. Focus alone
  // is the input's own state and doesn't tell the plan which row to keep.
  state.editing_row_id = "r3";
  Simulator sim{view(state, 16), {900, 700}, test::font()};
  const auto title = text_position(sim.draw_calls(), "Row 3");
  ASSERT_TRUE(title);
  // Clicks into the title to give the input the focus; the messages this sends are dropped so that
  // only typing is looked at afterwards.
  sim.click({title->x + 5, title->y + 5});
  sim.take_messages();

  // Scrolled far down: rows 0 to 2 and 4 onwards give way to spaces, row 3 stays as the focused row.
  state.scroll_offset = 3000;
  // At the offset 3000 the window is [2700, 3600], while row 3 spans 123 to 163. It moves from the
  // fourth entry of the body to the second, behind one space, so the focus has to follow the row
  // and not its place in the list.
  sim.rebuild(view(state, 16));
  // The result isn't used: the call draws the rebuilt frame, so that the keys go to an interface
  // that is laid out.
  sim.draw_calls();
  // The click left the cursor somewhere in the title. End moves it behind the last character, so
  // the typed "x" gives "Row 3x" and shows that the input also kept its text.
  sim.key_press(keyboard::Key{keyboard::Named::End});
  sim.key_press(keyboard::Key{std::string{"x"}}, {}, "x");
  const auto inputs = messages_of<M::CellInput>(sim.take_messages());
  // A single message proves that no other input, such as one now standing in the old place of row
  // 3, received the key too.
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].row_id, "r3");
  EXPECT_EQ(inputs[0].text, "Row 3x");
}

// ---- Highlighting ----

TEST(TableGridRows, SelectionOutranksTheCurrentMatchWhichOutranksAMatch) {
  test::register_bundled_fonts();
  app_test::Appearance light{false};
  auto state = three_columns(4);
  state.selection = state::CellSelection{{"r0"}, {"name"}, {"r0"}};
  state.search_matches = {state::SearchMatch{"name", "Row 0", 0, 0, 3}, state::SearchMatch{"name", "Row 1", 1, 0, 3},
                          state::SearchMatch{"name", "Row 2", 2, 0, 3}};
  // The index refers to the list of matches, not to the rows; here entry 1 happens to be row 1.
  state.current_match_index = 1;
  // Row 0 is selected and also a match; row 1 holds the current match; row 2 a match; row 3 nothing.
  state.search_matches.push_back(state::SearchMatch{"name", "Row 0", 0, 0, 3});
  Simulator sim{view(state, 16), {900, 400}, test::font()};
  const auto calls = sim.draw_calls();
  // Listed in the order of the rows they are expected on, 0 to 2, so that the differences of their
  // tops can be checked one after the other.
  const std::vector<std::pair<std::string, std::string>> tints{
      {"selected", to_hex(TablePalette::light()[11].with_alpha(0.18f))},
      {"current match", to_hex(Color{1.0f, 0.84f, 0.0f, 0.18f})},
      {"match", to_hex(Color{1.0f, 1.0f, 0.0f, 0.10f})},
  };
  std::vector<float> tops;
  for (const auto& [name, hex] : tints) {
    std::vector<float> found;
    for (const auto& call : calls) {
      float x = 0, y = 0;
      // sscanf has to read both numbers before the position is used; a quad in the right colour
      // but in another notation isn't counted.
      if (call.starts_with("quad ") && call.find(hex) != std::string::npos &&
          std::sscanf(call.c_str(), "quad %f,%f", &x, &y) == 2) {
        found.push_back(y);
      }
    }
    ASSERT_EQ(found.size(), 1u) << name;
    tops.push_back(found[0]);
  }
  // One row apart each, in row order: the selected row's tint is the selection's, not the match's.
  EXPECT_FLOAT_EQ(tops[1] - tops[0], 41);
  EXPECT_FLOAT_EQ(tops[2] - tops[1], 41);
}

// ---- Edge flags ----

TEST(TableGridEdges, ShadowsFollowTheOffsetWithinTheOverflow) {
  // Columns of 200, 100 and 130: 445 with their slots.
  constexpr float content = 445;
  struct Case {
    const char* name;
    float table_viewport;
    float content_area;
    float offset;
    EdgeFlags flags;
  };
  // With 445 px of content in a viewport of 300, the offset runs from 0 to 145. The left shadow
  // appears once the offset is more than 1, the right one until less than 1 px or exactly 1 px
  // remains: 1 and 144 still count as being at the ends.
  const std::vector<Case> cases{
      {"at the start", 300, 800, 0, {false, true}},
      {"one pixel in", 300, 800, 1, {false, true}},
      {"just past one pixel", 300, 800, 1.5f, {true, true}},
      {"one pixel before the end", 300, 800, content - 300 - 1, {true, false}},
      {"at the end", 300, 800, content - 300, {true, false}},
      {"narrower than the viewport", 500, 800, 100, {false, false}},
      {"no table viewport yet: the content area less 96 stands in", 0, 396, 10, {true, true}},
      {"the stand-in is wide enough", 0, 800, 10, {false, false}},
      {"no viewport at all", 0, 50, 10, {false, false}},
  };
  for (const auto& c : cases) {
    // The state reports two widths. The table's own viewport is used once it is known; while it is
    // 0, the content area less 96 takes its place, so 396 gives the same 300 as above. A content
    // area of 50 leaves no width at all, and then neither shadow shows.
    auto state = three_columns(1);
    state.table_viewport_width = c.table_viewport;
    state.viewport_width = c.content_area;
    state.horizontal_offset = c.offset;
    EXPECT_EQ(edge_flags(state, content), c.flags) << c.name;
  }
}

// ---- Pop-ups ----

TEST(TableGridPopups, OneFamilyByPrecedence) {
  // Several pop-ups can be open in the state at once, but just one family is drawn. The cases set
  // a later one together with an earlier one to pin the order: add property, column menu, option
  // picker, person picker, link editor, date editor, row menu.
  auto base = open_table({column_def("name", "Name", "text", 0, R"({"width":200})", true),
                          column_def("notes", "Notes", "text", 1, R"({"width":100})"),
                          column_def("due", "Due", "date", 2, R"({"width":130})")},
                         3);
  // Laid out once and shared by the cases, since opening a pop-up doesn't change columns or rows.
  const auto grid = lay_out_grid(base, table_text_sizes(16), 8);
  using Kind = PopupKind;
  using Layer = PopupLayer;
  struct Case {
    const char* name;
    std::function<void(state::DatabaseState&)> open;
    std::optional<Kind> kind;
    Layer layer;
    // An anchor in the header layer is measured from the header, 36 high. One in the body layer is
    // measured from the first row, 41 per row: a cell of r2 starts at 82. The x includes the
    // gutter of 22.
    Rectangle anchor;
    DatabaseMessage dismiss;
  };
  // The third column starts behind slots of 205 and 105, so the anchor of this cell is x = 22 +
  // 310 = 332 and y = 41, with the column's width 130 and the row's height 40.
  const state::CellRef due_of_r1{"r1", "due"};
  // An unknown column still gives an anchor at the gutter's end and doesn't close the pop-up. A
  // column menu opened in a group moves to the body layer, and the group's own sideways offset is
  // taken off: 332 − 30 = 302.
  const std::vector<Case> cases{
      {"nothing open", [](auto&) {}, std::nullopt, Layer::Header, {}, M{M::Noop{}}},
      {"add property first",
       [&](auto& s) {
         s.add_column_open = true;
         s.column_menu_column_id = "notes";
         s.row_menu_row_id = "r0";
       },
       Kind::AddProperty, Layer::Header, {22 + 445, 0, 150, 36}, M{M::CloseAddProperty{}}},
      {"column menu before the editors",
       [&](auto& s) {
         s.column_menu_column_id = "notes";
         s.select_editor_cell = due_of_r1;
       },
       Kind::ColumnMenu, Layer::Header, {22 + 205, 0, 100, 36}, M{M::CloseColumnMenu{}}},
      {"column menu of an unknown column",
       [&](auto& s) { s.column_menu_column_id = "gone"; }, Kind::ColumnMenu, Layer::Header, {22, 0, 200, 36},
       M{M::CloseColumnMenu{}}},
      {"column menu opened in a group",
       [&](auto& s) {
         s.column_menu_column_id = "due";
         s.column_menu_group_id = "g1";
         s.group_scroll_offsets_a["g1"] = 30;
       },
       Kind::ColumnMenu, Layer::Body, {22 + 310 - 30, 0, 130, 36}, M{M::CloseColumnMenu{}}},
      {"option picker first of the editors",
       [&](auto& s) {
         s.select_editor_cell = due_of_r1;
         s.person_editor_cell = due_of_r1;
         s.url_editor_cell = due_of_r1;
         s.date_editor_cell = due_of_r1;
         s.row_menu_row_id = "r0";
       },
       Kind::OptionPicker, Layer::Body, {22 + 310, 41, 130, 40}, M{M::CloseOptionPicker{}}},
      {"person picker before the link editor",
       [&](auto& s) {
         s.person_editor_cell = state::CellRef{"r2", "notes"};
         s.url_editor_cell = due_of_r1;
       },
       Kind::PersonPicker, Layer::Body, {22 + 205, 82, 100, 40}, M{M::ClosePersonPicker{}}},
      {"link editor before the date editor",
       [&](auto& s) {
         s.url_editor_cell = state::CellRef{"r0", "name"};
         s.date_editor_cell = due_of_r1;
       },
       Kind::LinkEditor, Layer::Body, {22, 0, 200, 40}, M{M::CloseLinkEditor{}}},
      {"date editor before the row menu",
       [&](auto& s) {
         s.date_editor_cell = due_of_r1;
         s.row_menu_row_id = "r0";
       },
       Kind::DateEditor, Layer::Body, {22 + 310, 41, 130, 40}, M{M::CloseDateEditor{}}},
      {"an editor on a column that does not show", [&](auto& s) { s.url_editor_cell = state::CellRef{"r2", "gone"}; },
       Kind::LinkEditor, Layer::Body, {22, 82, 150, 40}, M{M::CloseLinkEditor{}}},
      {"row menu at the gutter", [&](auto& s) { s.row_menu_row_id = "r2"; }, Kind::RowMenu, Layer::Body,
       {4, 82, 22, 40}, M{M::CloseRowMenu{}}},
  };
  for (const auto& c : cases) {
    auto state = base;
    c.open(state);
    const auto family = popup_family(state, grid);
    ASSERT_EQ(family.has_value(), c.kind.has_value()) << c.name;
    // With nothing open there is no family to compare; the layer, anchor and message in that case
    // are only there to fill the fields.
    if (!family) continue;
    EXPECT_EQ(family->kind, *c.kind) << c.name;
    EXPECT_EQ(family->layer, c.layer) << c.name;
    EXPECT_EQ(family->anchor, c.anchor) << c.name;
    EXPECT_EQ(family->dismiss, c.dismiss) << c.name;
  }
}

// In a grouped table a row's top depends on the sections before it, and each section scrolls
// sideways on its own. The anchor must take both into account, so the two rows checked lie in
// different groups and only one of these is scrolled.
TEST(TableGridPopups, AnEditorHangsBelowItsCellInTheGroupsScrolledCoordinates) {
  auto state = three_columns(3);
  state.group_column_id = "done";
  // The groups hold row indices: r0 and r2 in the first, r1 in the second. r2 is therefore the
  // second row of its section although it is the third of the table.
  state.groups = {sync_lib::group_engine::RowGroup{"", "", {0, 2}, std::nullopt},
                  sync_lib::group_engine::RowGroup{"yes", "yes", {1}, std::nullopt}};
  state.group_scroll_offsets_a = {{"yes", 60}};
  const auto grid = lay_out_grid(state, table_text_sizes(16), 8);
  // The tops are the sections' estimates: a group header 36 high (20 + 16) and its header row 36 + 1 above the
  // rows; after the rows "+ New row" (1.3 × 12 + 16), the scroll bar's room (10) and 8 px between the sections.
  constexpr float section_top = 36 + 37;
  // 73 + 82 + 31.6 + 10 + 8 = 204.6. The row r1 then starts another 73 below that, at 277.6,
  // behind its own section's headers.
  constexpr float second_section = section_top + 2 * 41 + (1.3f * 12 + 16) + 10 + 8;
  const auto scrolled = cell_anchor_rect(state, grid, "r1", "notes");
  EXPECT_FLOAT_EQ(scrolled.x, 22 + 205 - 60);
  EXPECT_FLOAT_EQ(scrolled.y, second_section + section_top);
  EXPECT_FLOAT_EQ(scrolled.height, 40);
  const auto unscrolled = cell_anchor_rect(state, grid, "r2", "notes");
  EXPECT_FLOAT_EQ(unscrolled.x, 22 + 205) << "a group at offset 0";
  // r2 lies below r0 alone, so it is one row down, 73 + 41 = 114; by its index in the table it
  // would be two.
  EXPECT_FLOAT_EQ(unscrolled.y, section_top + 41);
  // A row that doesn't exist gets the height 0 as its top and the usual row height, while the
  // column still sets x and width. The anchor thus stays usable if the row has vanished in the
  // meantime.
  EXPECT_EQ(cell_anchor_rect(state, grid, "gone", "notes"), (Rectangle{22 + 205, 0, 100, 40})) << "an unknown row";
}

// Each family is drawn in its layer below its anchor, and a press outside it publishes its dismiss message.
TEST(TableGridPopups, TheLayerPlacesThePopupAndAPressOutsideDismissesIt) {
  test::register_bundled_fonts();
  app_test::Appearance light{false};
  // The card's fill colour together with a border identifies a pop-up among the drawn quads, so
  // the palette must be the light one that the scope above switches on.
  const auto card = to_hex(TablePalette::light()[6]);
  // The table area starts 32 + 28.9 + 12 down (padding, the tabs bar: a 13 px tab text of line height 1.3 in 6 px
  // of padding above and below, space) and 48 in; the body 37 below that (header and line).
  constexpr float area = 32 + (1.3f * 13 + 12) + 12;
  struct Case {
    const char* name;
    std::function<void(state::DatabaseState&)> open;
    Point top_left;
    std::optional<DatabaseMessage> dismiss;
  };
  // The pop-up hangs 2 px below its anchor. For the row menu of r1 that is 37 to the first row, 41
  // for r0, 40 for the row itself and 2; for the header layer just the header's 36 and 2.
  const std::vector<Case> cases{
      {"add property, header layer", [](auto& s) { s.add_column_open = true; }, {48 + 22 + 445, area + 36 + 2},
       M{M::CloseAddProperty{}}},
      {"column menu, header layer", [](auto& s) { s.column_menu_column_id = "notes"; }, {48 + 22 + 205, area + 36 + 2},
       M{M::CloseColumnMenu{}}},
      {"row menu, body layer", [](auto& s) { s.row_menu_row_id = "r1"; }, {48 + 4, area + 37 + 41 + 40 + 2},
       M{M::CloseRowMenu{}}},
      {"option picker, body layer", [](auto& s) { s.select_editor_cell = state::CellRef{"r0", "done"}; },
       {48 + 22 + 310, area + 37 + 40 + 2}, M{M::CloseOptionPicker{}}},
      {"nothing open", [](auto&) {}, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto state = three_columns(3);
    c.open(state);
    Simulator sim{view(state, 16), {900, 500}, test::font()};
    const auto calls = sim.draw_calls();
    std::vector<Point> cards;
    for (const auto& call : calls) {
      float x = 0, y = 0;
      if (call.starts_with("quad ") && call.find(card) != std::string::npos &&
          call.find("border=") != std::string::npos && std::sscanf(call.c_str(), "quad %f,%f", &x, &y) == 2) {
        cards.push_back({x, y});
      }
    }
    if (!c.dismiss) {
      EXPECT_TRUE(cards.empty()) << c.name;
    } else {
      // One card only: a pop-up must not be drawn in both layers, nor a second family beside it.
      ASSERT_EQ(cards.size(), 1u) << c.name;
      EXPECT_NEAR(cards[0].x, c.top_left.x, 0.01) << c.name;
      EXPECT_NEAR(cards[0].y, c.top_left.y, 0.01) << c.name;
    }
    // A press in the view's top margin, outside every pop-up.
    sim.click({5, 5});
    // Other message types are left out, but the messages of this view are compared in full. The
    // press outside must send the dismiss message and nothing else, so it may not also reach what
    // lies beneath.
    std::vector<DatabaseMessage> published;
    for (auto& message : sim.take_messages()) {
      if (const auto* database = std::any_cast<M>(&message)) published.push_back(*database);
    }
    if (c.dismiss) {
      EXPECT_EQ(published, std::vector<DatabaseMessage>{*c.dismiss}) << c.name;
    } else {
      EXPECT_TRUE(published.empty()) << c.name;
    }
  }
}

// ---- Pinned header and sideways scrolling ----

// The view in the main window's vertical scroll area, the state following its messages as the handlers would.
struct ScrolledTable {
  // The state has to be declared before the simulator: members are initialised in this order, and
  // the simulator's initialiser calls element(), which reads the state.
  state::DatabaseState state;
  Simulator sim;

  explicit ScrolledTable(state::DatabaseState initial)
      : state(std::move(initial)), sim(element(), {700, 400}, test::font()) {}

  // Built from the current state at each call. The outer area reports its offset through
  // view_scrolled, while the sideways scrolling of the table arrives as a message of its own.
  Element element() const {
    return Element{scrollable(view(state, 16)).width(Fill).height(Fill).on_scroll(view_scrolled)};
  }
  // Applies the scroll messages and draws the next frame; the other messages.
  std::vector<DatabaseMessage> settle() {
    // Scroll messages are the only ones applied. Anything else, hovering included, is returned in
    // the order it was sent, and a test that needs its effect has to change the state itself.
    std::vector<DatabaseMessage> others;
    for (auto& message : sim.take_messages()) {
      const auto* database = std::any_cast<M>(&message);
      if (database == nullptr) continue;
      if (const auto* scrolled = std::get_if<M::DatabaseViewScrolled>(&database->value)) {
        state.scroll_offset = scrolled->offset;
        state.viewport_height = scrolled->viewport_height;
        state.viewport_width = scrolled->viewport_width;
      } else if (const auto* sideways = std::get_if<M::TableScrolled>(&database->value)) {
        state.horizontal_offset = sideways->offset;
        state.table_viewport_width = sideways->viewport_width;
      } else {
        others.push_back(*database);
      }
    }
    // Without the rebuild the frame would still hold the rows and header position of the old
    // offset. The frame is then drawn at once, so that the next input meets the new layout.
    sim.rebuild(element());
    sim.draw_calls();
    return others;
  }
};

TEST(TableGridHeader, PinnedAtTheTopOverTheRowsAndPressable) {
  test::register_bundled_fonts();
  // Three slots of 305 make 915 px, more than the 700 px window, so that the table can be scrolled
  // sideways as well as down.
  auto initial = open_table({column_def("name", "Name", "text", 0, R"({"width":300})", true),
                             column_def("notes", "Notes", "text", 1, R"({"width":300})"),
                             column_def("more", "More", "text", 2, R"({"width":300})")},
                            100);
  ScrolledTable table{std::move(initial)};
  // Hands any sizes reported by the first frame to the state before the wheel turns, so that the
  // rows are planned for the real viewport.
  table.settle();
  table.sim.move_to({300, 200});
  table.sim.wheel(0, -500);
  table.settle();
  ASSERT_EQ(table.state.scroll_offset, 500);
  // The header's "Notes" (an empty cell of the column shows it too, as its placeholder, in another colour).
  const auto calls = table.sim.draw_calls();
  const std::string header_text = "text \"Notes\" at ";
  const auto header_colour = to_hex(TablePalette::current()[9]);
  const auto is_header = [&](const std::string& call) {
    return call.starts_with(header_text) && call.ends_with(header_colour);
  };
  // shown_position gives the place on the screen, with scrolling taken into account, and that is
  // where a click has to go. text_position, used further down, stays in the coordinates of the
  // scrolled content.
  const auto header_on_screen = app_test::shown_position(calls, header_text, header_colour);
  ASSERT_TRUE(header_on_screen);
  EXPECT_GE(header_on_screen->y, 0);
  EXPECT_LT(header_on_screen->y, 36) << "the header is drawn at the viewport's top";
  // Rows that scrolled under the header are drawn before it, so it lies above them.
  const auto header_index = std::ranges::find_if(calls, is_header);
  const auto row_under = std::ranges::find_if(calls, [](const auto& c) { return c.starts_with("text \"Row 10\""); });
  ASSERT_NE(header_index, calls.end());
  ASSERT_NE(row_under, calls.end());
  // Calls are listed in paint order, so the smaller index lies underneath. The pinned header would
  // otherwise be covered by the rows that pass below it.
  EXPECT_LT(row_under - calls.begin(), header_index - calls.begin());

  // Moving the pointer for a click may also send hover messages of the rows; they are left out of
  // the count, which is about the press alone.
  const auto is_press = [](const DatabaseMessage& m) {
    return !std::holds_alternative<M::RowHovered>(m.value) && !std::holds_alternative<M::RowUnhovered>(m.value);
  };
  table.sim.click({header_on_screen->x + 5, header_on_screen->y + 5});
  const auto pressed = table.settle();
  EXPECT_NE(std::ranges::find(pressed, M{M::OpenColumnMenu{"notes"}}), pressed.end());
  EXPECT_EQ(std::ranges::count_if(pressed, is_press), 1) << "the press reaches the header cell only, not the row under it";

  // Sideways, header and rows move together: both stay where they are in the scrolled content, and the header
  // cell is found 120 further left on screen.
  const auto row_before = text_position(table.sim.draw_calls(), "Row 12");
  ASSERT_TRUE(row_before);
  // The click left the pointer on the header. It goes back over the rows, so that this step shows
  // that a wheel turn there moves the header too.
  table.sim.move_to({300, 200});
  table.sim.wheel(-120, 0);
  table.settle();
  EXPECT_EQ(table.state.horizontal_offset, 120);
  const auto moved = table.sim.draw_calls();
  const auto header_moved = app_test::shown_position(moved, header_text, header_colour);
  ASSERT_TRUE(header_moved && text_position(moved, "Row 12"));
  EXPECT_EQ(*header_moved, (Point{header_on_screen->x - 120, header_on_screen->y}));
  EXPECT_EQ(*text_position(moved, "Row 12"), *row_before);
  // Clicking at the shifted place proves that the header's press areas moved along with its
  // drawing, not just the text.
  table.sim.click({header_on_screen->x - 120 + 5, header_on_screen->y + 5});
  const auto pressed_again = table.settle();
  EXPECT_NE(std::ranges::find(pressed_again, M{M::OpenColumnMenu{"notes"}}), pressed_again.end());
}

TEST(TableGridHeader, HoverShowsTheGutterButtonAndItOpensTheRowMenu) {
  test::register_bundled_fonts();
  ScrolledTable table{three_columns(5)};
  const auto title = text_position(table.sim.draw_calls(), "Row 2");
  ASSERT_TRUE(title);
  table.sim.move_to({title->x + 5, title->y + 5});
  const auto hovered = table.settle();
  ASSERT_FALSE(hovered.empty());
  EXPECT_EQ(hovered.back(), (M{M::RowHovered{"r2"}}));
  // settle returns RowHovered without applying it, so the handler's part is done by hand here. The
  // next settle then builds the frame in which the row has its gutter button.
  table.state.hovered_row_id = "r2";
  table.settle();
  // The gutter is the 22 px before the first cell; its button opens the row's menu.
  table.sim.click({48 + 11, title->y + 5});
  const auto pressed = table.settle();
  EXPECT_NE(std::ranges::find(pressed, M{M::OpenRowMenu{"r2"}}), pressed.end());
}

TEST(TableGridHeader, BodySeparatorsResizeTheirColumn) {
  test::register_bundled_fonts();
  ScrolledTable table{three_columns(3)};
  // The separator after the second column (Notes, 100 wide) starts at 48 + 22 + 205 + 100.
  const float separator_x = 48 + 22 + 205 + 100 + 2;
  // Only the height of a body row is needed, so that the drag takes hold of the separator among
  // the rows and not of the one in the header.
  const auto row = text_position(table.sim.draw_calls(), "Row 1");
  ASSERT_TRUE(row);
  table.sim.move_to({separator_x, row->y + 5});
  table.sim.press();
  // 30 px to the right turns the width of 100 into 130. The distance counts from where the press
  // began, so it doesn't matter that the press lands 2 px inside the separator.
  table.sim.move_to({separator_x + 30, row->y + 5});
  table.sim.release();
  // Collected only after the release, so the whole drag runs on one frame and both kinds of
  // message are in the list: the one sent while dragging and the final one, each with the column's
  // index 1 and the new width.
  const auto messages = table.settle();
  EXPECT_NE(std::ranges::find(messages, M{M::ColumnResizing{1, 130}}), messages.end());
  EXPECT_NE(std::ranges::find(messages, M{M::ColumnResized{1, 130}}), messages.end());
}

TEST(TableGridStyles, TransparentAndTableScrollStyles) {
  for (const auto status : {ScrollableStatus::active(), ScrollableStatus::hovered(true, false),
                            ScrollableStatus::dragged(false, true)}) {
    const auto style = transparent_scroll_style(Theme::light(), status);
    EXPECT_FALSE(style.container.background);
    EXPECT_EQ(style.horizontal_rail.scroller.color.a, 0);
    EXPECT_EQ(style.vertical_rail.scroller.color.a, 0);
    // The scroller is invisible but keeps its rounded shape, so only its colour tells it apart
    // from a visible one.
    EXPECT_EQ(style.vertical_rail.scroller.border.radius, Border::rounded(4).radius);
  }
  const Color scroller = TablePalette::light()[7];
  const auto table = table_scroll_style(scroller);
  struct Case {
    ScrollableStatus status;
    float alpha;
  };
  // The bar is invisible at rest, faint while the pointer is merely over the area, and stronger on
  // the bar itself or while it is dragged. The last two cases differ only in which flag is set,
  // and only the first one gives the full 0.7.
  for (const auto& c : {Case{ScrollableStatus::active(), 0}, Case{ScrollableStatus::hovered(false, false), 0.3f},
                        Case{ScrollableStatus::hovered(true, false), 0.55f},
                        Case{ScrollableStatus::dragged(true, false), 0.7f},
                        Case{ScrollableStatus::dragged(false, true), 0.4f}}) {
    const auto style = table(Theme::light(), c.status);
    EXPECT_EQ(style.horizontal_rail.scroller.color, scroller.with_alpha(c.alpha));
    // The table's own area scrolls sideways only, so its vertical scroller has to stay invisible
    // in each status.
    EXPECT_EQ(style.vertical_rail.scroller.color.a, 0);
  }
}

// ---- Reference images ----

// Thirty rows of every column type: the third row hovered (its gutter button), the fifth selected, the eighth the
// current match and two more matches, scrolled so that content hides on both sides.
state::DatabaseState every_type_table() {
  constexpr const char* options =
      R"({"options":[{"id":"o1","label":"Done","color":"#bfe0c4"},{"id":"o2","label":"In progress","color":"#f5e0a0"},{"id":"o3","label":"Blocked","color":"#f0c0c0"}]})";
  auto state = open_table({column_def("name", "Name", "text", 0, "{}", true), column_def("status", "Status", "select", 1, options),
                           column_def("tags", "Tags", "multi_select", 2, options),
                           column_def("done", "Done", "checkbox", 3), column_def("owner", "Owner", "person", 4),
                           column_def("notes", "Notes", "text", 5), column_def("due", "Due", "date", 6),
                           column_def("budget", "Budget", "number", 7), column_def("link", "Link", "url", 8)});
  state.people_cache = {{"u1", "Ada Lovelace", std::nullopt}, {"u2", "Grace Hopper", std::nullopt},
                        {"u9", "Alan Turing", std::nullopt}};
  const std::array<const char*, 3> statuses{"o1", "o2", "o3"};
  for (int r = 0; r < 30; ++r) {
    // The remainders of r mix the cases: the status changes with each row, every fourth row has
    // three tags and every fifth three people. Short and tall rows thus alternate irregularly. In
    // the fmt strings a doubled brace stands for a single one in the JSON.
    state.rows.push_back(row_of(
        fmt::format("r{}", r),
        {{"name", text_json(fmt::format("Task {}", r))},
         {"status", fmt::format(R"({{"type":"Select","value":"{}"}})", statuses[r % 3])},
         {"tags", r % 4 == 0 ? R"({"type":"MultiSelect","value":["o1","o2","o3"]})"
                             : R"({"type":"MultiSelect","value":["o3"]})"},
         {"done", r % 2 == 0 ? R"({"type":"Checkbox","value":true})" : R"({"type":"Checkbox","value":false})"},
         {"owner", r % 5 == 0 ? R"({"type":"Person","value":["u1","u2","u9"]})" : R"({"type":"Person","value":["u2"]})"},
         {"notes", text_json(r % 3 == 0 ? "A longer note that runs past its column" : "Short")},
         {"due", R"({"type":"Date","value":{"iso":"2024-03-05T09:30:00","include_time":true}})"},
         {"budget", fmt::format(R"({{"type":"Number","value":{}}})", r * 12.5)},
         {"link", R"({"type":"Url","value":"https://example.com/launch"})"}}));
  }
  state.hovered_row_id = "r2";
  state.selection = state::CellSelection{{"r4"}, {"name"}, {"r4"}};
  // The rows 6, 7 and 10 have "Short" as their note, as they aren't all multiples of 3 only where
  // r % 3 is 0; index 1 makes row 7 the current match, and the other two get the weaker tint.
  state.search_matches = {state::SearchMatch{"notes", "Short", 6, 0, 5}, state::SearchMatch{"notes", "Short", 7, 0, 5},
                          state::SearchMatch{"notes", "Short", 10, 0, 5}};
  state.current_match_index = 1;
  // Larger than the 1400 px image, so the rows in the picture are built and none is replaced by a
  // space.
  state.viewport_height = 2000;
  // With the offset 100 and a viewport of 700, the nine columns reach past both edges, so both
  // shadows are in the picture.
  state.table_viewport_width = 700;
  state.horizontal_offset = 100;
  state.row_documents_with_content = {"doc-r1"};
  return state;
}

TEST(TableGridReferenceImages, ThirtyRowsOfEveryTypeInBothAppearances) {
  test::register_bundled_fonts();
  const auto state = every_type_table();
  for (const bool dark : {false, true}) {
    // Lasts for one pass of the loop, so the second image doesn't start from the setting of the
    // first.
    app_test::Appearance appearance{dark};
    Simulator sim{view(state, 16), {800, 1400}, test::font()};
    // The toolkit's own theme is a separate setting from the app's appearance; both must agree, or
    // the parts styled by the theme would be drawn in the other mode.
    sim.set_theme(dark ? Theme::dark() : Theme::light());
    test::expect_matches_reference(sim.render(), std::string{"table_grid_"} + (dark ? "dark" : "light") + ".png",
                                   "app/tests/reference");
  }
}

}  // namespace
}  // namespace app::ui::database_view
