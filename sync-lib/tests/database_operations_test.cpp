// The controller's column, row and metadata operations: what each logs (read from
// op_log; group ids checked by python3's uuid module), writes and keeps for undo, its
// refusals, the order keys, and a scenario of every operation with inverses undone and
// redone through submit_op with whole tables compared, a rebuild after each step.
#include <functional>

#include <gtest/gtest.h>
#include <runtime/runtime.hpp>

#include "base/log.hpp"
#include "controller_fixture.hpp"
#include "datasource_fixture.hpp"
#include "op_schema/local_log_entry.hpp"
#include "store_fixture.hpp"
#include "sync_lib/datasource_store.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/op_log.hpp"

namespace sync_lib {
namespace {

using namespace op_schema;
using testing::ControllerFixture;
using testing::text_value;
using testing::fails_with;
using testing::run_command;

// Every group id given, checked at once by an independent reader of UUIDs.
bool python_reads_as_uuid_v4(const std::vector<std::string>& ids) {
  // Quotes the ids into one command line, so a single python3 run checks them together. The first
  // id that fails its assertion ends the script before it prints, and the output is then not
  // "ok\n". The ids go into the shell in single quotes, so an id must not hold a quote itself.
  std::string arguments;
  for (const auto& id : ids) arguments += " '" + id + "'";
  // Comparing str(u) with the argument demands the canonical form, lower case with hyphens:
  // uuid.UUID would also accept upper case, braces or 32 bare digits.
  return run_command("python3 -c \"import sys, uuid\nfor a in sys.argv[1:]:\n  u = uuid.UUID(a)\n  assert u.version == "
                     "4 and str(u) == a, a\nprint('ok')\"" +
                     arguments) == "ok\n";
}

// Reduces the result of a column creation to its group id and passes the error on unchanged, so
// that the refusal table can hold creations beside operations that return a bare id.
SyncResult<std::string> group_of(const SyncResult<ColumnCreated>& created) {
  if (!created) return std::unexpected(created.error());
  return created->undo_group_id;
}

// ds-a of db-1: primary c-name (0.0) and c-status (2.0, roles in the entity only); rows
// r-1 and r-2 (keys 1 and 2) with names, r-1 with a status.
class DatabaseOperationsTest : public ControllerFixture {
 public:
  // Seeds the local store first, then opens the database, then builds the same columns and the
  // rows through operations, since the file gets its content from operations. A test therefore
  // starts with seven log entries, a count that RefusalsSubmitNothing relies on.
  void SetUp() override {
    seed_database("db-1", "doc-db");
    ColumnDef status = column("c-status");
    status.order_key = 2.0;
    // The AddColumn for c-status below carries empty roles. An operation logged later with
    // "member" and "owner" must therefore have taken them from this entity and not from the
    // earlier operation.
    status.visibility_role = "member";
    status.edit_role = "owner";
    seed_datasource("ds-a", "db-1", 1.0, {column("c-name", true), status});
    ASSERT_TRUE(controller->open_database("db-1"));
    for (const auto& kind : std::vector<op::Variant>{
             AddColumn{"ds-a", "c-name", "Name", "text", "{}", 0.0, true, "", ""},
             AddColumn{"ds-a", "c-status", "Status", "select", R"({"options":[]})", 2.0, false, "", ""},
             CreateRow{"ds-a", "r-1", 1.0, "", "d-1"}, CreateRow{"ds-a", "r-2", 2.0, "", "d-2"},
             UpdateCell{"ds-a", "r-1", "c-name", text_value("One")}, UpdateCell{"ds-a", "r-2", "c-name", text_value("Two")},
             UpdateCell{"ds-a", "r-1", "c-status", text_value("open")}}) {
      submit(kind);
    }
    ASSERT_TRUE(controller->apply_pending_ops());
    // Leaves the list of groups empty, so that back() in a test names the group of the test's own
    // call and not one from the seeding.
    controller->active()->undo_group_ids.clear();
  }

  // Reads the whole log afresh from the store on each call and returns it by value; a failed read
  // throws through value(). A reference into the result must not outlive it, so callers keep the
  // vector or copy the entry they need.
  std::vector<LocalLogEntry> log() { return local_store::load_op_log(*store).value(); }

