/*
 * Checks the exact text that the database reading tools answer, as that text is the whole result a
 * caller sees. Each test builds a database through the fixture's helpers, calls a tool by name
 * with JSON arguments through `read`, and compares the answer in full or at its start and end.
 * `read` marks a failed call with a leading "!", so successes and failures are both compared as
 * plain strings. Row ids are predictable, "r" and four digits, which lets the tests name the row
 * where a listing must stop.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include "database_fixture.hpp"

namespace agent_tools::chat_setup {
namespace {

using nlohmann::json;
using testing::text_cell;

class DatabaseReadToolTest : public testing::DatabaseFixture {
 public:
  // Names the database by its document id and writes that key last, so a "database_id" in `more`
  // would be overwritten. Tests that need the database's own id or a bad one build their JSON
  // directly.
  json args(const Database& database, json more = json::object()) {
    more["database_id"] = database.document_id;
    return more;
  }
};

// Counts matches that do not overlap: "aa" is found once in "aaa". `piece` must not be empty,
// because the search moves on by its length.
std::size_t count_of(std::string_view text, std::string_view piece) {
  std::size_t count = 0;
  for (auto at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size())) ++count;
  return count;
}

// With one table the answer is only its columns; a second table adds the list of tables before
// them and the `datasource_id` hint after them.
TEST_F(DatabaseReadToolTest, SchemaListsTablesOnlyWhenThereAreTwo) {
  const Database tasks = make_database("Tasks");
  add_column(tasks.datasource_id, "c-price", "Price", "number");
  EXPECT_EQ(read("db_read_schema", args(tasks)),
            fmt::format("Columns for 'Table 1':\n- Name (text) [property_id: {}]\n- Price (number) [property_id: c-price]",
                        tasks.primary_column_id));

  add_table(tasks, "ds-archive", "Archive", 5, "c-title");
  // Uses the database's own id where the other calls use its document id; both must reach the same
  // database.
  EXPECT_EQ(read("db_read_schema", json{{"database_id", tasks.id}}),
            fmt::format("Database 'Tasks' has 2 tables. Active: 'Table 1' (id: {0})\nTables:\n"
                        "  - 'Table 1' (datasource_id: {0})\n  - 'Archive' (datasource_id: ds-archive)\n\n"
                        "Columns for 'Table 1':\n- Name (text) [property_id: {1}]\n- Price (number) [property_id: c-price]"
                        "\n\nPass `datasource_id` to db_read_schema / db_query_rows to read another table.",
                        tasks.datasource_id, tasks.primary_column_id));
  // The spaces around the id are trimmed. Choosing another table changes the active one and its
  // columns, but not the order of the list.
  EXPECT_EQ(read("db_read_schema", args(tasks, {{"datasource_id", " ds-archive "}})),
            fmt::format("Database 'Tasks' has 2 tables. Active: 'Archive' (id: ds-archive)\nTables:\n"
                        "  - 'Table 1' (datasource_id: {0})\n  - 'Archive' (datasource_id: ds-archive)\n\n"
                        "Columns for 'Archive':\n- Title (text) [property_id: c-title]"
                        "\n\nPass `datasource_id` to db_read_schema / db_query_rows to read another table.",
                        tasks.datasource_id));

  const Database bare = make_database("Bare");
  // The call below names no table, yet this one becomes active: -1 puts it ahead of 'Table 1',
  // where the 5 above left 'Archive' behind. It is given no title column, so it has none at all.
  add_table(bare, "ds-empty", "Empty", -1);
  EXPECT_TRUE(read("db_read_schema", args(bare)).ends_with("\n\nThe active table has no columns."));
}

TEST_F(DatabaseReadToolTest, RowListingStopsAt500Rows) {
  const Database big = make_database("Big");
  // One row over the limit, r0000 to r0500, so exactly one must be reported as not shown.
  for (int i = 0; i < 501; ++i) add_row(big.datasource_id, i, {{big.primary_column_id, text_cell("x")}});
  // Kept as a string with a placeholder for the row count, since it is filled with 501 and then
  // 500; `fmt::runtime` is needed because the format is no compile-time constant.
  const std::string header =
      "Database 'Big' ({} rows). Rows below are pipe-delimited values in column order.\n"
      "Each line starts with row_id (use it for db_update_row / db_delete_row).\n"
      "Rows may have attached notes — call read_document with the row's document_id to read them.\n"
      "Columns: row_id | Name\n";
  // The "filters" argument must have no effect: all 501 rows are still counted.
  const std::string listed = read("db_query_rows", args(big, {{"filters", json::array({"ignored"})}}));
  EXPECT_TRUE(listed.starts_with(fmt::format(fmt::runtime(header), 501))) << listed.substr(0, 400);
  EXPECT_TRUE(listed.ends_with("r0499 | x\n… (1 more row(s) not shown — call db_query_rows for this database to page "
                               "further)"));
  EXPECT_EQ(count_of(listed, " | x\n"), 500u);

  // Brings the table down to exactly 500 rows, the largest listing that carries no trailer. The
  // count in the header must leave out the deleted row.
  ASSERT_TRUE(controller->delete_row("r0500"));
  // Asking for the single row r0003 still answers with the whole listing, as the last row r0499
  // shows.
  const std::string exact = read("db_read_row", args(big, {{"row_id", "r0003"}}));
  EXPECT_TRUE(exact.starts_with(fmt::format(fmt::runtime(header), 500)));
  EXPECT_TRUE(exact.ends_with("r0499 | x\n"));
}

TEST_F(DatabaseReadToolTest, RowListingStopsBeforeTwelveThousandBytes) {
  const Database wide = make_database("Wide");
  add_table(wide, "ds-second", "Second", 9, "c-title");
  const std::string long_text(1000, 'y');
  // A row's line takes 5 + 3 + 1000 bytes and a newline, 1009 in all. Twelve would need 12108, so
  // the byte limit ends the listing long before the row limit could.
  for (int i = 0; i < 20; ++i) add_row(wide.datasource_id, i, {{wide.primary_column_id, text_cell(long_text)}});
  const std::string listed = read("db_query_rows", args(wide));
  const auto trailer = listed.find("… (");
  // Must stop the test here, as `substr` below would throw on npos.
  ASSERT_NE(trailer, std::string::npos);
  // Counted from the answer, since the header's length, and so the number of rows that fit,
  // depends on the datasource id.
  const std::size_t rows = count_of(listed, long_text + "\n");
  // The trailer's offset is the size of the header and the rows together; the trailer itself is
  // not held to the limit.
  EXPECT_LT(trailer, 12'000u);
  // The next line (id, separator, text) would have reached the limit.
  EXPECT_GE(trailer + 5 + 3 + long_text.size(), 12'000u);
  EXPECT_EQ(listed.substr(trailer), fmt::format("… ({} more row(s) not shown — call db_query_rows for this database "
                                                "to page further)",
                                                20 - rows));
  // With a second table present, the header also says which one is being read.
  EXPECT_NE(listed.find(fmt::format("Active table: 'Table 1' (datasource_id: {}). Pass datasource_id to read another "
                                    "table.\nColumns: row_id | Name\n",
                                    wide.datasource_id)),
            std::string::npos);
}

TEST_F(DatabaseReadToolTest, RowsWithNotesPointAtTheirDocument) {
  const Database notes = make_database("Notes");
  // "doc-missing" is deliberately not stored: a row whose document is unknown must list like one
  // whose document is empty, without a marker and without failing.
  for (const auto& [id, has_body] : {std::pair{"doc-full", true}, std::pair{"doc-empty", false}}) {
    op_schema::Document document;
    document.id = id;
    document.has_body_content = has_body;
    ASSERT_TRUE(store->put_document(document));
  }
  add_row(notes.datasource_id, 1, {}, "doc-full");
  add_row(notes.datasource_id, 2, {}, "doc-empty");
  add_row(notes.datasource_id, 3, {}, "doc-missing");
  const std::string listed = read("db_query_rows", args(notes));
  EXPECT_TRUE(listed.ends_with("Columns: row_id | Name\nr0001 |  [has notes: document_id=doc-full]\nr0002 | \n"
                               "r0003 | \n"))
      << listed;
  const Database empty = make_database("Nothing");
  EXPECT_EQ(read("db_query_rows", args(empty)), "Database 'Nothing' has no rows.");
}

TEST_F(DatabaseReadToolTest, SortedReadQueriesThroughTheController) {
  const Database shop = make_database("Shop");
  add_column(shop.datasource_id, "c-price", "Price", "number");
  // Chosen so that numeric order differs from text order, where "12" and "30" come before "5", and
  // from the order of insertion.
  const int prices[] = {5, 30, 12};
  for (int i = 0; i < 3; ++i) {
    add_row(shop.datasource_id, i,
            {{shop.primary_column_id, text_cell(fmt::format("item{}", i))},
             {"c-price", json{{"type", "Number"}, {"value", prices[i]}}.dump()}});
  }
  const auto lines_of = [&](const json& sort_by) {
    const std::string listed = read("db_sorted_read", args(shop, {{"sort_by", sort_by}}));
    // 31 is the length of the searched header line with its newline, so only the rows remain.
    return listed.substr(listed.find("Columns: row_id | Name | Price\n") + 31);
  };
  // The column name matches in any letter case. The 7 and the unknown column are skipped and do
  // not fail the read.
  EXPECT_EQ(lines_of(json::array({{{"property", "PRICE"}, {"direction", "Desc"}}, 7, {{"column", "nope"}}})),
            "r0001 | item1 | 30\nr0002 | item2 | 12\nr0000 | item0 | 5\n");
  // Any direction but "desc" is ascending; "column" names the column when "property" is absent.
  EXPECT_EQ(lines_of(json::array({{{"column", "c-price"}, {"direction", "descending"}}})),
            "r0000 | item0 | 5\nr0002 | item2 | 12\nr0001 | item1 | 30\n");
}

TEST_F(DatabaseReadToolTest, GroupedReadStopsAt500RowsAcrossGroups) {
  const Database board = make_database("Board");
  add_column(board.datasource_id, "c-status", "Status", "select",
             R"({"options":[{"id":"a","label":"Alpha","color":"red"},{"id":"b","label":"Beta","color":"blue"},)"
             R"({"id":"c","label":"Gamma","color":"green"}]})");
  // 300 rows per option, in the order of the options. The limit of 500 therefore falls inside
  // Beta, after 300 Alpha rows and 200 of Beta's.
  for (int i = 0; i < 900; ++i) {
    const char* option = i < 300 ? "a" : i < 600 ? "b" : "c";
    add_row(board.datasource_id, i, {{"c-status", json{{"type", "Select"}, {"value", option}}.dump()}});
  }
  const std::string grouped = read("db_grouped_read", args(board, {{"group_by", "status"}}));
  EXPECT_TRUE(grouped.starts_with("Database 'Board' grouped by 'Status'.\nColumns: row_id | Name | Status\n\n"
                                  "── Alpha (300 rows) ──\nr0000 |  | Alpha\n"))
      << grouped.substr(0, 300);
  // Beta's heading gives its full size of 300, although only 200 of its rows are listed.
  EXPECT_NE(grouped.find("r0299 |  | Alpha\n\n── Beta (300 rows) ──\nr0300 |  | Beta\n"), std::string::npos);
  EXPECT_TRUE(grouped.ends_with("r0499 |  | Beta\n… (row limit reached)\n"));
  // Only the dashes that open a heading are followed by a space, so this counts headings: Gamma
  // gets none once the limit is reached.
  EXPECT_EQ(count_of(grouped, "── "), 2u);
}

TEST_F(DatabaseReadToolTest, FailuresNameWhatWentWrong) {
  const Database real = make_database("Real");
  // An entity without any datasource: the lookup by id succeeds and opening it fails, which gives
  // a different message from an unknown id.
  op_schema::DatabaseEntity orphan;
  orphan.id = "db-orphan";
  ASSERT_TRUE(store->put_database(orphan));
  // Blank ids, ids that are not text and arguments that are not an object all read as a missing
  // `database_id`. Values quoted in a message appear trimmed, as 'nope' and 'Nope' show.
  const struct {
    std::string tool;
    json arguments;
    std::string message;
  } cases[] = {
      {"db_query_rows", json{{"database_id", " \t"}}, "db_query_rows requires a `database_id`"},
      {"db_read_schema", json{{"database_id", 42}}, "db_read_schema requires a `database_id`"},
      {"db_read_schema", json::array({real.id}), "db_read_schema requires a `database_id`"},
      {"db_query_rows", json{{"database_id", " nope "}},
       "no database found for id 'nope'. Pass the id of a database document."},
      {"db_query_rows", json{{"database_id", "db-orphan"}},
       "failed to open database: Entity not found: No datasource found for database: db-orphan"},
      {"db_query_rows", json{{"database_id", real.id}, {"datasource_id", "ds-elsewhere"}},
       "failed to open database: Entity not found: Datasource not found: ds-elsewhere"},
      {"db_sorted_read", json{{"database_id", real.id}, {"sort_by", "Name"}},
       "db_sorted_read requires `sort_by` array"},
      {"db_grouped_read", json{{"database_id", real.id}, {"group_by", " "}}, "db_grouped_read requires `group_by`"},
      {"db_grouped_read", json{{"database_id", real.id}, {"group_by", " Nope "}},
       "No column named 'Nope'. Call db_read_schema to list columns."},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.tool, c.arguments), "!" + c.message) << c.arguments.dump();
}

}  // namespace
}  // namespace agent_tools::chat_setup
