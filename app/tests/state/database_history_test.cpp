// Undo and redo of the database view, and its table operations, on a real database controller and local store (in
// memory), each test in a folder of its own for the datasource files.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <shell_command.hpp>

#include "base/log.hpp"
#include "state/database_state.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_stack_local/memory_kv_store.hpp"

namespace app::state {
namespace {

using sync_stack_local::KvOperation;
using sync_stack_local::StoreError;

// Each test gets a fresh memory store with one database and a view already loaded on that
// database's first table. Tests change things either through the view, which fills the undo stack
// itself, or directly through the controller or store, and then have to push the group and refresh
// or reload the view by hand.
class DatabaseHistoryTest : public ::testing::Test {
 protected:
  // The process id keeps parallel test processes apart and the counter keeps tests within one
  // process apart, so no two fixtures share datasource files.
  DatabaseHistoryTest()
      : folder(std::filesystem::temp_directory_path() /
               fmt::format("database-history-test-{}-{}", ::getpid(), ++folder_count)) {
    // This relies on the member initializer of memory, which has already run by the time the
    // constructor body starts. The controller and the tests then work on this one store, so writes
    // made behind the view's back are still found by it after a reload.
    store = sync_lib::LocalStore::open(memory).value();
    state.controller.emplace(folder, store);
    database_id = store->create_database("col-1", "Projects", "org-1").value();
    // A new database already comes with a table, so the list is not empty and its front is the
    // table the view opens on.
    first_table = sync_lib::local_store::list_datasources(*store, database_id).value().front().id;
    EXPECT_TRUE(state.load_datasource(database_id));
  }
  // The controller works on files in the folder, so it is let go before the folder is removed.
  // Left to the member destructors, it would outlive its files.
  ~DatabaseHistoryTest() override {
    state.controller.reset();
    std::filesystem::remove_all(folder);
  }

  // The value is put into the JSON unescaped, so it must hold no quotes or backslashes. For
  // example, a gives {"type":"Text","value":"a"}, the exact string the cell comparisons expect.
  static std::string text(std::string_view value) { return fmt::format(R"({{"type":"Text","value":"{}"}})", value); }

  // The primary column of the table on screen.
  std::string title_column() const {
    // EXPECT_NE does not stop the function, so the end iterator is checked again before it is
    // dereferenced. A missing primary column fails the test but still returns an empty id.
    const auto column = std::ranges::find_if(state.columns, [](const auto& column) { return column.is_primary; });
    EXPECT_NE(column, state.columns.end());
    return column == state.columns.end() ? "" : column->id;
  }
  // Reads the rows the view holds, not the store, so it shows what the user would see. A missing
  // row gives a marker text, while a missing cell and a cell without a value both give an empty
  // string, which is also how undo entries spell "no value before".
  std::string cell(std::string_view row_id, std::string_view column_id) const {
    const auto row = std::ranges::find(state.rows, row_id, &sync_lib::DatasourceRow::id);
    if (row == state.rows.end()) return "<no row>";
    const auto found = std::ranges::find(row->cells, column_id, &sync_lib::RowCell::column_id);
    return found == row->cells.end() || !found->value_json ? "" : *found->value_json;
  }
  std::vector<std::string> row_ids() const {
    std::vector<std::string> ids;
    for (const auto& row : state.rows) ids.push_back(row.id);
    return ids;
  }
  // Counts the operations of all groups together, so an unchanged count proves that nothing at all
  // was written, whichever group it might have gone to.
  std::size_t logged() const { return memory->scan_all(sync_stack_local::KvTable::OpLog).value().size(); }
  bool has_document(const std::string& document_id) const {
    return sync_lib::local_store::get_document(*store, document_id).value().has_value();
  }
  // The kinds of the group's logged operations with their undone flags, in log order.
  std::vector<std::string> group_log(std::string_view group_id) const {
    // Read from the store's log rather than from the view, so a group can be inspected whichever
    // controller made it. A row creation that was taken back reads "CreateRow undone".
    std::vector<std::string> lines;
    const auto entries = sync_lib::op_log_reader::read_group_entries(store->kv(), group_id).value();
    for (const auto& logged : entries) {
      const auto kind = std::visit([](const auto& op) { return std::string(std::decay_t<decltype(op)>::kMessageName); },
                                   *logged.entry.op->op);
      lines.push_back(kind + (logged.undone ? " undone" : ""));
    }
    return lines;
  }
  // A row document as the row page creates it the first time the row opens.
  void create_document(const std::string& document_id) {
    // The creation goes into a group of its own, such as open-doc-0, and not into the group that
    // made the row. Undoing the row's group therefore does not cover this operation by its marks
    // alone, which is why undo has to emit tombstones.
    ASSERT_TRUE(store->submit_op(op_schema::Op{op_schema::CreateDoc{document_id, "col-1", "", "org-1", "row"}},
                                 fmt::format("open-{}", document_id)));
  }
  // Needs the sqlite3 command line tool. The dump is the table's whole content as SQL text, so two
  // equal dumps mean that schema and rows match, not just the row count.
  std::string dump_table() const {
    return test_peers::run_command(fmt::format("sqlite3 '{}' .dump", (folder / (first_table + ".sqlite")).string()));
  }
  std::vector<std::string> lines_with(const base::LogCapture& capture, std::string_view part) const {
    std::vector<std::string> found;
    for (const auto& event : capture.events()) {
      if (event.message.find(part) != std::string::npos) found.push_back(event.message);
    }
    return found;
  }