  // The file's live tables: stamps and modification times left out, since undo and redo
  // write with new ones.
  std::string tables() const {
    // Joins four ordered queries into one text, so that equal strings mean equal content. Cells
    // are read without a filter on deleted columns, so a value lost or left behind by an operation
    // shows up. The log_cursor keys are left out because they follow the position in the log,
    // which moves on even when an undo brings the content back.
    return sql("SELECT id, name, column_type, config_json, order_key, is_primary FROM _columns WHERE deleted = 0 "
               "ORDER BY id") +
           sql("SELECT id, order_key, document_id, created_at, created_by FROM _rows WHERE deleted = 0 ORDER BY id") +
           sql("SELECT row_id, column_id, value_json FROM _cells ORDER BY row_id, column_id") +
           sql("SELECT key, value FROM _meta WHERE key NOT LIKE 'log_cursor%' ORDER BY key");
  }
};

// The cases share one controller and build on each other, so their order matters. Due goes to 3
// (highest key 2, plus 1), Property to 1 (halfway between 0 and 2), and the copy of c-status to
// 2.5, halfway between 2 and the new Due at 3. The rename turns c-status into a text column, which
// is why the config case after it expects "State" and a previous type of "text".
TEST_F(DatabaseOperationsTest, EachOperationLogsOneEntryWritesTheFileAndKeepsItsUndo) {
  const struct {
    const char* what;
    // Returns the undo group id in one form, whether the operation hands it back bare or inside a
    // record. A refused call throws through value() and fails the test there.
    std::function<std::string(DatabaseController&)> call;
    // The logged operation with the new ids left blank.
    std::function<Op(const Op&)> blank_ids;
    // Compared as a whole operation, so an unexpected default, role or previous type fails the
    // case just as a wrong name would.
    Op logged;
    const char* file_query;
    const char* file_after;
    // False for creating a row, deleting a row and removing a column that is not there: these
    // still get a group id in the list, but nothing is stored under it in undo_entries.
    bool has_undo_entry;
  } cases[] = {
      {"add_column", [](DatabaseController& c) { return c.add_column("Due", "date").value().undo_group_id; },
       [](const Op& op) { auto copy = op; std::get<AddColumn>(*copy.op).id.clear(); return copy; },
       Op{AddColumn{"ds-a", "", "Due", "date", "{}", 3.0, false, "viewer", "editor"}},
       "SELECT name, order_key FROM _columns WHERE name = 'Due'", "Due|3\n", true},
      {"add_column_adjacent", [](DatabaseController& c) { return c.add_column_adjacent("c-name", false).value().undo_group_id; },
       [](const Op& op) { auto copy = op; std::get<AddColumn>(*copy.op).id.clear(); return copy; },
       Op{AddColumn{"ds-a", "", "Property", "text", "{}", 1.0, false, "viewer", "editor"}},
       "SELECT name, order_key FROM _columns WHERE name = 'Property'", "Property|1\n", true},
      {"duplicate_column", [](DatabaseController& c) { return c.duplicate_column("c-status").value().undo_group_id; },
       [](const Op& op) { auto copy = op; std::get<AddColumn>(*copy.op).id.clear(); return copy; },
       Op{AddColumn{"ds-a", "", "Status copy", "select", R"({"options":[]})", 2.5, false, "member", "owner"}},
       "SELECT c.name, c.order_key, (SELECT COUNT(*) FROM _cells WHERE column_id = c.id) FROM _columns c "
       "WHERE name = 'Status copy'",
       "Status copy|2.5|0\n", true},
      {"rename_column", [](DatabaseController& c) { return c.rename_column("c-status", "State", "text").value(); },
       [](const Op& op) { return op; },
       Op{UpdateColumn{"ds-a", "c-status", "State", "text", R"({"options":[]})", "member", "owner", "select"}},
       "SELECT name, column_type FROM _columns WHERE id = 'c-status'", "State|text\n", true},
      {"update_column_config", [](DatabaseController& c) { return c.update_column_config("c-status", "{}").value(); },
       [](const Op& op) { return op; },
       Op{UpdateColumn{"ds-a", "c-status", "State", "text", "{}", "member", "owner", "text"}},
       "SELECT name, config_json FROM _columns WHERE id = 'c-status'", "State|{}\n", true},
      {"remove_column", [](DatabaseController& c) { return c.remove_column("c-status").value(); },
       [](const Op& op) { return op; }, Op{RemoveColumn{"ds-a", "c-status"}},
       "SELECT deleted FROM _columns WHERE id = 'c-status'", "1\n", true},
      {"remove_column of no live column", [](DatabaseController& c) { return c.remove_column("c-none").value(); },
       [](const Op& op) { return op; }, Op{RemoveColumn{"ds-a", "c-none"}},
       "SELECT COUNT(*) FROM _columns WHERE id = 'c-none'", "0\n", false},
      {"create_row", [](DatabaseController& c) { return c.create_row().value().undo_group_id; },
       [](const Op& op) {
         // A new row brings two generated ids, its own and that of its document, and both have to
         // be blanked before the comparison.
         auto copy = op;
         std::get<CreateRow>(*copy.op).id.clear();
         std::get<CreateRow>(*copy.op).document_id.clear();
         return copy;
       },
       Op{CreateRow{"ds-a", "", 3.0, "", ""}}, "SELECT COUNT(*) FROM _rows WHERE order_key = 3", "1\n", false},
      {"delete_row", [](DatabaseController& c) { return c.delete_row("r-2").value().undo_group_id; },
       [](const Op& op) { return op; }, Op{DeleteRowOp{"ds-a", "r-2"}},
       "SELECT deleted FROM _rows WHERE id = 'r-2'", "1\n", false},
      {"set_datasource_meta", [](DatabaseController& c) { return c.set_datasource_meta("group_spec", "{}").value(); },
       [](const Op& op) { return op; }, Op{SetDatasourceMeta{"ds-a", "group_spec", "{}"}},
       "SELECT value FROM _meta WHERE key = 'group_spec'", "{}\n", true},
  };
  std::vector<std::string> groups;
  for (const auto& item : cases) {
    SCOPED_TRACE(item.what);
    // Taken before the call, because the log keeps growing from case to case and just the
    // difference of one entry tells about this operation.
    const std::size_t logged_before = log().size();
    const std::string group = item.call(*controller);
    const auto entries = log();
    ASSERT_EQ(entries.size(), logged_before + 1);
    // Refers into entries, which lives to the end of this pass of the loop.
    const LogEntry& logged = entries.back().entry;
    EXPECT_EQ(item.blank_ids(*logged.op), item.logged);
    EXPECT_EQ(logged.undo_group_id, group);
    EXPECT_EQ(sql(item.file_query), item.file_after);
    // Checked for all the cases, also those without an undo entry: the group is listed either way.
    EXPECT_EQ(controller->active()->undo_group_ids.back(), group);
    const auto entry = controller->active()->undo_entries.find(group);
    EXPECT_EQ(entry != controller->active()->undo_entries.end(), item.has_undo_entry);
    if (entry != controller->active()->undo_entries.end()) {
      // The forward operation is compared with the logged one, real ids included. A redo thus
      // brings back the same column id and not a second column with a new one.
      EXPECT_EQ(entry->second.forward_ops, std::vector<Op>{*logged.op});
    }
    groups.push_back(group);
  }
  EXPECT_TRUE(python_reads_as_uuid_v4(groups));
  // unique moves just neighbouring duplicates to the end, so the ids have to be sorted first. It
  // returns the range of leftovers, and that range starts at end() when there were no duplicates.
  std::ranges::sort(groups);
  EXPECT_EQ(std::ranges::unique(groups).begin(), groups.end()) << "every call has a group of its own";
}

// Neither call takes roles as an argument, so each has to fill them in from the stored column. If
// one wrote empty roles, the second call would pass the loss on and the entity read at the end
// would show it.
TEST_F(DatabaseOperationsTest, ColumnChangesKeepTheColumnsRolesInTheLocalStore) {
  ASSERT_TRUE(controller->rename_column("c-status", "State", "text"));
  ASSERT_TRUE(controller->update_column_config("c-status", "{}"));
  // The first value() unwraps the result of the read, the second the optional entity; a missing
  // datasource throws here.
  const auto datasource = local_store::get_datasource(*store, "ds-a").value().value();
  // Searches by the id member through a projection. The assertion after it has to come before the
  // iterator is used, since end() must not be dereferenced.
  const auto status = std::ranges::find(datasource.columns, "c-status", &ColumnDef::id);
  ASSERT_NE(status, datasource.columns.end());
  EXPECT_EQ(status->name, "State");
  EXPECT_EQ(status->visibility_role, "member");
  EXPECT_EQ(status->edit_role, "owner");
}

// Checks the refusals in two states: first with ds-a open, where the arguments are at fault, then
// with no datasource open, where otherwise good arguments are refused as well. Removing an unknown
// column is missing from the table on purpose of its behaviour: it is accepted and logged, as the
// case with c-none in the test above shows.
TEST_F(DatabaseOperationsTest, RefusalsSubmitNothing) {
  const struct {
    const char* what;
    // Hands back the result itself and not its value, so that the error's kind and message can be
    // compared.
    std::function<SyncResult<std::string>(DatabaseController&)> call;
    const char* message;
  } cases[] = {
      {"place beside an unknown column",
       [](DatabaseController& c) { return group_of(c.add_column_adjacent("c-x", true)); },
       "Column not found: c-x"},
      {"duplicate an unknown column",
       [](DatabaseController& c) { return group_of(c.duplicate_column("c-x")); },
       "Column not found: c-x"},
      {"rename an unknown column", [](DatabaseController& c) { return c.rename_column("c-x", "X", "text"); },
       "Column not found: c-x"},
      {"configure an unknown column", [](DatabaseController& c) { return c.update_column_config("c-x", "{}"); },
       "Column not found: c-x"},
      {"remove the primary column", [](DatabaseController& c) { return c.remove_column("c-name"); },
       "Cannot remove the primary column"},
  };
  for (const auto& item : cases) {
    EXPECT_TRUE(fails_with(item.call(*controller), SyncError::Kind::InvalidOp, item.message)) << item.what;
  }
  // From here on the same controller has nothing active. The table above had to run first, since
  // its messages about columns need an open datasource.
  controller->close_active_datasource();
  EXPECT_FALSE(controller->active());
  EXPECT_TRUE(fails_with(controller->add_column("A", "text"), SyncError::Kind::InvalidOp, "No datasource is open"));
  EXPECT_TRUE(fails_with(controller->create_row(), SyncError::Kind::InvalidOp, "No datasource is open"));
  EXPECT_TRUE(
      fails_with(controller->create_row_with_order_key(1), SyncError::Kind::InvalidOp, "No datasource is open"));
  EXPECT_TRUE(fails_with(controller->delete_row("r-1"), SyncError::Kind::InvalidOp, "No datasource is open"));
  EXPECT_TRUE(fails_with(controller->set_datasource_meta("k", "v"), SyncError::Kind::InvalidOp, "No datasource is open"));
  EXPECT_TRUE(fails_with(controller->query_active_rows({}), SyncError::Kind::InvalidOp, "No datasource is open"));
  // The seven are the operations of SetUp. The log is read from the store, so it can still be
  // counted after the datasource is closed.
  EXPECT_EQ(log().size(), 7U) << "only the seeded entries";
}

// Each new column becomes a neighbour for the calls after it, so the expected keys hold in this
// order alone. Placing before the first column gives its key less 1, here 0 - 1 = -1. The flag is
// true for the place before the named column and false for the place after it.
TEST_F(DatabaseOperationsTest, OrderKeysFollowTheAppendAdjacentAndDuplicateRules) {
  // Columns keyed 0 (c-name) and 2 (c-status).
  EXPECT_EQ(controller->add_column_adjacent("c-name", true)->column.order_key, -1.0);
  // c-status at 2 is the last column, so there is no neighbour to halve with and the key is 2 + 1
  // = 3.
  EXPECT_EQ(controller->add_column_adjacent("c-status", false)->column.order_key, 3.0);
  // Between c-name at 0 and c-status at 2: (0 + 2) / 2 = 1.
  EXPECT_EQ(controller->add_column_adjacent("c-name", false)->column.order_key, 1.0);
  // The column just added at 1 is now the left neighbour, so the result is (1 + 2) / 2 = 1.5 and
  // not 1.
  EXPECT_EQ(controller->add_column_adjacent("c-status", true)->column.order_key, 1.5);
  // Appending takes the highest key, now 3 from the column placed after c-status, and adds 1.
  EXPECT_EQ(controller->add_column("Next", "text")->column.order_key, 4.0);
  // The copy goes between its source at 0 and the next column at 1, hence 0.5.
  EXPECT_EQ(controller->duplicate_column("c-name")->column.order_key, 0.5);

  // Rows keyed 1 and 2, then a new row at 5 by hand: the next goes to 6.
  ASSERT_TRUE(controller->active()->store.connection->execute_batch("UPDATE _rows SET order_key = 5 WHERE id = 'r-2'"));
  // The key 5 was written straight into the file and is in no operation, so a result of 6 shows
  // that the next key comes from the file's rows and not from the log.
  const auto row = controller->create_row();
  ASSERT_TRUE(row);
  EXPECT_EQ(row->row.order_key, 6.0);
  // Copies the entry, because log() returns a temporary and a reference into it would dangle after
  // this statement.
  const LogEntry logged = log().back().entry;
  // The returned row, the log entry and the file have to carry one and the same stamp. A second
  // reading of the clock for the row would make them differ, and a rebuild from the log would then
  // change created_at.
  EXPECT_EQ(row->row.created_at, static_cast<std::int64_t>(logged.timestamp_hlc)) << "the logged stamp";
  EXPECT_EQ(row->row.modified_at, row->row.created_at);
  EXPECT_EQ(row->row.created_by, store->client_id());
  EXPECT_TRUE(row->row.cells.empty());
  EXPECT_EQ(sql(fmt::format("SELECT created_at, document_id FROM _rows WHERE id = '{}'", row->row.id)),
            fmt::format("{}|{}\n", logged.timestamp_hlc, row->row.document_id));

  // A row placed between two others keeps the key it was given, in the log and in the file.
  const auto placed = controller->create_row_with_order_key(1.5);
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->row.order_key, 1.5);
  const LogEntry placed_entry = log().back().entry;
  // Points into placed_entry, which is a copy for that reason. get_if gives null for another kind
  // of operation, so the assertion can report it where std::get would throw.
  const auto* placed_op = std::get_if<CreateRow>(&*placed_entry.op->op);
  ASSERT_NE(placed_op, nullptr);
  EXPECT_EQ(placed_op->order_key, 1.5);
  EXPECT_EQ(placed_op->document_id, placed->row.document_id);
  EXPECT_EQ(sql(fmt::format("SELECT order_key FROM _rows WHERE id = '{}'", placed->row.id)), "1.5\n");
  EXPECT_EQ(controller->active()->undo_group_ids.back(), placed->undo_group_id);

