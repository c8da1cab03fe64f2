// The database view's state on tables built through a real database controller and local store (in memory), each
// test in a folder of its own for the datasource files.
#include "state/database_state.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "native_app/database_edits.hpp"
#include "state/database_state_fixture.hpp"
#include "state/sync_handler.hpp"

namespace app::state {
namespace {

using namespace test;
using sync_lib::RowSort;

// ---- Loading and switching ----

TEST_F(DatabaseStateTest, LoadFillsTheTableAndClearsWhatBelongedToTheOneBefore) {
  // The second table is added before load, so the list of tables already holds both when the state
  // first reads it. Its order value of 5.0 puts it after the table the database was created with,
  // which fixes tables[0] and tables[1] below.
  const std::string second = add_table("Second");
  load();
  const std::string amount = add_column("Amount", "number");
  const std::string first_row = add_row({{amount, number_value(1)}});
  add_row();

  // What is seeded from here on belongs to the table on screen, and the checks at the end expect
  // each piece cleared. When load_datasource has to clear a new table-bound field, seed it here as
  // well, or its check would pass on the default value.
  state.undo_stack.push_back(UndoEntry{UndoEntry::Group{"g-1"}});
  state.redo_stack.push_back(UndoEntry{UndoEntry::Group{"g-2"}});
  state.selected_row_index = 1;
  state.editing_column_id = amount;
  state.pinned_row_id = first_row;
  state.selection = CellSelection{{first_row}, {amount}, {first_row}};
  state.renaming_table_id = first_table;
  state.table_rename_text = "Renamed";
  // A pending edit is saved to the table it was made in before the other one opens.
  state.pending_cell_edit = PendingCellEdit{first_row, amount, number_value(7), number_value(1)};

  ASSERT_TRUE(state.load_datasource(database_id));
  ASSERT_TRUE(state.open_database);
  EXPECT_EQ(state.open_database->id, database_id);
  ASSERT_TRUE(state.current_table);
  EXPECT_EQ(state.current_table->id, first_table);
  ASSERT_EQ(state.tables.size(), 2u);
  EXPECT_EQ(state.tables[0].id, first_table);
  EXPECT_EQ(state.tables[1].id, second);
  EXPECT_EQ(state.rows.size(), 2u);
  // The stored value was 1 and the pending one 7. Finding 7 in the loaded rows shows the order
  // inside load_datasource: the pending edit is written first and the rows are read after it. The
  // other order would show 1 here.
  EXPECT_EQ(cell_of(first_row, amount), number_value(7));
  // Two ids for two rows mean that each row has a document id of its own, since equal ids would
  // fold into one entry of the set.
  EXPECT_EQ(state.row_document_ids.size(), 2u);
  for (const auto& row : state.rows) EXPECT_TRUE(state.row_document_ids.contains(row.document_id));

  EXPECT_TRUE(state.undo_stack.empty());
  EXPECT_TRUE(state.redo_stack.empty());
  EXPECT_FALSE(state.selected_row_index);
  EXPECT_FALSE(state.editing_column_id);
  EXPECT_FALSE(state.pending_cell_edit);
  EXPECT_FALSE(state.pinned_row_id);
  EXPECT_FALSE(state.selection);
  EXPECT_FALSE(state.renaming_table_id);
  EXPECT_TRUE(state.table_rename_text.empty());
}

// A failed load returns an error and keeps the old table on screen. The load therefore has to find
// the database before it clears or replaces anything. The full error texts are compared, so
// rewording a message or its prefix breaks this test.
TEST_F(DatabaseStateTest, LoadFailuresLeaveTheStateAsItWas) {
  load();
  const auto table_before = state.current_table;
  const auto rows_before = state.rows.size();

  auto missing = state.load_datasource("no-such-database");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(), "Entity not found: Database not found: no-such-database");
  EXPECT_EQ(state.current_table, table_before);
  EXPECT_EQ(state.rows.size(), rows_before);

