// Cell edits of the database controller, and the rename of a row's document that follows
// an edit of the row's title.
#include <algorithm>
#include <utility>

#include "base/expected.hpp"
#include "base/json_reader.hpp"
#include "base/log.hpp"
#include "base/uuid.hpp"
#include "sync_lib/database_controller.hpp"
#include "sync_lib/entity_reads.hpp"

#include "database_controller_errors.hpp"

namespace sync_lib {
namespace {

using namespace op_schema;

constexpr base::Logger kCellUpdatesLog{"sync_lib::database_controller"};

// The text a cell value gives its row's document as title: the "value" member of a JSON
// object when that is a string; the empty text for anything else.
std::string title_of(std::string_view value_json) {
  const auto document = base::json::Document::parse(value_json);
  if (!document || document->root().kind() != base::json::Kind::Object) return {};
  std::string title;
  for (const auto member : document->root().members()) {
    if (member.key != "value") continue;
    title = member.value.kind() == base::json::Kind::String ? std::string(member.value.string()) : std::string();
  }
  return title;
}

// The document of a live row; none when the row is not there or has none.
std::optional<std::string> row_document_id(SqlConnection& connection, std::string_view row_id) {
  const SqlValue id[] = {row_id};
  const auto found = connection.query("SELECT document_id FROM _rows WHERE id = ?1 AND deleted = 0", id);
  if (!found || found->empty()) return std::nullopt;
  auto document_id = found->front()[0].to_text();
  if (!document_id || document_id->empty()) return std::nullopt;
  return document_id;
}

}  // namespace

LogEntry DatabaseController::rename_document_entry(LocalStore& local_store, std::string document_id,
                                                   std::string title) {
  LogEntry entry;
  entry.schema_version = 1;
  entry.timestamp_hlc = local_store.clock()->now();
  entry.op_id = base::new_uuid_v4();
  entry.undo_group_id = base::new_uuid_v4();
  entry.client_id = local_store.client_id();
  entry.user_id = local_store.user_id().value_or(local_store.client_id());
  entry.op = Op{RenameDoc{std::move(document_id), std::move(title)}};
  return entry;
}

SyncResult<CellUpdateOutcome> DatabaseController::update_cell(std::string_view row_id, std::string_view column_id,
                                                              std::string_view value_json) {
  if (!active_) return std::unexpected(detail::no_datasource());
  auto [group, written] = VARLO_TRY(perform(
      Op{UpdateCell{active_->datasource_id, std::string(row_id), std::string(column_id), std::string(value_json)}},
      false));
  CellUpdateOutcome outcome{std::move(group), std::nullopt};

  // A row's title is its primary cell, and its document carries the same title.
  SqlConnection& connection = *active_->store.connection;
  const auto columns = datasource_store::get_columns(connection);
  if (!columns || std::ranges::none_of(*columns, [&](const ColumnDef& column) {
        return column.id == column_id && column.is_primary;
      })) {
    return outcome;
  }
  std::string title = title_of(value_json);
  const auto document_id = row_document_id(connection, row_id);
  if (!document_id) return outcome;
  const auto document = local_store::get_document(*local_store_, *document_id);
  if (!document || !*document) return outcome;
  const LogEntry rename = rename_document_entry(*local_store_, *document_id, title);
  if (auto submitted = local_store_->submit_op(*rename.op, rename.undo_group_id); !submitted) {
    kCellUpdatesLog.error("Failed to append RenameDoc op: {}", submitted.error().to_string());
    return outcome;
  }
  outcome.document_rename.emplace(*document_id, std::move(title));
  return outcome;
}

SyncResult<std::string> DatabaseController::set_cell_value(std::string_view row_id, std::string_view column_id,
                                                           std::string_view value_json) {
  auto outcome = VARLO_TRY(update_cell(row_id, column_id, value_json));
  return std::move(outcome.undo_group_id);
}

}  // namespace sync_lib
