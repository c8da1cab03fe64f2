// Columns and select options of the database view on a real controller and local store: the stored configuration
// text as the database engine reads it back, the automatic option colours, renaming, resizing and date formats, the
// option operations with their undo entries, the grouped view's new group, and configurations that do not read.
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "native_app/database_columns.hpp"
#include "state/database_columns.hpp"
#include "state/database_state_fixture.hpp"
#include "state/database_values.hpp"
#include "sync_lib/column_config.hpp"
#include "ui/database_view/option_colors.hpp"

namespace app::state {
namespace {

using namespace test;
using sync_lib::ColumnConfig;
using sync_lib::SelectOption;
using ::testing::ElementsAre;

// Pure conversion and colour choice are tested without a database. The other tests go through the
// state and then compare what the controller reads back from the table. Such a test loads the
// fixture, adds columns and rows, reloads so that the state sees them, and only then acts. What an
// action did shows in the stored text, the number of log entries and the size of the undo stack,
// so an action that should write nothing must leave all of them as they were. The two colours here
// are the first two that the automatic choice hands out.
constexpr std::string_view kBrown = "#e0cfc4";
constexpr std::string_view kOrange = "#f5c9a0";

class DatabaseColumnsTest : public DatabaseStateTest {
 protected:
  // The column's configuration text as the table's file holds it.
  std::string stored_config(std::string_view column_id) {
    const auto columns = state.controller->active_columns().value();
    const auto column = std::ranges::find(columns, column_id, &op_schema::ColumnDef::id);
    // A column that is not found gives a text that is no JSON, so the comparison in the test fails
    // with a readable message instead of reading past the end.
    return column == columns.end() ? "<missing>" : column->config_json;
  }
  // Reads the state's columns rather than the store, so it tells what the view would list, in the
  // order of the stored options.
  std::vector<std::string> labels(std::string_view column_id) const {
    std::vector<std::string> out;
    for (const auto& option : database_state::column_options(state.columns, column_id)) out.push_back(option.label);
    return out;
  }
  // Every live row's cell in the column, past the loaded page too.
  std::string stored_cell(std::string_view row_id, std::string_view column_id) {
    const auto rows = state.controller->query_active_rows(sync_lib::RowQuery{}).value();
    // A row that holds nothing in the column gives an empty string, which differs from a select
    // cell written with an empty value.
    return database_state::cell_json(rows, row_id, column_id);
  }
};

// Each case is checked both ways: against the exact text, which fixes the order of the keys and
// the spelling of numbers, and by parsing that text back into an equal configuration.
TEST(ColumnConfigJson, WritesTheStoredFormThatTheEngineReadsBack) {
  // The quotes inside the label make sure that labels are escaped on the way out.
  const std::vector<SelectOption> one_option = {{"o1", "Done \"now\"", "#e0cfc4"}};
  struct Case {
    ColumnConfig config;
    std::string json;
  };
  // A field that is not set leaves no key behind, while an empty option list is written as [], so
  // the two can still be told apart after reading. Widths are floating point and keep their
  // decimal part (240 becomes 240.0), whereas precision stays a whole number.
  const std::vector<Case> cases = {
      {{}, "{}"},
      {{.options = one_option, .width = 240.0},
       R"({"options":[{"id":"o1","label":"Done \"now\"","color":"#e0cfc4"}],"width":240.0})"},
      {{.format = sync_lib::NumberFormat::Currency,
        .precision = 2,
        .options = std::vector<SelectOption>{},
        .include_time = false,
        .date_format = "mdy",
        .width = 1.5},
       R"({"format":"currency","precision":2,"options":[],"include_time":false,"date_format":"mdy","width":1.5})"},
      {{.format = sync_lib::NumberFormat::Percent, .precision = 255, .include_time = true, .width = 1e300},
       R"({"format":"percent","precision":255,"include_time":true,"width":1e+300})"},
  };
  for (const auto& [config, json] : cases) {
    SCOPED_TRACE(json);
    const auto written = database_state::column_config_json(config);
    // Ends the test here on failure, because the next lines dereference the result.
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, json);
    EXPECT_EQ(ColumnConfig::from_json(*written), config);
  }

  // A width that is no number is written as null, which reads back as no width.
  const auto infinite = database_state::column_config_json({.width = std::numeric_limits<double>::infinity()});
  // JSON has no spelling for infinity, so the key stays and its value becomes null.
  EXPECT_EQ(infinite, R"({"width":null})");
  EXPECT_EQ(ColumnConfig::from_json(*infinite), ColumnConfig{});
  // Text that is not UTF-8 has no JSON form.
  EXPECT_FALSE(database_state::column_config_json({.options = std::vector<SelectOption>{{"o", "\xff", ""}}}));
}

