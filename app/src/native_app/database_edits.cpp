/*
 * Writes edits of the database view through its controller, brings the loaded rows up to date and
 * answers with the tasks that move focus and scroll. A pending in-place edit is taken out of the
 * state and goes through update_cell, the same path as a direct write; focus_cell_input does this
 * first and only then looks for the next row. Adding a row in a group takes its own path and gives
 * no task. All of them work on the same DatabaseState, whose rows a write may replace.
 */
#include "native_app/database_edits.hpp"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "state/database_values.hpp"
#include "toolkit/scroll_into_view.hpp"

namespace app::native_app {
namespace {

constexpr base::Logger kDatabaseEditsLog{"app::native_app"};

// True for a column anywhere in the sort list, not just the first, since a later key still orders
// the rows that tie on the earlier ones.
bool is_sorted_by(const state::DatabaseState& state, std::string_view column_id) {
  return std::ranges::find(state.sort_specs, column_id, &sync_lib::RowSort::column_id) != state.sort_specs.end();
}

// Focuses the cell's text input and brings its row into view.
toolkit::Task focus_and_reveal(std::string_view row_id, std::string_view column_id) {
  std::vector<toolkit::Task> tasks;
  tasks.push_back(toolkit::Task::operate(toolkit::operation::focus(toolkit::Id{cell_input_id(row_id, column_id)})));
  tasks.push_back(
      toolkit::Task::operate(toolkit::operation::scroll_into_view(toolkit::Id{row_widget_id(row_id)})));
  return toolkit::Task::batch(std::move(tasks));
}

}  // namespace

// Has to match the id the table view gives the row, or the scroll finds no target; row "r1" gives
// "db-row::r1".
std::string row_widget_id(std::string_view row_id) { return fmt::format("db-row::{}", row_id); }

toolkit::Task update_cell(state::AppState& app, std::string_view row_id_view, std::string_view column_id_view,
                          std::string_view value_before, std::string_view value_after,
                          fmt::format_string<const op_schema::SyncError&> failure) {
  state::DatabaseState& database = app.database_state;
  if (!database.may_write_cell(column_id_view)) return toolkit::Task::none();
  // The texts may be views of the loaded rows, which the refresh below replaces.
  std::string row_id(row_id_view);
  std::string column_id(column_id_view);
  std::string before(value_before);
  const bool sorted_by_column = is_sorted_by(database, column_id);
  // The edit may move the row to its sorted place, which the pin would hide.
  if (sorted_by_column && database.pinned_row_id == row_id) database.pinned_row_id.reset();
  if (!database.controller) return toolkit::Task::none();

  auto written = database.controller->update_cell(row_id, column_id, value_after);
  if (!written) {
    kDatabaseEditsLog.error(failure, std::as_const(written.error()));
    return toolkit::Task::none();
  }
  database.refresh_edited_row(row_id, column_id);
  // Built before the undo entry below, which moves row_id and column_id away.
  toolkit::Task task = sorted_by_column ? focus_and_reveal(row_id, column_id) : toolkit::Task::none();
  database.push_undo_entry(state::UndoEntry{state::UndoEntry::Cell{std::move(row_id), std::move(column_id),
                                                                   std::move(before), std::string(value_after)}});
  if (written->document_rename && app.sync_row_title) {
    auto& [document_id, title] = *written->document_rename;
    app.sync_row_title(std::move(document_id), std::move(title));
  }
  return task;
}

std::optional<state::PendingCellEdit> changed_pending_edit(const std::optional<state::PendingCellEdit>& edit) {
  // An edit typed back to its saved value counts as no edit, so it causes neither a write nor an
  // undo step.
  if (!edit || !edit->is_changed()) return std::nullopt;
  return edit;
}

toolkit::Task take_pending_edit(state::AppState& app) {
  // The exchange empties the state before anything is written, so the same edit cannot be written
  // twice; an unchanged one is dropped here too.
  const auto edit = changed_pending_edit(std::exchange(app.database_state.pending_cell_edit, std::nullopt));
  if (!edit) return toolkit::Task::none();
  return update_cell(app, edit->row_id, edit->column_id, edit->saved_value, edit->current_value);
}

toolkit::Task focus_cell_input(state::AppState& app, bool down) {
  // Comes before the rows are looked at, since the write may replace or reorder them.
  toolkit::Task saved = take_pending_edit(app);
  state::DatabaseState& database = app.database_state;
  if (database.rows.empty()) return saved;

  const auto& columns = database.columns;
  auto column = columns.end();
  if (database.editing_column_id) column = std::ranges::find(columns, *database.editing_column_id, &op_schema::ColumnDef::id);
  // Also reached when the edited column is no longer among the columns.
  if (column == columns.end()) column = std::ranges::find_if(columns, &op_schema::ColumnDef::is_primary);
  if (column == columns.end()) return toolkit::Task::none();

  // Holds indexes into `rows`, in shown order. With {4, 1, 7} and row 1 selected, down gives 7 and
  // up gives 4; down from 7 gives no target.
  const auto order = state::database_state::visible_row_positions(database);
  std::optional<std::size_t> target;
  if (!database.selected_row_index) {
    if (!order.empty()) target = down ? order.front() : order.back();
  } else if (const auto at = std::ranges::find(order, *database.selected_row_index); at != order.end()) {
    if (down && at + 1 != order.end()) target = *(at + 1);
    if (!down && at != order.begin()) target = *(at - 1);
  }
  if (!target) return toolkit::Task::none();

  const std::string& row_id = database.rows[*target].id;
  database.selected_row_index = *target;
  database.editing_row_id = row_id;
  database.editing_column_id = column->id;
  std::vector<toolkit::Task> tasks;
  tasks.push_back(std::move(saved));
  tasks.push_back(focus_and_reveal(row_id, column->id));
  return toolkit::Task::batch(std::move(tasks));
}

void add_row_in_group(state::DatabaseState& state, std::string_view group_key) {
  std::optional<std::string> prefill;
  std::string group_column_id;
  if (!group_key.empty() && state.group_column_id) {
    const auto column = std::ranges::find(state.columns, *state.group_column_id, &op_schema::ColumnDef::id);
    if (column != state.columns.end()) {
      prefill = state::database_state::group_prefill_json(column->column_type, group_key);
      group_column_id = column->id;
    }
  }
  // An empty key, no grouping column or one missing from `columns` leaves the pre-fill unset; the
  // row is then added plainly and this check does not apply.
  if (prefill && !state.may_write_cell(group_column_id)) return;
  if (!state.controller) return;

  auto created = state.controller->create_row();
  if (!created) {
    kDatabaseEditsLog.error("Failed to add row in group: {}", created.error());
    return;
  }
  // Undoing the row takes its pre-filled value with it, so the value needs no undo step of its own; a failed
  // pre-fill leaves the row in the group without a value.
  if (prefill) (void)state.controller->update_cell(created->row.id, group_column_id, *prefill);
  // Follows both writes, so that the new row is read together with its pre-filled value.
  state.refresh_rows();
  state.push_undo_entry(std::move(created->undo_group_id));
}

}  // namespace app::native_app
