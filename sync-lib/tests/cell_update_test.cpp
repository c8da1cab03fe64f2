// Cell edits and inverse operations: the inverse table against a small file, the targeted
// reads of the inverses checked against full row reads on random files, what update_cell
// logs, writes and keeps for undo (with the logged stamp in the file), its failures, and
// the rename of a row's document after an edit of its title.
#include <random>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "base/uuid.hpp"
#include "controller_fixture.hpp"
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

// ds-a of db-1: primary c-name (1.0) and c-status (2.0, roles in the entity only); rows
// r-1, r-2, r-3 (keys 1, 2, 3; r-1 and r-3 have a status, r-1 a document d-1).
class CellUpdateTest : public ControllerFixture {
 public:
  // The entity store is seeded before the database is opened, and opening must come before apply,
  // which writes through the active datasource. The operations here bypass the log, so a test that
  // makes one edit finds exactly one entry.
  void SetUp() override {
    seed_database("db-1", "doc-db");
    // The roles stand in the seeded entity while the AddColumn below carries empty ones. An
    // inverse that shows "member" and "owner" can therefore have taken them from nowhere but the
    // entity.
    ColumnDef status = column("c-status");
    status.visibility_role = "member";
    status.edit_role = "owner";
    seed_datasource("ds-a", "db-1", 1.0, {column("c-name", true), status});
    ASSERT_TRUE(controller->open_database("db-1"));
    apply(AddColumn{"ds-a", "c-name", "Name", "text", "{}", 1.0, true, "", ""});
    apply(AddColumn{"ds-a", "c-status", "Status", "text", R"({"x":1})", 2.0, false, "", ""});
    // Creating a row stores just the document's id. No document exists until a test calls
    // seed_document, so d-1 and d-3 start as names without a stored document.
    apply(CreateRow{"ds-a", "r-1", 1.0, "", "d-1"});
    apply(CreateRow{"ds-a", "r-2", 2.0, "", ""});
    apply(CreateRow{"ds-a", "r-3", 3.0, "", "d-3"});
    apply(UpdateCell{"ds-a", "r-1", "c-status", text_value("open")});
    apply(UpdateCell{"ds-a", "r-3", "c-status", text_value("done")});
  }

  // Applies an operation straight to the open file, with no log entry and no undo group. The
  // ASSERT leaves this helper alone when it fails: the calling test runs on, though it is marked
  // as failed.
  void apply(op::Variant kind, std::uint64_t stamp = 10) {
    ASSERT_TRUE(datasource_store::apply_op(controller->active()->store, Op{std::move(kind)}, stamp, "u"));
  }

  std::vector<LocalLogEntry> log() { return local_store::load_op_log(*store).value(); }
};

// The operations are handed to compute_inverse_ops without being applied, so each case sees the
// file as SetUp left it. That is why r-3 still has "done" after the case that removes c-status.
TEST_F(CellUpdateTest, InversesPutBackWhatTheOperationOverwrites) {
  // An empty inverse list means there is nothing to put back by an operation, as for the row
  // operations and for columns the file lacks. A cell or setting that had no value is different:
  // its inverse is one operation that writes the empty string. In the column change the types swap
  // places, so text to select becomes select to text.
  const struct {
    const char* what;
    op::Variant op;
    std::vector<Op> inverse;
  } cases[] = {
      {"adding a column", AddColumn{"ds-a", "c-new", "New", "text", "{}", 5.0, false, "viewer", "editor"},
       {Op{RemoveColumn{"ds-a", "c-new"}}}},
      {"changing a column: its definition, roles from the entity, the type it leaves",
       UpdateColumn{"ds-a", "c-status", "State", "select", "{}", "", "", "text"},
       {Op{UpdateColumn{"ds-a", "c-status", "Status", "text", R"({"x":1})", "member", "owner", "select"}}}},
      {"changing a column the file lacks", UpdateColumn{"ds-a", "c-absent", "X", "text", "{}", "", "", "text"}, {}},
      {"removing a column: its definition, then its values in row order",
       RemoveColumn{"ds-a", "c-status"},
       {Op{AddColumn{"ds-a", "c-status", "Status", "text", R"({"x":1})", 2.0, false, "member", "owner"}},
        Op{UpdateCell{"ds-a", "r-1", "c-status", text_value("open")}},
        Op{UpdateCell{"ds-a", "r-3", "c-status", text_value("done")}}}},
      {"removing a column the file lacks", RemoveColumn{"ds-a", "c-absent"}, {}},
      {"writing a cell with a value", UpdateCell{"ds-a", "r-3", "c-status", text_value("x")},
       {Op{UpdateCell{"ds-a", "r-3", "c-status", text_value("done")}}}},
      {"writing an empty cell", UpdateCell{"ds-a", "r-2", "c-status", text_value("x")},
       {Op{UpdateCell{"ds-a", "r-2", "c-status", ""}}}},
      {"a first sort", SetDatasourceMeta{"ds-a", "sort_specs", "[]"}, {Op{SetDatasourceMeta{"ds-a", "sort_specs", ""}}}},
      {"a row created", CreateRow{"ds-a", "r-9", 9.0, "", ""}, {}},
      {"a row deleted", DeleteRowOp{"ds-a", "r-1"}, {}},
      {"a row moved", ReorderRow{"ds-a", "r-1", 7.0}, {}},
  };
  for (const auto& item : cases) {
    EXPECT_EQ(controller->compute_inverse_ops(Op{item.op}), item.inverse) << item.what;
  }
  // Closing the datasource comes last because the cases above need its file.
  controller->active().reset();
  // With a datasource open, adding a column yields a RemoveColumn, as the first case shows. The
  // empty answer here is thus due to the closed datasource and not to the operation.
  EXPECT_TRUE(controller->compute_inverse_ops(Op{AddColumn{"ds-a", "c", "C", "text", "{}", 1, false, "", ""}}).empty());
}

