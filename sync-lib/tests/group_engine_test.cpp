// Grouping rows by a column: keys, labels, colours and order for every column type, and
// rows kept in their input order.
#include <gtest/gtest.h>

#include "sync_lib/group_engine.hpp"

namespace sync_lib::group_engine {
namespace {

// Only the id and the type are set, as the tests tell columns apart by these two.
op_schema::ColumnDef column(std::string id, std::string type) {
  op_schema::ColumnDef def;
  def.id = std::move(id);
  def.column_type = std::move(type);
  return def;
}

// One group as "key|label|color|row,row".
std::string show(const RowGroup& group) {
  // Row indices are joined with commas, and a group without a colour shows "-". Rows 1 and 4 under
  // a green option "Low" with key "o1" give "o1|Low|green|1,4".
  std::string rows;
  for (const auto row : group.row_indices) rows += (rows.empty() ? "" : ",") + std::to_string(row);
  return fmt::format("{}|{}|{}|{}", group.key, group.label, group.color.value_or("-"), rows);
}

// The value is inserted as it stands and must already be JSON, so a text needs its own quotes. The
// doubled braces are how fmt writes literal ones: "Number" and "3" give
// {"type":"Number","value":3}.
std::string json(std::string_view type, std::string_view value) {
  return fmt::format(R"({{"type":"{}","value":{}}})", type, value);
}

struct GroupingCase {
  std::string name;
  std::string column_id;
  // The grouping column's cell per row: none for a row without that cell.
  std::vector<std::optional<std::string>> cells;
  // The expected groups in the form written by show(). The vectors are compared element by
  // element, so the order of the groups is tested too.
  std::vector<std::string> groups;
};

class GroupRowsTest : public ::testing::Test {
 public:
  const std::vector<op_schema::ColumnDef> columns = {
      column("t", "text"),   column("d", "date"),   column("s", "select"),   column("m", "multi_select"),
      column("n", "number"), column("p", "person"), column("c", "checkbox"), column("u", "url")};
  std::vector<std::pair<std::string, ColumnConfig>> configs;

  // The text column is given the same options as the select columns on purpose: a text "o1" must
  // still be labelled "o1" and not "Low".
  GroupRowsTest() {
    const std::vector<SelectOption> options = {{"o1", "Low", "green"}, {"o2", "High", "red"}};
    configs.emplace_back("s", ColumnConfig{.options = options});
    configs.emplace_back("m", ColumnConfig{.options = options});
    configs.emplace_back("t", ColumnConfig{.options = options});
  }

