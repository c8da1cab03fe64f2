// Selection, copy and in-table search of the database view on a real controller and local store: which rows and
// columns a selection takes, the copied text (read back by python3's csv module), the text each cell shows, and where
// the search finds a query.
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <python_oracle.hpp>

#include "state/database_state_fixture.hpp"
#include "sync_lib/entity_reads.hpp"

namespace app::state {
namespace {

using namespace test;
using ::testing::ElementsAre;

// The copy tests also store the id "t-gone", which is absent from this list, to show what a tag
// without an option looks like.
constexpr std::string_view kTagOptions =
    R"({"options":[{"id":"t-red","label":"Urgent","color":"red"},{"id":"t-blue","label":"Later","color":"blue"}]})";

// The value is inserted as raw JSON, so a string has to bring its own quotes: cell("Number",
// "3.0") gives {"type":"Number","value":3.0}. The doubled braces are how fmt writes a literal
// brace.
std::string cell(std::string_view type, std::string_view value) {
  return fmt::format(R"({{"type":"{}","value":{}}})", type, value);
}

class DatabaseSelectionTest : public DatabaseStateTest {
 protected:
  std::string primary() const { return state.columns.front().id; }
  // Hides the column from everyone without a role of their own.
  void hide(std::string_view column_id) {
    // This writes only to the store: call load_datasource afterwards for the loaded state to
    // follow the rule. A failed ASSERT leaves just this helper, not the calling test.
    ASSERT_TRUE(sync_lib::local_store::put_column_rbac_rule(*store, first_table, column_id, "default_role", "hidden"));
  }
  // Turns the positions a group holds into row ids, in the group's order. An unknown key gives an
  // empty list, and at() throws if a position lies outside the loaded rows.
  std::vector<std::string> ids_of_rows_in(std::string_view group_key) const {
    std::vector<std::string> ids;
    for (const auto& group : state.groups) {
      if (group.key != group_key) continue;
      for (const std::size_t position : group.row_indices) ids.push_back(state.rows.at(position).id);
    }
    return ids;
  }
};

// ---- Selection ----

TEST_F(DatabaseSelectionTest, SelectAllTakesEveryGroupInOrderAndOnlyTheColumnsTheUserSees) {
  load();
  const std::string status = add_column("Status", "select", kStatusOptions);
  const std::string secret = add_column("Secret", "text");
  const std::string notes = add_column("Notes", "text");
  // The two "o-done" rows are the first and the last, and the third has no status, so the groups
  // cut across the row order.
  const std::string first = add_row({{status, select_value("o-done")}});
  const std::string second = add_row({{status, select_value("o-todo")}});
  const std::string third = add_row();
  const std::string fourth = add_row({{status, select_value("o-done")}});
  hide(secret);
  // Loading again applies the rule: "Secret" lies between "Status" and "Notes" and must drop out
  // without disturbing their order.
  ASSERT_TRUE(state.load_datasource(database_id));

  state.select_all_cells();
  ASSERT_TRUE(state.selection);
  EXPECT_EQ(state.selection->row_ids, (std::vector{first, second, third, fourth})) << "ungrouped: rows in order";
  EXPECT_EQ(state.selection->column_ids, (std::vector{primary(), status, notes}));
  // The set repeats the ids of row_ids without their order, and both have to be filled together.
  EXPECT_EQ(state.selection->row_id_set, (std::unordered_set<std::string>{first, second, third, fourth}));

  state.set_group_spec(status);
  // Set after the grouping, because a new grouping empties the collapsed set.
  state.collapsed_groups = {"o-done"};
  state.select_all_cells();
  ASSERT_TRUE(state.selection);
  // Group by group, collapsed ones included.
  std::vector<std::string> expected;
  // The expected order is built from the groups themselves, so the test does not fix which group
  // comes first. The two checks after it keep this from passing on empty groups: "o-done" holds
  // its two rows, and all four rows appear once.
  for (const auto& group : state.groups) {
    const auto ids = ids_of_rows_in(group.key);
    expected.insert(expected.end(), ids.begin(), ids.end());
  }
  EXPECT_EQ(state.selection->row_ids, expected);
  EXPECT_EQ(ids_of_rows_in("o-done"), (std::vector{first, fourth}));
  EXPECT_THAT(state.selection->row_ids, ::testing::UnorderedElementsAre(first, second, third, fourth));

  state.select_group_rows("o-done");
  ASSERT_TRUE(state.selection);
  EXPECT_EQ(state.selection->row_ids, (std::vector{first, fourth}));
  EXPECT_EQ(state.selection->column_ids, (std::vector{primary(), status, notes}));
  EXPECT_EQ(state.selection->row_id_set, (std::unordered_set<std::string>{first, fourth}));
  // A copy, so the calls below are compared with the whole selection as it stood: rows, columns
  // and set.
  const auto kept = state.selection;
  state.select_group_rows("no-such-group");
  EXPECT_EQ(state.selection, kept) << "an unknown group changes nothing";
  // A group whose positions are all stale selects nothing and keeps the selection.
  state.groups.push_back({"stale", "Stale", {99}, std::nullopt});
  // Position 99 is far beyond the four loaded rows, so no id can be found for it. The selection
  // must not be replaced by an empty one.
  state.select_group_rows("stale");
  EXPECT_EQ(state.selection, kept);
}

TEST_F(DatabaseSelectionTest, SelectAllWithoutRowsOrVisibleColumnsClearsTheSelection) {
  load();
  // The planted ids belong to no row or column. With a selection in place, the check tells
  // clearing it apart from never having made one. Selecting an empty group, by contrast, keeps
  // what was selected.
  state.selection = CellSelection{{"r"}, {"c"}, {"r"}};
  state.select_all_cells();
  EXPECT_FALSE(state.selection) << "no rows";

  add_row();
  hide(primary());
  ASSERT_TRUE(state.load_datasource(database_id));
  // The row is loaded, so what empties the selection below is the missing visible column and not a
  // lack of rows.
  ASSERT_EQ(state.rows.size(), 1u);
  // Planted again because the first call has already cleared it.
  state.selection = CellSelection{{"r"}, {"c"}, {"r"}};
  state.select_all_cells();
  EXPECT_FALSE(state.selection) << "no column the user sees";
}

// ---- Cell text ----

TEST(CellDisplayTextTest, ShowsEachTypeOfValue) {
  // The column's type and the stored JSON are separate inputs, so a case can pair a type with a
  // value of the wrong kind.
  struct Case {
    const char* type;
    std::string value_json;
    std::string expected;
  };
  // A wrong kind of value shows differently by type: 5 in a text column gives "", while the string
  // "12" in a number column shows as JSON with its quotes. Lists skip items that are not strings,
  // so ["u-1",7,"u-2"] gives "u-1, u-2". Select and person values stay ids here, since the call
  // receives no options or people; copy and search put the names in.
  const Case cases[] = {
      {"text", cell("Text", R"("hello")"), "hello"},
      {"text", cell("Text", "5"), ""},
      {"url", cell("Url", R"("https://example.org")"), "https://example.org"},
      {"date", cell("Date", R"("2024-03-05")"), "2024-03-05"},
      {"date", cell("Date", R"({"iso":"2024-03-05T10:00","include_time":true})"), "2024-03-05T10:00"},
      {"date", cell("Date", R"({"iso":5})"), ""},
      {"number", cell("Number", "3.0"), "3"},
      {"number", cell("Number", "-12"), "-12"},
      {"number", cell("Number", "1234.5"), "1234.5"},
      {"number", cell("Number", "0.1"), "0.1"},
      {"number", cell("Number", R"("12")"), R"("12")"},
      {"number", cell("Number", "null"), "null"},
      {"select", cell("Select", R"("o-1")"), "o-1"},
      {"select", cell("Select", "null"), ""},
      {"person", cell("Person", R"(["u-1",7,"u-2"])"), "u-1, u-2"},
      {"multi_select", cell("MultiSelect", R"(["a","b"])"), "a, b"},
      {"multi_select", cell("MultiSelect", R"("a")"), ""},
      {"checkbox", cell("Checkbox", "true"), "\u2713"},
      {"checkbox", cell("Checkbox", "false"), ""},
      {"checkbox", cell("Checkbox", R"("true")"), ""},
      // Other types show the value's JSON, compact.
      {"rollup", cell("Rollup", R"({"a": [1, 2.5, "x\n"], "b": null})"), R"({"a":[1,2.5,"x\n"],"b":null})"},
      // Without a readable "value" the stored text shows as it is.
      {"text", "not json", "not json"},
      {"text", R"({"type":"Text"})", R"({"type":"Text"})"},
      {"text", R"(["value"])", R"(["value"])"},
      // A repeated "value" reads as its last.
      {"text", R"({"value":"first","value":"last"})", "last"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(database_state::cell_display_text(c.value_json, c.type), c.expected) << c.type << " " << c.value_json;
  }
  // Each tab, carriage return and line feed becomes one space, so "\r\n" leaves two. A cell
  // therefore cannot break the line or column it is copied into.
  EXPECT_EQ(database_state::tsv_cell_text("a\tb\r\nc\nd"), "a b  c d");
  EXPECT_EQ(database_state::tsv_cell_text("plain"), "plain");
}

// ---- Copy ----

class DatabaseCopyTest : public DatabaseSelectionTest {
 protected:
  // Runs before each test of this fixture, so those tests start with the table loaded and do not
  // call load() themselves.
  void SetUp() override {
    load();
    tags = add_column("Tags", "multi_select", kTagOptions);
    owner = add_column("Owner", "person");
    // The tab in the name is deliberate: the copied header line must show it as a space, or every
    // later column would shift by one.
    status = add_column("Status\tnow", "select", kStatusOptions);
    done = add_column("Done", "checkbox");
    amount = add_column("Amount", "number");
    // People are set in the state directly. "Bob, Jr." contains the same comma and space that join
    // several people, and "u-nobody", used below, is missing here so that its bare id shows.
    state.people = {{"u-ada", "ada@example.org", "Ada Lovelace", ""}, {"u-bob", "", "Bob, Jr.", ""}};
    // Texts are given in JSON escapes, so the stored name holds a real tab. Known and unknown ids
    // are mixed within one cell to check that an unknown one neither vanishes nor stops the rest.
    first = add_row({{primary(), text_value(R"(Tab\there)")},
                     {tags, cell("MultiSelect", R"(["t-red","t-gone","t-blue"])")},
                     {owner, cell("Person", R"(["u-ada","u-nobody","u-bob"])")},
                     {status, select_value("o-done")},
                     {done, cell("Checkbox", "true")},
                     {amount, cell("Number", "1234.50")}});
    // Tags, owner and checkbox are left out on purpose: a row must keep its empty fields when
    // copied.
    second = add_row({{primary(), text_value(R"(Two\nlines \"quoted\")")},
                      {status, select_value("o-unknown")},
                      {amount, cell("Number", "7")}});
    state.reload();
  }

  // Ids filled in by SetUp; the tests build their selections and expected matches from them.
  std::string tags, owner, status, done, amount, first, second;
};

TEST_F(DatabaseCopyTest, CopiesNamesAndLabelsAsTabSeparatedLines) {
  // An unknown row and an unknown column are skipped; the columns keep the selection's order.
  state.selection = CellSelection{{second, "no-such-row", first},
                                  {primary(), "no-such-column", tags, owner, status, done, amount},
                                  {}};
  // The selection's id set was left empty above, so the rows copied come from the ordered list
  // alone, here the second row before the first.
  const auto copied = state.copy_selection_tsv();
  ASSERT_TRUE(copied);
  // The second row has neither tags nor owner, which gives three tabs in a row before "o-unknown",
  // an id shown as it is because no option has it. Quotes are copied without escaping, and 1234.50
  // comes out as 1234.5.
  EXPECT_EQ(*copied,
            "Name\tTags\tOwner\tStatus now\tDone\tAmount\n"
            "Two lines \"quoted\"\t\t\to-unknown\t\t7\n"
            "Tab here\tUrgent, t-gone, Later\tAda Lovelace, u-nobody, Bob, Jr.\tDone\t\u2713\t1234.5\n");

  // An independent reader takes every line and every cell back as they were meant.
  const std::string script = R"(
import csv, json, sys
with open(sys.argv[1], newline='', encoding='utf-8') as f:
    print(json.dumps(list(csv.reader(f, delimiter='\t', quoting=csv.QUOTE_NONE)), ensure_ascii=False))
)";
  // The reader treats quotes as ordinary characters, in line with the copy, which does not escape
  // them. Three lists of six fields prove that no cell text split a line or a column. The final
  // newline comes from Python's print.
  EXPECT_EQ(test_peers::run_python(script, *copied),
            R"([["Name", "Tags", "Owner", "Status now", "Done", "Amount"], )"
            R"(["Two lines \"quoted\"", "", "", "o-unknown", "", "7"], )"
            R"(["Tab here", "Urgent, t-gone, Later", "Ada Lovelace, u-nobody, Bob, Jr.", "Done", "✓", "1234.5"]])"
            "\n");
}

// No selection, no known column and an empty row list each give no text at all, which differs from
// an empty string.
TEST_F(DatabaseCopyTest, NothingToCopyWithoutASelectionOfKnownColumns) {
  EXPECT_FALSE(state.copy_selection_tsv());
  state.selection = CellSelection{{first}, {"no-such-column"}, {first}};
  EXPECT_FALSE(state.copy_selection_tsv());
  state.selection = CellSelection{{}, {primary()}, {}};
  EXPECT_FALSE(state.copy_selection_tsv());
  // Known columns and no known row: the names alone.
  state.selection = CellSelection{{"no-such-row"}, {amount}, {"no-such-row"}};
  // The row list is not empty here, although its one id is unknown, so the header line is still
  // produced.
  EXPECT_EQ(state.copy_selection_tsv(), "Amount\n");
}

// ---- Search ----

TEST_F(DatabaseCopyTest, SearchFindsDisplayedTextInDisplayOrder) {
  const std::string notes = add_column("Notes", "text");
  const std::string secret = add_column("Secret", "text");
  const std::string third = add_row({{notes, text_value("abAB")}, {secret, text_value("xab")}});
  // İ is two bytes and lowers to three: the hit after it keeps the displayed text's offsets.
  const std::string fourth = add_row({{notes, text_value("\xC4\xB0" "ab")}});
  hide(secret);
  ASSERT_TRUE(state.load_datasource(database_id));
  // Rows 0 and 1 come from SetUp, 2 and 3 from above. The expected matches use these numbers as
  // row positions.
  ASSERT_EQ(state.rows.size(), 4u);

  // A match names the column, the full displayed text, the row's position and the byte range of
  // the hit, with the end exclusive: "34.5" in "1234.5" is 2 to 6.
  struct Case {
    std::string query;
    std::vector<SearchMatch> expected;
  };
  // The query is trimmed and matched in any case, so " AB " finds "abAB" twice, at 0 to 2 and 2 to
  // 4. In the last row İ fills bytes 0 and 1, which puts "ab" at 2 to 4. "done" finds the status
  // label but not the column named "Done", so column names are not searched.
  const Case cases[] = {
      // Hidden columns are searched too; columns in list order, rows in display order.
      {" AB ", {{primary(), "Tab\there", 0, 1, 3}, {notes, "abAB", 2, 0, 2}, {notes, "abAB", 2, 2, 4}, {secret, "xab", 2, 1, 3},
                {notes, "\xC4\xB0" "ab", 3, 2, 4}}},
      {"\xC4\xB0" "a", {{notes, "\xC4\xB0" "ab", 3, 0, 3}}},
      {"i", {}},  // one byte
      {"urgent", {{tags, "Urgent, t-gone, Later", 0, 0, 6}}},
      {"done", {{status, "Done", 0, 0, 4}}},
      {"o-unknown", {{status, "o-unknown", 1, 0, 9}}},
      {"lovelace", {{owner, "Ada Lovelace, u-nobody, Bob, Jr.", 0, 4, 12}}},
      {"u-bob", {}},  // a known person is found by name only
      {"34.5", {{amount, "1234.5", 0, 2, 6}}},
      {"\u2713", {}},  // checkboxes never match
  };
  for (const auto& [query, expected] : cases) {
    state.search_query = query;
    // A planted index: each recompute must clear it, even when the query finds nothing, since it
    // would point into the old list of matches.
    state.current_match_index = 3;
    state.recompute_search_matches();
    EXPECT_EQ(state.search_matches, expected) << query;
    EXPECT_FALSE(state.current_match_index);
  }
}

TEST_F(DatabaseCopyTest, SearchSkipsRowsOfCollapsedGroups) {
  state.set_group_spec(status);
  // Only the second row's name contains this word, so there is a single match to follow.
  state.search_query = "lines";
  state.recompute_search_matches();
  ASSERT_EQ(state.search_matches.size(), 1u);
  // The position in a match indexes state.rows, not the rows of a group, and so stays valid to
  // look up while the table is grouped.
  EXPECT_EQ(state.rows.at(state.search_matches[0].row_position).id, second);

  // The second row's status names no option: it sits in the group of its key, collapsed here.
  for (const auto& group : state.groups) {
    const auto ids = ids_of_rows_in(group.key);
    // The group is found through the row it holds, so the test does not depend on the key given to
    // a status without an option.
    if (std::ranges::find(ids, second) != ids.end()) {
      state.collapsed_groups.insert(group.key);
    }
  }
  // The collapsed set was changed directly, so the matches have to be computed again before they
  // can reflect it.
  state.recompute_search_matches();
  EXPECT_TRUE(state.search_matches.empty());
}

}  // namespace
}  // namespace app::state