// The inverses, the title rename and the row append read one cell, one column, one row
// or one key; the answer must be the one the full row listing gives (live rows, cells of
// defined columns, rows by order_key).
TEST_F(CellUpdateTest, TargetedReadsAnswerLikeTheFullRowListing) {
  // The fixed seed makes a failing round repeatable with the same standard library. std::shuffle
  // may draw its numbers differently in another one, so the data can differ there.
  std::mt19937 random(26);
  // Gives a number from 0 to n - 1, and n must be positive. pick(3) != 0 holds about two times in
  // three, pick(4) == 0 about one time in four.
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int round = 0; round < 20; ++round) {
    // The rounds share one file, so rows and cells of the previous round go first. Otherwise the
    // same ids r-0 to r-11 would meet their old values.
    ASSERT_TRUE(controller->active()->store.connection->execute_batch("DELETE FROM _rows; DELETE FROM _cells;"));
    ASSERT_TRUE(controller->active()->store.connection->execute_batch(
        "DELETE FROM _columns WHERE id NOT IN ('c-name', 'c-status'); UPDATE _columns SET deleted = 0;"));
    // c-gone has a definition marked as removed, while c-undefined below has none at all. Cells
    // under either must not show up in the answers.
    apply(AddColumn{"ds-a", "c-gone", "Gone", "text", "{}", 3.0, false, "", ""});
    apply(RemoveColumn{"ds-a", "c-gone"});
    std::vector<std::string> keys;
    for (int row = 0; row < 12; ++row) keys.push_back(fmt::format("{}", row));
    // Shuffled keys make the order by key differ from the order of creation and of ids, so a read
    // that returns rows in insertion order is caught.
    std::shuffle(keys.begin(), keys.end(), random);
    for (int row = 0; row < 12; ++row) {
      const auto id = fmt::format("r-{}", row);
      // Odd rows name a document, even rows do not. About two thirds of the named ones are then
      // stored, which gives the rename check rows with no document, with a stored one and with one
      // that is just named.
      const std::string document_id = row % 2 == 1 ? fmt::format("d-{}", row) : "";
      apply(CreateRow{"ds-a", id, std::stod(keys[static_cast<std::size_t>(row)]), "", document_id});
      if (!document_id.empty() && pick(3) != 0) seed_document(document_id);
      // The deleted row still gets cells below, so the reads have to check the row as well as the
      // cell.
      if (pick(4) == 0) apply(DeleteRowOp{"ds-a", id});
      for (const char* column : {"c-name", "c-status", "c-gone", "c-undefined"}) {
        if (pick(3) == 0) continue;
        // The value goes directly into the cell table, also for deleted rows and for columns that
        // are removed or undefined. These are the leftovers the targeted reads must filter out.
        ASSERT_TRUE(datasource_store::upsert_cell(*controller->active()->store.connection, id, column,
                                                  text_value(fmt::format("{}{}", column, row)), 5));
        // Some cells exist with a NULL value. A single read must answer them with the empty
        // string, and the inverse of a column removal must leave them out.
        if (pick(5) == 0) {
          const SqlValue key[] = {id, column};
          ASSERT_TRUE(controller->active()->store.connection->execute(
              "UPDATE _cells SET value_json = NULL WHERE row_id = ?1 AND column_id = ?2", key));
        }
      }
    }
    // This listing is the reference for the whole round. It is taken before update_cell and
    // create_row change the file, and the later checks rely on that state.
    const auto rows = datasource_store::query_rows(*controller->active()->store.connection, RowQuery{}).value();
    // An absent row, an absent cell and a NULL value all come out as the empty string, the same
    // value an inverse uses to restore an empty cell.
    const auto full_cell = [&](const std::string& row_id, const std::string& column_id) {
      for (const auto& row : rows) {
        if (row.id != row_id) continue;
        for (const auto& cell : row.cells) {
          if (cell.column_id == column_id) return cell.value_json.value_or("");
        }
      }
      return std::string();
    };
    // The loop goes one past the twelve created rows: r-12 does not exist, and its inverse must
    // still be one UpdateCell with an empty value.
    for (int row = 0; row < 13; ++row) {
      for (const char* column : {"c-name", "c-status", "c-gone", "c-undefined"}) {
        const auto row_id = fmt::format("r-{}", row);
        const auto inverse = controller->compute_inverse_ops(Op{UpdateCell{"ds-a", row_id, column, "v"}});
        ASSERT_EQ(inverse.size(), 1U);
        EXPECT_EQ(std::get<UpdateCell>(*inverse[0].op).value_json, full_cell(row_id, column))
            << round << " " << row_id << " " << column;
      }
    }
    // The definition comes first so that the column is back before its values are written. The
    // cells follow in the listing's order, and since whole vectors are compared, a wrong order
    // fails too.
    std::vector<Op> expected{Op{AddColumn{"ds-a", "c-status", "Status", "text", R"({"x":1})", 2.0, false, "member",
                                          "owner"}}};
    for (const auto& row : rows) {
      for (const auto& cell : row.cells) {
        if (cell.column_id == "c-status" && cell.value_json) {
          expected.push_back(Op{UpdateCell{"ds-a", row.id, "c-status", *cell.value_json}});
        }
      }
    }
    EXPECT_EQ(controller->compute_inverse_ops(Op{RemoveColumn{"ds-a", "c-status"}}), expected) << round;

    // A title edit renames the document of a live row that names a stored one.
    const int edited = pick(13);
    const auto edited_id = fmt::format("r-{}", edited);
    const auto listed = std::ranges::find(rows, edited_id, &DatasourceRow::id);
    // All three conditions are needed: the row is listed as live, it names a document, and that
    // document is stored. The id is tested before the lookup, so an empty id is not looked up.
    const bool renames = listed != rows.end() && !listed->document_id.empty() &&
                         local_store::get_document(*store, listed->document_id).value().has_value();
    const auto outcome = controller->update_cell(edited_id, "c-name", text_value("Title"));
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->document_rename.has_value(), renames) << round << " " << edited_id;

    // A new row goes one past the largest live key of the listing.
    double largest = -1;
    for (const auto& row : rows) largest = std::max(largest, row.order_key);
    const auto created = controller->create_row();
    ASSERT_TRUE(created);
    EXPECT_EQ(created->row.order_key, rows.empty() ? 0.0 : largest + 1) << round;
    // Documents live in the key-value store, which the SQL clean-up does not reach. Left in place,
    // they would add up until every odd row had a stored one. The list matches the odd row
    // numbers, and removing an id that was not stored this round must succeed as well.
    for (const auto& document_id : std::vector<std::string>{"d-1", "d-3", "d-5", "d-7", "d-9", "d-11"}) {
      ASSERT_TRUE(memory->remove(sync_stack_local::KvTable::Documents, testing::bytes(document_id)));
    }
  }
}