  static inline int folder_count = 0;
  std::filesystem::path folder;
  // Kept under its concrete type so that tests can make chosen writes fail and count log entries
  // beneath the store.
  std::shared_ptr<sync_stack_local::MemoryKvStore> memory = std::make_shared<sync_stack_local::MemoryKvStore>();
  sync_lib::SharedLocalStore store;
  DatabaseState state;
  std::string database_id;
  std::string first_table;
};

// ---- Cell entries ----

TEST_F(DatabaseHistoryTest, CellEntriesWriteTheirValuesBackAndForthAndDropAPendingEdit) {
  const std::string title = title_column();
  // Created through the controller, so no undo entry is pushed for the row and the stack later
  // holds just the two cell edits. The view has to be refreshed to learn of it.
  const std::string row = state.controller->create_row().value().row.id;
  state.refresh_rows();
  // Two saves of one edit: two chained entries.
  state.pending_cell_edit = PendingCellEdit{row, title, text("a"), ""};
  state.commit_pending_cell_edit();
  // The last field is the value before the edit. Here it is the value the first save wrote, so
  // undoing steps from ab to a and then to empty.
  state.pending_cell_edit = PendingCellEdit{row, title, text("ab"), text("a")};
  state.commit_pending_cell_edit();
  ASSERT_EQ(state.undo_stack.size(), 2u);
  // A selection is set only so that the undo below has one to clear.
  state.selection = CellSelection{{row}, {title}, {row}};

  // An edit under way when the user undoes is dropped, not written.
  state.pending_cell_edit = PendingCellEdit{row, title, text("abc"), text("ab")};
  // The stack's top entry is the change from a to ab, so the cell goes to a. Had the pending abc
  // been committed first, it would have become the newest entry and the undo would have ended at
  // ab.
  state.undo();
  EXPECT_FALSE(state.pending_cell_edit);
  EXPECT_FALSE(state.selection);
  EXPECT_EQ(cell(row, title), text("a"));
  state.undo();
  EXPECT_EQ(cell(row, title), "");
  EXPECT_TRUE(state.undo_stack.empty());
  ASSERT_EQ(state.redo_stack.size(), 2u);
  // The entry undone last is on top, so redo replays the edits in their first order. It keeps its
  // before and after values unswapped; the direction decides which of the two is written.
  EXPECT_EQ(state.redo_stack.back(), (UndoEntry{UndoEntry::Cell{row, title, "", text("a")}}));

  const std::size_t before_empty_undo = logged();
  state.undo();
  EXPECT_EQ(logged(), before_empty_undo) << "nothing to undo";

  state.pending_cell_edit = PendingCellEdit{row, title, text("x"), ""};
  state.redo();
  EXPECT_FALSE(state.pending_cell_edit);
  EXPECT_EQ(cell(row, title), text("a"));
  state.redo();
  EXPECT_EQ(cell(row, title), text("ab"));
  EXPECT_TRUE(state.redo_stack.empty());
  // With nothing to redo the undo stack stays at two entries, so an empty redo neither adds nor
  // repeats one.
  state.redo();
  EXPECT_EQ(state.undo_stack.size(), 2u);

  // A new change after an undo forks the history.
  state.undo();
  // The undo before this left one entry to redo, and pushing must clear it. The group id need not
  // exist in the log, since only the stacks are looked at.
  state.push_undo_entry("another-change");
  EXPECT_TRUE(state.redo_stack.empty());
}

TEST_F(DatabaseHistoryTest, AFailedCellWriteKeepsTheEntryOnItsStack) {
  const std::string title = title_column();
  const std::string row = state.controller->create_row().value().row.id;
  state.push_undo_entry(UndoEntry{UndoEntry::Cell{row, title, "", text("a")}});
  // Added straight to the redo stack, and after the push above, because push_undo_entry empties
  // the redo stack.
  state.redo_stack.push_back(UndoEntry{UndoEntry::Cell{row, title, "", text("b")}});
  const auto undo_entry = state.undo_stack.back();
  base::LogCapture capture;
  // The number counts write batches from this call on, so 1 fails the very next one. The undo uses
  // that failure up, which is why it is set again before the redo.
  memory->fail_call(KvOperation::WriteBatch, 1, StoreError::storage("disk full"));
  state.undo();
  memory->fail_call(KvOperation::WriteBatch, 1, StoreError::storage("disk full"));
  state.redo();
  EXPECT_EQ(lines_with(capture, "failed"),
            (std::vector<std::string>{"Cell undo failed: Other error: storage error: disk full",
                                      "Cell redo failed: Other error: storage error: disk full"}));
  // The failed undo must neither lose its entry nor move it over to the redo stack, and the failed
  // redo likewise. Otherwise a full disk would cost the user a step of history.
  EXPECT_EQ(state.undo_stack, std::vector<UndoEntry>{undo_entry});
  EXPECT_EQ(state.redo_stack.size(), 1u);

  // Without an engine nothing can be carried out; the entries wait.
  state.controller.reset();
  state.undo();
  state.redo();
  EXPECT_EQ(state.undo_stack.size(), 1u);
  EXPECT_EQ(state.redo_stack.size(), 1u);
}

// ---- Groups the engine holds in memory ----

TEST_F(DatabaseHistoryTest, GroupsTheEngineKeptAreTakenBackByTheirInverseOperations) {
  const auto created = state.controller->add_column("Amount", "number").value();
  state.push_undo_entry(created.undo_group_id);
  // The sort names a column the table does not have. That does not matter here, as only the number
  // of sort specs is checked.
  const std::string sorted = state.controller->set_datasource_meta("sort_specs", R"([{"column_id":"x","direction":"desc"}])").value();
  state.push_undo_entry(sorted);
  // Both changes went directly to the controller, so the view shows them only after a reload. The
  // two columns are the primary one and Amount.
  state.reload();
  ASSERT_EQ(state.columns.size(), 2u);
  ASSERT_EQ(state.sort_specs.size(), 1u);

  // Newest first: the sort goes before the column does, and the redos below bring the column back
  // before the sort.
  state.undo();
  EXPECT_TRUE(state.sort_specs.empty());
  state.undo();
  EXPECT_EQ(state.columns.size(), 1u);
  // The inverse operations went into the log as changes of their own: nothing was marked undone.
  EXPECT_EQ(group_log(created.undo_group_id), std::vector<std::string>{"AddColumn"});

  state.redo();
  EXPECT_EQ(state.columns.size(), 2u);
  state.redo();
  EXPECT_EQ(state.sort_specs.size(), 1u);
  EXPECT_EQ(state.undo_stack.size(), 2u);
  EXPECT_TRUE(state.redo_stack.empty());
}

// ---- Groups through the operation log ----

class DatabaseHistoryLogTest : public DatabaseHistoryTest {
 protected:
  // Three rows created as one group, as a paste makes them, each row's document opened once.
  void make_row_group() {
    const std::string title = title_column();
    // This row lies outside the group. It is the one that must survive the undo, hence one row
    // afterwards and four with the group in place.
    state.controller->create_row().value();
    state.reload();
    // Taken before the first operation of the group, so that the undo can be held to restoring
    // exactly this content.
    before_group = dump_table();
    for (int index = 0; index < 3; ++index) {
      const std::string row_id = fmt::format("row-{}", index);
      document_ids.push_back(fmt::format("doc-{}", index));
      // Creation and cell value share the group id, so one undo entry covers all three rows. The
      // order keys are 10, 11 and 12, and each row carries the id of the document created for it
      // below.
      ASSERT_TRUE(store->submit_op(
          op_schema::Op{op_schema::CreateRow{first_table, row_id, 10.0 + index, "", document_ids.back()}}, group));
      ASSERT_TRUE(store->submit_op(op_schema::Op{op_schema::UpdateCell{first_table, row_id, title, text(row_id)}},
                                   group));
      create_document(document_ids.back());
    }
    state.reload();
    ASSERT_EQ(state.rows.size(), 4u);
  }
  // A new program: a new controller and view over the same store and folder, with the group on its stack.
  void restart() {
    // The fresh controller knows nothing of the group, which forces undo through the log. The
    // entry is pushed after loading because it stands for history the view did not record itself.
    state.controller.reset();
    state.controller.emplace(folder, store);
    ASSERT_TRUE(state.load_datasource(database_id));
    state.push_undo_entry(group);
  }

