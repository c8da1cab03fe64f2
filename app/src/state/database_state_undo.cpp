// The database view's history: pushing entries, and undo and redo of a cell edit or of a whole undo group.
//
// A group is taken back from the inverse operations the engine kept when it made the group, or, when the engine no
// longer holds it (it was made before a restart, or made of operations that only add), by marking the group's log
// entries undone and rebuilding the table's file from the log. Row documents live outside the file, so that second
// path deletes and restores them through operations of their own.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/expected.hpp"
#include "base/log.hpp"
#include "state/database_state.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/row_document_bridge.hpp"

namespace app::state {

namespace {

constexpr base::Logger kDatabaseUndoLog{"app::state::database_state"};

using op_schema::SyncError;
using sync_lib::DatabaseController;

enum class Direction : bool { Undo, Redo };

// The documents named by the group's created rows, each once, in log order.
sync_lib::SyncResult<std::vector<std::string>> created_row_documents(const sync_lib::LocalStore& store,
                                                           std::string_view group_id) {
  const auto entries = VARLO_TRY(sync_lib::op_log_reader::read_group_entries(store.kv(), group_id));
  std::vector<std::string> document_ids;
  std::unordered_set<std::string> seen;
  for (const auto& logged : entries) {
    if (!logged.entry.op || !logged.entry.op->op) continue;
    const auto* created = std::get_if<op_schema::CreateRow>(&*logged.entry.op->op);
    if (created == nullptr || created->document_id.empty() || !seen.insert(created->document_id).second) continue;
    document_ids.push_back(created->document_id);
  }
  return document_ids;
}

// Deletes the row documents of the group's created rows. The apply step erases only a trashed document, and an entity
// rebuild replays the document's creation from the log, so each document is trashed before its tombstone: otherwise
// the server keeps it and the next rebuild brings it back. Every document is read before anything is written, so a
// failed read deletes nothing.
sync_lib::SyncResult<void> emit_tombstones(sync_lib::LocalStore& store, const std::string& group_id) {
  const auto document_ids = VARLO_TRY(created_row_documents(store, group_id));
  std::vector<op_schema::Document> documents;
  for (const auto& document_id : document_ids) {
    auto document = VARLO_TRY(sync_lib::local_store::get_document(store, document_id));
    if (document) documents.push_back(std::move(*document));
  }
  for (const auto& document : documents) {
    if (document.trashed_at == 0) VARLO_TRY(store.submit_op(op_schema::Op{op_schema::TrashDoc{document.id}}, group_id));
    VARLO_TRY(store.submit_op(op_schema::Op{op_schema::DeleteDoc{document.id}}, group_id));
    VARLO_TRY(sync_lib::local_store::erase_document(store, document.id));
    kDatabaseUndoLog.info("Emitted DeleteDoc tombstone for document_id={} during undo of group {}", document.id,
                          group_id);
  }
  return {};
}

// Creates again the row documents of the group's created rows that are missing; documents that exist stay as they
// are.
sync_lib::SyncResult<void> emit_restores(sync_lib::LocalStore& store, const std::optional<std::string>& database_id,
                               const std::string& group_id) {
  const auto document_ids = VARLO_TRY(created_row_documents(store, group_id));
  std::optional<std::optional<op_schema::DatabaseEntity>> database;
  for (const auto& document_id : document_ids) {
    if (VARLO_TRY(sync_lib::local_store::get_document(store, document_id))) continue;
    if (!database) {
      // The document goes back into the database's collection and workspace; without the record it goes nowhere.
      auto read = database_id ? sync_lib::local_store::get_database(store, *database_id)
                              : sync_lib::SyncResult<std::optional<op_schema::DatabaseEntity>>(std::nullopt);
      database.emplace(read ? std::move(*read) : std::nullopt);
    }
    const auto& found = *database;
    auto entry = sync_lib::RowDocumentBridge::create_row_document(store, document_id, "", found ? found->org_id : "",
                                                                  found ? found->collection_id : "", group_id);
    VARLO_TRY(store.submit_op(std::move(*entry.op), group_id));
    kDatabaseUndoLog.info("Emitted CreateDoc restore for document_id={} during redo of group {}", document_id,
                          group_id);
  }
  return {};
}

// The op-log path: the group's entries marked undone (or live again), its row documents deleted (or restored), and
// the table's file recomputed from the log. A failure after the marks puts them back.
sync_lib::SyncResult<void> step_through_log(DatabaseController& controller, const std::optional<std::string>& database_id,
                                  const std::string& group_id, Direction direction) {
  sync_lib::LocalStore& store = *controller.local_store();
  const bool is_undo = direction == Direction::Undo;
  const auto mark = [&](bool undone) {
    return undone ? sync_lib::local_store::mark_undo_group_undone(store, group_id)
                  : sync_lib::local_store::mark_undo_group_redone(store, group_id);
  };
  VARLO_TRY(mark(is_undo));
  auto bridged = is_undo ? emit_tombstones(store, group_id) : emit_restores(store, database_id, group_id);
  if (!bridged) {
    const std::string_view name = is_undo ? "undo" : "redo";
    kDatabaseUndoLog.error("Failed to emit {} for {} group {}: {}. Rolling back.",
                           is_undo ? "DeleteDoc tombstones" : "CreateDoc restores", name, group_id, bridged.error());
    if (auto rolled_back = mark(!is_undo); !rolled_back) {
      kDatabaseUndoLog.error("Rollback also failed for {} group {}: {}", name, group_id, rolled_back.error());
      return std::unexpected(SyncError::other(
          fmt::format("Fatal: {}_group {} failed and rollback also failed (resync required): bridge_err={}, "
                      "rollback_err={}",
                      name, group_id, bridged.error(), rolled_back.error())));
    }
    return bridged;
  }
  if (controller.active()) {
    VARLO_TRY(controller.rebuild_active_datasource());
    controller.active()->cached_rows.reset();
    controller.active()->cached_columns.reset();
  }
  return {};
}

// The in-memory path: the operations the engine kept for the group, resubmitted in order; none when it does not hold
// the group.
std::optional<sync_lib::SyncResult<void>> step_in_memory(DatabaseController& controller, const std::string& group_id,
                                               Direction direction) {
  if (!controller.active()) return std::nullopt;
  const auto& kept = controller.active()->undo_entries;
  const auto found = kept.find(group_id);
  if (found == kept.end()) return std::nullopt;
  // A copy: each submission may change what the engine keeps.
  const std::vector<op_schema::Op> ops =
      direction == Direction::Undo ? found->second.inverse_ops : found->second.forward_ops;
  for (const auto& op : ops) {
    if (auto submitted = controller.submit_op(op); !submitted) return submitted;
  }
  return sync_lib::SyncResult<void>{};
}

// Takes the top entry of one stack, carries it out in that direction and moves it to the other stack; a failure leaves
// it where it was.
void step_history(DatabaseState& state, Direction direction) {
  const bool is_undo = direction == Direction::Undo;
  std::vector<UndoEntry>& from = is_undo ? state.undo_stack : state.redo_stack;
  std::vector<UndoEntry>& to = is_undo ? state.redo_stack : state.undo_stack;
  if (from.empty()) return;
  UndoEntry entry = std::move(from.back());
  from.pop_back();
  // The edit belonged to the state being left; writing it now would land on top of the step.
  state.pending_cell_edit.reset();
  if (!state.controller) {
    from.push_back(std::move(entry));
    return;
  }

  bool is_done = false;
  if (const auto* cell = std::get_if<UndoEntry::Cell>(&entry.value)) {
    const auto written = state.controller->update_cell(cell->row_id, cell->column_id,
                                                 is_undo ? cell->value_before : cell->value_after);
    if (!written) {
      if (is_undo) {
        kDatabaseUndoLog.error("Cell undo failed: {}", written.error());
      } else {
        kDatabaseUndoLog.error("Cell redo failed: {}", written.error());
      }
    }
    is_done = written.has_value();
  } else {
    const std::string& group_id = std::get<UndoEntry::Group>(entry.value).undo_group_id;
    auto stepped = step_in_memory(*state.controller, group_id, direction);
    if (!stepped) {
      const auto database_id = state.open_database ? std::optional<std::string>(state.open_database->id) : std::nullopt;
      stepped = step_through_log(*state.controller, database_id, group_id, direction);
    }
    if (!*stepped) {
      if (is_undo) {
        kDatabaseUndoLog.error("Database undo failed: {}", stepped->error());
      } else {
        kDatabaseUndoLog.error("Database redo failed: {}", stepped->error());
      }
    }
    is_done = stepped->has_value();
  }
  if (!is_done) {
    // Left where it was, so that the user can try again.
    from.push_back(std::move(entry));
    return;
  }

  to.push_back(std::move(entry));
  state.reload();
  state.selection.reset();
}

}  // namespace

void DatabaseState::push_undo_entry(UndoEntry entry) {
  undo_stack.push_back(std::move(entry));
  // A new change forks the history: what was undone before it can no longer be redone on top of it.
  redo_stack.clear();
}

void DatabaseState::push_undo_entry(std::string undo_group_id) {
  push_undo_entry(UndoEntry{UndoEntry::Group{std::move(undo_group_id)}});
}

void DatabaseState::undo() { step_history(*this, Direction::Undo); }

void DatabaseState::redo() { step_history(*this, Direction::Redo); }

}  // namespace app::state
