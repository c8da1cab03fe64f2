// The datasource file: its schema as the sqlite3 tool sees it, every operation kind read
// back with plain SQL, the log cursors, the nested error texts and last-writer-wins cells
// that end equal whatever the order of the writes.
#include <cstdio>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "base/expected.hpp"
#include "datasource_fixture.hpp"
#include "sqlite_connection.hpp"
#include "sync_lib/datasource_store.hpp"

namespace sync_lib::datasource_store {
namespace {

using namespace op_schema;

using sync_lib::testing::run_command;

// Every value of a result as text, rows on lines, values separated by "|", NULL as "∅".
std::string show(const std::vector<SqlRow>& rows) {
  std::string out;
  for (const auto& row : rows) {
    for (std::size_t index = 0; index < row.size(); ++index) {
      if (index > 0) out += "|";
      const auto& value = row[index];
      // The four checks stand side by side, so a value of none of these kinds adds nothing. An
      // empty text adds nothing either, which is why NULL needs its own sign: a row holding NULL
      // and then an empty text shows as "∅|".
      if (value.is_null()) out += "∅";
      if (const auto* integer = value.integer()) out += std::to_string(*integer);
      if (const auto* real = value.real()) out += fmt::format("{}", *real);
      if (const auto* text = value.text()) out += *text;
    }
    // Each row closes with a newline, so a result without rows is "" while one row holding an
    // empty text is "\n".
    out += "\n";
  }
  return out;
}

// Operations in these tests carry the same "ds-1" the fixture is built with. An operation naming
// another datasource is not applied, so changing the id here would turn most cases into no-ops.
class DatasourceFileTest : public sync_lib::testing::DatasourceFileTestBase {
 public:
  DatasourceFileTest() : DatasourceFileTestBase("datasource", "ds-1") {}

  std::string sql(std::string_view query) { return show(store.connection->query(query, {}).value()); }