  const std::string group = "paste-group";
  std::vector<std::string> document_ids;
  std::string before_group;
};

TEST_F(DatabaseHistoryLogTest, RowsOfAGroupMadeBeforeARestartGoAndComeBackWithTheirDocuments) {
  make_row_group();
  restart();

  base::LogCapture capture;
  state.undo();
  EXPECT_EQ(state.rows.size(), 1u);
  EXPECT_EQ(lines_with(capture, "tombstone"),
            (std::vector<std::string>{
                "Emitted DeleteDoc tombstone for document_id=doc-0 during undo of group paste-group",
                "Emitted DeleteDoc tombstone for document_id=doc-1 during undo of group paste-group",
                "Emitted DeleteDoc tombstone for document_id=doc-2 during undo of group paste-group"}));
  for (const auto& document_id : document_ids) EXPECT_FALSE(has_document(document_id)) << document_id;
  // The documents were trashed before their tombstones, so replaying the log cannot bring them back.
  ASSERT_TRUE(sync_lib::local_store::rebuild_tables_from_op_log(*store));
  for (const auto& document_id : document_ids) EXPECT_FALSE(has_document(document_id)) << document_id;
  // Comparing dumps also catches leftovers that the row count would miss, such as cell values of
  // removed rows.
  EXPECT_EQ(dump_table(), before_group);
  ASSERT_EQ(state.redo_stack.size(), 1u);

  // One document came back by another way meanwhile: only the missing ones are made again.
  create_document("doc-1");
  capture.clear();
  // doc-1 exists again by now, so restores are expected for doc-0 and doc-2 only.
  state.redo();
  EXPECT_EQ(state.rows.size(), 4u);
  EXPECT_EQ(cell("row-2", title_column()), text("row-2"));
  EXPECT_EQ(lines_with(capture, "restore"),
            (std::vector<std::string>{"Emitted CreateDoc restore for document_id=doc-0 during redo of group paste-group",
                                      "Emitted CreateDoc restore for document_id=doc-2 during redo of group paste-group"}));
  // Rebuilding replays the log, so this shows that the restored documents rest on logged
  // operations and not merely on the current tables.
  ASSERT_TRUE(sync_lib::local_store::rebuild_tables_from_op_log(*store));
  for (const auto& document_id : document_ids) EXPECT_TRUE(has_document(document_id)) << document_id;
  EXPECT_EQ(state.undo_stack.size(), 1u);

  // And once more: the restored documents go again, and stay gone.
  state.undo();
  ASSERT_TRUE(sync_lib::local_store::rebuild_tables_from_op_log(*store));
  for (const auto& document_id : document_ids) EXPECT_FALSE(has_document(document_id)) << document_id;
  EXPECT_EQ(state.rows.size(), 1u);
}

TEST_F(DatabaseHistoryLogTest, AFailedTombstoneOrRestoreRollsTheMarksBack) {
  // The errors are the exact messages in the order they must be logged. A failed rollback adds one
  // message in the middle and turns the last into a fatal one that carries both causes.
  struct Case {
    bool is_undo;
    bool rollback_fails;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases = {
      {true, false,
       {"Failed to emit DeleteDoc tombstones for undo group paste-group: Other error: storage error: bridge. "
        "Rolling back.",
        "Database undo failed: Other error: storage error: bridge"}},
      {true, true,
       {"Failed to emit DeleteDoc tombstones for undo group paste-group: Other error: storage error: bridge. "
        "Rolling back.",
        "Rollback also failed for undo group paste-group: Other error: storage error: rollback",
        "Database undo failed: Other error: Fatal: undo_group paste-group failed and rollback also failed (resync "
        "required): bridge_err=Other error: storage error: bridge, rollback_err=Other error: storage error: rollback"}},
      {false, false,
       {"Failed to emit CreateDoc restores for redo group paste-group: Other error: storage error: bridge. "
        "Rolling back.",
        "Database redo failed: Other error: storage error: bridge"}},
      {false, true,
       {"Failed to emit CreateDoc restores for redo group paste-group: Other error: storage error: bridge. "
        "Rolling back.",
        "Rollback also failed for redo group paste-group: Other error: storage error: rollback",
        "Database redo failed: Other error: Fatal: redo_group paste-group failed and rollback also failed (resync "
        "required): bridge_err=Other error: storage error: bridge, rollback_err=Other error: storage error: rollback"}},
  };
  make_row_group();
  restart();
  for (const auto& item : cases) {
    SCOPED_TRACE(fmt::format("undo {} rollback fails {}", item.is_undo, item.rollback_fails));
    // Every case starts with the group applied and its entry on the undo stack. A redo case first
    // undoes it here; an undo case puts it back at the end of the loop.
    if (!item.is_undo) {
      state.undo();
      ASSERT_EQ(state.redo_stack.size(), 1u);
    }
    // Taken after that preparing undo, so for a redo case the marks to return to are the undone
    // ones.
    const auto marks_before = group_log(group);
    const auto rows_before = row_ids();
    base::LogCapture capture("error");
    // The marks are one batch, the first document's trash (or creation) the next, the rollback's marks the third.
    memory->fail_call(KvOperation::WriteBatch, 2, StoreError::storage("bridge"));
    if (item.rollback_fails) memory->fail_call(KvOperation::WriteBatch, 3, StoreError::storage("rollback"));
    item.is_undo ? state.undo() : state.redo();
    // Whatever failure was set but not reached is dropped, so that the retry below cannot trip
    // over it.
    memory->clear_failures();
    EXPECT_EQ(capture.lines().size(), item.errors.size());
    std::vector<std::string> messages;
    for (const auto& event : capture.events()) messages.push_back(event.message);
    EXPECT_EQ(messages, item.errors);
    // The entry waits on its stack for another try.
    EXPECT_EQ(state.undo_stack.size(), item.is_undo ? 1u : 0u);
    EXPECT_EQ(state.redo_stack.size(), item.is_undo ? 0u : 1u);
    // The view keeps the same rows in the same order, even when the rollback failed too.
    EXPECT_EQ(row_ids(), rows_before);
    // The rows' marks are back as they were (the tombstones of an earlier undo are marked with the group).
    const auto created_rows = [](std::vector<std::string> lines) {
      std::erase_if(lines, [](const std::string& line) { return !line.starts_with("CreateRow"); });
      return lines;
    };
    // After a failed rollback the marks are left changed, so there is no earlier state to compare
    // with. The retry below must succeed all the same.
    if (!item.rollback_fails) {
      EXPECT_EQ(created_rows(group_log(group)), created_rows(marks_before));
    }

    // Trying again succeeds and leaves every document as the direction wants it.
    item.is_undo ? state.undo() : state.redo();
    for (const auto& document_id : document_ids) EXPECT_EQ(has_document(document_id), !item.is_undo) << document_id;
    EXPECT_EQ(state.rows.size(), item.is_undo ? 1u : 4u);
    if (item.is_undo) state.redo();
  }
}

// ---- Tables ----

TEST_F(DatabaseHistoryTest, NewTablesTakeTheFirstFreeNumber) {
  struct Case {
    std::vector<std::string> names;
    std::string expected;
  };
  // The lowest unused number wins, so a gap is filled: with 1 and 3 taken the result is 2, not 4.
  // Names must match exactly to count, so a lower-case name or one with a trailing space leaves
  // number 1 free.
  const std::vector<Case> cases = {
      {{"Table 1"}, "Table 2"},
      {{"Table 1", "Table 3"}, "Table 2"},
      {{"Table 1", "Table 2"}, "Table 3"},
      {{"Table 2"}, "Table 1"},
      {{"table 1"}, "Table 1"},
      {{"Table 1 "}, "Table 1"},
      {{}, "Table 1"},
  };
  for (const auto& item : cases) {
    SCOPED_TRACE(item.expected);
    // The names are those of the tabs the view shows.
    state.tables.clear();
    for (const auto& name : item.names) state.tables.push_back(op_schema::DatasourceEntity{.id = name, .name = name});
    state.create_table();
    ASSERT_TRUE(state.current_table);
    EXPECT_EQ(state.current_table->name, item.expected);
    EXPECT_EQ(state.tables.back().name, item.expected);
  }
}

TEST_F(DatabaseHistoryTest, ACreatedTableIsShownAtOnceAndIsOneUndoStep) {
  state.push_undo_entry("earlier");
  state.create_table();
  ASSERT_EQ(state.tables.size(), 2u);
  ASSERT_TRUE(state.current_table);
  EXPECT_EQ(state.current_table->id, state.tables.back().id);
  EXPECT_NE(state.current_table->id, first_table);
  EXPECT_EQ(state.current_table->name, "Table 2");
  // One past the first table's key, with its primary column.
  EXPECT_EQ(state.current_table->order_key, state.tables.front().order_key + 1);
  ASSERT_EQ(state.columns.size(), 1u);
  EXPECT_EQ(state.columns[0].name, "Name");
  EXPECT_EQ(state.columns[0].column_type, "text");
  EXPECT_TRUE(state.columns[0].is_primary);
  const auto stored = sync_lib::local_store::get_datasource(*store, state.current_table->id).value();
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->columns.size(), 1u);
  EXPECT_EQ(stored->columns[0].visibility_role, "viewer");
  EXPECT_EQ(stored->columns[0].edit_role, "editor");

  // The entry pushed at the start is gone: showing the new table leaves only its own creation to
  // undo.
  ASSERT_EQ(state.undo_stack.size(), 1u);
  const std::string group_id = std::get<UndoEntry::Group>(state.undo_stack[0].value).undo_group_id;
  // Table and primary column share one group, so a single undo takes both back. Unlike the inverse
  // operations of a column added alone, this undo marks the logged entries.
  EXPECT_EQ(group_log(group_id), (std::vector<std::string>{"CreateDatasource", "AddColumn"}));
  state.undo();
  EXPECT_EQ(group_log(group_id), (std::vector<std::string>{"CreateDatasource undone", "AddColumn undone"}));
  EXPECT_TRUE(state.columns.empty());
  state.redo();
  EXPECT_EQ(state.columns.size(), 1u);
}

TEST_F(DatabaseHistoryTest, CreatingATableNeedsAnOpenDatabase) {
  // A new controller that has not loaded a database. The tabs are cleared as well, so that a table
  // added despite the error would show.
  state.controller.emplace(folder, store);
  state.tables.clear();
  const std::size_t before = logged();
  base::LogCapture capture("error");
  state.create_table();
  EXPECT_EQ(capture.lines().size(), 1u);
  EXPECT_TRUE(capture.contains("ERROR app::state::database_state: Failed to create table: Invalid operation: No "
                               "database is open"))
      << ::testing::PrintToString(capture.lines());
  EXPECT_EQ(logged(), before);
  EXPECT_TRUE(state.tables.empty());
  EXPECT_TRUE(state.undo_stack.empty());
}

TEST_F(DatabaseHistoryTest, RenamesAreTrimmedAndBlankOrUnchangedNamesWriteNothing) {
  struct Case {
    std::string typed;
    std::string expected_name;
    bool writes;
  };
  // The cases build on each other: the first sets Budget, and the next four must leave it alone.
  // The last one trims an ideographic space and a no-break space but keeps the space inside the
  // name.
  const std::vector<Case> cases = {
      {"  Budget\t", "Budget", true},
      {"Budget", "Budget", false},
      {" Budget ", "Budget", false},
      {"   ", "Budget", false},
      {"", "Budget", false},
      {"\u3000Plan 2027\u00a0", "Plan 2027", true},
  };
  // Gives the first writing rename something to clear, since a new change ends the redo history.
  state.redo_stack.push_back(UndoEntry{UndoEntry::Group{"undone-before"}});
  for (const auto& item : cases) {
    SCOPED_TRACE(item.typed);
    const std::size_t before = logged();
    const std::size_t entries_before = state.undo_stack.size();
    state.begin_table_rename(first_table);
    EXPECT_EQ(state.table_rename_text, state.tables[0].name);
    EXPECT_EQ(state.renaming_table_id, first_table);
    state.table_rename_text = item.typed;
    state.rename_table();
    // The rename ends whether or not anything was written, so a blank name simply closes the
    // editor.
    EXPECT_FALSE(state.renaming_table_id);
    EXPECT_TRUE(state.table_rename_text.empty());
    // The tab, the open table and the store each hold the name, and all three must agree after
    // every case.
    EXPECT_EQ(state.tables[0].name, item.expected_name);
    EXPECT_EQ(state.current_table->name, item.expected_name);
    EXPECT_EQ(sync_lib::local_store::get_datasource(*store, first_table).value()->name, item.expected_name);
    EXPECT_EQ(logged(), before + (item.writes ? 1 : 0));
    EXPECT_EQ(state.undo_stack.size(), entries_before + (item.writes ? 1 : 0));
    if (item.writes) {
      EXPECT_TRUE(state.redo_stack.empty());
    }
  }

  // A table the tabs do not know starts with an empty text; without a rename under way nothing happens.
  state.begin_table_rename("no-such-table");
  EXPECT_TRUE(state.table_rename_text.empty());
  // The text must not be blank, or the rename would stop before looking for the table and no error
  // would be logged.
  state.table_rename_text = "Other";
  base::LogCapture capture("error");
  state.rename_table();
  EXPECT_TRUE(capture.contains(
      "ERROR app::state::database_state: Failed to rename table: Entity not found: Datasource not found: no-such-table"));
  const std::size_t before = logged();
  state.rename_table();
  EXPECT_EQ(logged(), before);
}

}  // namespace
}  // namespace app::state
