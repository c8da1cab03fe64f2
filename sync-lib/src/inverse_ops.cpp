// Undo groups of the database controller: the inverse of an operation against the file as
// it is, the kept undo entries, and the resubmission of one operation by undo and redo.
#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/expected.hpp"
#include "base/uuid.hpp"
#include "op_schema/local_log_entry.hpp"
#include "store_support.hpp"
#include "sync_lib/database_controller.hpp"
#include "sync_lib/entity_reads.hpp"

namespace sync_lib {
namespace {

using namespace op_schema;

// One live column of the file, by id (a datasource has few columns: all are read).
std::optional<ColumnDef> find_column(SqlConnection& connection, std::string_view column_id) {
  auto columns = datasource_store::get_columns(connection);
  if (!columns) return std::nullopt;
  // The search compares the id field of each column through the projection, and the match is moved
  // out because the list is discarded on return.
  const auto found = std::ranges::find(*columns, column_id, &ColumnDef::id);
  if (found == columns->end()) return std::nullopt;
  return std::move(*found);
}

}  // namespace

// The roles come from the datasource record in the local store, whereas compute_inverse_ops reads
// the rest of a column from the open file. Both roles are empty when no database is active, the
// record is not found or cannot be read, or it does not list the column.
std::pair<std::string, std::string> DatabaseController::column_roles(std::string_view column_id) const {
  if (!active_) return {};
  const auto datasource = local_store::get_datasource(*local_store_, active_->datasource_id);
  if (!datasource || !*datasource) return {};
  for (const auto& column : (*datasource)->columns) {
    if (column.id == column_id) return {column.visibility_role, column.edit_role};
  }
  return {};
}

// This must run before the operation is applied, because it reads the values that the operation is
// about to replace. It submits nothing itself. An empty result means that there is nothing to undo
// with, and record_undo_entry then keeps no entry.
std::vector<Op> DatabaseController::compute_inverse_ops(const Op& op) const {
  if (!active_ || !op.op) return {};
  const std::string& datasource_id = active_->datasource_id;
  SqlConnection& connection = *active_->store.connection;
  return std::visit(
      [&](const auto& kind) -> std::vector<Op> {
        using T = std::decay_t<decltype(kind)>;
        if constexpr (std::is_same_v<T, AddColumn>) {
          // The id alone is enough to take the column away again, so the file is not read.
          return {Op{RemoveColumn{datasource_id, kind.id}}};
        } else if constexpr (std::is_same_v<T, UpdateColumn>) {
          const auto column = find_column(connection, kind.id);
          if (!column) return {};
          auto [visibility_role, edit_role] = column_roles(kind.id);
          // Name, type, config and roles are the column's present ones, while the last field gets
          // the type that the operation sets. For a change from "text" to "number" the inverse
          // carries "text" as its type and "number" at the end.
          return {Op{UpdateColumn{datasource_id, kind.id, column->name, column->column_type, column->config_json,
                                  std::move(visibility_role), std::move(edit_role), kind.column_type}}};
        } else if constexpr (std::is_same_v<T, RemoveColumn>) {
          const auto column = find_column(connection, kind.id);
          if (!column) return {};
          auto [visibility_role, edit_role] = column_roles(kind.id);
          // The column goes first because the cell updates appended below refer to its id. A
          // column with two filled cells on live rows gives three operations: one AddColumn, then
          // two UpdateCell.
          std::vector<Op> inverse{Op{AddColumn{datasource_id, kind.id, column->name, column->column_type,
                                               column->config_json, column->order_key, column->is_primary,
                                               std::move(visibility_role), std::move(edit_role)}}};
          // The column's values over the live rows, in the rows' order.
          const SqlValue id[] = {kind.id};
          // Deleted rows and null values are left out, so a cell that held nothing gets no
          // operation.
          const auto cells = connection.query(
              "SELECT c.row_id, c.value_json FROM _rows r JOIN _cells c ON c.row_id = r.id AND c.column_id = ?1 "
              "WHERE r.deleted = 0 AND c.value_json IS NOT NULL ORDER BY r.order_key ASC",
              id);
          if (!cells) return inverse;
          for (const auto& cell : *cells) {
            inverse.push_back(Op{UpdateCell{datasource_id, cell[0].to_text().value_or(""), kind.id,
                                            cell[1].to_text().value_or("")}});
          }
          return inverse;
        } else if constexpr (std::is_same_v<T, UpdateCell>) {
          // The cell as the row listing shows it: of a live row, of a column the file defines.
          const SqlValue key[] = {kind.row_id, kind.column_id};
          const auto cell = connection.query(
              "SELECT c.value_json FROM _cells c JOIN _rows r ON r.id = c.row_id AND r.deleted = 0 "
              "WHERE c.row_id = ?1 AND c.column_id = ?2 AND EXISTS (SELECT 1 FROM _columns k WHERE k.id = c.column_id)",
              key);
          std::string previous;
          // A cell without a stored value gives an inverse that writes the empty string: if the
          // operation puts the first value into a cell, undo sends UpdateCell with "".
          if (cell && !cell->empty()) previous = cell->front()[0].to_text().value_or("");
          return {Op{UpdateCell{datasource_id, kind.row_id, kind.column_id, std::move(previous)}}};
        } else if constexpr (std::is_same_v<T, SetDatasourceMeta>) {
          const auto stored = datasource_store::get_meta(connection, kind.key);
          // A key that has not been set is treated like an unset cell, and its inverse writes the
          // empty string.
          std::string previous = stored && *stored ? **stored : std::string();
          return {Op{SetDatasourceMeta{datasource_id, kind.key, std::move(previous)}}};
        } else {
          // Operation kinds without a branch above have no inverse here.
          return {};
        }
      },
      *op.op);
}

// The entry belongs to the active database and replaces one already kept under the same group id,
// without merging. A group of several operations therefore has to be passed in one call, with its
// complete forward and inverse lists.
void DatabaseController::record_undo_entry(std::string_view undo_group_id, std::vector<Op> forward_ops,
                                           std::vector<Op> inverse_ops) {
  if (inverse_ops.empty() || !active_) return;
  active_->undo_entries.insert_or_assign(std::string(undo_group_id),
                                         UndoEntry{std::move(forward_ops), std::move(inverse_ops)});
}

// The operation is logged first and applied to the open file second, because the file needs the
// stamp and user that logging assigned. An error from a later step is returned even though the
// operation has been submitted by then. The returned LoggedWrite hands that stamp and user to the
// caller.
SyncResult<DatabaseController::LoggedWrite> DatabaseController::submit_and_apply(const Op& op,
                                                                                  std::string_view undo_group_id) {
  const std::uint64_t seq = VARLO_TRY(local_store_->submit_op(op, undo_group_id));
  // Without an active database there is no file to write, so the submission stands alone and the
  // result is a default LoggedWrite.
  if (!active_) return LoggedWrite{};
  // The file takes the logged entry's own stamp and user: a second, later stamp would let
  // this write beat a remote one that every other replica ranks above it.
  const auto stored = VARLO_TRY(detail::from_kv(local_store_->kv().get(sync_stack_local::KvTable::OpLog,
                                                                        LocalLogEntry::key(seq))));
  if (!stored) return std::unexpected(SyncError::other(fmt::format("Logged entry {} not found", seq)));
  const auto logged = VARLO_TRY(LocalLogEntry::decode(*stored));
  VARLO_TRY(datasource_store::apply_op(active_->store, op, logged.entry.timestamp_hlc, logged.entry.user_id));
  return LoggedWrite{logged.entry.timestamp_hlc, logged.entry.user_id};
}

SyncResult<void> DatabaseController::submit_op(const Op& op) {
  // A fresh group id makes each call an undo group of its own.
  VARLO_TRY(submit_and_apply(op, base::new_uuid_v4()));
  if (active_) {
    // Both caches may show the state before this write, so they are dropped together. If the
    // submission fails, the function has already returned and they stay.
    active_->cached_rows.reset();
    active_->cached_columns.reset();
  }
  return {};
}

}  // namespace sync_lib
