// A pasted table written into the table on screen through a real controller and local store: header cells matched to
// columns or made into new ones, each cell converted for its column's type, one undo step per change, the failures
// logged, and the number scan of number columns.
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "state/database_columns.hpp"
#include "state/database_state_fixture.hpp"
#include "state/database_values.hpp"
#include "sync_lib/entity_reads.hpp"
#include "ui/database_view/paste_parser.hpp"

namespace app::state {
namespace {

using namespace test;
using ::testing::ElementsAre;
using ui::database_view::paste_parser::ParsedTable;

// The cases pin where the scan stops as well as what it accepts. Commas between digits are passed
// over, so "1,,234" gives 1234, but once a decimal point is read a comma ends the number: "1.5,3"
// gives 1.5. A second point ends it too, and an exponent is not read, so "1e5" gives 1.
TEST(ScanNumberTest, ReadsTheNumberATextShows) {
  struct Case {
    std::string text;
    std::optional<double> expected;
  };
  const Case cases[] = {
      {"$1,234.50", 1234.5},
      {"1,234.5 kg", 1234.5},
      {"-12", -12},
      {"\u00A3" "1,000,000", 1e6},
      {"1,,234", 1234},
      {"1.2.3", 1.2},
      {"1.5,3", 1.5},
      {"12,", 12},
      {"1,x", 1},
      {"7.", 7},
      {"1e5", 1},
      {"12-3", 12},
      {"0.1", 0.1},
      // A sign before a currency sign stays with the amount.
      {"-$5", -5},
      {"-\u20AC 5", -5},
      {"-$.5", -0.5},
      // A point before the first digit reads as "0.".
      {".5", 0.5},
      {"-.5", -0.5},
      {"$.25", 0.25},
      // Other text between a sign and the digits drops the sign; a sign after skipped text counts.
      {"- 5", 5},
      {"--5", 5},
      {"-x5", 5},
      {"USD -3", -3},
      {"x-5", -5},
      {"about 3", 3},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"-", std::nullopt},
      {".", std::nullopt},
      {"$-", std::nullopt},
      {"1" + std::string(400, '0'), std::nullopt},
  };
  // The comparison is exact, without a tolerance, so "0.1" must give the same double as the
  // literal 0.1. A 1 followed by 400 zeros is beyond the range of a double and must give no value,
  // not infinity.
  for (const auto& [text, expected] : cases) EXPECT_EQ(database_state::scan_number(text), expected) << text;
}

class DatabasePasteTest : public DatabaseStateTest {
 protected:
  // Takes the first column as the primary one. front() needs a non-empty list, so load() has to
  // come first. The id is returned as a copy and stays usable when the column list is rebuilt.
  std::string primary() const { return state.columns.front().id; }
  // The name is compared exactly, case included, which lets a test tell "état" from "État". The
  // pointer leads into state.columns and is good only until that list changes, so look a column up
  // again after a paste or reload.
  const op_schema::ColumnDef* column_named(std::string_view name) const {
    const auto found = std::ranges::find(state.columns, name, &op_schema::ColumnDef::name);
    return found == state.columns.end() ? nullptr : &*found;
  }
  // The loaded rows' cells in a column, in row order.
  std::vector<std::string> column_cells(std::string_view column_id) const {
    // A row without a cell in the column contributes "", so the result has one entry for each
    // loaded row and can be compared position by position.
    std::vector<std::string> cells;
    for (const auto& row : state.rows) cells.push_back(cell_of(row.id, column_id));
    return cells;
  }
  std::string option_id(std::string_view column_id, std::string_view label) const {
    for (const auto& option : database_state::column_options(state.columns, column_id)) {
      if (option.label == label) return option.id;
    }
    // The fatal gtest assertions cannot be used in a function that returns a value, so a missing
    // label records a failure and the test runs on with an empty id.
    ADD_FAILURE() << "no option " << label;
    return "";
  }
};

// Nine headers meet eight columns: seven find a column, two make a new one, and the "État" column
// is named by no header and must stay empty.
TEST_F(DatabasePasteTest, MapsHeadersToColumnsAndConvertsEachCell) {
  load();
  const std::string status = add_column("Status", "select", kStatusOptions);
  const std::string tags = add_column("Tags", "multi_select");
  const std::string done = add_column("Done", "checkbox");
  const std::string amount = add_column("Amount", "number");
  const std::string link = add_column("Link", "url");
  const std::string when = add_column("When", "date");
  const std::string state_column = add_column("\xC3\x89tat", "text");
  const std::string before = add_row({{primary(), text_value("kept")}});
  state.reload();
  // Counted after the reload, so the columns added above are included and only those made by the
  // paste show up as growth.
  const auto columns_before = state.columns.size();

  // The first header names no column and falls back to the primary one; the others match in any ASCII letter case.
  const ParsedTable table{
      {"Item", "STATUS", "tags", "done", " amount ", "LINK", "when", "", "\xC3\xA9tat"},
      {{"Widget", "done", "Urgent, new tag, ,urgent", "YES", "-$1,234.50", "https://x.org/a?b=\"c\"", "2024-03-05",
        "free\ttext", "\xC3\xA9"},
       {" ", "Blocked", " , ", "nope", "n/a", "", "", "", ""}}};
  // The count is of rows added, not of cells filled: the second row counts although its name is
  // blank and most of its texts convert to nothing.
  EXPECT_EQ(state.paste_table(table), 2u);

  // "" becomes a text column "Column"; "état" differs from "État" beyond ASCII and becomes a column of its own.
  ASSERT_EQ(state.columns.size(), columns_before + 2);
  const auto* unnamed = column_named("Column");
  const auto* accented = column_named("\xC3\xA9tat");
  // Both pointers are dereferenced below, so a missing column has to end the test here.
  ASSERT_TRUE(unnamed && accented);
  EXPECT_EQ(unnamed->column_type, "text");
  EXPECT_EQ(accented->column_type, "text");

  // The row that was there stays at index 0 and the pasted rows follow in the order of the table.
  // The lists below rely on that order.
  ASSERT_EQ(state.rows.size(), 3u);
  EXPECT_EQ(state.rows[0].id, before);
  // Options made by the paste get ids the test cannot know beforehand, so they are looked up by
  // label.
  const std::string urgent = option_id(tags, "Urgent");
  const std::string new_tag = option_id(tags, "new tag");
  const std::string blocked = option_id(status, "Blocked");
  // Each list holds the kept row, then the two pasted ones. "Urgent, new tag, ,urgent" splits into
  // four pieces: the blank one is dropped and "urgent" finds the option just made for "Urgent", so
  // its id appears twice in the cell. An unreadable number leaves the cell empty, while "nope" in
  // a checkbox column is stored as false.
  const struct {
    std::string column;
    std::vector<std::string> expected;
  } expectations[] = {
      {primary(), {text_value("kept"), text_value("Widget"), ""}},
      // "done" finds the option "Done"; "Blocked" is added.
      {status, {"", select_value("o-done"), select_value(blocked)}},
      {tags, {"", database_state::multi_select_cell_json(std::vector{urgent, new_tag, urgent}), ""}},
      {done, {"", R"({"type":"Checkbox","value":true})", R"({"type":"Checkbox","value":false})"}},
      {amount, {"", R"({"type":"Number","value":-1234.5})", ""}},
      {link, {"", R"({"type":"Url","value":"https://x.org/a?b=\"c\""})", ""}},
      {when, {"", R"({"type":"Date","value":{"iso":"2024-03-05","include_time":false}})", ""}},
      {unnamed->id, {"", text_value(R"(free\ttext)"), ""}},
      {accented->id, {"", text_value("\xC3\xA9"), ""}},
      {state_column, {"", "", ""}},
  };
  for (const auto& [column, expected] : expectations) EXPECT_EQ(column_cells(column), expected) << column;
  // Four pieces of text made two options: the repeat in another case and the blank piece added
  // none.
  EXPECT_EQ(database_state::column_options(state.columns, tags).size(), 2u);

  // Every step is one undo entry: undoing them all leaves the table as it was.
  ASSERT_FALSE(state.undo_stack.empty());
  while (!state.undo_stack.empty()) state.undo();
  state.reload();
  EXPECT_EQ(row_ids(), std::vector{before});
  EXPECT_EQ(state.columns.size(), columns_before);
  // The "Blocked" option is gone again, so undo covers options added to a column that existed
  // before as well as new rows and columns.
  EXPECT_EQ(database_state::column_options(state.columns, status).size(), 2u);
}

// Each word is pasted twice in its row, as the name and as the checkbox text, so the name of a
// checked row tells which word ticked it.
TEST_F(DatabasePasteTest, CheckboxWordsAreTrueInAnyAsciiCase) {
  load();
  const std::string done = add_column("Done", "checkbox");
  state.reload();
  // The first nine words must tick the box and the last six must not. "yess" shows that the whole
  // text has to match, U+2714 is a different check mark from U+2713, and the word starting with ÿ
  // puts bytes beyond ASCII through the case folding.
  const std::vector<std::string> words = {"x", "Y", "1", "yes", "YES", "\u2713", "true", "Done", "CHECKED",
                                          "no", "0", "yess", "on", "\u2714", "\xC3\xBF" "es"};
  ParsedTable table{{"Name", "Done"}, {}};
  for (const auto& word : words) table.rows.push_back({word, word});
  ASSERT_EQ(state.paste_table(table), words.size());
  std::vector<std::string> checked;
  for (const auto& row : state.rows) {
    if (cell_of(row.id, done) == R"({"type":"Checkbox","value":true})") {
      checked.push_back(database_state::cell_display_text(cell_of(row.id, primary()), "text"));
    } else {
      // A word that is not recognised still writes a cell, with an explicit false.
      EXPECT_EQ(cell_of(row.id, done), R"({"type":"Checkbox","value":false})");
    }
  }
  EXPECT_THAT(checked, ElementsAre("x", "Y", "1", "yes", "YES", "\u2713", "true", "Done", "CHECKED"));
}

TEST_F(DatabasePasteTest, ColumnsTheUserMayNotWriteTakeNothing) {
  load();
  const std::string locked = add_column("Locked", "text");
  ASSERT_TRUE(sync_lib::local_store::put_column_rbac_rule(*store, first_table, locked, "default_role", "view"));
  // The rule was written straight to the store, so the table is loaded again for the state to take
  // it up.
  ASSERT_TRUE(state.load_datasource(database_id));
  base::LogCapture capture("warn");
  // "locked" matches the column "Locked" despite the case, but its text "b" is dropped. The row is
  // still added with its other cell, hence 1.
  EXPECT_EQ(state.paste_table(ParsedTable{{"Name", "locked"}, {{"a", "b"}}}), 1u);
  ASSERT_EQ(state.rows.size(), 1u);
  EXPECT_EQ(cell_of(state.rows[0].id, primary()), text_value("a"));
  EXPECT_EQ(cell_of(state.rows[0].id, locked), "");
  EXPECT_EQ(state.columns.size(), 2u) << "no column is made in its place";
}

TEST_F(DatabasePasteTest, NothingIsWrittenWithoutDataRowsOrAController) {
  load();
  const std::size_t logged = logged_entries();
  // "New" names no column and would make one, but without data rows the paste ends before any
  // column is created.
  EXPECT_EQ(state.paste_table(ParsedTable{{"Name", "New"}, {}}), 0u);
  EXPECT_EQ(logged_entries(), logged);
  EXPECT_TRUE(state.undo_stack.empty());

  // The controller stays while its datasource closes, so the paste gets as far as trying each
  // write and every one fails.
  state.controller->close_active_datasource();
  base::LogCapture capture("error");
  EXPECT_EQ(state.paste_table(ParsedTable{{"Name", "New"}, {{"a", "b"}, {"c", "d"}}}), 0u);
  // A failed step does not stop the next: one line for the column and one for each of the two
  // rows. "Name" still matches a column held in the state, so no creation is tried for it.
  EXPECT_THAT(capture.lines(),
              ElementsAre("ERROR app::state::database_state: Paste: failed to create column 'New': Invalid "
                          "operation: No datasource is open",
                          "ERROR app::state::database_state: Paste: failed to add row: Invalid operation: No "
                          "datasource is open",
                          "ERROR app::state::database_state: Paste: failed to add row: Invalid operation: No "
                          "datasource is open"));
  EXPECT_TRUE(state.undo_stack.empty());

  // With no controller at all the paste returns 0 without logging. The capture is cleared below so
  // that the three earlier lines do not count.
  state.controller.reset();
  capture.clear();
  EXPECT_EQ(state.paste_table(ParsedTable{{"Name"}, {{"a"}}}), 0u);
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
}  // namespace app::state