  // Wraps one operation kind in an Op and applies it to the fixture's store. The bool tells
  // whether the operation was one for this file, not whether a value changed: a cell write with an
  // older stamp gives true and leaves the cell alone. ASSERT_TRUE on the returned expected checks
  // only that there was no error, so a test that cares about the bool must read it.
  template <class Kind>
  std::expected<bool, SyncError> apply(Kind kind, std::uint64_t hlc = 100, std::string user = "u1") {
    return apply_op(store, Op{op::Variant(std::move(kind))}, hlc, user);
  }
};

TEST_F(DatasourceFileTest, TheSqliteToolSeesTheSchemaAndAFileItMadeOpensHere) {
  // The command-line tool must be installed for this test. It reads the file while the fixture's
  // store still holds its connection.
  const std::string schema = run_command(fmt::format("sqlite3 '{}' .schema", path.string()));
  // The tool prints the CREATE statements as they were stored, so a changed default, column order
  // or CASE expression in the schema shows up here. The index expressions matter to the letter,
  // since SQLite uses an expression index only for a query that repeats the same expression.
  EXPECT_EQ(schema,
            "CREATE TABLE _meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);\n"
            "CREATE TABLE _columns (id TEXT PRIMARY KEY, name TEXT NOT NULL, column_type TEXT NOT NULL, config_json "
            "TEXT NOT NULL DEFAULT '{}', order_key REAL NOT NULL, is_primary INTEGER NOT NULL DEFAULT 0, deleted "
            "INTEGER NOT NULL DEFAULT 0);\n"
            "CREATE TABLE _rows (id TEXT PRIMARY KEY, order_key REAL NOT NULL, access_role TEXT, document_id TEXT NOT "
            "NULL, created_at INTEGER NOT NULL, modified_at INTEGER NOT NULL, created_by TEXT NOT NULL, modified_by "
            "TEXT NOT NULL, deleted INTEGER NOT NULL DEFAULT 0);\n"
            "CREATE INDEX idx_rows_order ON _rows(order_key) WHERE deleted = 0;\n"
            "CREATE TABLE _cells (row_id TEXT NOT NULL, column_id TEXT NOT NULL, value_json TEXT, hlc INTEGER NOT "
            "NULL, PRIMARY KEY (row_id, column_id));\n"
            "CREATE INDEX idx_cells_value ON _cells(column_id, (CASE WHEN json_valid(value_json) THEN "
            "json_extract(value_json, '$.value') ELSE NULL END), row_id);\n"
            "CREATE INDEX idx_cells_lower ON _cells(column_id, lower(CASE WHEN json_valid(value_json) THEN "
            "json_extract(value_json, '$.value') ELSE NULL END), row_id);\n");
  // WAL mode is recorded in the file itself, so another process sees "wal" too. The key stands in
  // double quotes because the single quotes already belong to the shell; SQLite reads such a name
  // as a string when no column matches it.
  EXPECT_EQ(run_command(fmt::format("sqlite3 '{}' 'PRAGMA journal_mode; PRAGMA integrity_check; "
                                    "SELECT value FROM _meta WHERE key = \"datasource_id\";'",
                                    path.string())),
            "wal\nok\nds-1\n");

  // A file written by the tool alone, with an older cursor key.
  const auto made = folder / "made.sqlite";
  // The made file has neither _columns nor _rows, and its single cell carries stamp 77. The
  // doubled braces come out of the formatter as one pair, so the stored value is {}.
  run_command(fmt::format(
      "sqlite3 '{}' \"CREATE TABLE _meta (key TEXT PRIMARY KEY, value TEXT NOT NULL); "
      "INSERT INTO _meta VALUES ('datasource_id', 'first'), ('applied_cursor', '42'); "
      "CREATE TABLE _cells (row_id TEXT NOT NULL, column_id TEXT NOT NULL, value_json TEXT, hlc INTEGER NOT NULL, "
      "PRIMARY KEY (row_id, column_id)); INSERT INTO _cells VALUES ('r', 'c', '{{}}', 77);\"",
      made.string()));
  // Opening with a different id leaves the stored one alone: the handle answers "second" while
  // _meta still says "first".
  auto reopened = open(made.string(), "second").value();
  EXPECT_EQ(reopened.datasource_id, "second");
  EXPECT_EQ(get_meta(*reopened.connection, "datasource_id").value(), "first");
  EXPECT_EQ(max_cell_hlc(*reopened.connection).value(), 77u);
  // The older key's 42 becomes the server cursor and the local sequence starts at 0. The tool's
  // listing further down shows that the two newer keys have replaced the old one in the file.
  EXPECT_EQ(read_log_cursors(*reopened.connection).value(), (LogCursors{42, 0}));
  // An empty list rather than a "no such table" error shows that opening created the missing
  // table.
  EXPECT_EQ(get_columns(*reopened.connection).value(), std::vector<ColumnDef>{});
  // The connection is closed first, so the tool checks the file as the store leaves it behind.
  reopened.connection.reset();
  EXPECT_EQ(run_command(fmt::format("sqlite3 '{}' 'PRAGMA integrity_check; SELECT key, value FROM _meta ORDER BY key;'",
                                    made.string())),
            "ok\ndatasource_id|first\nlog_cursor_local_seq|0\nlog_cursor_server|42\n");
}

// The cases share one store and run in order, each starting from what the ones before it left.
// Moving, adding or dropping a case changes the expected text of later ones.
TEST_F(DatasourceFileTest, EveryKindReadBackWithPlainSql) {
  ASSERT_TRUE(apply(AddColumn{"ds-1", "c1", "Name", "text", "{}", 1.0, true, "v", "e"}));
  ASSERT_TRUE(apply(AddColumn{"ds-1", "c2", "Size", "number", "{}", 2.0, false}));
  // The empty access role is stored as NULL, while the empty document id of r2 below stays an
  // empty text. The stamps 10 and 11 become the created and modified times that later cases read
  // back.
  ASSERT_TRUE(apply(CreateRow{"ds-1", "r1", 1.0, "", "doc-1"}, 10, "ann"));
  ASSERT_TRUE(apply(CreateRow{"ds-1", "r2", 2.0, "editor", ""}, 11, "bob"));
  // Stamp 20 is the reference for the cell cases: they write at 19, at 20 with a smaller and then
  // a greater value, and at 21.
  ASSERT_TRUE(apply(UpdateCell{"ds-1", "r1", "c1", R"({"type":"Text","value":"a"})"}, 20));

  struct Case {
    std::string name;
    // Held as a function so that the operation runs when its turn comes in the loop, not while the
    // table is built.
    std::function<std::expected<bool, SyncError>()> act;
    // False marks an operation that this file does not take: another datasource, a kind it does
    // not store, a key it reserves, or no operation at all. Operations that it takes but that
    // change nothing, such as reordering a deleted row, still give true.
    bool applied;
    std::string query;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"another datasource", [&] { return apply(RemoveColumn{"ds-2", "c1"}); }, false,
       "SELECT id, deleted FROM _columns ORDER BY id", "c1|0\nc2|0\n"},
      {"a kind outside the database", [&] { return apply(Undo{"g"}); }, false, "SELECT count(*) FROM _meta", "1\n"},
      {"a column access rule", [&] { return apply(SetColumnRbacRule{"ds-1", "c1", "r", "none"}); }, false,
       "SELECT count(*) FROM _columns", "2\n"},
      {"an older stamp keeps the cell", [&] { return apply(UpdateCell{"ds-1", "r1", "c1", "\"old\""}, 19); }, true,
       "SELECT value_json, hlc FROM _cells", "{\"type\":\"Text\",\"value\":\"a\"}|20\n"},
      {"an equal stamp with a smaller value keeps it", [&] { return apply(UpdateCell{"ds-1", "r1", "c1", "\"+\""}, 20); },
       true, "SELECT value_json, hlc FROM _cells", "{\"type\":\"Text\",\"value\":\"a\"}|20\n"},
      {"an equal stamp with a greater value replaces it",
       [&] { return apply(UpdateCell{"ds-1", "r1", "c1", R"({"type":"Text","value":"b"})"}, 20); }, true,
       "SELECT value_json, hlc FROM _cells", "{\"type\":\"Text\",\"value\":\"b\"}|20\n"},
      {"a newer stamp replaces it and stamps the row",
       [&] { return apply(UpdateCell{"ds-1", "r1", "c1", "\"new\""}, 21); }, true,
       "SELECT c.value_json, c.hlc, r.modified_at, r.modified_by FROM _cells c JOIN _rows r ON r.id = c.row_id",
       "\"new\"|21|21|ann\n"},
      {"a row deleted", [&] { return apply(DeleteRowOp{"ds-1", "r2"}); }, true,
       "SELECT id, deleted FROM _rows ORDER BY id", "r1|0\nr2|1\n"},
      {"a cell of a deleted row is stored, the row left alone",
       [&] { return apply(UpdateCell{"ds-1", "r2", "c2", "\"x\""}, 30); }, true,
       "SELECT (SELECT value_json FROM _cells WHERE row_id = 'r2'), modified_at FROM _rows WHERE id = 'r2'",
       "\"x\"|11\n"},
      {"CreateRow twice keeps the first", [&] { return apply(CreateRow{"ds-1", "r1", 9.0, "x", "d"}, 50, "eve"); },
       true, "SELECT id, order_key, access_role, document_id, created_at, created_by FROM _rows ORDER BY id",
       "r1|1|∅|doc-1|10|ann\nr2|2|editor||11|bob\n"},
      {"CreateRow on a deleted id leaves it deleted", [&] { return apply(CreateRow{"ds-1", "r2", 9.0, "", "d"}); },
       true, "SELECT id, deleted, order_key FROM _rows ORDER BY id", "r1|0|1\nr2|1|2\n"},
      {"reordering a deleted row changes nothing", [&] { return apply(ReorderRow{"ds-1", "r2", 5.0}); }, true,
       "SELECT id, order_key FROM _rows ORDER BY id", "r1|1\nr2|2\n"},
      {"reordering a live row", [&] { return apply(ReorderRow{"ds-1", "r1", 0.5}); }, true,
       "SELECT id, order_key FROM _rows ORDER BY id", "r1|0.5\nr2|2\n"},
      {"a column updated", [&] { return apply(UpdateColumn{"ds-1", "c2", "Amount", "number", "{\"precision\":2}"}); },
       true, "SELECT id, name, column_type, config_json FROM _columns WHERE id = 'c2'",
       "c2|Amount|number|{\"precision\":2}\n"},
      {"a column removed, its cells kept", [&] { return apply(RemoveColumn{"ds-1", "c1"}); }, true,
       "SELECT id, deleted, (SELECT count(*) FROM _cells WHERE column_id = id) FROM _columns ORDER BY id",
       "c1|1|1\nc2|0|1\n"},
      {"a removed column is not updated or reordered",
       [&]() -> std::expected<bool, SyncError> {
         // Both operations run against the removed column before the single query, whose "Name|1"
         // shows that neither the name nor the order key moved. The bool of the first is dropped;
         // the case checks that of the second.
         VARLO_TRY(apply(UpdateColumn{"ds-1", "c1", "Gone", "text", "{}"}));
         return apply(ReorderColumn{"ds-1", "c1", 9.0});
       },
       true, "SELECT name, order_key FROM _columns WHERE id = 'c1'", "Name|1\n"},
      {"a removed column revived by its own AddColumn",
       [&] { return apply(AddColumn{"ds-1", "c1", "Name 2", "select", "{\"options\":[]}", 3.0, false}); }, true,
       "SELECT id, name, column_type, config_json, order_key, is_primary, deleted FROM _columns WHERE id = 'c1'",
       "c1|Name 2|select|{\"options\":[]}|3|0|0\n"},
      {"a live column is not changed by AddColumn",
       [&] { return apply(AddColumn{"ds-1", "c2", "Other", "text", "{}", 7.0, true}); }, true,
       "SELECT name, order_key, is_primary FROM _columns WHERE id = 'c2'", "Amount|2|0\n"},
      {"metadata written", [&] { return apply(SetDatasourceMeta{"ds-1", "sort_specs", "[]"}); }, true,
       "SELECT value FROM _meta WHERE key = 'sort_specs'", "[]\n"},
      {"the file's own keys refused",
       [&]() -> std::expected<bool, SyncError> {
         // The list holds the current cursor keys and the older ones. One accepted key makes the
         // case return true and fail, and the query would also show a stray "9".
         for (const char* key : {"datasource_id", "log_cursor_server", "log_cursor_local_seq", "applied_cursor",
                                 "snapshot_cursor"}) {
           if (VARLO_TRY(apply(SetDatasourceMeta{"ds-1", key, "9"}))) return true;
         }
         return false;
       },
       false, "SELECT key, value FROM _meta ORDER BY key", "datasource_id|ds-1\nsort_specs|[]\n"},
      {"an entry without an operation", [&] { return apply_op(store, Op{}, 1, "u"); }, false,
       "SELECT count(*) FROM _rows", "2\n"},
  };
  for (const auto& c : cases) {
    const auto applied = c.act();
    // Stopping here matters twice: the result is dereferenced on the next line, and later cases
    // build on this one. The message's error() is evaluated only when the assertion fails.
    ASSERT_TRUE(applied.has_value()) << c.name << ": " << applied.error().to_string();
    EXPECT_EQ(*applied, c.applied) << c.name;
    EXPECT_EQ(sql(c.query), c.expected) << c.name;
  }
  const auto columns = get_columns(*store.connection).value();
  ASSERT_EQ(columns.size(), 2u);
  // c2 leads with order key 2 over c1, which was revived with 3, although c1 was added first and
  // has the lower id.
  EXPECT_EQ(columns[0], (ColumnDef{"c2", "Amount", "number", "{\"precision\":2}", 2.0, false, "", ""}));
  EXPECT_EQ(columns[1].id, "c1");
  // The greatest stamp belongs to the cell of the deleted row r2. The operations applied at the
  // default 100 wrote no cell, so they do not count.
  EXPECT_EQ(max_cell_hlc(*store.connection).value(), 30u);
}

TEST_F(DatasourceFileTest, LogCursors) {
  struct Case {
    // The _meta entries present before the read, besides the datasource id.
    std::vector<std::pair<std::string, std::string>> stored;
    // The server cursor comes first and is signed; the local sequence is unsigned. So "-5" in both
    // keys reads as {-5, 0}, and 9223372036854775808, one past the signed maximum, reads as 0 for
    // the server.
    LogCursors read;
    // What _meta holds once the cursors were read. A read rewrites the keys when applied_cursor is
    // present: "oops" beside a local sequence of 3 leaves both at 0. Without that key the stored
    // texts stay as they were, even those that do not parse, and a server cursor of 7 without its
    // partner reads as {0, 0}.
    std::string after;
  };
  const std::vector<Case> cases = {
      {{{"applied_cursor", "42"}}, {42, 0}, "log_cursor_local_seq|0\nlog_cursor_server|42\n"},
      {{{"log_cursor_server", "7"}}, {0, 0}, "log_cursor_server|7\n"},
      {{}, {0, 0}, ""},
      {{{"log_cursor_server", "abc"}, {"log_cursor_local_seq", "x1"}}, {0, 0}, "log_cursor_local_seq|x1\nlog_cursor_server|abc\n"},
      {{{"log_cursor_server", "-5"}, {"log_cursor_local_seq", "-5"}}, {-5, 0}, "log_cursor_local_seq|-5\nlog_cursor_server|-5\n"},
      {{{"log_cursor_server", "+7"}, {"log_cursor_local_seq", "+7"}}, {7, 7}, "log_cursor_local_seq|+7\nlog_cursor_server|+7\n"},
      {{{"log_cursor_server", " 1"}, {"log_cursor_local_seq", "18446744073709551615"}},
       {0, 18446744073709551615u}, "log_cursor_local_seq|18446744073709551615\nlog_cursor_server| 1\n"},
      {{{"log_cursor_server", "9223372036854775808"}, {"log_cursor_local_seq", "+-1"}}, {0, 0},
       "log_cursor_local_seq|+-1\nlog_cursor_server|9223372036854775808\n"},
      {{{"applied_cursor", "oops"}, {"log_cursor_local_seq", "3"}}, {0, 0}, "log_cursor_local_seq|0\nlog_cursor_server|0\n"},
  };
  for (const auto& c : cases) {
    // Keys left by the case before would change the outcome, above all an applied_cursor or half
    // of a pair.
    ASSERT_TRUE(store.connection->execute("DELETE FROM _meta WHERE key != 'datasource_id'", {}));
    // set_meta writes the cursor keys that a SetDatasourceMeta operation is refused.
    for (const auto& [key, value] : c.stored) ASSERT_TRUE(set_meta(*store.connection, key, value));
    EXPECT_EQ(read_log_cursors(*store.connection).value(), c.read) << c.after;
    // This has to follow the read, because the read itself may replace the older key.
    EXPECT_EQ(sql("SELECT key, value FROM _meta WHERE key != 'datasource_id' ORDER BY key"), c.after);
  }
  // The largest unsigned 64-bit number does not fit SQLite's signed integers; it survives the
  // round trip through the text column.
  ASSERT_TRUE(write_log_cursors(*store.connection, -3, 18446744073709551615u));
  EXPECT_EQ(read_log_cursors(*store.connection).value(), (LogCursors{-3, 18446744073709551615u}));
  // A key that was never stored is an empty optional, not an error.
  EXPECT_EQ(get_meta(*store.connection, "never written").value(), std::nullopt);
}

TEST_F(DatasourceFileTest, ErrorTextsNest) {
  // SQLite creates a missing file but not missing folders, so this open must fail.
  const auto missing = open((folder / "no" / "such" / "x.sqlite").string(), "ds");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().to_string(),
            "Other error: Failed to open SQLite: storage error: open failed: unable to open database file");

