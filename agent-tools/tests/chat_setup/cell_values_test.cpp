/*
 * Checks both directions between loose values and the JSON kept in database cells.
 * `coerce_cell_value` takes a column definition and a value and gives the typed cell JSON or a
 * refusal; `row_cell_texts` takes a row's stored cells and gives one short text per column. Both
 * look up select options in the column's `config_json`, so a choice is stored as an option id and
 * shown as its label. The helpers `column` and `cell` build the inputs for the two case tables.
 */
#include "agent_tools/chat_setup/cell_values.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace agent_tools::chat_setup {
namespace {

using nlohmann::json;

// Each column gets the id "c1", which does for coercing a single value. A test that uses several
// columns together must set the ids itself, as the rendering test does, because cells find their
// column by id.
op_schema::ColumnDef column(std::string type, std::string config = "", std::string name = "Col") {
  op_schema::ColumnDef def;
  def.id = "c1";
  def.name = std::move(name);
  def.column_type = std::move(type);
  def.config_json = std::move(config);
  return def;
}

// The second option's id is the first option's label, so the text "Open" could mean either. The
// cases use this to separate the two look-ups: "Open" matches an id exactly and is stored as
// "Open", while "open" matches no id, falls through to the labels, where case is ignored, and is
// stored as "o1".
constexpr const char* kOptions =
    R"({"options":[{"id":"o1","label":"Open","color":"green"},{"id":"Open","label":"Later","color":"red"},)"
    R"({"id":"o3","label":"Done","color":"blue"}]})";
// The option has an id and a label but no colour; the case that uses it expects "(no options
// defined yet)", so such a list counts as having no options.
constexpr const char* kOptionsWithoutColor = R"({"options":[{"id":"o1","label":"Open"}]})";

TEST(CoerceCellValueTest, ColumnTypesAndRefusals) {
  // Number texts are trimmed, and one leading plus is accepted, but "+-1" is not. "1e400"
  // overflows a double and, like NaN and the infinities, is stored as null, since JSON has no form
  // for them. Type names are case-sensitive: "Number" is treated as text, just like the unknown
  // "rating". A multi-select skips empty entries, takes a single text as a list of one and names
  // the first entry that fails, whereas a person list keeps its empty entry. A checkbox does not
  // refuse an unknown word: "y" is simply false.
  const struct {
    op_schema::ColumnDef column;
    json value;
    std::string expected;  // the cell JSON, or the refusal after "!"
  } cases[] = {
      {column("number"), " 42 ", R"({"type":"Number","value":42.0})"},
      {column("number"), 42, R"({"type":"Number","value":42.0})"},
      {column("number"), 2.5, R"({"type":"Number","value":2.5})"},
      {column("number"), "+1e3", R"({"type":"Number","value":1000.0})"},
      {column("number"), "-.5", R"({"type":"Number","value":-0.5})"},
      {column("number"), nullptr, R"({"type":"Number","value":0.0})"},
      {column("number"), "NaN", R"({"type":"Number","value":null})"},
      {column("number"), "-Infinity", R"({"type":"Number","value":null})"},
      {column("number"), "1e400", R"({"type":"Number","value":null})"},
      {column("number", "", "Price"), " abc ", "!column 'Price' is a number; ' abc ' is not numeric"},
      {column("number", "", "Price"), "1,000", "!column 'Price' is a number; '1,000' is not numeric"},
      {column("number", "", "Price"), "nan(1)", "!column 'Price' is a number; 'nan(1)' is not numeric"},
      {column("number", "", "Price"), "+-1", "!column 'Price' is a number; '+-1' is not numeric"},
      {column("number", "", "Price"), "0x10", "!column 'Price' is a number; '0x10' is not numeric"},
      {column("number", "", "Price"), true, "!column 'Price' is a number; got true"},
      {column("number", "", "Price"), json::array({1}), "!column 'Price' is a number; got [1]"},
      {column("Number"), 42, R"({"type":"Text","value":"42"})"},
      {column("select", kOptions), "open", R"({"type":"Select","value":"o1"})"},
      {column("select", kOptions), "o3", R"({"type":"Select","value":"o3"})"},
      // An id equal to another option's label is found by its id first.
      {column("select", kOptions), "Open", R"({"type":"Select","value":"Open"})"},
      {column("select", kOptions, "Status"), "nope",
       "!'nope' is not a valid option for column 'Status'. Valid options: Open, Later, Done"},
      {column("select", kOptionsWithoutColor, "Status"), "Open",
       "!'Open' is not a valid option for column 'Status'. Valid options: (no options defined yet)"},
      {column("select", "", "Status"), nullptr,
       "!'' is not a valid option for column 'Status'. Valid options: (no options defined yet)"},
      {column("multi_select", kOptions), json::array({"", "done"}), R"({"type":"MultiSelect","value":["o3"]})"},
      {column("multi_select", kOptions), "LATER", R"({"type":"MultiSelect","value":["Open"]})"},
      {column("multi_select", kOptions), json::array(), R"({"type":"MultiSelect","value":[]})"},
      {column("multi_select", kOptions, "Tags"), json::array({"open", "x", "y"}),
       "!'x' is not a valid option for column 'Tags'. Valid options: Open, Later, Done"},
      {column("checkbox"), " YES ", R"({"type":"Checkbox","value":true})"},
      {column("checkbox"), "Checked", R"({"type":"Checkbox","value":true})"},
      {column("checkbox"), "y", R"({"type":"Checkbox","value":false})"},
      {column("checkbox"), 0.0, R"({"type":"Checkbox","value":false})"},
      {column("checkbox"), -3, R"({"type":"Checkbox","value":true})"},
      {column("checkbox"), nullptr, R"({"type":"Checkbox","value":false})"},
      {column("date"), "2024-01-02", R"({"type":"Date","value":{"include_time":false,"iso":"2024-01-02"}})"},
      {column("person"), "u1", R"({"type":"Person","value":["u1"]})"},
      {column("person"), json::array({"u1", "", 7}), R"({"type":"Person","value":["u1","","7"]})"},
      {column("url"), "https://x.example", R"({"type":"Url","value":"https://x.example"})"},
      {column("text"), json{{"a", 1}}, R"({"type":"Text","value":"{\"a\":1}"})"},
      {column("rating"), nullptr, R"({"type":"Text","value":""})"},
  };
  for (const auto& c : cases) {
    const auto coerced = coerce_cell_value(c.column, c.value);
    // Folds both outcomes into one string. The expected cell JSON always opens with "{", so a
    // refusal marked with "!" cannot pass for a value.
    const std::string got = coerced ? *coerced : "!" + coerced.error();
    EXPECT_EQ(got, c.expected) << c.column.column_type << " " << c.value.dump();
  }
}

// A nullopt text stands for a cell that is there but holds no JSON, which is a different input
// from a column with no cell at all; the cases include both.
sync_lib::RowCell cell(std::string column_id, std::optional<std::string> json_text) {
  return {std::move(column_id), std::move(json_text)};
}

TEST(RowCellTextsTest, RendersEachColumnOnOneLine) {
  op_schema::ColumnDef name = column("text");
  name.id = "name";
  op_schema::ColumnDef tags = column("multi_select", kOptions);
  tags.id = "tags";
  op_schema::ColumnDef status = column("Select", kOptions);
  status.id = "status";
  // The config cannot be parsed, so no label can be found for "o1" and the id itself is expected
  // as the text, where the same id in `tags` gives "Open".
  op_schema::ColumnDef broken = column("select", "{not json");
  broken.id = "broken";
  op_schema::ColumnDef amount = column("number");
  amount.id = "amount";
  op_schema::ColumnDef flag = column("checkbox");
  flag.id = "flag";
  // This order, not that of the cells, decides the order of the expected texts.
  const std::vector<op_schema::ColumnDef> columns{name, tags, status, broken, amount, flag};

  // In the first case the line break in "a\nb|c" becomes a space and the bar a slash, giving "a
  // b/c", and "gone", which is no option's id, is shown as it is. Numbers keep their stored
  // spelling: 42.0 stays "42.0" and 1 stays "1". In the second case the multi-select drops the 3,
  // turns "o1" into "Open" and keeps the unknown "zz", and a checkbox object without a value is
  // shown as its whole JSON.
  const struct {
    std::vector<sync_lib::RowCell> cells;
    std::vector<std::string> texts;
  } cases[] = {
      {{cell("name", R"({"type":"Text","value":"a\nb|c"})"), cell("tags", R"({"type":"MultiSelect","value":["o1","o3"]})"),
        cell("status", R"({"type":"Select","value":"gone"})"), cell("broken", R"({"type":"Select","value":"o1"})"),
        cell("amount", R"({"type":"Number","value":42.0})"), cell("flag", R"({"type":"Checkbox","value":true})")},
       {"a b/c", "Open, Done", "gone", "o1", "42.0", "true"}},
      // A bare string, a value without "type", non-strings in a multi-select, null in a select.
      {{cell("name", R"( "plain" )"), cell("tags", R"({"value":["o1",3,"zz"]})"), cell("status", R"({"value":null})"),
        cell("amount", "7"), cell("flag", R"({"type":"Checkbox"})")},
       {"plain", "Open, zz", "null", "", "7", "{\"type\":\"Checkbox\"}"}},
      // Unreadable JSON shows trimmed as stored; missing, absent and blank cells are empty;
      // the first cell of a column wins.
      {{cell("name", "  not | json\n "), cell("tags", std::nullopt), cell("status", " \t "),
        cell("amount", R"({"type":"Number","value":1})"), cell("amount", R"({"type":"Number","value":2})")},
       {"not / json", "", "", "", "1", ""}},
  };
  // Comparing whole vectors checks the count as well: six columns must give six texts, even where
  // a row has fewer cells or two for the same column.
  for (const auto& c : cases) EXPECT_EQ(row_cell_texts(c.cells, columns), c.texts);
}

}  // namespace
}  // namespace agent_tools::chat_setup
