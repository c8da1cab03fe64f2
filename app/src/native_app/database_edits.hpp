// The database view's cell and row edits that answer the table view with a task: a cell written at once or from the
// in-place editor's pending edit, the in-place editor moved to the row above or below, and a row added inside a
// group. Each writes through the view state's controller (state/database_state.hpp), refreshes the rows and records
// the change; the tasks focus the cell's input "db-cell-input::<row>::<column>" and scroll its row "db-row::<row>"
// into view.
//
// Thread-safety: main thread only, inside message handling.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "op_schema/sync_error.hpp"
#include "state/app_state.hpp"
#include "toolkit/task.hpp"
#include "ui/database_view/cell_renderer.hpp"

namespace app::native_app {

// The text input of a cell and the table row, as the table view names them.
using ui::database_view::cell_input_id;
std::string row_widget_id(std::string_view row_id);

// Writes the cell's value after and records (before, after) for undo. A row pinned under a sort is let go when the
// edit is to a sorted-by column; the edited cell's input then keeps the focus wherever the row moves. A new title of
// a row with a document starts the title sync (AppState::sync_row_title). No task without a controller, for a column
// the user may not edit, or on a failed write (logged).
// `failure` is the log line of a failed write, with the controller's error.
toolkit::Task update_cell(state::AppState& app, std::string_view row_id, std::string_view column_id,
                          std::string_view value_before, std::string_view value_after,
                          fmt::format_string<const op_schema::SyncError&> failure = "Failed to update cell: {}");

// The pending edit when it changes the cell; none when absent or unchanged.
std::optional<state::PendingCellEdit> changed_pending_edit(const std::optional<state::PendingCellEdit>& edit);

// Takes the pending edit out of the state and, when it changes the cell, writes it with update_cell (its saved value
// as value before); that call's task, else none.
toolkit::Task take_pending_edit(state::AppState& app);

// Saves the pending edit and moves the in-place editor one shown row down or up in the same column (the edited
// column, else the primary one): from no selected row to the first (down) or last (up) shown row; nothing at either
// end or from a row that is not shown. Focuses the target cell's input and scrolls its row into view.
toolkit::Task focus_cell_input(state::AppState& app, bool down);

// Adds a row at the end of the table with the grouping column set to the group's value (state/database_values.hpp's
// group_prefill_json); the creation is one undo step. A pre-fill of a column the user may not edit refuses the whole
// addition: the row would not land in the group asked for.
void add_row_in_group(state::DatabaseState& state, std::string_view group_key);

}  // namespace app::native_app
