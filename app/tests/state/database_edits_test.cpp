// Cell and row edits of the database view on a real controller and local store: pending edits and their saves,
// option cells, rows added beside others and deleted, the in-place editor moved over the shown rows (its tasks run
// over a small table of focusable inputs), the title sync hook, the access check of every cell write, and the find
// bar's rebuilt match list.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/log.hpp"
#include "native_app/database_edits.hpp"
#include "probe.hpp"
#include "state/database_state_fixture.hpp"
#include "state/database_values.hpp"
#include "sync_lib/datasource_store.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/widgets.hpp"

namespace app::state {
namespace {

using namespace test;
using ::testing::ElementsAre;

// Cell and row edits are made through the state and the native_app functions, then compared with
// the table's file, the rows shown, both undo stacks and the log. A function that has to move the
// focus or scroll returns a task instead of doing so, and TableScreen runs that task on a
// simulated table to report the result. Rows and columns are mostly added past the state, so a
// test refreshes or reloads before it relies on state.rows. ReadOnlyColumnTest also compares the
// bytes of the files, to show that a refused write left nothing behind.
UndoEntry cell_entry(std::string row, std::string column, std::string before, std::string after) {
  return UndoEntry{UndoEntry::Cell{std::move(row), std::move(column), std::move(before), std::move(after)}};
}

// Option cells and added rows are recorded as groups, typed edits as single cells, so this tells
// the two forms of undo entry apart.
bool is_group(const UndoEntry& entry) { return std::holds_alternative<UndoEntry::Group>(entry.value); }

// The table as the view shows it, for the tasks' operations: a 100-high scrolled column of 10-high rows
// "db-row::<id>", each holding one focusable input "db-cell-input::<row>::<column>" per column.
class TableScreen {
 public:
  // The rows and columns are taken from the state once, here. A test whose edit reorders the rows
  // has to build a new screen afterwards, or the offsets would belong to the old order.
  explicit TableScreen(const DatabaseState& state) : sim_(view(state), {200, 100}) {
    for (const auto& row : state.rows) {
      for (const auto& column : state.columns) inputs_.push_back(native_app::cell_input_id(row.id, column.id));
    }
  }

  // The focus is empty if none of the table's inputs has it, and the offsets are empty if the
  // table did not move.
  struct Outcome {
    std::optional<std::string> focused;
    // The offsets the table reported, in order.
    std::vector<float> scrolled;
  };
  // Runs the task's operations as the loop would after the update.
  Outcome run(toolkit::Task task) {
    // An action of another kind fails the test but is skipped, so the remaining operations still
    // run.
    for (auto& action : task.actions()) {
      auto* operate = std::get_if<toolkit::Task::Operate>(&action.kind);
      EXPECT_NE(operate, nullptr) << "only widget operations";
      if (operate != nullptr) sim_.operate(*operate->operation);
    }
    // The frame comes before the messages are taken, so that an offset changed by an operation has
    // been reported by then.
    sim_.frame();
    Outcome outcome;
    for (const auto& message : sim_.take_messages()) {
      // The scroll handler passes the viewport on as the message itself. A message of another type
      // would make the cast throw.
      outcome.scrolled.push_back(std::any_cast<toolkit::Viewport>(message).y.value);
    }
    for (const auto& input : inputs_) {
      bool focused = false;
      // The focus can be asked for only through an operation, which answers through this callback.
      // The answer is kept in the captured variable, and the empty value returned is not used.
      auto ask = toolkit::operation::is_focused(toolkit::Id{input}, [&](bool answer) {
        focused = answer;
        return std::any{};
      });
      // The variable is read only after the operation has both walked the widgets and finished,
      // when the answer is sure to have arrived.
      sim_.operate(*ask);
      (void)ask->finish();
      if (focused) outcome.focused = input;
    }
    return outcome;
  }