  // Without the table the two calls below fail at different stages, and each layer puts its own
  // prefix before SQLite's text: "execute failed" for the write, "prepare failed" for the query.
  ASSERT_TRUE(store.connection->execute("DROP TABLE _columns", {}));
  EXPECT_EQ(apply(AddColumn{"ds-1", "c", "C", "text", "{}", 1.0, false}).error().to_string(),
            "Other error: add_column failed: storage error: execute failed: no such table: _columns");
  EXPECT_EQ(get_columns(*store.connection).error().to_string(),
            "Other error: get_columns query failed: storage error: prepare failed: no such table: _columns");

  auto& connection = *store.connection;
  EXPECT_EQ(connection.execute("SELECT 1", {}).error().display(),
            "storage error: execute failed: Execute returned results - did you mean to call query?");
  const SqlValue two[] = {1, 2};
  EXPECT_EQ(connection.execute("INSERT INTO _meta (key, value) VALUES (?1, 'v')", two).error().display(),
            "storage error: execute failed: Wrong number of parameters passed to query. Got 2, needed 1");
  // One value for two placeholders is refused as well; SQLite itself would treat the unbound one
  // as NULL.
  EXPECT_EQ(connection.query("SELECT ?1, ?2", std::span(two).first(1)).error().display(),
            "storage error: query failed: Wrong number of parameters passed to query. Got 1, needed 2");
  EXPECT_EQ(sql("SELECT count(*) FROM _meta"), "1\n") << "nothing was stepped";
  // The batch is not rolled back as a whole: t, made before the failing insert, stays, and u is
  // never made.
  EXPECT_EQ(connection.execute_batch("CREATE TABLE t (x); INSERT INTO nope VALUES (1); CREATE TABLE u (y);")
                .error()
                .display(),
            "storage error: execute_batch failed: no such table: nope");
  EXPECT_EQ(sql("SELECT name FROM sqlite_master WHERE name IN ('t', 'u')"), "t\n") << "the batch stops at the failure";