  // A cell can be missing in two ways: none leaves the row without the cell, while "<absent>" adds
  // a cell that has no value. Any other string becomes the cell's raw content, even when it is
  // empty or not JSON.
  std::vector<std::string> group(const GroupingCase& c) {
    std::vector<DatasourceRow> rows;
    for (const auto& cell : c.cells) {
      DatasourceRow row;
      // The size is read before the row is added, so ids count from r0 and agree with the indices
      // shown in the groups.
      row.id = fmt::format("r{}", rows.size());
      // A cell of another column first, as rows carry several.
      row.cells.push_back(RowCell{"other", json("Text", R"("x")")});
      if (cell) row.cells.push_back(RowCell{c.column_id, *cell == "<absent>" ? std::nullopt : cell});
      rows.push_back(std::move(row));
    }
    std::vector<std::string> shown;
    for (const auto& group : group_rows(rows, columns, configs, c.column_id)) shown.push_back(show(group));
    return shown;
  }
};

// In each case with a "No value" group, that group has an empty key and comes last. For numbers it
// takes row 5 (a text cell), row 6 (no cell) and row 7 (an empty string), while 3 and 3.0 share
// the key "3". Texts that differ only in case sort as equals but stay separate groups, so "apple"
// precedes "Apple" because it appears first. The impossible day 2024-02-30 keeps its key as its
// label, whereas "2024-3-7" is not accepted as a date.
TEST_F(GroupRowsTest, KeysLabelsColoursAndOrderByColumnType) {
  const std::vector<GroupingCase> cases = {
      {"numbers numerically, 3 and 3.0 together, another case counted as empty",
       "n",
       {json("Number", "3"), json("Number", "3.0"), json("Number", "10"), json("Number", "9"), json("Number", "2.5"),
        json("Text", R"("7")"), std::nullopt, "", json("Number", "-0.001"), json("Number", "1e15")},
       {"-0.001|-0.001|-|8", "2.5|2.5|-|4", "3|3|-|0,1", "9|9|-|3", "10|10|-|2",
        "1000000000000000|1000000000000000|-|9", "|No value|-|5,6,7"}},
      {"select options in configured order, an unknown one after them",
       "s",
       {json("Select", R"("o2")"), json("Select", R"("o1")"), json("Select", R"("zz")"), std::nullopt,
        json("Select", R"("o1")"), json("Select", R"("")"), json("MultiSelect", R"(["o1"])")},
       {"o1|Low|green|1,4", "o2|High|red|0", "zz|zz|-|2", "|No value|-|3,5,6"}},
      {"a multi-select row in every group it names",
       "m",
       {json("MultiSelect", R"(["o2","o1"])"), json("MultiSelect", "[]"), json("MultiSelect", R"(["o1","o1"])"),
        json("MultiSelect", R"(["new"])")},
       {"o1|Low|green|0,2", "o2|High|red|0", "new|new|-|3", "|No value|-|1"}},
      {"checkboxes: Unchecked, Checked, No value",
       "c",
       {json("Checkbox", "true"), std::nullopt, json("Checkbox", "false"), json("Checkbox", "true"), "<absent>"},
       {"false|Unchecked|-|2", "true|Checked|-|0,3", "|No value|-|1,4"}},
      {"a person list by its first id",
       "p",
       {json("Person", R"(["u2","u1"])"), json("Person", R"(["u1"])"), json("Person", "[]"),
        json("Person", R"(["U1"])")},
       {"u1|u1|-|1", "U1|U1|-|3", "u2|u2|-|0", "|No value|-|2"}},
      {"texts case-insensitively, equal ones in order of appearance, never labelled by options",
       "t",
       {json("Text", R"("apple")"), json("Text", R"("Banana")"), json("Text", R"("Apple")"), json("Text", R"("apple")"),
        json("Text", R"("")"), json("Text", R"("o1")"), "not json", json("Text", R"("Ápple")")},
       {"apple|apple|-|0,3", "Apple|Apple|-|2", "Banana|Banana|-|1", "o1|o1|-|5", "Ápple|Ápple|-|7",
        "|No value|-|4,6"}},
      {"dates by day, labelled in the full format",
       "d",
       {json("Date", R"({"iso":"2024-03-07T10:00:00Z","include_time":true})"),
        json("Date", R"({"iso":"2024-03-07","include_time":false})"),
        json("Date", R"({"iso":"2024-3-7","include_time":false})"),
        json("Date", R"({"iso":"2023-12-31","include_time":false})"),
        json("Date", R"({"iso":"2024-02-30T00:00","include_time":true})"),
        json("Date", R"({"iso":"2024-03-07","include_time":1})"),
        json("Date", R"({"iso":"0999-01-02","include_time":false})")},
       {"0999-01-02|Jan 2, 999|-|6", "2023-12-31|Dec 31, 2023|-|3", "2024-02-30|2024-02-30|-|4",
        "2024-03-07|Mar 7, 2024|-|0,1", "|No value|-|2,5"}},
      {"a type without keys",
       "u",
       {json("Url", R"("https://a")"), std::nullopt},
       {"|No value|-|0,1"}},
      {"a column that does not exist", "nope", {json("Text", R"("a")")}, {}},
      {"no rows", "t", {}, {}},
  };
  // The case name is printed on failure, since all cases share this one expectation.
  for (const auto& c : cases) EXPECT_EQ(group(c), c.groups) << c.name;
}

// Only the column "m" has options here, yet the rows are grouped by "s". The key "o1" therefore
// keeps itself as its label and gets no colour, although an option with that id exists elsewhere.
TEST_F(GroupRowsTest, OptionsComeFromTheGroupingColumnsConfigurationOnly) {
  configs.clear();
  configs.emplace_back("m", ColumnConfig{.options = std::vector<SelectOption>{{"o1", "Low", "green"}}});
  // The name and the expected groups stay empty because group() reads only the column id and the
  // cells.
  const GroupingCase c{"", "s", {json("Select", R"("o1")"), json("Select", R"("o2")")}, {}};
  EXPECT_EQ(group(c), (std::vector<std::string>{"o1|o1|-|0", "o2|o2|-|1"}));
}

}  // namespace
}  // namespace sync_lib::group_engine
