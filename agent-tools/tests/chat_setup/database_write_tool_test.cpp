/*
 * Checks the database writing tools by their answers and by what they leave behind: cells in the
 * datasource's SQLite file, operations in the local store's log, stored sort and group settings,
 * and the cache of rows read earlier. Every test starts with a fresh "Orders" database, changes it
 * through `write`, and then looks at the stored state by a separate path. As with reads, a failed
 * call's text starts with "!".
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "database_fixture.hpp"
#include "sync_lib/datasource_store.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/sort_specs.hpp"

namespace agent_tools::chat_setup {
namespace {

using nlohmann::json;
using testing::run_command;
using testing::text_cell;

// The ids differ from the labels, so a test can tell which of the two was stored.
constexpr const char* kStatusOptions =
    R"({"options":[{"id":"opt-open","label":"Open","color":"green"},{"id":"opt-done","label":"Done","color":"blue"}]})";

// A database "Orders" with Name (primary), Price (number) and Status (select) columns.
class DatabaseWriteToolTest : public testing::DatabaseFixture {
 public:
  // The base fixture is complete before this member is initialised, so `make_database` can already
  // be called here.
  DatabaseWriteToolTest() : orders(make_database("Orders")) {
    add_column(orders.datasource_id, "c-price", "Price", "number");
    add_column(orders.datasource_id, "c-status", "Status", "select", kStatusOptions, 2);
  }

  json args(json more = json::object()) {
    more["database_id"] = orders.document_id;
    return more;
  }

  // The new row's id, from the answer.
  static std::string row_id_of(std::string_view answer) {
    // 8 is the length of "row_id: "; the id runs from there to the closing parenthesis. Meant for
    // the answer of a successful `db_add_row`.
    const auto start = answer.find("row_id: ") + 8;
    return std::string(answer.substr(start, answer.find(')', start) - start));
  }

  // What the sqlite3 tool reads of a row's cells: column, type and value per line, by type.
  std::string cells_of(std::string_view row_id) {
    // A separate process reads the file, so the check covers what was really written and not what
    // the controller holds in memory. `ORDER BY 2` sorts by type, giving Number, Select, Text
    // whatever the column ids are. The `sqlite3` command must be installed.
    return run_command(fmt::format(
        "sqlite3 '{}' \"SELECT column_id, json_extract(value_json, '$.type'), json_extract(value_json, '$.value') "
        "FROM _cells WHERE row_id = '{}' ORDER BY 2\"",
        file_of(orders.datasource_id).string(), row_id));
  }

  // The kinds of the logged operations after the setup's.
  std::vector<std::string> logged_kinds() {
    std::vector<std::string> kinds;
    const auto log = sync_lib::local_store::load_op_log(*store).value();
    for (const auto& logged : log) {
      // Operations logged while the fixture built the database carry the undo group "setup" and
      // would hide the tool's own. Entries without an operation have nothing to visit.
      if (logged.entry.undo_group_id == "setup" || !logged.entry.op || !logged.entry.op->op) continue;
      std::visit([&](const auto& op) { kinds.push_back(std::string(op_kind_name(op))); }, *logged.entry.op->op);
    }
    return kinds;
  }
  template <class Op>
  static std::string_view op_kind_name(const Op&) {
    // The branch is picked at compile time from the type `std::visit` passes in; each operation
    // not named here counts as "other".
    if constexpr (std::is_same_v<Op, op_schema::CreateRow>) return "CreateRow";
    if constexpr (std::is_same_v<Op, op_schema::UpdateCell>) return "UpdateCell";
    if constexpr (std::is_same_v<Op, op_schema::SetDatasourceMeta>) return "SetDatasourceMeta";
    return "other";
  }

  Database orders;
};

TEST_F(DatabaseWriteToolTest, AddedRowsAreTypedCellsInTheFileAndTheLog) {
  // Column names match in any letter case, and values are converted to the column's type: the text
  // " 42 " becomes the number 42.0 and the label "done" becomes the option id opt-done.
  const std::string answer =
      write("db_add_row", args({{"values", {{"price", " 42 "}, {"Name", "Widget"}, {"STATUS", "done"}}}}));
  const std::string row_id = row_id_of(answer);
  EXPECT_EQ(answer, fmt::format("Added a row (row_id: {}) with 3 field(s) set.", row_id));
  EXPECT_EQ(cells_of(row_id), fmt::format("c-price|Number|42.0\nc-status|Select|opt-done\n{}|Text|Widget\n",
                                          orders.primary_column_id));
  // One operation per change: the row, then each cell in key order ("Name", "STATUS", "price").
  const std::vector<std::string> kinds{"CreateRow", "UpdateCell", "UpdateCell", "UpdateCell"};
  std::vector<std::string> logged = logged_kinds();
  std::erase(logged, "other");  // the rename of the row's document, when it has one
  EXPECT_EQ(logged, kinds);

  // The answer counts the keys given, not the columns changed: two keys for Price make 2.
  EXPECT_EQ(write("db_update_row", args({{"row_id", row_id}, {"values", {{"Price", 7}, {"PRICE", "8"}}}})),
            fmt::format("Updated 2 field(s) on row {}.", row_id));
  // Both keys name Price; "Price" comes after "PRICE" in byte order and is written last.
  EXPECT_NE(cells_of(row_id).find("c-price|Number|7.0\n"), std::string::npos);
  // An empty object is a valid update that changes nothing, whereas leaving `values` out is an
  // error.
  EXPECT_EQ(write("db_update_row", args({{"row_id", row_id}, {"values", json::object()}})),
            fmt::format("Updated 0 field(s) on row {}.", row_id));
  EXPECT_EQ(write("db_delete_row", args({{"row_id", row_id}})), fmt::format("Deleted row {}.", row_id));
  // Deleting only marks the row: it is still in the file, with `deleted` set to 1.
  EXPECT_EQ(run_command(fmt::format("sqlite3 '{}' \"SELECT deleted FROM _rows WHERE id = '{}'\"",
                                    file_of(orders.datasource_id).string(), row_id)),
            "1\n");
}

TEST_F(DatabaseWriteToolTest, AValueThatDoesNotCoerceKeepsTheCellsBeforeIt) {
  // Cells are written in byte order of their keys, where "Name" comes before "price". The name is
  // already stored when "abc" fails, and neither it nor the new row is taken back.
  const std::string answer = write("db_add_row", args({{"values", {{"Name", "Half"}, {"price", "abc"}}}}));
  EXPECT_EQ(answer, "!column 'Price' is a number; 'abc' is not numeric");
  // The row is listed with its name and with empty Price and Status cells.
  const std::string listed = database_read_tool(*controller, *store, "db_query_rows", args()).value();
  EXPECT_TRUE(listed.ends_with(" | Half |  | \n")) << listed;
  EXPECT_EQ(write("db_add_row", args({{"values", {{"status", "Later"}}}})),
            "!'Later' is not a valid option for column 'Status'. Valid options: Open, Done");
  EXPECT_EQ(write("db_add_row", args({{"values", {{"Colour", "red"}}}})),
            "!no column named 'Colour' in this database. Call db_read_schema to see the columns.");
}

TEST_F(DatabaseWriteToolTest, SortAndGroupAreStoredWhereTheViewReadsThem) {
  // Only the first entry names a column, matched in any letter case; the unknown name and the 3
  // are dropped, so the answer counts one key.
  EXPECT_EQ(write("db_apply_sort",
                  args({{"sort_by", json::array({{{"property", "PRICE"}, {"direction", "DESC"}},
                                                 {{"column", "nope"}}, 3})}})),
            "Applied sort configuration (1 key(s)).");
  auto& connection = *controller->active()->store.connection;
  // Reads the setting back through the controller's own function, which proves that the stored
  // form is one it understands; `true` stands for descending.
  const sync_lib::RowQuery sorted = sync_lib::DatabaseController::persisted_sort_query(connection);
  EXPECT_EQ(sorted.sorts, (std::vector<sync_lib::RowSort>{{"c-price", true}}));
  // The setting holds the column's id, not its name, and the direction in lower case.
  EXPECT_EQ(sync_lib::datasource_store::get_meta(connection, "sort_specs").value(),
            R"([{"column_id":"c-price","direction":"desc"}])");

  // An empty list is accepted and replaces the earlier sort with "[]", which is how a sort is
  // cleared.
  EXPECT_EQ(write("db_apply_sort", args({{"sort_by", json::array()}})), "Applied sort configuration (0 key(s)).");
  EXPECT_EQ(sync_lib::datasource_store::get_meta(*controller->active()->store.connection, "sort_specs").value(), "[]");

  // The name is trimmed and matched in any letter case, and the column's id is what gets stored.
  EXPECT_EQ(write("db_apply_group", args({{"group_by", " status "}})), "Applied group-by on column 'Status'.");
  EXPECT_EQ(sync_lib::datasource_store::get_meta(*controller->active()->store.connection, "group_spec").value(),
            R"({"column_id":"c-status"})");
}

TEST_F(DatabaseWriteToolTest, ColumnsAreAddedRenamedAndDeleted) {
  const std::string added = write("db_add_property", args({{"name", " Due "}, {"column_type", "date"}}));
  ASSERT_TRUE(added.starts_with("Added column 'Due' (date) — property_id: ")) << added;
  // The id is the answer's last word without its final character. For an ending like "property_id:
  // abc." the last space is at 12 and the size is 17, so 17 - 12 - 2 = 3 characters are taken.
  const std::string due_id = added.substr(added.rfind(' ') + 1, added.size() - added.rfind(' ') - 2);
  // A blank type falls back to text.
  EXPECT_TRUE(write("db_add_property", args({{"name", "Notes"}, {"column_type", " "}})).starts_with(
      "Added column 'Notes' (text)"));

  // Renaming takes the column's id only. 'Price' is the name of an existing column and is still
  // refused, unlike the names accepted for cell values, sorts and groups.
  EXPECT_EQ(write("db_rename_property", args({{"property_id", "Price"}, {"new_name", "Cost"}})),
            "!no column named 'Price' in this database. Call db_read_schema to see the columns.");
  EXPECT_EQ(write("db_rename_property", args({{"property_id", "c-price"}, {"new_name", " Cost "}})),
            "Renamed column c-price to 'Cost'.");
  EXPECT_EQ(write("db_delete_property", args({{"property_id", due_id}})), fmt::format("Deleted column {}.", due_id));
  // The refusal comes from below the tool, whose answer puts "database write failed: " before it.
  EXPECT_EQ(write("db_delete_property", args({{"property_id", orders.primary_column_id}})),
            "!database write failed: Invalid operation: Cannot remove the primary column");
  // The new name is visible to the reading tool, while the id stays the same, so settings stored
  // by id still fit.
  EXPECT_NE(read("db_read_schema", args()).find("- Cost (number) [property_id: c-price]"), std::string::npos);
}

TEST_F(DatabaseWriteToolTest, FailuresAndTheRowsCache) {
  // The cache is keyed by document id. One entry belongs to this database and the other stands for
  // an unrelated one.
  rows_cache[orders.document_id] = "old rows";
  rows_cache["other"] = "kept";
  // Shows the order of the checks as well. An unknown database is reported before missing
  // `values`, and missing `values` before the row "r1", which does not exist. Tool names must
  // match exactly, so 'db_Add_Row' is refused.
  const struct {
    std::string tool;
    json arguments;
    std::string message;
  } failures[] = {
      {"db_add_row", json{{"database_id", "  "}, {"values", json::object()}}, "db_add_row requires a `database_id`"},
      {"db_add_row", json{{"database_id", "missing"}}, "no database found for id 'missing'. Pass the id of a database "
                                                       "document."},
      {"db_add_row", args({{"values", json::array()}}),
       "db_add_row requires `values` as an object mapping column name → value"},
      {"db_update_row", args({{"values", json::object()}}), "db_update_row requires a `row_id`"},
      {"db_update_row", args({{"row_id", "r1"}}),
       "db_update_row requires `values` as an object mapping column name → value"},
      {"db_delete_row", args(), "db_delete_row requires a `row_id`"},
      {"db_apply_sort", args({{"sort_by", "Price"}}), "db_apply_sort requires `sort_by` array"},
      {"db_apply_group", args(), "db_apply_group requires a `group_by`"},
      {"db_apply_group", args({{"group_by", "Nope"}}),
       "no column named 'Nope' in this database. Call db_read_schema to see the columns."},
      {"db_add_property", args({{"name", 3}}), "db_add_property requires a `name`"},
      {"db_rename_property", args({{"property_id", "c-price"}}), "db_rename_property requires a `new_name`"},
      {"db_rename_property", args({{"new_name", "x"}}), "db_rename_property requires a `property_id`"},
      {"db_delete_property", args(), "db_delete_property requires a `property_id`"},
      {"db_Add_Row", args(), "'db_Add_Row' is not a database write tool"},
  };
  for (const auto& c : failures) EXPECT_EQ(write(c.tool, c.arguments), "!" + c.message) << c.tool;
  // None of the failures may drop cached rows, not even those of the database they named.
  EXPECT_EQ(rows_cache.size(), 2u);

  // A success by the database's own id drops the rows read under its document id.
  ASSERT_FALSE(write("db_add_row", json{{"database_id", orders.id}, {"values", json::object()}}).starts_with("!"));
  // Comparing the whole map shows both that this database's entry is gone and that the unrelated
  // one is untouched.
  EXPECT_EQ(rows_cache, (RowsCache{{"other", "kept"}}));
}

}  // namespace
}  // namespace agent_tools::chat_setup