  // A successful insert gives a row id above 0, so that the 0 read after the poisoning below means
  // something.
  ASSERT_TRUE(connection.execute("INSERT INTO _meta (key, value) VALUES ('k', 'v')", {}));
  EXPECT_GT(connection.last_insert_rowid(), 0);
  auto& sqlite = dynamic_cast<SqliteConnection&>(connection);
  // An exception thrown while the lock is held still reaches the caller, but it leaves the
  // connection poisoned. Every later call here reports that, so nothing that needs a working
  // connection may follow in this test.
  EXPECT_THROW(sqlite.run_locked_for_test([] { throw std::runtime_error("fault"); }), std::runtime_error);
  const std::string poisoned = "storage error: lock poisoned: poisoned lock: another task failed inside";
  EXPECT_EQ(connection.execute("SELECT 1", {}).error().display(), poisoned);
  EXPECT_EQ(connection.execute_batch("SELECT 1").error().display(), poisoned);
  EXPECT_EQ(connection.query("SELECT 1", {}).error().display(), poisoned);
  // This call returns a bare number and has no way to carry an error, so it falls back to 0.
  EXPECT_EQ(connection.last_insert_rowid(), 0);
  // The key "k" was stored above, so the failure is told apart from a key that is absent.
  EXPECT_EQ(get_meta(connection, "k").error().to_string(), "Other error: meta query failed: " + poisoned);
}