TEST_F(CellUpdateTest, AnEditIsLoggedWrittenWithTheLoggedStampAndKeptForUndo) {
  // A made-up redo group is put in place so that the check below can see the edit clear the list.
  controller->active()->redo_group_ids = {"redo"};
  const auto outcome = controller->update_cell("r-1", "c-status", text_value("closed"));
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  EXPECT_TRUE(base::is_uuid_text(outcome->undo_group_id));
  EXPECT_FALSE(outcome->document_rename);

  const auto entries = log();
  ASSERT_EQ(entries.size(), 1U);
  const LogEntry& logged = entries.back().entry;
  const Op forward{UpdateCell{"ds-a", "r-1", "c-status", text_value("closed")}};
  EXPECT_EQ(logged.op, forward);
  EXPECT_EQ(logged.undo_group_id, outcome->undo_group_id);
  // The helper returns columns joined by "|" and ends the row with a newline, so one comparison
  // covers the value and its stamp.
  EXPECT_EQ(sql("SELECT value_json, hlc FROM _cells WHERE row_id = 'r-1' AND column_id = 'c-status'"),
            fmt::format("{}|{}\n", text_value("closed"), logged.timestamp_hlc))
      << "the file holds the logged stamp";
  EXPECT_EQ(sql("SELECT modified_at FROM _rows WHERE id = 'r-1'"), fmt::format("{}\n", logged.timestamp_hlc));

  const auto& active = *controller->active();
  EXPECT_EQ(active.undo_group_ids, std::vector<std::string>{outcome->undo_group_id});
  EXPECT_TRUE(active.redo_group_ids.empty());
  ASSERT_TRUE(active.undo_entries.contains(outcome->undo_group_id));
  // The entry pairs the forward operation with its inverse. The inverse holds "open", the value
  // from before the edit, so it has to be read before the file is written.
  EXPECT_EQ(active.undo_entries.at(outcome->undo_group_id),
            (UndoEntry{{forward}, {Op{UpdateCell{"ds-a", "r-1", "c-status", text_value("open")}}}}));

  // Another replica's write one stamp later wins here as it does there.
  remote(UpdateCell{"ds-a", "r-1", "c-status", text_value("remote")}, 7, logged.timestamp_hlc + 1);
  ASSERT_TRUE(controller->apply_pending_ops());
  EXPECT_EQ(sql("SELECT value_json FROM _cells WHERE row_id = 'r-1' AND column_id = 'c-status'"),
            text_value("remote") + "\n");

  // The inverse must now restore "remote", not the "closed" of the first edit: it comes from the
  // file at the time of the edit, not from earlier undo entries.
  const auto second = controller->set_cell_value("r-1", "c-status", text_value("again"));
  ASSERT_TRUE(second);
  EXPECT_NE(*second, outcome->undo_group_id);
  EXPECT_EQ(controller->active()->undo_entries.at(*second).inverse_ops,
            (std::vector<Op>{Op{UpdateCell{"ds-a", "r-1", "c-status", text_value("remote")}}}));
}