 private:
  static toolkit::Element view(const DatabaseState& state) {
    auto list = toolkit::column();
    for (const auto& row : state.rows) {
      auto cells = toolkit::row();
      for (const auto& column : state.columns) {
        cells.push(toolkit::Element{toolkit::test::FocusBox{native_app::cell_input_id(row.id, column.id)}});
      }
      // The row's id sits on the container around its inputs, so an operation can find the bounds
      // of the whole row.
      list.push(toolkit::container(std::move(cells)).id(toolkit::Id{native_app::row_widget_id(row.id)}));
    }
    // Filling the height gives the table the window's 100, so exactly ten rows fit and anything
    // beyond them has to be scrolled to.
    return toolkit::scrollable(std::move(list).width(toolkit::Fill))
        .id(toolkit::Id{"table"})
        .height(toolkit::Fill)
        .on_scroll([](const toolkit::Viewport& viewport) { return viewport; });
  }

  toolkit::testing::Simulator sim_;
  std::vector<std::string> inputs_;
};

class DatabaseEditsTest : public DatabaseStateTest {
 protected:
  // A row at a given order key with the given cells; its id.
  std::string add_row_at(double order_key, const std::vector<std::pair<std::string, std::string>>& cells = {}) {
    // This goes to the controller directly, so state.rows does not show the row until the test
    // refreshes it.
    auto created = state.controller->create_row_with_order_key(order_key);
    EXPECT_TRUE(created);
    for (const auto& [column_id, value] : cells) {
      EXPECT_TRUE(state.controller->update_cell(created->row.id, column_id, value));
    }
    return created->row.id;
  }
  std::string primary() const { return state.columns.front().id; }
  // Asks the controller instead of state.rows, so a value that was stored can be told from one
  // that is merely shown.
  std::string stored_cell(std::string_view row_id, std::string_view column_id) {
    const auto rows = state.controller->query_active_rows({}).value();
    return database_state::cell_json(rows, row_id, column_id);
  }
  const sync_lib::DatasourceRow& row_at(std::size_t position) const { return state.rows.at(position); }
  // The position is the one in state.rows, with sort and pin applied. Rows of collapsed groups
  // still have one.
  std::optional<std::size_t> position_of(std::string_view row_id) const {
    const auto found = std::ranges::find(state.rows, row_id, &sync_lib::DatasourceRow::id);
    if (found == state.rows.end()) return std::nullopt;
    return static_cast<std::size_t>(found - state.rows.begin());
  }
};

// ---- Pending edits ----

TEST_F(DatabaseEditsTest, EditingAnotherCellSavesTheFirstEditBeforeTheSecondStarts) {
  load();
  const std::string notes = add_column("Notes", "text");
  const std::string row = add_row({{notes, text_value("old")}});
  const std::string other = add_row();
  state.refresh_rows();
  // A pending edit lists the current value before the saved one, while an undo entry lists the
  // value before the change first. Both are plain strings, so swapping them would still compile.
  state.pending_cell_edit = PendingCellEdit{row, notes, text_value("new"), text_value("old")};

  // What the dispatch does when the user types into another cell: the first edit goes first.
  const toolkit::Task task = native_app::take_pending_edit(app);
  EXPECT_TRUE(task.is_none()) << "not a sorted-by column";
  EXPECT_FALSE(state.pending_cell_edit);
  EXPECT_EQ(stored_cell(row, notes), text_value("new"));
  EXPECT_EQ(cell_of(row, notes), text_value("new")) << "the rows were refreshed";
  // The entry takes its old value from the saved value of the edit.
  EXPECT_EQ(state.undo_stack, std::vector{cell_entry(row, notes, text_value("old"), text_value("new"))});
  state.pending_cell_edit = PendingCellEdit{other, notes, text_value("x"), ""};
  // Starting an edit stores nothing; the cell stays empty until a save takes the edit.
  EXPECT_EQ(stored_cell(other, notes), "");
}

TEST_F(DatabaseEditsTest, AnEditThatChangesNothingWritesNothing) {
  load();
  const std::string notes = add_column("Notes", "text");
  const std::string row = add_row({{notes, text_value("same")}});
  state.refresh_rows();
  // A real write drops what can be redone, so this entry works as a marker: it must still be there
  // at the end.
  state.redo_stack.push_back(UndoEntry{UndoEntry::Group{"kept"}});
  const std::size_t logged = logged_entries();

  EXPECT_FALSE(native_app::changed_pending_edit(std::nullopt));
  const PendingCellEdit unchanged{row, notes, text_value("same"), text_value("same")};
  EXPECT_FALSE(native_app::changed_pending_edit(unchanged));
  // The comparison is byte for byte: the same text in another JSON spelling is a change.
  const PendingCellEdit respelled{row, notes, R"({"type": "Text","value":"same"})", text_value("same")};
  EXPECT_EQ(native_app::changed_pending_edit(respelled), respelled);

  // An unchanged edit is still taken: it stops being pending although nothing is written.
  state.pending_cell_edit = unchanged;
  EXPECT_TRUE(native_app::take_pending_edit(app).is_none());
  EXPECT_FALSE(state.pending_cell_edit);
  EXPECT_TRUE(native_app::take_pending_edit(app).is_none()) << "none pending";
  EXPECT_EQ(logged_entries(), logged);
  EXPECT_TRUE(state.undo_stack.empty());
  EXPECT_EQ(state.redo_stack.size(), 1u);
}

TEST_F(DatabaseEditsTest, TwoDelayedSavesOfOneEditPushTwoChainedCellEntries) {
  load();
  const std::string notes = add_column("Notes", "text");
  const std::string row = add_row();
  state.refresh_rows();
  state.pending_cell_edit = PendingCellEdit{row, notes, text_value("a"), ""};
  // The delayed save as the dispatch runs it: the saved value catches up and the edit stays open.
  const auto delayed_save = [&] {
    // This is a copy, so it keeps the old saved value when the pending edit's own is moved forward
    // below. The write needs that old value for its undo entry.
    auto edit = native_app::changed_pending_edit(state.pending_cell_edit);
    ASSERT_TRUE(edit);
    state.pending_cell_edit->saved_value = edit->current_value;
    (void)native_app::update_cell(app, edit->row_id, edit->column_id, edit->saved_value, edit->current_value);
  };
  delayed_save();
  // The user goes on typing after the first save, so only the current value moves.
  state.pending_cell_edit->current_value = text_value("ab");
  delayed_save();
  EXPECT_FALSE(native_app::changed_pending_edit(state.pending_cell_edit)) << "a third save would write nothing";
  // The second entry starts from the value the first ended with, so undoing goes back one save at
  // a time: "ab", then "a", then empty.
  EXPECT_EQ(state.undo_stack, (std::vector{cell_entry(row, notes, "", text_value("a")),
                                           cell_entry(row, notes, text_value("a"), text_value("ab"))}));
  EXPECT_EQ(stored_cell(row, notes), text_value("ab"));
  EXPECT_TRUE(state.pending_cell_edit);
}

TEST_F(DatabaseEditsTest, FailedWritesAreLoggedAndRecordNothing) {
  load();
  const std::string notes = add_column("Notes", "text");
  const std::string row = add_row();
  state.refresh_rows();
  // The controller stays but has no table open, so each write gets as far as the controller and
  // fails there.
  state.controller->close_active_datasource();
  base::LogCapture capture("error");
  EXPECT_TRUE(native_app::update_cell(app, row, notes, "", text_value("x")).is_none());
  state.set_select_cell(row, notes, "o");
  const std::vector<std::string> ids = {"o"};
  state.set_multi_select_cell(row, notes, ids);
  state.delete_row(row);
  state.pending_cell_edit = PendingCellEdit{row, notes, text_value("y"), ""};
  state.commit_pending_cell_edit();
  // Five calls and five lines, in the order of the calls. The first comes from native_app and the
  // others from the state, which shows where each failure is handled.
  EXPECT_THAT(capture.lines(),
              ElementsAre("ERROR app::native_app: Failed to update cell: Invalid operation: No datasource is open",
                          "ERROR app::state::database_state: Failed to set select cell: Invalid operation: No "
                          "datasource is open",
                          "ERROR app::state::database_state: Failed to set multi-select cell: Invalid operation: No "
                          "datasource is open",
                          "ERROR app::state::database_state: Failed to delete row: Invalid operation: No datasource "
                          "is open",
                          "ERROR app::state::database_state: Failed to commit pending cell edit: Invalid operation: "
                          "No datasource is open"));
  EXPECT_TRUE(state.undo_stack.empty());

  // Without a controller every write does nothing at all.
  state.controller.reset();
  // Forgets the lines of the first half, so that the check at the end covers only the calls
  // without a controller.
  capture.clear();
  EXPECT_TRUE(native_app::update_cell(app, row, notes, "", text_value("x")).is_none());
  state.set_select_cell(row, notes, "o");
  state.delete_row(row);
  state.add_row_adjacent(row, true);
  EXPECT_TRUE(capture.lines().empty());
}

// ---- Option cells ----

TEST_F(DatabaseEditsTest, OptionCellsAreWrittenAsOneUndoGroupEach) {
  load();
  const std::string status = add_column("Status", "select", kStatusOptions);
  const std::string tags = add_column("Tags", "multi_select");
  const std::string row = add_row();
  state.refresh_rows();
  // Stands for something that could be redone, which the writes below must drop.
  state.redo_stack.push_back(UndoEntry{UndoEntry::Group{"dropped"}});

  state.set_select_cell(row, status, "o-done");
  EXPECT_EQ(cell_of(row, status), R"({"type":"Select","value":"o-done"})");
  state.set_select_cell(row, status, "");
  EXPECT_EQ(cell_of(row, status), R"({"type":"Select","value":""})") << "the emptied select";

  struct Step {
    std::string option;
    std::string stored;
  };
  // Toggling adds at the end and removes the first occurrence; an empty list is still written, as [].
  const std::vector<Step> steps = {{"a", R"({"type":"MultiSelect","value":["a"]})"},
                                   {"b", R"({"type":"MultiSelect","value":["a","b"]})"},
                                   {"a", R"({"type":"MultiSelect","value":["b"]})"},
                                   {"a", R"({"type":"MultiSelect","value":["b","a"]})"},
                                   {"b", R"({"type":"MultiSelect","value":["a"]})"},
                                   {"a", R"({"type":"MultiSelect","value":[]})"}};
  for (const auto& [option, stored] : steps) {
    // Each toggle builds on the list the one before left. Removing "a" from [a, b] leaves [b], and
    // toggling it again gives [b, a], so a second toggle does not bring back the old order.
    state.toggle_multi_select_value(row, tags, option);
    EXPECT_EQ(stored_cell(row, tags), stored) << option;
  }
  // Two select writes and six toggles make eight entries, the one that empties the list included.
  EXPECT_EQ(state.undo_stack.size(), 2 + steps.size());
  EXPECT_TRUE(std::ranges::all_of(state.undo_stack, is_group));
  EXPECT_TRUE(state.redo_stack.empty());
}

// ---- The pinned row under a sort ----

TEST_F(DatabaseEditsTest, OnlyAnEditOfASortedByColumnReleasesThePinAndKeepsTheCellFocused) {
  load();
  const std::string amount = add_column("Amount", "number");
  const std::string notes = add_column("Notes", "text");
  // The amounts run from 0 to 29, one row each, so a sorted position can be worked out from the
  // value.
  for (int value = 0; value < 30; ++value) add_row({{amount, number_value(value)}});
  state.reload();
  // True sorts from high to low: 29 comes first and 0 last, at position 29.
  state.sort_specs = {sync_lib::RowSort{amount, true}};
  state.refresh_rows();
  const std::string pinned = row_at(29).id;  // amount 0, last by the sort
  state.pinned_row_id = pinned;
  // The pin holds the row at the top, as far as possible from its sorted place at 29, so a pin
  // that is released shows at once.
  state.pinned_row_index = 0;
  state.refresh_rows();
  ASSERT_EQ(row_at(0).id, pinned);

  // Notes takes no part in the sort, so the edit cannot move the row and there is no reason to let
  // go of the pin.
  EXPECT_TRUE(native_app::update_cell(app, pinned, notes, "", text_value("n")).is_none());
  EXPECT_EQ(state.pinned_row_id, pinned);
  EXPECT_EQ(row_at(0).id, pinned) << "still held in place";

  // The value sorts it below the view's first ten rows: its input keeps the focus and the table follows it.
  const auto task = native_app::update_cell(app, pinned, amount, number_value(0), number_value(14.5));
  EXPECT_FALSE(state.pinned_row_id);
  ASSERT_EQ(position_of(pinned), 15u) << "at its sorted place";
  // Built after the edit, because the screen has to show the rows in their new order before the
  // task runs on it.
  TableScreen moved(state);
  const auto outcome = moved.run(task);
  EXPECT_EQ(outcome.focused, native_app::cell_input_id(pinned, amount));
  // Row 15 spans 150 to 160 in a view 100 high, and 160 - 100 = 60 is the smallest offset that
  // shows it whole.
  EXPECT_EQ(outcome.scrolled, std::vector<float>{60}) << "its row's bottom (160) at the view's bottom";
}

// ---- Rows beside others ----

TEST_F(DatabaseEditsTest, ARowAddedBesideAnotherTakesTheKeyBetweenItsNeighboursAndOpensItsTitle) {
  load();
  const std::string first = add_row_at(1, {{primary(), text_value("one")}});
  const std::string middle = add_row_at(2, {{primary(), text_value("two")}});
  const std::string last = add_row_at(3, {{primary(), text_value("three")}});
  struct Case {
    std::string anchor;
    bool above;
    double key;
    std::size_t position;
  };
  // Between two neighbours the key is their midpoint: (1 + 2) / 2 = 1.5 and (2 + 3) / 2 = 2.5.
  // Past an end there is only one neighbour, and the key lies 1 beyond it: 1 - 1 = 0 above the
  // first row and 3 + 1 = 4 below the last. Below one row and above the next are the same place,
  // so they give the same key.
  const std::vector<Case> cases = {{first, true, 0, 0},     {first, false, 1.5, 1}, {middle, true, 1.5, 1},
                                   {middle, false, 2.5, 2}, {last, true, 2.5, 2},   {last, false, 4, 3}};
  // Each pass deletes the row it added, so the next one finds the keys 1, 2 and 3 again.
  for (const auto& [anchor, above, key, position] : cases) {
    SCOPED_TRACE(fmt::format("{} {}", anchor == first ? "first" : anchor == middle ? "middle" : "last",
                             above ? "above" : "below"));
    state.refresh_rows();
    state.redo_stack.push_back(UndoEntry{UndoEntry::Group{"dropped"}});
    state.add_row_adjacent(anchor, above);
    ASSERT_EQ(state.rows.size(), 4u);
    // A copy, since deleting the row changes state.rows while the id is still needed to check that
    // the row is gone.
    const auto added = row_at(position);
    EXPECT_EQ(added.order_key, key);
    EXPECT_EQ(state.selected_row_index, position);
    EXPECT_EQ(state.editing_row_id, added.id);
    // The title column is opened whichever row was the anchor, so the user can type a name at
    // once.
    EXPECT_EQ(state.editing_column_id, primary());
    EXPECT_FALSE(state.pinned_row_id) << "no sort, no pin";
    ASSERT_TRUE(is_group(state.undo_stack.back()));
    EXPECT_TRUE(state.redo_stack.empty());
    // Deleting it again is one more undo step.
    const std::size_t entries = state.undo_stack.size();
    state.delete_row(added.id);
    EXPECT_EQ(state.rows.size(), 3u);
    EXPECT_FALSE(position_of(added.id));
    EXPECT_EQ(state.undo_stack.size(), entries + 1);
  }
}

TEST_F(DatabaseEditsTest, ARowAddedUnderASortIsPinnedWhereItWasAskedFor) {
  load();
  const std::string amount = add_column("Amount", "number");
  add_row_at(1, {{amount, number_value(30)}});
  const std::string anchor = add_row_at(2, {{amount, number_value(20)}});
  add_row_at(3, {{amount, number_value(10)}});
  // False sorts from low to high, so the rows show the amounts 10, 20, 30 with the keys 3, 2, 1.
  // The shown order runs against the keys, so the neighbour below has the smaller key.
  state.sort_specs = {sync_lib::RowSort{amount, false}};
  state.refresh_rows();
  ASSERT_EQ(position_of(anchor), 1u);
  // Below the anchor in the shown order: between the keys of amount 20 (2) and amount 30 (1).
  state.add_row_adjacent(anchor, false);
  ASSERT_TRUE(state.pinned_row_id);
  EXPECT_EQ(state.pinned_row_index, 2u);
  EXPECT_EQ(position_of(*state.pinned_row_id), 2u) << "an empty amount would sort last";
  // The midpoint of 2 and 1. Under a sort the key does not decide where the row shows; the pin
  // does that.
  EXPECT_EQ(row_at(2).order_key, 1.5);
  // The row being edited is the pinned one, so it does not jump away while its first value is
  // typed.
  EXPECT_EQ(state.editing_row_id, state.pinned_row_id);
}

TEST_F(DatabaseEditsTest, ARowOfACollapsedGroupIsNoAnchor) {
  load();
  const std::string status = add_column("Status", "select", kStatusOptions);
  const std::string todo = add_row({{status, select_value("o-todo")}});
  add_row({{status, select_value("o-done")}});
  state.reload();
  state.set_group_spec(status);
  state.collapsed_groups.insert("o-todo");
  // Counted after the grouping is set, so that anything grouping logs is left out.
  const std::size_t logged = logged_entries();
  base::LogCapture capture("warn");
  // The row is still in state.rows, but it is not shown. It is treated just like an id that does
  // not exist: a warning, and no row.
  state.add_row_adjacent(todo, true);
  state.add_row_adjacent("no-such-row", false);
  EXPECT_THAT(capture.lines(), ElementsAre("WARN app::state::database_state: Anchor row not found for add-row-adjacent",
                                           "WARN app::state::database_state: Anchor row not found for add-row-adjacent"));
  EXPECT_EQ(logged_entries(), logged);
  EXPECT_EQ(state.rows.size(), 2u);
}

// ---- Moving the in-place editor ----

TEST_F(DatabaseEditsTest, MovingTheEditorWalksTheShownRowsAndStopsAtTheEnds) {
  load();
  const std::string status = add_column("Status", "select", kStatusOptions);
  const std::string notes = add_column("Notes", "text");
  // Twelve rows: 0 to 5 in Todo, 6 to 11 in Done.
  for (int index = 0; index < 12; ++index) {
    // The index is the order key, so a row's position equals its index as long as no sort is set.
    add_row_at(index, {{status, select_value(index < 6 ? "o-todo" : "o-done")}});
  }
  state.reload();
  ASSERT_EQ(state.rows.size(), 12u);
  const auto id = [&](std::size_t position) { return row_at(position).id; };

  struct Step {
    const char* what;
    bool down;
    std::size_t selected;  // after the move
  };
  const std::vector<Step> steps = {
      {"down from nothing: the first row", true, 0},
      {"up from the first: nowhere", false, 0},
      {"down", true, 1},
  };
  // One screen serves the whole test, since moving the editor does not reorder rows. The focus
  // therefore carries over: after the step that goes nowhere, the first row's input still has it
  // from the step before.
  TableScreen screen(state);
  for (const auto& [what, down, selected] : steps) {
    SCOPED_TRACE(what);
    const auto outcome = screen.run(native_app::focus_cell_input(app, down));
    EXPECT_EQ(state.selected_row_index, selected);
    EXPECT_EQ(outcome.focused, native_app::cell_input_id(id(selected), primary()));
  }
  EXPECT_EQ(state.editing_row_id, id(1));
  EXPECT_EQ(state.editing_column_id, primary());

  // From no row upwards: the last one, scrolled into view; the edited column is kept.
  state.selected_row_index.reset();
  // Puts the editor in another column than the primary, to show that moving between rows does not
  // reset it.
  state.editing_column_id = notes;
  auto outcome = screen.run(native_app::focus_cell_input(app, false));
  EXPECT_EQ(state.selected_row_index, 11u);
  EXPECT_EQ(outcome.focused, native_app::cell_input_id(id(11), notes));
  // The last row ends at 12 * 10 = 120, so the table moves by 20.
  EXPECT_EQ(outcome.scrolled, std::vector<float>{20});
  EXPECT_TRUE(native_app::focus_cell_input(app, true).is_none()) << "down from the last";
  EXPECT_EQ(state.selected_row_index, 11u);

  // Grouped with Todo collapsed: the shown rows are 6 to 11, so up from 6 goes nowhere and a hidden row moves
  // nowhere either; a column that is gone falls back to the primary one.
  state.set_group_spec(status);
  state.collapsed_groups.insert("o-todo");
  // These are positions in state.rows, not in the list of shown rows; selected_row_index is of the
  // same kind, so a shown row can be selected by them directly.
  const auto shown = database_state::visible_row_positions(state);
  ASSERT_EQ(shown.size(), 6u);
  state.selected_row_index = shown.front();
  EXPECT_TRUE(native_app::focus_cell_input(app, false).is_none());
  // A hidden row has no place among the shown ones, so there is no next row to go to, and the
  // selection stays where it was.
  state.selected_row_index = 2;  // in the collapsed group
  EXPECT_TRUE(native_app::focus_cell_input(app, true).is_none());
  EXPECT_EQ(state.selected_row_index, 2u);
  state.selected_row_index.reset();
  state.editing_column_id = "gone";
  // With nothing selected the search starts at the first shown row, which is position 6 and not 0.
  outcome = screen.run(native_app::focus_cell_input(app, true));
  EXPECT_EQ(state.selected_row_index, shown.front());
  EXPECT_EQ(state.editing_column_id, primary());
}

TEST_F(DatabaseEditsTest, MovingTheEditorSavesThePendingEditFirst) {
  load();
  const std::string amount = add_column("Amount", "number");
  const std::string row = add_row({{amount, number_value(1)}});
  state.refresh_rows();
  state.selected_row_index = 0;
  // No sort is set, so the save asks for no focus or scrolling of its own. An empty task below
  // therefore covers both the save and the move.
  state.pending_cell_edit = PendingCellEdit{row, amount, number_value(2), number_value(1)};
  // The only row: nowhere to go, but the edit is written first.
  EXPECT_TRUE(native_app::focus_cell_input(app, true).is_none());
  EXPECT_FALSE(state.pending_cell_edit);
  EXPECT_EQ(cell_of(row, amount), number_value(2));
  EXPECT_EQ(state.undo_stack, std::vector{cell_entry(row, amount, number_value(1), number_value(2))});
}

// ---- Title sync ----

TEST_F(DatabaseEditsTest, ANewTitleOfARowWithADocumentStartsTheTitleSync) {
  load();
  const std::string notes = add_column("Notes", "text");
  const std::string with_document = add_row();
  const std::string without_document = add_row();
  state.refresh_rows();
  op_schema::Document document;
  document.id = state.rows.front().document_id;
  // Only the first row's document is put into the store. The second row has a title too, but no
  // document there to carry it.
  ASSERT_TRUE(store->put_document(document));

  std::vector<std::pair<std::string, std::string>> synced;
  // Three writes of which only the first should reach the hook: the second is not in the title
  // column, and the third belongs to the row without a stored document.
  const auto edit_all = [&] {
    (void)native_app::update_cell(app, with_document, primary(), "", text_value("Plan"));
    (void)native_app::update_cell(app, with_document, notes, "", text_value("not a title"));
    (void)native_app::update_cell(app, without_document, primary(), "", text_value("No page"));
  };
  edit_all();  // no hook set: no sync manager
  app.sync_row_title = [&](std::string document_id, std::string title) {
    synced.emplace_back(std::move(document_id), std::move(title));
  };
  // The same values are written again, and the hook still runs: it follows the write itself, not a
  // comparison with what is stored.
  edit_all();
  EXPECT_EQ(synced, (std::vector<std::pair<std::string, std::string>>{{document.id, "Plan"}}));
  // The pending-edit commit writes without it.
  state.pending_cell_edit = PendingCellEdit{with_document, primary(), text_value("Other"), text_value("Plan")};
  // The hook belongs to the app, and this commit is a method of the state, so the count stays at
  // one although the title changed.
  state.commit_pending_cell_edit();
  EXPECT_EQ(synced.size(), 1u);
}

// ---- Access ----

class ReadOnlyColumnTest : public DatabaseEditsTest {
 protected:
  // The bytes of the table's file and its write-ahead log.
  std::string table_files() const {
    // SQLite may leave a committed change in the write-ahead log for a while, so the main file
    // alone could look unchanged after a write. The bar marks where each file ends; one that
    // cannot be opened adds only the bar.
    std::string bytes;
    for (const char* suffix : {".sqlite", ".sqlite-wal"}) {
      std::ifstream file(folder / (first_table + suffix), std::ios::binary);
      bytes.append(std::istreambuf_iterator<char>(file), {});
      bytes += '|';
    }
    return bytes;
  }
};

TEST_F(ReadOnlyColumnTest, EveryCellWriteRefusesAColumnAtLevelView) {
  load();
  const std::string status = add_column("Status", "select", kStatusOptions);
  const std::string tags = add_column("Tags", "multi_select");
  const std::string row = add_row({{status, select_value("o-todo")}});
  // The rules are in the store and the role is set before the table is loaded again, so that
  // loading finds both when it works out the access levels.
  ASSERT_TRUE(sync_lib::local_store::put_column_rbac_rule(*store, first_table, status, "r-member", "view"));
  ASSERT_TRUE(sync_lib::local_store::put_column_rbac_rule(*store, first_table, tags, "r-member", "view"));
  state.roles = {{"r-member", "Member", "member", true}};
  state.my_role_slug = "member";
  ASSERT_TRUE(state.load_datasource(database_id));
  state.set_group_spec(status);
  // Makes sure that the refusals below come from the level of the column and not from some other
  // setup.
  ASSERT_EQ(state.column_access.level_for(status), AccessLevel::View);
  // Moves everything from the write-ahead log into the main file and empties the log, so that a
  // later checkpoint cannot change the bytes by itself.
  ASSERT_TRUE(state.controller->active()->store.connection->execute_batch("PRAGMA wal_checkpoint(TRUNCATE)"));
  const std::size_t logged = logged_entries();
  const std::size_t undo_entries = state.undo_stack.size();
  const std::string files = table_files();
  // A copy to compare with, since a refused write must not change the shown rows for a moment
  // either.
  const auto rows = state.rows;

  // Each way to write a cell is listed, because a path that skipped the check would let a reader
  // change the column. Adding a row to a group counts too, as it sets the group's option in the
  // new row.
  const std::vector<std::pair<const char*, std::function<void()>>> writes = {
      {"update_cell", [&] { (void)native_app::update_cell(app, row, status, "", select_value("o-done")); }},
      {"take_pending_edit",
       [&] {
         state.pending_cell_edit = PendingCellEdit{row, status, select_value("o-done"), select_value("o-todo")};
         (void)native_app::take_pending_edit(app);
       }},
      {"commit_pending_cell_edit",
       [&] {
         state.pending_cell_edit = PendingCellEdit{row, status, select_value("o-done"), select_value("o-todo")};
         state.commit_pending_cell_edit();
       }},
      {"set_select_cell", [&] { state.set_select_cell(row, status, "o-done"); }},
      {"set_multi_select_cell", [&] { state.set_multi_select_cell(row, tags, std::vector<std::string>{"a"}); }},
      {"toggle_multi_select_value", [&] { state.toggle_multi_select_value(row, tags, "a"); }},
      {"add_row_in_group", [&] { native_app::add_row_in_group(state, "o-done"); }},
  };
  for (const auto& [what, write] : writes) {
    SCOPED_TRACE(what);
    base::LogCapture capture("warn");
    write();
    // Exactly one warning per call, naming the column that was refused: the multi-select calls
    // write to Tags and the others to Status.
    EXPECT_THAT(capture.lines(), ElementsAre(fmt::format(
                                     "WARN app::state::database_state: Refused to write cell of read-only column {}",
                                     what == std::string_view("set_multi_select_cell") ||
                                             what == std::string_view("toggle_multi_select_value")
                                         ? tags
                                         : status)));
    // For add_row_in_group this means that the check comes before the row is created; otherwise a
    // row without its group's option would be left behind.
    EXPECT_EQ(logged_entries(), logged);
    EXPECT_EQ(table_files(), files);
    EXPECT_EQ(state.undo_stack.size(), undo_entries);
    EXPECT_EQ(state.rows, rows);
  }

  // A column the role may edit is written as usual.
  state.pending_cell_edit.reset();
  (void)native_app::update_cell(app, row, primary(), "", text_value("Mine"));
  // No rule names the primary column for this role, so the refusal applies to single columns and
  // not to the whole row.
  EXPECT_EQ(cell_of(row, primary()), text_value("Mine"));
}

}  // namespace
}  // namespace app::state
