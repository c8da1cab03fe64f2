// Row and cell edits of the table on screen: option cells, rows added beside others and deleted, the history they
// leave, and the access check every cell write passes first.
#include <algorithm>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "state/database_state.hpp"
#include "state/database_values.hpp"

namespace app::state {

namespace {

constexpr base::Logger kEditsLog{"app::state::database_state"};

// One cell as one undo group; the (document, title) pair of a title cell is not followed here.
void write_option_cell(DatabaseState& state, std::string_view row_id, std::string_view column_id,
                       const std::string& value_json, fmt::format_string<const op_schema::SyncError&> failure) {
  if (!state.controller || !state.may_write_cell(column_id)) return;
  auto written = state.controller->update_cell(row_id, column_id, value_json);
  if (!written) {
    kEditsLog.error(failure, std::as_const(written.error()));
    return;
  }
  state.refresh_edited_row(row_id, column_id);
  state.push_undo_entry(std::move(written->undo_group_id));
}

}  // namespace

bool DatabaseState::may_write_cell(std::string_view column_id) const {
  if (column_access.level_for(column_id) == AccessLevel::Edit) return true;
  kEditsLog.warn("Refused to write cell of read-only column {}", column_id);
  return false;
}

void DatabaseState::set_select_cell(std::string_view row_id, std::string_view column_id,
                                    std::string_view option_id) {
  write_option_cell(*this, row_id, column_id, database_state::select_cell_json(option_id),
                    "Failed to set select cell: {}");
}

void DatabaseState::set_multi_select_cell(std::string_view row_id, std::string_view column_id,
                                          std::span<const std::string> option_ids) {
  write_option_cell(*this, row_id, column_id, database_state::multi_select_cell_json(option_ids),
                    "Failed to set multi-select cell: {}");
}

void DatabaseState::toggle_multi_select_value(std::string_view row_id, std::string_view column_id,
                                              std::string_view option_id) {
  auto values = database_state::cell_multi_select_values(rows, row_id, column_id);
  if (const auto found = std::ranges::find(values, option_id); found != values.end()) {
    values.erase(found);
  } else {
    values.emplace_back(option_id);
  }
  set_multi_select_cell(row_id, column_id, values);
}

void DatabaseState::add_row_adjacent(std::string_view anchor_row_id, bool above) {
  const auto order = database_state::visible_row_positions(*this);
  const auto anchor = std::ranges::find_if(order, [&](std::size_t position) { return rows[position].id == anchor_row_id; });
  if (anchor == order.end()) {
    kEditsLog.warn("Anchor row not found for add-row-adjacent");
    return;
  }
  // Halfway to the neighbour in display order, or one step past the anchor at either end.
  const auto place = static_cast<std::size_t>(anchor - order.begin());
  const auto key_at = [&](std::size_t at) { return rows[order[at]].order_key; };
  double order_key = 0;
  if (above) {
    order_key = place == 0 ? key_at(place) - 1.0 : (key_at(place - 1) + key_at(place)) * 0.5;
  } else {
    order_key = place + 1 == order.size() ? key_at(place) + 1.0 : (key_at(place) + key_at(place + 1)) * 0.5;
  }
  const std::size_t display_place = above ? place : place + 1;

  if (!controller) return;
  auto created = controller->create_row_with_order_key(order_key);
  if (!created) {
    kEditsLog.error("Failed to add row adjacent: {}", created.error());
    return;
  }
  const std::string row_id = created->row.id;
  // A sort would otherwise carry the new row away from where the user asked for it.
  if (!sort_specs.empty()) {
    pinned_row_id = row_id;
    pinned_row_index = display_place;
  }
  refresh_rows();
  push_undo_entry(std::move(created->undo_group_id));

  // The in-place editor opens on the new row's title.
  const auto added = std::ranges::find(rows, row_id, &sync_lib::DatasourceRow::id);
  if (added == rows.end()) return;
  selected_row_index = static_cast<std::size_t>(added - rows.begin());
  editing_row_id = row_id;
  const auto primary = std::ranges::find_if(columns, &op_schema::ColumnDef::is_primary);
  editing_column_id = primary == columns.end() ? std::nullopt : std::optional(primary->id);
}

void DatabaseState::delete_row(std::string_view row_id) {
  if (!controller) return;
  // The notice that the row's open document was closed is the engine's to act on; the view only re-reads.
  auto deleted = controller->delete_row(row_id);
  if (!deleted) {
    kEditsLog.error("Failed to delete row: {}", deleted.error());
    return;
  }
  refresh_rows();
  push_undo_entry(std::move(deleted->undo_group_id));
}

}  // namespace app::state