TEST_F(CellUpdateTest, AFailedSubmissionWritesNothingAndAFailedFileWriteKeepsTheEntryLogged) {
  const auto file_before = sql("SELECT row_id, column_id, value_json, hlc FROM _cells ORDER BY row_id, column_id");
  // The first batch write from here on fails, and that is the one that logs the edit. The
  // unchanged file shows that logging comes before the file write.
  memory->fail_call(sync_stack_local::KvOperation::WriteBatch, 1, sync_stack_local::StoreError::storage("disk full"));
  EXPECT_TRUE(fails_with(controller->update_cell("r-1", "c-status", text_value("x")), SyncError::Kind::Other));
  EXPECT_TRUE(log().empty());
  EXPECT_EQ(sql("SELECT row_id, column_id, value_json, hlc FROM _cells ORDER BY row_id, column_id"), file_before);
  EXPECT_TRUE(controller->active()->undo_group_ids.empty());
  EXPECT_TRUE(controller->active()->undo_entries.empty());

  // The trigger fires on updates, not inserts. It works here because SetUp gave r-1 a status, so
  // the upsert takes its update path.
  ASSERT_TRUE(controller->active()->store.connection->execute_batch(
      "CREATE TRIGGER refuse BEFORE UPDATE ON _cells BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
  EXPECT_TRUE(fails_with(controller->update_cell("r-1", "c-status", text_value("x")), SyncError::Kind::Other,
                         "cell upsert failed: storage error: execute failed: refused"));
  EXPECT_EQ(log().size(), 1U) << "the entry stays logged and syncs";
  // An undo group is recorded after the file write has succeeded, so an edit that is logged but
  // refused by the file cannot be undone.
  EXPECT_TRUE(controller->active()->undo_group_ids.empty());
  EXPECT_TRUE(controller->active()->undo_entries.empty());

  controller->active().reset();
  EXPECT_TRUE(fails_with(controller->update_cell("r-1", "c-status", "{}"), SyncError::Kind::InvalidOp,
                         "No datasource is open"));
  // Still one entry: the check for an open datasource comes before anything is logged.
  EXPECT_EQ(log().size(), 1U);
}

TEST_F(CellUpdateTest, AnEditOfTheTitleRenamesTheRowsDocumentInAGroupOfItsOwn) {
  seed_document("d-1");
  // The title separates two outcomes: nullopt expects no rename at all, while an empty string
  // expects a rename to an empty title. Values that yield no text, broken JSON included, belong to
  // the second kind, and the edit itself still succeeds.
  const struct {
    const char* what;
    std::string row_id;
    std::string column_id;
    std::string value_json;
    std::optional<std::string> title;
  } cases[] = {
      {"a text", "r-1", "c-name", text_value("Launch"), "Launch"},
      {"white space around the JSON", "r-1", "c-name", " \n" + text_value("Plan") + " ", "Plan"},
      {"a number", "r-1", "c-name", R"({"type":"Number","value":3})", ""},
      {"a list", "r-1", "c-name", R"({"type":"Text","value":["a"]})", ""},
      {"null", "r-1", "c-name", R"({"type":"Text","value":null})", ""},
      {"no value", "r-1", "c-name", R"({"type":"Text"})", ""},
      {"JSON that does not parse", "r-1", "c-name", R"({"type":"Text","value":"a")", ""},
      {"the same text again", "r-1", "c-name", text_value("Launch"), "Launch"},
      {"not the primary column", "r-1", "c-status", text_value("Other"), std::nullopt},
      {"a row without document", "r-2", "c-name", text_value("Two"), std::nullopt},
      {"a row whose document is not stored", "r-3", "c-name", text_value("Three"), std::nullopt},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.what);
    // The cases share one log, so each compares with the count from before its own edit: one more
    // entry for a plain edit, two when a rename follows.
    const std::size_t logged_before = log().size();
    const auto outcome = controller->update_cell(item.row_id, item.column_id, item.value_json);
    ASSERT_TRUE(outcome);
    const auto entries = log();
    if (!item.title) {
      EXPECT_FALSE(outcome->document_rename);
      EXPECT_EQ(entries.size(), logged_before + 1);
      continue;
    }
    ASSERT_TRUE(outcome->document_rename);
    EXPECT_EQ(*outcome->document_rename, std::make_pair(std::string("d-1"), *item.title));
    ASSERT_EQ(entries.size(), logged_before + 2);
    // The rename is logged after the edit, so it is the last entry.
    const LogEntry& rename = entries.back().entry;
    EXPECT_EQ(rename.op, (Op{RenameDoc{"d-1", *item.title}}));
    EXPECT_TRUE(base::is_uuid_text(rename.undo_group_id));
    EXPECT_NE(rename.undo_group_id, outcome->undo_group_id);
    EXPECT_EQ(local_store::get_document(*store, "d-1").value()->title, *item.title);
  }
}

TEST_F(CellUpdateTest, AFailedRenameIsLoggedAndTheEditStands) {
  seed_document("d-1");
  // The capture has to exist before the edit, since the failed rename shows up in the log output
  // and not in the returned result.
  base::LogCapture capture("sync_lib::database_controller=error");
  // The edit's own submission succeeds; the rename's batch fails.
  memory->fail_call(sync_stack_local::KvOperation::WriteBatch, 2, sync_stack_local::StoreError::storage("disk full"));
  const auto outcome = controller->update_cell("r-1", "c-name", text_value("Launch"));
  ASSERT_TRUE(outcome) << outcome.error().to_string();
  EXPECT_FALSE(outcome->document_rename);
  EXPECT_EQ(capture.lines(), (std::vector<std::string>{"ERROR sync_lib::database_controller: Failed to append "
                                                       "RenameDoc op: Other error: storage error: disk full"}));
  EXPECT_EQ(sql("SELECT value_json FROM _cells WHERE row_id = 'r-1' AND column_id = 'c-name'"),
            text_value("Launch") + "\n");
}

TEST_F(CellUpdateTest, SubmitOpLogsUnderAGroupOfItsOwnAndWritesWithTheLoggedStamp) {
  // r-2 has no status yet, so the stamp read back below can come from no other write.
  const Op op{UpdateCell{"ds-a", "r-2", "c-status", text_value("undo")}};
  ASSERT_TRUE(controller->submit_op(op));
  const auto entries = log();
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_TRUE(base::is_uuid_text(entries[0].entry.undo_group_id));
  EXPECT_EQ(sql("SELECT hlc FROM _cells WHERE row_id = 'r-2' AND column_id = 'c-status'"),
            fmt::format("{}\n", entries[0].entry.timestamp_hlc));
  EXPECT_TRUE(controller->active()->undo_group_ids.empty()) << "no undo group of its own on the list";
  EXPECT_TRUE(controller->active()->undo_entries.empty());

  controller->active().reset();
  // The operation names its own datasource, so it can be logged with none open. update_cell, in
  // contrast, refuses in that state.
  ASSERT_TRUE(controller->submit_op(Op{UpdateCell{"ds-a", "r-2", "c-status", text_value("later")}}));
  EXPECT_EQ(log().size(), 2U) << "logged without an active datasource";
}

}  // namespace
}  // namespace sync_lib