  // A default DatabaseState has no controller. Loading then reports an error the caller can check,
  // while the calls further down simply do nothing.
  DatabaseState without_controller;
  auto refused = without_controller.load_datasource(database_id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "Invalid operation: Controller not initialized");
  // Nothing else needs a controller to be harmless.
  without_controller.switch_datasource(first_table);
  without_controller.reload();
  without_controller.refresh_rows();
  EXPECT_FALSE(without_controller.current_table);
}

// Choosing the table already shown has to return before any of the usual switching work. Not even
// the pending edit is committed: it stays pending with its value of 2, and the op log does not
// grow.
TEST_F(DatabaseStateTest, SwitchingToTheTableOnScreenChangesNothing) {
  load();
  const std::string amount = add_column("Amount", "number");
  const std::string row = add_row({{amount, number_value(1)}});
  // The column and row were added through the controller, so the view reads them here. The refresh
  // comes before the selection is set because refresh_rows clears a selection.
  state.refresh_rows();
  state.pending_cell_edit = PendingCellEdit{row, amount, number_value(2), number_value(1)};
  state.selection = CellSelection{{row}, {amount}, {row}};
  state.undo_stack.push_back(UndoEntry{UndoEntry::Group{"g-1"}});
  state.column_menu_column_id = amount;
  state.renaming_table_id = first_table;
  // Counted after the setup, because adding the column, the row and its cell writes to the log
  // too. From here any growth could only come from the switch.
  const std::size_t logged = logged_entries();

  state.switch_datasource(first_table);
  EXPECT_EQ(state.pending_cell_edit, (PendingCellEdit{row, amount, number_value(2), number_value(1)}));
  EXPECT_TRUE(state.selection);
  EXPECT_EQ(state.undo_stack.size(), 1u);
  EXPECT_EQ(state.column_menu_column_id, amount);
  EXPECT_EQ(state.renaming_table_id, first_table);
  EXPECT_EQ(logged_entries(), logged);
}

// Leaving a table first saves its pending edit, then drops what refers to its rows and columns:
// undo history, selection, open menus, cell editors, the open row page and search matches. Ids and
// positions kept past this point would name things the new table does not have.
TEST_F(DatabaseStateTest, SwitchingShowsTheOtherTableAndClearsEveryTableBoundState) {
  const std::string second = add_table("Second");
  load();
  const std::string amount = add_column("Amount", "number");
  const std::string row = add_row({{amount, number_value(1)}});
  state.refresh_rows();
  state.pending_cell_edit = PendingCellEdit{row, amount, number_value(5), number_value(1)};
  state.undo_stack.push_back(UndoEntry{UndoEntry::Group{"g-1"}});
  state.selected_row_index = 0;
  state.editing_column_id = amount;
  state.pinned_row_id = row;
  state.selection = CellSelection{{row}, {amount}, {row}};
  state.type_menu_open = state.sort_menu_open = state.access_menu_open = true;
  state.column_menu_column_id = amount;
  state.select_editor_cell = state.person_editor_cell = state.date_editor_cell = state.url_editor_cell =
      CellRef{row, amount};
  state.row_menu_row_id = row;
  state.open_row_page_row_id = row;
  state.open_row_page_document_id = "doc";
  state.search_query = "x";
  // The query is a single byte, and such a query is not searched again on a re-read. The matches
  // must therefore be emptied by the switch itself; a new search would not remove them.
  state.search_matches.push_back(SearchMatch{amount, "x", 0, 0, 1});
  state.current_match_index = 3;
  const auto tables_before = state.tables;

  state.switch_datasource(second);
  ASSERT_TRUE(state.current_table);
  EXPECT_EQ(state.current_table->id, second);
  // Switching within a database changes current_table and what hangs on it, but leaves the list of
  // tables as it was.
  EXPECT_EQ(state.tables, tables_before);
  EXPECT_TRUE(state.rows.empty());
  EXPECT_TRUE(state.row_document_ids.empty());
  // The one column is the primary column that add_table created. Amount belongs to the first table
  // and must not be carried over.
  ASSERT_EQ(state.columns.size(), 1u);
  EXPECT_EQ(state.columns[0].id, second + "-name");
  EXPECT_TRUE(state.undo_stack.empty());
  EXPECT_TRUE(state.redo_stack.empty());
  EXPECT_FALSE(state.selected_row_index || state.editing_column_id || state.pending_cell_edit ||
               state.pinned_row_id || state.selection);
  EXPECT_FALSE(state.type_menu_open || state.sort_menu_open || state.access_menu_open);
  EXPECT_FALSE(state.column_menu_column_id || state.select_editor_cell || state.person_editor_cell ||
               state.date_editor_cell || state.url_editor_cell || state.row_menu_row_id ||
               state.open_row_page_row_id || state.open_row_page_document_id);
  EXPECT_TRUE(state.search_matches.empty());
  EXPECT_FALSE(state.current_match_index);
  // The query itself stays with the view.
  EXPECT_EQ(state.search_query, "x");

  // The edit pending on the table that was left reached it.
  state.switch_datasource(first_table);
  // Switching back reads the first table's rows from the store again. A value of 5 in place of 1
  // shows that the edit was written to the table it was made in, before the second one became
  // current.
  EXPECT_EQ(cell_of(row, amount), number_value(5));
}

TEST_F(DatabaseStateTest, AFailedSwitchIsLoggedAndKeepsTheTable) {
  load();
  const auto rows_before = state.rows;
  // The capture has to exist before the switch, since the failure is checked through the log and
  // not through a returned error.
  base::LogCapture capture("error");
  state.switch_datasource("table-unknown");
  EXPECT_TRUE(capture.contains(
      "ERROR app::state::database_state: Failed to switch datasource: Entity not found: Datasource not found: "
      "table-unknown"))
      << fmt::format("{}", fmt::join(capture.lines(), "\n"));
  ASSERT_TRUE(state.current_table);
  EXPECT_EQ(state.current_table->id, first_table);
  EXPECT_EQ(state.rows, rows_before);
}

// ---- Reload and refresh ----

TEST_F(DatabaseStateTest, RefreshClearsTheSelectionAndReloadKeepsIt) {
  // The same selection goes through both calls: reload must leave it alone, and refresh_rows must
  // then clear it. The two are not interchangeable, and a caller that needs the selection
  // afterwards has to use reload.
  load();
  const std::string amount = add_column("Amount", "number");
  const std::string row = add_row({{amount, number_value(3)}});

  state.selection = CellSelection{{row}, {amount}, {row}};
  state.reload();
  EXPECT_TRUE(state.selection);
  // Reload re-reads the columns the engine holds now, and the new row.
  EXPECT_EQ(state.columns.size(), 2u);
  // The row was created through the controller after load, so it reaches state.rows only by this
  // re-read.
  EXPECT_EQ(row_ids(), std::vector<std::string>{row});

  state.refresh_rows();
  EXPECT_FALSE(state.selection);
}

TEST_F(DatabaseStateTest, OnlyQueriesLongerThanOneByteAreSearchedAgain) {
  load();
  add_row();
  // This match names a column the table does not have, so no real search could produce it. An
  // empty list afterwards means a search ran and replaced it; if it is still there, the search was
  // skipped.
  const SearchMatch stale{"c", "stale", 0, 0, 1};
  struct Case {
    std::string query;
    bool searched;
  };
  // The length counts before trimming: " q " is searched, and finds nothing once trimmed.
  for (const auto& [query, searched] : {Case{"a", false}, Case{" q ", true}, Case{"zz", true}, Case{"é", true}}) {
    SCOPED_TRACE(query);
    state.search_query = query;
    state.search_matches = {stale};
    // The one row has no cells, so a search that does run finds nothing and leaves the list empty.
    // The last query is one character but two bytes in UTF-8, which is why it counts as long
    // enough where "a" does not.
    state.refresh_rows();
    EXPECT_EQ(state.search_matches.empty(), searched);
    // A reload searches the rows it read alike.
    state.search_matches = {stale};
    state.reload();
    EXPECT_EQ(state.search_matches.empty(), searched);
  }
}

// A table longer than the 500 rows a re-read once stopped at: every row stays in the view, in its group and under the
// sort, through the user's own cell edits, a new row, other devices' changes (a cell alone, taken in place unless the
// view sorts by it, and a burst with a new row) and a reload, and the search finds a row from past the 500th.
TEST_F(DatabaseStateTest, EveryRowOfALongTableStaysThroughEditsNewRowsRemoteChangesAndReloads) {
  load();
  const std::string amount = add_column("Amount", "number");
  const std::string status = add_column("Status", "select", kStatusOptions);
  std::vector<std::string> ids;
  // The amount equals the index, so ids[509] holds 509 and ids[505] to ids[508] are rows past the
  // 500th. Later steps pick rows by these indexes, so new ids may only be appended to the vector.
  for (int index = 0; index < 510; ++index) ids.push_back(add_row({{amount, number_value(index)}}));
  // Ids are compared as sorted copies because the order on screen differs between the cases, and a
  // lost or doubled row shows either way. The single search match holds only while no other cell
  // contains "509", so the amounts written below must avoid it.
  const auto expect_every_row = [&](std::string_view step) {
    SCOPED_TRACE(step);
    auto shown = row_ids();
    auto expected = ids;
    std::ranges::sort(shown);
    std::ranges::sort(expected);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(state.row_document_ids.size(), ids.size());
    EXPECT_EQ(database_state::visible_row_positions(state).size(), ids.size()) << "every row in a group";
    // Only the row of amount 509 shows "509".
    ASSERT_EQ(state.search_matches.size(), 1u);
    EXPECT_EQ(state.rows.at(state.search_matches[0].row_position).id, ids[509]);
  };

  struct Case {
    std::string name;
    std::string sort_specs;
    std::string group_spec;
  };
  // The cases run on one table and build on each other. Each adds two rows, one local and one
  // remote, so the table grows from 510 to 512, 514 and 516 rows, and values written in one case
  // are still there in the next.
  const std::vector<Case> cases = {
      {"stored order", "[]", "{}"},
      {"sorted by amount", R"([{"column_id":")" + amount + R"(","direction":"asc"}])", "{}"},
      {"grouped by status", "[]", R"({"column_id":")" + status + R"("})"},
  };
  double remote_amount = -1;
  for (std::size_t index = 0; index < cases.size(); ++index) {
    const auto& [name, sort_specs, group_spec] = cases[index];
    SCOPED_TRACE(name);
    // Each case moves the row to the other option, so that the grouped case sees it change groups.
    const std::string option = index % 2 == 0 ? "o-done" : "o-todo";
    const bool is_sorted = sort_specs != "[]";
    set_meta("sort_specs", sort_specs);
    set_meta("group_spec", group_spec);
    // The query is set before the reload because the reload itself runs the search over the rows
    // it read. The sort and grouping just stored are picked up by the same call.
    state.search_query = "509";
    state.reload();
    ASSERT_EQ(state.sort_specs.size(), is_sorted ? 1u : 0u);
    ASSERT_EQ(state.group_column_id.has_value(), group_spec != "{}");
    expect_every_row("reloaded");

    // The user's edits of rows past the 500th: one the view is not sorted by, written in place, and one it is.
    (void)native_app::update_cell(app, ids[505], status, cell_of(ids[505], status), select_value(option));
    EXPECT_EQ(cell_of(ids[505], status), select_value(option));
    expect_every_row("status edited");
    // Gives a row's position on screen. An id that is not shown gives the number of rows, which is
    // past any real position, so a lost row is noticed by expect_every_row and not by comparing
    // positions.
    const auto position_of = [&](const std::string& row_id) {
      const auto shown = row_ids();
      return static_cast<std::size_t>(std::ranges::find(shown, row_id) - shown.begin());
    };
    if (state.group_column_id) {
      // A group holds positions in state.rows and not row ids. After an edit the position has to
      // be looked up again before it is searched for in the group of the new option.
      const auto position = position_of(ids[505]);
      const auto group = std::ranges::find(state.groups, option, &sync_lib::group_engine::RowGroup::key);
      ASSERT_NE(group, state.groups.end());
      EXPECT_NE(std::ranges::find(group->row_indices, position), group->row_indices.end()) << "regrouped";
    }
    (void)native_app::update_cell(app, ids[506], amount, cell_of(ids[506], amount), number_value(10'000 + remote_amount));
    // The amounts written here are 9999, 9998 and 9997 over the three cases. They are above 509,
    // so under the ascending sort the row must move behind ids[509], and none of them contains the
    // searched text.
    EXPECT_EQ(cell_of(ids[506], amount), number_value(10'000 + remote_amount));
    if (is_sorted) {
      EXPECT_GT(position_of(ids[506]), position_of(ids[509])) << "moved to its sorted place";
    }
    expect_every_row("amount edited");

    state.add_row_adjacent(ids[508], false);
    // The call leaves the new row's id in editing_row_id. The test takes it from there to add it
    // to the expected ids, so the assertion has to come before the dereference.
    ASSERT_TRUE(state.editing_row_id);
    ids.push_back(*state.editing_row_id);
    expect_every_row("row added");

    // Another device's change, logged as the sync engine logs it, then announced.
    ASSERT_TRUE(store->submit_op(
        op_schema::Op{op_schema::UpdateCell{first_table, ids[507], amount, number_value(remote_amount)}}, "remote"));
    sync_handler::handle_sync_event(app, sync_lib::SyncEvent{sync_lib::sync_event::DatasourceChanged{first_table}});
    EXPECT_EQ(cell_of(ids[507], amount), number_value(remote_amount));
    if (is_sorted) {
      // In the sorted case row 507 gets -2, below the -1 and -1.5 left over from the first case.
      // The check also requires that rows without an amount, such as the one just added, do not
      // sort ahead of it.
      EXPECT_EQ(state.rows.front().id, ids[507]) << "the lowest amount first";
    }
    expect_every_row("remote change");

    // Another device's new row and a cell of a loaded row in one burst: more than the loaded rows changed.
    const std::string remote_row = fmt::format("remote-row-{}", index);
    // Both operations are in the store before the single event is handled. The one re-read has to
    // bring in the new row and the changed cell together.
    ASSERT_TRUE(store->submit_op(
        op_schema::Op{op_schema::CreateRow{first_table, remote_row, 1'000.0 + index, "", "doc-" + remote_row}}, "remote"));
    ASSERT_TRUE(store->submit_op(
        op_schema::Op{op_schema::UpdateCell{first_table, ids[504], amount, number_value(remote_amount - 0.5)}}, "remote"));
    sync_handler::handle_sync_event(app, sync_lib::SyncEvent{sync_lib::sync_event::DatasourceChanged{first_table}});
    ids.push_back(remote_row);
    EXPECT_EQ(cell_of(ids[504], amount), number_value(remote_amount - 0.5));
    expect_every_row("remote burst");
    // Over the cases row 507 gets -1, -2 and -3 and row 504 gets -1.5, -2.5 and -3.5. Stepping by
    // a whole unit keeps the next amount below all earlier ones, which the check on the first row
    // relies on.
    remote_amount -= 1;

    state.reload();
    expect_every_row("reloaded again");
  }
}

// A pin is a row id together with a position. Under a sort the row is placed at that position and
// the others keep their sorted order around it. A position beyond the end is accepted and means
// last.
TEST_F(DatabaseStateTest, APinnedRowKeepsItsPlaceOnlyUnderASort) {
  load();
  const std::string amount = add_column("Amount", "number");
  const std::string low = add_row({{amount, number_value(1)}});
  const std::string middle = add_row({{amount, number_value(2)}});
  const std::string high = add_row({{amount, number_value(3)}});

  // Sorted ascending, the new highest row would jump to the end: pinned at 0 it stays first.
  set_meta("sort_specs", R"([{"column_id":")" + amount + R"(","direction":"asc"}])");
  state.reload();
  ASSERT_EQ(state.sort_specs, (std::vector<RowSort>{{amount, false}}));
  state.pinned_row_id = high;
  state.pinned_row_index = 0;
  state.refresh_rows();
  EXPECT_EQ(row_ids(), (std::vector<std::string>{high, low, middle}));
  // A pin past the end puts the row last.
  state.pinned_row_index = 99;
  state.refresh_rows();
  EXPECT_EQ(row_ids(), (std::vector<std::string>{low, middle, high}));

  // Without a sort the pin does nothing: rows take their stored order.
  state.sort_specs.clear();
  state.pinned_row_id = middle;
  state.pinned_row_index = 0;
  // The stored metadata still holds the ascending sort; only the copy in the state was cleared.
  // With a sort, the pin would have put the middle row first, so this result also shows that
  // refresh_rows works from the state's sort and does not load the stored one.
  state.refresh_rows();
  EXPECT_EQ(row_ids(), (std::vector<std::string>{low, middle, high}));
}

TEST_F(DatabaseStateTest, RowDocumentsWithContentFollowTheStoredDocuments) {
  load();
  const std::string with_content = add_row();
  const std::string without_content = add_row();
  add_row();  // its document was never created
  state.refresh_rows();
  // The result of the search is dereferenced without a check for the end, so the row must be
  // loaded already. That is why refresh_rows runs first.
  const auto document_of = [&](std::string_view row_id) {
    return std::ranges::find(state.rows, row_id, &sync_lib::DatasourceRow::id)->document_id;
  };
  op_schema::Document document;
  document.id = document_of(with_content);
  document.has_body_content = true;
  ASSERT_TRUE(store->put_document(document));
  document.id = document_of(without_content);
  document.has_body_content = false;
  ASSERT_TRUE(store->put_document(document));

  database_state::refresh_row_documents_with_content(state);
  // Only a stored document with the content flag set counts. The second row's document exists but
  // has the flag off, and the third row names a document that was not stored; both are left out
  // without an error.
  EXPECT_EQ(state.row_documents_with_content, (std::unordered_set<std::string>{document_of(with_content)}));
}

TEST_F(DatabaseStateTest, RowDocumentsWithContentReadTheSameOverAWholeTable) {
  load();
  // More rows than a page or two: the documents are read in one pass, and must come out as read one by one.
  state.rows.clear();
  state.row_document_ids.clear();
  TextSet expected;
  // The rows exist only in the state. An index that leaves 6 when divided by 7 gets no document
  // id, a multiple of 3 gets a stored document, and an even one of those has content. So 12 is
  // expected, 3 is stored without content, 5 is not stored, and 6 has no id. That makes 171
  // expected documents.
  for (int index = 0; index < 1'200; ++index) {
    sync_lib::DatasourceRow row;
    row.id = fmt::format("row-{}", index);
    // Padding to four digits makes the order of the ids as text the same as their order by number,
    // so the stored documents lie in row order.
    row.document_id = index % 7 == 6 ? "" : fmt::format("doc-{:04}", index);
    state.rows.push_back(row);
    state.row_document_ids.insert(row.document_id);
    if (index % 3 != 0 || row.document_id.empty()) continue;
    op_schema::Document document;
    document.id = row.document_id;
    document.has_body_content = index % 2 == 0;
    ASSERT_TRUE(store->put_document(document));
    if (document.has_body_content) expected.insert(document.id);
  }
  // Documents of no loaded row, and a stored document that does not decode.
  op_schema::Document other;
  other.id = "doc-other";
  other.has_body_content = true;
  ASSERT_TRUE(store->put_document(other));
  // This overwrites the document of row 3. Its index is odd, so it was not expected anyway; an
  // undecodable document must count as having no content and must not stop the others from being
  // read.
  ASSERT_TRUE(memory->put(sync_stack_local::KvTable::Documents, sync_stack_local::to_bytes("doc-0003"),
                          sync_stack_local::to_bytes("\xff\xff\xff")));

  database_state::refresh_row_documents_with_content(state);
  // The equal size together with the check that each expected id is present proves the two sets
  // equal. Either check alone would miss extra or swapped ids.
  EXPECT_EQ(state.row_documents_with_content.size(), expected.size());
  for (const auto& id : expected) EXPECT_TRUE(state.row_documents_with_content.contains(id)) << id;

  // The first rows alone, read one by one.
  state.rows.resize(300);
  // The id set still holds the documents of all 1200 rows, while state.rows was cut to 300. The
  // result has to follow state.rows and drop the earlier answer: of the 171 expected documents, 43
  // belong to these rows.
  database_state::refresh_row_documents_with_content(state);
  std::size_t in_first_rows = 0;
  for (const auto& row : state.rows) in_first_rows += expected.contains(row.document_id) ? 1 : 0;
  EXPECT_EQ(state.row_documents_with_content.size(), in_first_rows);
  for (const auto& id : state.row_documents_with_content) EXPECT_TRUE(expected.contains(id)) << id;
}

// ---- Groups ----

TEST_F(DatabaseStateTest, GroupsFollowTheRowsAndForgetKeysThatAreGone) {
  load();
  const std::string status = add_column("Status", "select", kStatusOptions);
  const std::string todo = add_row({{status, select_value("o-todo")}});
  const std::string done = add_row({{status, select_value("o-done")}});
  const std::string empty = add_row();
  // Regrouping works on the columns and rows held in the state, so both are read first. The
  // grouping below is set only in the state, which is why the test goes on with regroup and
  // refresh_rows: a reload would apply the stored grouping.
  state.reload();
  state.group_column_id = status;
  state.regroup();
  // Options in their stored order, the rows without a value last.
  EXPECT_EQ(group_keys(), (std::vector<std::string>{"o-todo", "o-done", ""}));
  // The positions index state.rows and come group by group in display order. They match the row
  // order here only because the rows were added in the order of their options.
  EXPECT_EQ(database_state::visible_row_positions(state), (std::vector<std::size_t>{0, 1, 2}));

  state.collapsed_groups = {"o-done", "gone"};
  state.group_scroll_offsets_a = {{"o-todo", 4.0f}, {"gone", 1.0f}};
  state.group_scroll_offsets_b = {{"", 2.0f}, {"gone", 1.0f}};
  state.regroup();
  // Regrouping drops a collapsed key or scroll offset whose group no longer exists. The empty key
  // is a real group, the one for rows without a value, so its offset in the second map is kept.
  EXPECT_EQ(state.collapsed_groups, (std::unordered_set<std::string>{"o-done"}));
  EXPECT_EQ(state.group_scroll_offsets_a.size(), 1u);
  EXPECT_EQ(state.group_scroll_offsets_b.size(), 1u);
  // A collapsed group's rows are not shown.
  EXPECT_EQ(database_state::visible_row_positions(state), (std::vector<std::size_t>{0, 2}));

  // Positions that outlived their rows are skipped.
  state.rows.pop_back();
  // The groups still hold positions 0, 1 and 2 while only two rows remain. Position 1 is in the
  // collapsed group and 2 is past the end, which leaves 0.
  EXPECT_EQ(database_state::visible_row_positions(state), (std::vector<std::size_t>{0}));
  state.refresh_rows();

  // Ungrouped: every row in order, and the per-group maps empty.
  state.group_column_id.reset();
  state.regroup();
  EXPECT_TRUE(state.groups.empty());
  EXPECT_TRUE(state.group_scroll_offsets_a.empty());
  EXPECT_TRUE(state.group_scroll_offsets_b.empty());
  // Ungrouping empties the scroll offsets but keeps the collapsed keys. The pruning of collapsed
  // keys applies only while a grouping is set.
  EXPECT_EQ(state.collapsed_groups.size(), 1u);
  EXPECT_EQ(database_state::visible_row_positions(state), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(row_ids(), (std::vector<std::string>{todo, done, empty}));
}

// ---- Stored sorts and groups ----

TEST_F(DatabaseStateTest, StoredSortsLoadAsTheyRead) {
  load();
  struct Case {
    std::string stored;
    std::vector<RowSort> loaded;
  };
  // An entry may be an object or a pair of column and direction, and unknown keys are skipped.
  // Only the exact text "desc" sorts descending; "DESC" loads as ascending. A missing, repeated or
  // wrongly typed field gives an empty list, not an error.
  const std::vector<Case> cases = {
      {R"([{"column_id":"c","direction":"desc"}])", {{"c", true}}},
      {R"([{"column_id":"c","direction":"DESC"}])", {{"c", false}}},
      {R"([{"direction":"asc","column_id":"a","extra":1},["b","desc"]])", {{"a", false}, {"b", true}}},
      // A column that is gone keeps its sort.
      {R"([{"column_id":"deleted","direction":"desc"}])", {{"deleted", true}}},
      {"[]", {}},
      {R"([{"column_id":"c"}])", {}},
      {R"([{"column_id":"c","column_id":"d","direction":"asc"}])", {}},
      {R"([{"column_id":1,"direction":"asc"}])", {}},
      {R"({"column_id":"c","direction":"asc"})", {}},
      {"not json", {}},
  };
  for (const auto& [stored, loaded] : cases) {
    SCOPED_TRACE(stored);
    set_meta("sort_specs", stored);
    // A leftover sort is put in before each load, so a case that expects an empty list proves that
    // bad input clears the old sort and does not leave it in force.
    state.sort_specs = {{"previous", false}};
    state.load_sort_specs();
    EXPECT_EQ(state.sort_specs, loaded);
  }
  DatabaseState without_controller;
  without_controller.sort_specs = {{"previous", false}};
  without_controller.load_sort_specs();
  EXPECT_TRUE(without_controller.sort_specs.empty());
}

TEST_F(DatabaseStateTest, AStoredGroupingLoadsOnlyForALiveColumn) {
  load();
  const std::string status = add_column("Status", "select", kStatusOptions);
  const std::string removed = add_column("Old", "text");
  add_row({{status, select_value("o-todo")}});
  // The first load ran before the columns were added. Loading again gives the state the current
  // columns, which a stored grouping is checked against.
  ASSERT_TRUE(state.load_datasource(database_id));
  struct Case {
    std::string stored;
    std::optional<std::string> grouped_by;
  };
  // As with sorts, the column may come in an object or as the first item of an array, and other
  // keys are skipped. A repeated key, a number, empty text or a column the table does not have all
  // give no grouping.
  const std::vector<Case> cases = {
      {R"({"column_id":")" + status + R"("})", status},
      {R"([")" + status + R"("])", status},
      {R"({"other":true,"column_id":")" + status + R"("})", status},
      {"{}", std::nullopt},
      {R"({"column_id":"no-such-column"})", std::nullopt},
      {R"({"column_id":")" + status + R"(","column_id":")" + status + R"("})", std::nullopt},
      {R"({"column_id":7})", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [stored, grouped_by] : cases) {
    SCOPED_TRACE(stored);
    set_meta("group_spec", stored);
    state.group_column_id = "previous";
    // The stale group shows that loading also handles the groups: without a grouping they must be
    // empty, and with one there must be some.
    state.groups = {sync_lib::group_engine::RowGroup{"stale", "stale", {0}, std::nullopt}};
    state.collapsed_groups = {"o-done"};
    state.load_group_spec();
    EXPECT_EQ(state.group_column_id, grouped_by);
    EXPECT_EQ(state.groups.empty(), !grouped_by);
    // Collapsed groups are regroup's to prune, not loading's.
    if (!grouped_by) {
      EXPECT_EQ(state.collapsed_groups.size(), 1u);
    }
  }

  // Grouped by a column that was then deleted: the next load shows no grouping at all.
  set_meta("group_spec", R"({"column_id":")" + removed + R"("})");
  // The stored grouping is written while the column exists and still names it after the removal.
  // Only the check against the live columns keeps the next load from grouping by it.
  ASSERT_TRUE(state.controller->remove_column(removed));
  ASSERT_TRUE(state.load_datasource(database_id));
  EXPECT_FALSE(state.group_column_id);
  EXPECT_TRUE(state.groups.empty());
}

TEST_F(DatabaseStateTest, LoadingAppliesTheStoredSortAndGrouping) {
  load();
  const std::string amount = add_column("Amount", "number");
  const std::string status = add_column("Status", "select", kStatusOptions);
  const std::string small = add_row({{amount, number_value(1)}, {status, select_value("o-todo")}});
  const std::string large = add_row({{amount, number_value(9)}, {status, select_value("o-done")}});
  set_meta("sort_specs", R"([{"column_id":")" + amount + R"(","direction":"desc"}])");
  set_meta("group_spec", R"({"column_id":")" + status + R"("})");

  ASSERT_TRUE(state.load_datasource(database_id));
  EXPECT_EQ(row_ids(), (std::vector<std::string>{large, small}));
  EXPECT_EQ(state.sort_specs, (std::vector<RowSort>{{amount, true}}));
  EXPECT_EQ(state.group_column_id, status);
  EXPECT_EQ(group_keys(), (std::vector<std::string>{"o-todo", "o-done"}));
}

// A change from elsewhere reaches the view as a reload: the rows regroup, a grouping chosen elsewhere applies, and
// the search's cell matches name the rows just read.
TEST_F(DatabaseStateTest, AReloadRegroupsAndSearchesTheRowsItRead) {
  load();
  const std::string status = add_column("Status", "select", kStatusOptions);
  const std::string name = add_column("Name", "text");
  const std::string first = add_row({{status, select_value("o-todo")}, {name, text_value("alpha")}});
  add_row({{status, select_value("o-todo")}, {name, text_value("beta")}});
  set_meta("group_spec", R"({"column_id":")" + status + R"("})");
  ASSERT_TRUE(state.load_datasource(database_id));
  // Only options that some row uses form a group, so "o-done" is absent here and appears once a
  // row is given that value.
  ASSERT_EQ(group_keys(), (std::vector<std::string>{"o-todo"}));
  state.search_query = "alpha";
  state.recompute_search_matches();
  ASSERT_EQ(state.search_matches.size(), 1u);

  // These edits go straight to the controller, past the state. The view keeps its old rows, groups
  // and matches until the reload.
  ASSERT_TRUE(state.controller->update_cell(first, status, select_value("o-done")));
  ASSERT_TRUE(state.controller->update_cell(first, name, text_value("alpha alpha")));
  state.reload();
  EXPECT_EQ(group_keys(), (std::vector<std::string>{"o-todo", "o-done"}));
  // Matches are counted per occurrence and not per cell: "alpha alpha" in one cell gives two.
  EXPECT_EQ(state.search_matches.size(), 2u);

  set_meta("group_spec", "{}");
  state.reload();
  EXPECT_FALSE(state.group_column_id) << "ungrouped elsewhere";
  EXPECT_TRUE(state.groups.empty());
  set_meta("group_spec", R"({"column_id":")" + status + R"("})");
  state.reload();
  EXPECT_EQ(state.group_column_id, status) << "grouped elsewhere";
  EXPECT_EQ(group_keys(), (std::vector<std::string>{"o-todo", "o-done"}));
}

// ---- Column access ----

class ColumnAccessTest : public DatabaseStateTest {
 protected:
  // Writes a rule directly to the store. Column access is not computed again by this, so a test
  // must call recompute_column_access or load the table afterwards. All four arguments are text,
  // so a swapped pair would still compile.
  void rule(std::string_view datasource_id, std::string_view column_id, std::string_view role_id,
            std::string_view level) {
    ASSERT_TRUE(sync_lib::local_store::put_column_rbac_rule(*store, datasource_id, column_id, role_id, level));
  }
  // The ids differ from the slugs on purpose of the lookup under test: the user is known by slug,
  // rules are kept by role id, and the state has to go from one to the other through this list.
  std::vector<sync_lib::OrgRoleEntry> workspace_roles = {{"r-owner", "Owner", "owner", true},
                                                          {"r-member", "Member", "member", true},
                                                          {"r-guest", "Guest", "guest", false}};
};

TEST_F(ColumnAccessTest, LevelsComeFromTheRulesOfTheUsersRole) {
  load();
  const std::string secret = add_column("Secret", "text");
  const std::string notes = add_column("Notes", "text");
  const std::string primary = state.columns.front().id;
  state.reload();
  rule(first_table, secret, "r-member", "hidden");
  rule(first_table, notes, "r-member", "view");
  // The level text "viewer" is not the "view" used above. The rule is still one of the five
  // counted below, but the member's level for this column stays Edit.
  rule(first_table, primary, "r-member", "viewer");
  rule(first_table, notes, "r-guest", "hidden");
  rule(first_table, secret, "default_role", "view");
  // Another table whose id begins with this one's: none of its rules apply here.
  rule(first_table + "x", notes, "r-member", "hidden");
  // A key that does not split into column and role is ignored.
  ASSERT_TRUE(memory->put(sync_stack_local::KvTable::ColumnRbacRules,
                          sync_stack_local::to_bytes(first_table + std::string(1, '\0') + notes + std::string(1, '\0') +
                                                     "r-member" + std::string(1, '\0') + "extra"),
                          sync_stack_local::to_bytes("hidden")));

  struct Case {
    std::string slug;
    std::optional<std::string> role_id;
    AccessLevel secret_level, notes_level, primary_level;
  };
  // The member's levels come from the member's own rules, and the rule for "default_role" is not
  // mixed in. The guest has a single rule, on notes, so the other columns fall back to Edit, as
  // all of them do for the owner.
  const std::vector<Case> cases = {
      {"member", "r-member", AccessLevel::Hidden, AccessLevel::View, AccessLevel::Edit},
      {"owner", "r-owner", AccessLevel::Edit, AccessLevel::Edit, AccessLevel::Edit},
      {"guest", "r-guest", AccessLevel::Edit, AccessLevel::Hidden, AccessLevel::Edit},
  };
  state.roles = workspace_roles;
  for (const auto& [slug, role_id, secret_level, notes_level, primary_level] : cases) {
    SCOPED_TRACE(slug);
    state.my_role_slug = slug;
    // The cases share one state, so each call has to replace the levels of the role before. If the
    // member's Hidden on the secret column lingered, the owner and guest cases would fail.
    state.recompute_column_access();
    EXPECT_EQ(state.column_access.role_id, role_id);
    EXPECT_EQ(state.column_access.is_owner, slug == "owner");
    // Seven entries were stored. The one for the other table and the one with an extra key part
    // are left out, and the remaining five are kept whatever role they name.
    EXPECT_EQ(state.column_access.rules.size(), 5u);
    EXPECT_EQ(state.column_access.level_for(secret), secret_level);
    EXPECT_EQ(state.column_access.level_for(notes), notes_level);
    EXPECT_EQ(state.column_access.level_for(primary), primary_level);
  }

  // A member does not see the hidden column; the rest come by order key.
  state.my_role_slug = "member";
  state.recompute_column_access();
  // Only Hidden takes a column out of this list. The notes column is at View, which blocks editing
  // but still shows it.
  EXPECT_EQ(database_state::visible_column_ids(state), (std::vector<std::string>{primary, notes}));

  // A slug that matches no role keeps the role found before; with none found ever, "default_role".
  state.my_role_slug = "stranger";
  state.recompute_column_access();
  EXPECT_EQ(state.column_access.role_id, "r-member");
  state.column_access = {};
  state.recompute_column_access();
  EXPECT_EQ(state.column_access.role_id, "default_role");
  // With the earlier role id wiped, the unknown slug falls back to "default_role". That role has
  // one rule, View on the secret column, so notes returns to Edit.
  EXPECT_EQ(state.column_access.level_for(secret), AccessLevel::View);
  EXPECT_EQ(state.column_access.level_for(notes), AccessLevel::Edit);
}

TEST_F(ColumnAccessTest, WithoutRulesForTheRoleEveryColumnIsEditable) {
  load();
  const std::string secret = add_column("Secret", "text");
  rule(first_table, secret, "r-guest", "hidden");
  // The roles and the slug must be in the state before the load, because the load computes the
  // access from them.
  state.roles = workspace_roles;
  state.my_role_slug = "member";
  ASSERT_TRUE(state.load_datasource(database_id));
  // The only stored rule belongs to the guest, so the member has no levels at all. A column
  // without a level counts as Edit.
  EXPECT_TRUE(state.column_access.levels.empty());
  EXPECT_EQ(state.column_access.level_for(secret), AccessLevel::Edit);
  EXPECT_EQ(database_state::visible_column_ids(state).size(), 2u);

  // Loading the table computed the access: a member's hidden rule shows at once.
  rule(first_table, secret, "r-member", "hidden");
  ASSERT_TRUE(state.load_datasource(database_id));
  EXPECT_EQ(state.column_access.level_for(secret), AccessLevel::Hidden);

  // Without a table on screen nothing changes.
  DatabaseState empty;
  empty.column_access.role_id = "kept";
  empty.recompute_column_access();
  EXPECT_EQ(empty.column_access.role_id, "kept");
}

TEST_F(ColumnAccessTest, APendingEditOfAColumnTheUserMayNotEditIsNotWritten) {
  load();
  const std::string locked = add_column("Locked", "text");
  const std::string row = add_row({{locked, text_value("before")}});
  rule(first_table, locked, "r-member", "view");
  state.roles = workspace_roles;
  state.my_role_slug = "member";
  ASSERT_TRUE(state.load_datasource(database_id));
  const std::size_t logged = logged_entries();
  // The user can lose the right to a column while an edit is pending. The commit checks the access
  // computed by the load above, then discards the edit: nothing is logged, no undo entry is added,
  // and the edit does not stay pending.
  state.pending_cell_edit = PendingCellEdit{row, locked, text_value("after"), text_value("before")};
  state.commit_pending_cell_edit();
  EXPECT_FALSE(state.pending_cell_edit);
  EXPECT_EQ(logged_entries(), logged);
  EXPECT_TRUE(state.undo_stack.empty());
}

// An edit whose new value equals its old one is dropped without a write, so opening and closing a
// cell adds neither a log entry nor an undo step.
TEST_F(DatabaseStateTest, CommittingAPendingEditWritesOnlyAChangedOne) {
  load();
  const std::string amount = add_column("Amount", "number");
  const std::string row = add_row({{amount, number_value(1)}});
  const std::size_t logged = logged_entries();
  state.pending_cell_edit = PendingCellEdit{row, amount, number_value(1), number_value(1)};
  state.commit_pending_cell_edit();
  EXPECT_FALSE(state.pending_cell_edit);
  EXPECT_EQ(logged_entries(), logged);

  // A leftover redo entry is put in first, since a fresh edit must empty the redo stack: redoing
  // an older change on top of it would overwrite newer data.
  state.redo_stack.push_back(UndoEntry{UndoEntry::Group{"g"}});
  state.pending_cell_edit = PendingCellEdit{row, amount, number_value(2), number_value(1)};
  state.commit_pending_cell_edit();
  // The test does not refresh the rows after adding this one, so finding the value here shows that
  // the commit also brings the view up to date.
  EXPECT_EQ(cell_of(row, amount), number_value(2));
  // The two types order their values differently: the pending edit takes the new value before the
  // old, the undo entry the old before the new. Both are plain text, so a mix-up would compile and
  // make undo write the wrong value.
  EXPECT_EQ(state.undo_stack,
            (std::vector<UndoEntry>{UndoEntry{UndoEntry::Cell{row, amount, number_value(1), number_value(2)}}}));
  EXPECT_TRUE(state.redo_stack.empty());
}

}  // namespace
}  // namespace app::state