TEST_F(DatasourceFileTest, CellsEndEqualWhateverTheOrderOfTheirWrites) {
  // The second store has the same datasource id, or it would ignore the writes.
  auto other = open((folder / "other.sqlite").string(), "ds-1").value();
  std::mt19937 random(24);
  // Thirty writes fall on 3 rows, 2 columns and 4 stamps, which make 24 combinations, so each
  // round has writes to the same cell with the same stamp. Those are the ones that must be settled
  // by value.
  for (int round = 0; round < 20; ++round) {
    std::vector<UpdateCell> writes;
    std::vector<std::uint64_t> stamps;
    for (int i = 0; i < 30; ++i) {
      writes.push_back(UpdateCell{"ds-1", fmt::format("r{}", random() % 3), fmt::format("c{}", random() % 2),
                                  fmt::format(R"({{"type":"Number","value":{}}})", random() % 5)});
      stamps.push_back(1 + random() % 4);  // many equal stamps
    }
    std::vector<std::size_t> order(writes.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Adding ten per round puts the stamps at 1 to 4, then 11 to 14, and so on, so a later round
    // beats an earlier one for each cell it touches. No rows or columns are created; the cells are
    // stored without them.
    for (const std::size_t i : order) ASSERT_TRUE(apply_op(store, Op{writes[i]}, stamps[i] + round * 10, "u"));
    // Indices are shuffled rather than writes, so each write keeps its own stamp.
    std::shuffle(order.begin(), order.end(), random);
    for (const std::size_t i : order) ASSERT_TRUE(apply_op(other, Op{writes[i]}, stamps[i] + round * 10, "u"));
  }
  // The ordering is needed because the two tables were filled in different orders.
  const std::string cells = "SELECT row_id, column_id, value_json, hlc FROM _cells ORDER BY row_id, column_id";
  EXPECT_EQ(sql(cells), show(other.connection->query(cells, {}).value()));
  // Two stores that had both ignored every write would be equal too, since the assertions above
  // check only for errors.
  EXPECT_NE(sql(cells), "");
}

}  // namespace
}  // namespace sync_lib::datasource_store