// The choice counts how often each colour of the palette is used and takes the lowest count;
// between equal counts the earlier palette entry wins.
TEST(AutomaticOptionColor, TakesTheFirstUnusedThenTheLeastUsedColour) {
  // Every option gets the same id and label, so the result can depend on nothing but the colours.
  const auto with_colors = [](std::vector<std::string_view> colors) {
    std::vector<SelectOption> options;
    for (const auto color : colors) options.push_back({"id", "label", std::string(color)});
    return options;
  };
  std::vector<std::string_view> all_eight;
  // Starting at 2 leaves out the first two palette entries, so the list holds just the colours
  // that the automatic choice picks from.
  for (std::size_t index = 2; index < ui::database_view::OPTION_COLORS.size(); ++index) {
    all_eight.push_back(ui::database_view::OPTION_COLORS[index].color);
  }
  // Brown now counts 2 and the others 1, so the first of the least used is orange.
  auto brown_twice = all_eight;
  brown_twice.push_back(kBrown);
  // Built on top of the list above: brown ends at 3, yellow stays at 1 and the other six reach 2.
  // Yellow must win although it is not the first in the palette.
  auto all_but_yellow_twice = brown_twice;
  for (auto color : all_eight) {
    if (color != "#f5e0a0") all_but_yellow_twice.push_back(color);
  }

  struct Case {
    std::string name;
    std::vector<std::string_view> used;
    std::string_view expected;
  };
  // A colour outside the palette, such as "red", is ignored, and hex digits are compared without
  // regard to case, so "#E0CFC4" uses up brown. With all eight used once the counts are equal and
  // the choice starts over at brown.
  const std::vector<Case> cases = {
      {"none", {}, kBrown},
      {"brown", {kBrown}, kOrange},
      {"brown in upper case", {"#E0CFC4"}, kOrange},
      {"default and gray do not count", {"#e3e3e1", "#d4d4d2", "red"}, kBrown},
      {"all eight once", all_eight, kBrown},
      {"brown twice", brown_twice, kOrange},
      {"only yellow less used", all_but_yellow_twice, "#f5e0a0"},
  };
  for (const auto& [name, used, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(database_state::automatic_option_color(with_colors(used)), expected);
  }
}

TEST_F(DatabaseColumnsTest, NewOptionsFindLabelsWithoutCaseAndTakeColoursInTurn) {
  load();
  const std::string status = add_column("Status", "select");
  state.reload();
  EXPECT_EQ(stored_config(status), "{}");

  // The blanks around the text are dropped before it is stored. The second call already sees the
  // first option in the configuration, which is why it moves on from brown to orange.
  const auto first = database_state::new_select_option(state, status, "  Todo ");
  const auto second = database_state::new_select_option(state, status, "DONE");
  ASSERT_TRUE(first && second);
  const auto options = database_state::column_options(state.columns, status);
  EXPECT_EQ(options, (std::vector<SelectOption>{{*first, "Todo", std::string(kBrown)},
                                                {*second, "DONE", std::string(kOrange)}}));
  // The ids are made up at run time, so the expected text is put together from the returned ones;
  // the doubled braces are literal braces to the formatter.
  EXPECT_EQ(stored_config(status),
            fmt::format(R"({{"options":[{{"id":"{}","label":"Todo","color":"{}"}},{{"id":"{}","label":"DONE","color":"{}"}}]}})",
                        *first, kBrown, *second, kOrange));
  EXPECT_EQ(state.undo_stack.size(), 2u);

  // An existing label, ASCII case aside, and a blank text write nothing.
  const std::size_t logged = logged_entries();
  // The caller gets the id of the option that is already there, "DONE", and can use it just as it
  // would a new one.
  EXPECT_EQ(database_state::new_select_option(state, status, "done"), second);
  EXPECT_EQ(database_state::new_select_option(state, status, " \t"), std::nullopt);
  EXPECT_EQ(logged_entries(), logged);
  EXPECT_EQ(database_state::option_label(options, *second), "DONE");
  EXPECT_EQ(database_state::option_label(options, "no-such-option"), std::nullopt);
}

TEST_F(DatabaseColumnsTest, WidthsDateFormatsAndNamesWriteOnlyAChange) {
  load();
  const std::string when = add_column("When", "date", R"({"include_time":true})");
  state.reload();
  struct Step {
    std::string name;
    std::function<void()> act;
    std::string config;
    bool writes;
  };
  // Each step starts from what the one before left behind, so their order counts: the second width
  // of 240 is no change only because the first was stored. The include_time given at the start
  // must survive every step, which shows that an edit keeps the fields it does not touch. NaN is
  // unequal to every number, itself included, so a bare comparison with the old width would take
  // it for a change.
  const std::vector<Step> steps = {
      {"width 240", [&] { state.set_column_width(when, 240); }, R"({"include_time":true,"width":240.0})", true},
      {"same width", [&] { state.set_column_width(when, 240); }, R"({"include_time":true,"width":240.0})", false},
      {"date format", [&] { state.set_date_format(when, "dmy"); },
       R"({"include_time":true,"date_format":"dmy","width":240.0})", true},
      {"same date format", [&] { state.set_date_format(when, "dmy"); },
       R"({"include_time":true,"date_format":"dmy","width":240.0})", false},
      {"width 0 removes", [&] { state.set_column_width(when, 0); }, R"({"include_time":true,"date_format":"dmy"})",
       true},
      {"width 0 again", [&] { state.set_column_width(when, 0); }, R"({"include_time":true,"date_format":"dmy"})",
       false},
      {"no number", [&] { state.set_column_width(when, std::nan("")); }, R"({"include_time":true,"date_format":"dmy"})",
       false},
  };
  for (const auto& [name, act, config, writes] : steps) {
    SCOPED_TRACE(name);
    const std::size_t logged = logged_entries();
    const std::size_t undo = state.undo_stack.size();
    act();
    EXPECT_EQ(stored_config(when), config);
    // Only whether the log grew is compared, not by how much; the undo stack must grow by exactly
    // one for a step that writes.
    EXPECT_EQ(logged_entries() > logged, writes);
    EXPECT_EQ(state.undo_stack.size(), undo + (writes ? 1 : 0));
  }

  // Renaming takes the trimmed text; blank or unchanged names write nothing.
  const std::size_t logged = logged_entries();
  // " When " equals the present name once trimmed, so it counts as unchanged.
  for (const std::string_view text : {"   ", "When", " When "}) {
    state.column_rename_text = text;
    state.rename_column(when);
  }
  EXPECT_EQ(logged_entries(), logged);
  state.column_rename_text = "  Due date ";
  state.rename_column(when);
  EXPECT_EQ(state.columns.back().name, "Due date");
  // Renaming trims a copy and leaves the text of the input field as the user typed it.
  EXPECT_EQ(state.column_rename_text, "  Due date ");
  state.undo();
  EXPECT_EQ(state.columns.back().name, "When");
}

TEST_F(DatabaseColumnsTest, OptionsAreRenamedRecolouredAndDeletedFromEveryCell) {
  load();
  const std::string tags = add_column("Tags", "multi_select",
                                      R"({"options":[{"id":"o-a","label":"A","color":"#e0cfc4"},)"
                                      R"({"id":"o-b","label":"B","color":"#f5c9a0"}]})");
  // The option is in this cell twice, so deleting it has to drop every occurrence and not just the
  // first: o-a, o-b, o-a becomes o-b.
  const std::string first = add_row({{tags, R"({"type":"MultiSelect","value":["o-a","o-b","o-a"]})"}});
  const std::string second = add_row({{tags, R"({"type":"MultiSelect","value":["o-b"]})"}});
  const std::string third = add_row({{tags, R"({"type":"MultiSelect","value":["o-a"]})"}});
  state.reload();

  // Four calls that must not write: a blank label, the present label, the present colour and an
  // option that does not exist.
  const std::size_t logged = logged_entries();
  state.rename_select_option(tags, "o-a", "   ");
  state.rename_select_option(tags, "o-a", "A");
  state.set_select_option_color(tags, "o-a", "#e0cfc4");
  state.rename_select_option(tags, "no-such-option", "C");
  EXPECT_EQ(logged_entries(), logged);
  EXPECT_TRUE(state.undo_stack.empty());

  state.rename_select_option(tags, "o-a", " Alpha ");
  // An empty colour is accepted and stored as it is.
  state.set_select_option_color(tags, "o-a", "");
  EXPECT_EQ(database_state::column_options(state.columns, tags).front(), (SelectOption{"o-a", "Alpha", ""}));
  EXPECT_EQ(state.undo_stack.size(), 2u);

  // Emptied so that the count further down covers the deletion alone.
  state.undo_stack.clear();
  state.delete_select_option(tags, "o-a");
  EXPECT_EQ(labels(tags), std::vector<std::string>{"B"});
  // The configuration and the two cells that held the option, each its own step.
  EXPECT_EQ(state.undo_stack.size(), 3u);
  EXPECT_EQ(database_state::cell_multi_select_values(state.rows, first, tags), std::vector<std::string>{"o-b"});
  // This row never held the option, so it keeps its value and adds no undo step.
  EXPECT_EQ(database_state::cell_multi_select_values(state.rows, second, tags), std::vector<std::string>{"o-b"});
  EXPECT_TRUE(database_state::cell_multi_select_values(state.rows, third, tags).empty());
  EXPECT_EQ(database_state::rows_with_option(state.rows, true, tags, "o-b"), (std::vector<std::string>{first, second}));
  EXPECT_TRUE(database_state::rows_with_option(state.rows, true, tags, "o-a").empty());
}

TEST_F(DatabaseColumnsTest, DeletingAnOptionClearsRowsPastTheLoadedPage) {
  load();
  const std::string status = add_column("Status", "select", kStatusOptions);
  // Past the 500 rows a re-read once held.
  constexpr std::size_t kFar = 500;
  std::vector<std::string> rows;
  // The loop includes kFar, which makes 501 rows; only the first and the last hold the option. The
  // row added after it brings the total to 502, or kFar + 2.
  for (std::size_t index = 0; index <= kFar; ++index) {
    const bool holds = index == 0 || index == kFar;
    rows.push_back(add_row(holds ? std::vector<std::pair<std::string, std::string>>{{status, select_value("o-done")}}
                                 : std::vector<std::pair<std::string, std::string>>{}));
  }
  const std::string last = add_row({{status, select_value("o-todo")}});
  state.reload();
  ASSERT_EQ(state.rows.size(), kFar + 2);

  state.delete_select_option(status, "o-done");
  EXPECT_EQ(labels(status), std::vector<std::string>{"Todo"});
  // One step for the configuration and one for each of the rows 0 and 500.
  EXPECT_EQ(state.undo_stack.size(), 3u);
  EXPECT_EQ(stored_cell(rows.front(), status), database_state::select_cell_json(""));
  EXPECT_EQ(stored_cell(rows.back(), status), database_state::select_cell_json(""));
  // A row that never had a value is not touched: its cell stays without stored text, while the
  // cleared ones hold a select with an empty value.
  EXPECT_EQ(stored_cell(rows[1], status), "");
  EXPECT_EQ(stored_cell(last, status), select_value("o-todo"));
}

TEST_F(DatabaseColumnsTest, AConfigurationThatDoesNotReadIsLeftAlone) {
  load();
  // The width has the wrong type, and that makes the whole configuration unreadable although its
  // options look fine. Writing a fresh configuration over it would lose those options, so every
  // operation below has to stop.
  const std::string broken_config = R"({"options":[{"id":"o-done","label":"Done","color":"#bfe0c4"}],"width":"wide"})";
  const std::string status = add_column("Status", "select", broken_config);
  const std::string row = add_row({{status, select_value("o-done")}});
  state.reload();
  // Gives create_group_option a column and a label, so that it gets as far as reading the
  // configuration.
  state.group_column_id = status;
  state.new_group_option_text = "Later";

  base::LogCapture capture("error");
  const std::size_t logged = logged_entries();
  state.set_column_width(status, 120);
  state.set_date_format(status, "ymd");
  // Replacing the whole configuration is refused as well, even though the new one does not build
  // on the old.
  state.update_column_config(status, {});
  EXPECT_EQ(database_state::new_select_option(state, status, "Later"), std::nullopt);
  state.rename_select_option(status, "o-done", "Finished");
  state.delete_select_option(status, "o-done");
  native_app::create_group_option(state);

  EXPECT_EQ(logged_entries(), logged);
  EXPECT_EQ(stored_config(status), broken_config);
  // Deleting an option must give up before it clears any cell, or the row would lose its value
  // while the option stayed in the configuration.
  EXPECT_EQ(cell_of(row, status), select_value("o-done"));
  EXPECT_TRUE(state.undo_stack.empty());
  // Seven calls, each with one error line.
  EXPECT_EQ(capture.lines().size(), 7u);
  EXPECT_THAT(capture.lines().front(), ::testing::StartsWith(fmt::format(
                                           "ERROR app::state::database_state: Column config of {} is unreadable", status)));
}

TEST_F(DatabaseColumnsTest, ANewGroupAddsAnEmptyGroupOnce) {
  load();
  const std::string status = add_column("Status", "select", kStatusOptions);
  add_row({{status, select_value("o-todo")}});
  state.reload();
  state.set_group_spec(status);
  // Emptied so that the counts below start from zero, whatever grouping recorded.
  state.undo_stack.clear();

  state.new_group_option_text = "   ";
  native_app::create_group_option(state);
  EXPECT_TRUE(state.undo_stack.empty());

  state.new_group_option_text = " Later ";
  native_app::create_group_option(state);
  EXPECT_EQ(labels(status), (std::vector<std::string>{"Todo", "Done", "Later"}));
  const auto later = database_state::column_options(state.columns, status).back();
  EXPECT_EQ(later.color, kBrown);
  // The input is cleared once the group exists, ready for the next label.
  EXPECT_TRUE(state.new_group_option_text.empty());
  EXPECT_EQ(state.undo_stack.size(), 1u);
  // No row holds the new option yet, so the keys of the groups with rows stay the same.
  EXPECT_THAT(group_keys(), ElementsAre("o-todo"));

  // A label that is there already, ASCII case aside, adds no option (the unchanged configuration is still written).
  state.new_group_option_text = "LATER";
  native_app::create_group_option(state);
  EXPECT_EQ(labels(status).size(), 3u);
  EXPECT_EQ(state.undo_stack.size(), 2u);
}

TEST_F(DatabaseColumnsTest, ResizePositionsCountOnlyTheVisibleColumns) {
  load();
  const std::string secret = add_column("Secret", "text");
  const std::string notes = add_column("Notes", "text");
  state.reload();
  const std::string primary = state.columns.front().id;
  // The rule goes straight into the store after the reload, and no second reload follows: setting
  // the role context is enough for the column to drop out.
  ASSERT_TRUE(sync_lib::local_store::put_column_rbac_rule(*store, first_table, secret, "r-member", "hidden"));
  state.set_role_context({{"r-member", "Member", "member", true}}, "member");

  // The columns are primary, Secret, Notes. For the member, position 1 is Notes and position 2 is
  // past the end; counting the hidden column too would make a drag at 1 resize Secret.
  EXPECT_EQ(database_state::column_id_at_position(state, 0), primary);
  EXPECT_EQ(database_state::column_id_at_position(state, 1), notes);
  EXPECT_EQ(database_state::column_id_at_position(state, 2), std::nullopt);
  // An owner sees the hidden column in its place.
  state.set_role_context({{"r-member", "Member", "member", true}}, "owner");
  EXPECT_EQ(database_state::column_id_at_position(state, 1), secret);
  EXPECT_EQ(database_state::column_id_at_position(state, 2), notes);
}

}  // namespace
}  // namespace app::state