  // Marks the rows as deleted but leaves them in the table with keys up to 6. A key of 0 and not 7
  // for the next row shows that deleted rows do not count.
  ASSERT_TRUE(controller->active()->store.connection->execute_batch("UPDATE _rows SET deleted = 1"));
  EXPECT_EQ(controller->create_row()->row.order_key, 0.0) << "the first live row";
}

// Takes each operation through do, undo and redo and rebuilds the file after each of the three.
// The steps end redone, so a later step works on what the earlier ones left: the config step finds
// c-status already renamed.
TEST_F(DatabaseOperationsTest, UndoAndRedoThroughSubmitOpRestoreWholeTablesAndARebuildAgrees) {
  // The file must be reproducible from the log, so a rebuild has to leave the same tables. The
  // assertion inside the lambda returns from the lambda alone; the test itself goes on after a
  // failed rebuild.
  const auto rebuild_changes_nothing = [&](const std::string& step) {
    const auto before = tables();
    ASSERT_TRUE(controller->rebuild_active_datasource());
    EXPECT_EQ(tables(), before) << "rebuild after " << step;
  };
  const struct {
    const char* what;
    std::function<std::string(DatabaseController&)> call;
  } steps[] = {
      {"add_column", [](DatabaseController& c) { return c.add_column("Due", "date")->undo_group_id; }},
      {"add_column_adjacent", [](DatabaseController& c) { return c.add_column_adjacent("c-name", true)->undo_group_id; }},
      {"duplicate_column", [](DatabaseController& c) { return c.duplicate_column("c-status")->undo_group_id; }},
      {"rename_column", [](DatabaseController& c) { return *c.rename_column("c-status", "State", "text"); }},
      {"update_column_config", [](DatabaseController& c) { return *c.update_column_config("c-status", R"({"a":1})"); }},
      {"update_cell", [](DatabaseController& c) { return *c.set_cell_value("r-1", "c-name", text_value("Uno")); }},
      {"set_datasource_meta", [](DatabaseController& c) { return *c.set_datasource_meta("sort_specs", "[]"); }},
      {"remove_column", [](DatabaseController& c) { return *c.remove_column("c-status"); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    const auto before = tables();
    const std::string group = step.call(*controller);
    const auto after = tables();
    // Without a visible change the comparisons after undo and redo would pass even if those did
    // nothing.
    ASSERT_NE(after, before);
    rebuild_changes_nothing(step.what);
    // A copy, so that the two loops below do not depend on what happens to the controller's map
    // while operations are submitted. at() throws if the group has no entry.
    const UndoEntry entry = controller->active()->undo_entries.at(group);
    // The inverses are submitted in their stored order. For remove_column the tables taken before
    // include r-1's "open" in c-status, so the cell has to be there again along with the column.
    for (const auto& op : entry.inverse_ops) ASSERT_TRUE(controller->submit_op(op));
    // The metadata step is not compared with the tables from before; its undo is held to the
    // rebuild below, and its redo to the same comparison as the others.
    if (std::string_view(step.what) != "set_datasource_meta") {
      EXPECT_EQ(tables(), before) << "undo";
    }
    rebuild_changes_nothing(std::string(step.what) + " undone");
    // Redo submits the original operations again with their original ids, so the tables must equal
    // those after the first run, ids of new columns included.
    for (const auto& op : entry.forward_ops) ASSERT_TRUE(controller->submit_op(op));
    EXPECT_EQ(tables(), after) << "redo";
    rebuild_changes_nothing(std::string(step.what) + " redone");
  }

  // A row creation has no inverse: its group is undone in the log and the file rebuilt.
  const auto created = controller->create_row();
  ASSERT_TRUE(created);
  EXPECT_FALSE(controller->active()->undo_entries.contains(created->undo_group_id));
  // Marks the group in the log alone; the row leaves the file with the rebuild that follows, so
  // the order of the two calls matters.
  ASSERT_TRUE(local_store::mark_undo_group_undone(*store, created->undo_group_id));
  ASSERT_TRUE(controller->rebuild_active_datasource());
  // Counts without a filter on deleted, so the row has to be absent from the file and not just
  // marked.
  EXPECT_EQ(sql(fmt::format("SELECT COUNT(*) FROM _rows WHERE id = '{}'", created->row.id)), "0\n");
}

TEST_F(DatabaseOperationsTest, DeletingARowWhoseDocumentIsOpenClosesIt) {
  // Stands in for the collaboration pool and records the document ids it is asked to release, in
  // order.
  struct Pool final : DocumentSubscriptions {
    runtime::Task<void> unsubscribe(std::string document_id) override {
      released.push_back(std::move(document_id));
      co_return;
    }
    std::vector<std::string> released;
  };
  runtime::Runtime runtime({.worker_threads = 2});
  // Keeps the runtime entered on this thread for the rest of the test. Declared after the runtime,
  // it is destroyed before it.
  auto entered = runtime.handle().enter();
  auto pool = std::make_shared<Pool>();
  controller->set_collaboration_pool(pool);
  ASSERT_TRUE(controller->open_row_document("r-1", "d-1", "One", "o"));
  // Begins after the document was opened, so the expected list holds the line of the deletion
  // alone.
  base::LogCapture capture("sync_lib::row_document_bridge=info");

  const auto deleted = controller->delete_row("r-1");
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->force_closed, (sync_event::RowDocumentForceClosed{"r-1", "d-1"}));
  EXPECT_EQ(pool->released, std::vector<std::string>{"d-1"});
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"INFO sync_lib::row_document_bridge: Force-closed row document "
                                                       "due to row deletion: row_id=r-1, document_id=d-1"}));
  // The bridge must have forgotten the document too, besides releasing its subscription.
  EXPECT_TRUE(controller->row_documents().open_row_documents().empty());

  // The document of r-2 was not opened, so its deletion reports no forced close.
  const auto other = controller->delete_row("r-2");
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->force_closed);
}

}  // namespace
}  // namespace sync_lib
