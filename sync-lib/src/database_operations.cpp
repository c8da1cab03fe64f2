// The database controller's changes to columns, rows and datasource metadata: each one
// operation of the log with its inverse and undo bookkeeping.
#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "base/expected.hpp"
#include "base/uuid.hpp"
#include "sync_lib/database_controller.hpp"

#include "database_controller_errors.hpp"

namespace sync_lib {
namespace {

using namespace op_schema;

// One past the largest key; 0 for none. NaN keys take no part.
double append_key(const std::vector<double>& keys) {
  // Starting at minus infinity is only a filler, since the first usable key replaces it and any
  // tells whether there was one.
  double largest = -std::numeric_limits<double>::infinity();
  bool any = false;
  for (const double key : keys) {
    // A NaN taken as the first key would stay the largest, because comparisons with it are false,
    // and the new key would be NaN as well.
    if (std::isnan(key)) continue;
    largest = any ? std::max(largest, key) : key;
    any = true;
  }
  // Keys 1, 4 and 2.5 give 5, and the order in which they come does not matter.
  return any ? largest + 1.0 : 0.0;
}

// Halfway to the anchor's neighbour on that side, or one past the anchor at an end.
double adjacent_key(const std::vector<ColumnDef>& columns, double anchor, bool before) {
  // The strict comparisons leave out the anchor itself and columns that share its key, and the
  // list need not be sorted.
  std::optional<double> neighbour;
  for (const auto& column : columns) {
    const double key = column.order_key;
    if (std::isnan(key)) continue;
    if (before && key < anchor && (!neighbour || key > *neighbour)) neighbour = key;
    if (!before && key > anchor && (!neighbour || key < *neighbour)) neighbour = key;
  }
  // With keys 1, 2 and 4 and the anchor at 2, before gives 1.5 and after gives 3. No existing
  // column has to change its key.
  if (neighbour) return (anchor + *neighbour) * 0.5;
  return before ? anchor - 1.0 : anchor + 1.0;
}

// Built from the same ColumnDef that the caller gets back, so the logged definition and the
// returned one agree. The fields are given by position and must follow the order in which
// AddColumn declares them.
Op adding(const std::string& datasource_id, const ColumnDef& column) {
  return Op{AddColumn{datasource_id, column.id, column.name, column.column_type, column.config_json, column.order_key,
                      column.is_primary, column.visibility_role, column.edit_role}};
}

}  // namespace

// The common path of the edits in this file. It dereferences active_, so callers check that first.
// If the write fails, the error returns at once, with the caches kept and no undo entry recorded.
SyncResult<std::pair<std::string, DatabaseController::LoggedWrite>> DatabaseController::perform(
    Op op, bool clears_columns) {
  std::string undo_group_id = base::new_uuid_v4();
  // Taken before the operation is applied, while the state that undoing must bring back is still
  // in place.
  auto inverse = compute_inverse_ops(op);
  auto written = VARLO_TRY(submit_and_apply(op, undo_group_id));
  // Dropped only after the write has succeeded, so the next reader does not get rows from before
  // it. Cached columns go only when the caller says that the operation affects them.
  active_->cached_rows.reset();
  if (clears_columns) active_->cached_columns.reset();
  touch_parent_after_op(undo_group_id);
  // The operation is moved into the undo entry here, so any other use of it has to come earlier.
  record_undo_entry(undo_group_id, {std::move(op)}, std::move(inverse));
  return std::pair{std::move(undo_group_id), std::move(written)};
}

// Returns the whole list beside the match, which lets add_column_adjacent look for neighbours
// without a second query. Removed columns are not in the list, so their ids count as not found.
// The caller must have checked active_.
SyncResult<std::pair<std::vector<ColumnDef>, ColumnDef>> DatabaseController::live_column(
    std::string_view column_id) const {
  auto columns = VARLO_TRY(datasource_store::get_columns(*active_->store.connection));
  const auto found = std::ranges::find(columns, column_id, &ColumnDef::id);
  if (found == columns.end()) {
    return std::unexpected(SyncError::invalid_op(fmt::format("Column not found: {}", column_id)));
  }
  // Copied out first, because found points into the vector that the next line moves away.
  ColumnDef column = *found;
  return std::pair{std::move(columns), std::move(column)};
}

SyncResult<ColumnCreated> DatabaseController::add_column(std::string_view name, std::string_view column_type) {
  if (!active_) return std::unexpected(detail::no_datasource());
  const auto columns = VARLO_TRY(datasource_store::get_columns(*active_->store.connection));
  std::vector<double> keys;
  for (const auto& column : columns) keys.push_back(column.order_key);
  // The keys come from live columns alone: 0, 1 and 2 give 3, and the first column of an empty
  // datasource gets 0.
  ColumnDef column{base::new_uuid_v4(), std::string(name), std::string(column_type), "{}", append_key(keys), false,
                   "viewer", "editor"};
  auto [group, written] = VARLO_TRY(perform(adding(active_->datasource_id, column), true));
  return ColumnCreated{std::move(column), std::move(group)};
}

SyncResult<ColumnCreated> DatabaseController::add_column_adjacent(std::string_view anchor_column_id, bool before) {
  if (!active_) return std::unexpected(detail::no_datasource());
  const auto [columns, anchor] = VARLO_TRY(live_column(anchor_column_id));
  ColumnDef column{base::new_uuid_v4(), "Property", "text", "{}", adjacent_key(columns, anchor.order_key, before),
                   false, "viewer", "editor"};
  auto [group, written] = VARLO_TRY(perform(adding(active_->datasource_id, column), true));
  return ColumnCreated{std::move(column), std::move(group)};
}

SyncResult<ColumnCreated> DatabaseController::duplicate_column(std::string_view column_id) {
  if (!active_) return std::unexpected(detail::no_datasource());
  const auto [columns, source] = VARLO_TRY(live_column(column_id));
  // get_columns does not fill in the roles, so source does not carry them and they are looked up
  // separately.
  auto [visibility_role, edit_role] = column_roles(column_id);
  // A source at key 2 puts the copy at 2.5. The copy is not primary even if the source is, and the
  // single AddColumn brings over the definition but no cell values.
  ColumnDef column{base::new_uuid_v4(), fmt::format("{} copy", source.name), source.column_type, source.config_json,
                   source.order_key + 0.5, false, std::move(visibility_role), std::move(edit_role)};
  auto [group, written] = VARLO_TRY(perform(adding(active_->datasource_id, column), true));
  return ColumnCreated{std::move(column), std::move(group)};
}

SyncResult<std::string> DatabaseController::rename_column(std::string_view column_id, std::string_view name,
                                                          std::string_view column_type) {
  if (!active_) return std::unexpected(detail::no_datasource());
  // An unknown or removed id ends here, before anything reaches the log.
  const auto [columns, column] = VARLO_TRY(live_column(column_id));
  auto [visibility_role, edit_role] = column_roles(column_id);
  // UpdateColumn replaces name, type and config together, so the config just read is sent back
  // unchanged. The last field is the type before the change: turning a text column into a number
  // column sends "number" first and "text" last.
  auto [group, written] = VARLO_TRY(
      perform(Op{UpdateColumn{active_->datasource_id, column.id, std::string(name), std::string(column_type),
                              column.config_json, std::move(visibility_role), std::move(edit_role),
                              column.column_type}},
              true));
  return std::move(group);
}

SyncResult<std::string> DatabaseController::update_column_config(std::string_view column_id,
                                                                 std::string_view config_json) {
  if (!active_) return std::unexpected(detail::no_datasource());
  const auto [columns, column] = VARLO_TRY(live_column(column_id));
  auto [visibility_role, edit_role] = column_roles(column_id);
  // The current type stands in both type fields, which marks this as a change of config without a
  // change of type. The config text is passed on without being parsed here.
  auto [group, written] = VARLO_TRY(
      perform(Op{UpdateColumn{active_->datasource_id, column.id, column.name, column.column_type,
                              std::string(config_json), std::move(visibility_role), std::move(edit_role),
                              column.column_type}},
              true));
  return std::move(group);
}

SyncResult<std::string> DatabaseController::remove_column(std::string_view column_id) {
  if (!active_) return std::unexpected(detail::no_datasource());
  const auto columns = VARLO_TRY(datasource_store::get_columns(*active_->store.connection));
  const auto found = std::ranges::find(columns, column_id, &ColumnDef::id);
  // Only a live primary column is refused; an id that is not in the list passes this check.
  if (found != columns.end() && found->is_primary) {
    return std::unexpected(SyncError::invalid_op("Cannot remove the primary column"));
  }
  auto [group, written] = VARLO_TRY(perform(Op{RemoveColumn{active_->datasource_id, std::string(column_id)}}, true));
  return std::move(group);
}

SyncResult<RowCreated> DatabaseController::create_row() {
  if (!active_) return std::unexpected(detail::no_datasource());
  // The largest live key alone, not every row with its cells.
  const auto largest = active_->store.connection->query(
      "SELECT MAX(order_key) FROM _rows WHERE deleted = 0 AND order_key = order_key", {});
  if (!largest) {
    return std::unexpected(SyncError::other(fmt::format("get_rows query failed: {}", largest.error().display())));
  }
  // Holds one key at most, so that append_key applies the same rule as for columns: a largest key
  // of 7 gives 8. Without live rows MAX still answers with one row holding NULL, which is neither
  // real nor integer, so the list stays empty and the new row gets 0.
  std::vector<double> keys;
  if (!largest->empty()) {
    const auto& value = largest->front()[0];
    if (const auto* real = value.real()) keys.push_back(*real);
    if (const auto* integer = value.integer()) keys.push_back(static_cast<double>(*integer));
  }
  return create_row_with_order_key(append_key(keys));
}

SyncResult<RowCreated> DatabaseController::create_row_with_order_key(double order_key) {
  if (!active_) return std::unexpected(detail::no_datasource());
  DatasourceRow row;
  row.id = base::new_uuid_v4();
  row.document_id = base::new_uuid_v4();
  row.order_key = order_key;
  // The empty access role is stored as NULL. A new row leaves the columns as they are, hence false
  // for the column cache.
  auto [group, written] =
      VARLO_TRY(perform(Op{CreateRow{active_->datasource_id, row.id, row.order_key, "", row.document_id}}, false));
  // Times and creator come from the logged write, not from a clock read here, so they can be
  // filled in only after perform has succeeded.
  row.created_at = static_cast<std::int64_t>(written.stamp);
  row.modified_at = row.created_at;
  row.created_by = std::move(written.user_id);
  return RowCreated{std::move(row), std::move(group)};
}

SyncResult<RowDeleted> DatabaseController::delete_row(std::string_view row_id) {
  if (!active_) return std::unexpected(detail::no_datasource());
  auto [group, written] = VARLO_TRY(perform(Op{DeleteRowOp{active_->datasource_id, std::string(row_id)}}, false));
  RowDeleted deleted{std::move(group), std::nullopt};
  // Closed only after the deletion has succeeded, so a failed one leaves the row's document open.
  // The event is reported only if there was a link with a document id.
  if (auto link = row_documents_.force_close(row_id); link && !link->document_id.empty()) {
    deleted.force_closed = sync_event::RowDocumentForceClosed{std::string(row_id), std::move(link->document_id)};
  }
  return deleted;
}

SyncResult<std::string> DatabaseController::set_datasource_meta(std::string_view key, std::string_view value_json) {
  if (!active_) return std::unexpected(detail::no_datasource());
  // Passing true drops the cached columns along with the cached rows.
  auto [group, written] = VARLO_TRY(
      perform(Op{SetDatasourceMeta{active_->datasource_id, std::string(key), std::string(value_json)}}, true));
  return std::move(group);
}

SyncResult<std::vector<DatasourceRow>> DatabaseController::query_active_rows(const RowQuery& query) {
  if (!active_) return std::unexpected(detail::no_datasource());
  // Reads straight from the file and leaves cached_rows alone.
  return datasource_store::query_rows(*active_->store.connection, query);
}

SyncResult<std::optional<DatasourceRow>> DatabaseController::query_active_row(std::string_view row_id) {
  if (!active_) return std::unexpected(detail::no_datasource());
  return datasource_store::query_row(*active_->store.connection, row_id);
}

void DatabaseController::close_active_datasource() {
  // Row documents are closed while active_ is still set. After the reset, the methods above that
  // check it answer with no_datasource.
  close_row_documents();
  active_.reset();
}

}  // namespace sync_lib
