// A restore on the tool thread: each group the application names, in the order given
// (newest first), is taken back the way its change was made; the first that cannot be
// ends the restore with its reason, and those before it stay taken back.
#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "agent_tool_manifest/undo_group_id.hpp"
#include "agent_tools/chat_setup/tool_thread.hpp"
#include "agent_tools/error.hpp"
#include "editor_core/yjs/collab_event.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/op_log.hpp"
#include "sync_lib/sync_client.hpp"

namespace agent_tools::chat_setup {
namespace {

using RevertResult = std::expected<void, std::string>;

std::string unknown_group(std::string_view text) {
  return fmt::format("Nothing to restore for {}: the change is no longer known (made before the assistant restarted?)",
                     text);
}

// The documents the group's operations touched, announced as they stand after the undo, so
// that the lists the application shows follow.
void announce_documents(sync_lib::SyncClient& client, const sync_lib::LocalStore& store,
                        std::span<const op_schema::LocalLogEntry> entries) {
  std::vector<std::string> announced;
  for (const auto& logged : entries) {
    if (!logged.entry.op || !logged.entry.op->op) continue;
    const std::string* id = std::visit(
        [](const auto& kind) -> const std::string* {
          using Kind = std::decay_t<decltype(kind)>;
          if constexpr (std::is_same_v<Kind, op_schema::CreateDoc> || std::is_same_v<Kind, op_schema::RenameDoc> ||
                        std::is_same_v<Kind, op_schema::MoveDoc> || std::is_same_v<Kind, op_schema::TrashDoc> ||
                        std::is_same_v<Kind, op_schema::RestoreDoc> || std::is_same_v<Kind, op_schema::DeleteDoc>) {
            return &kind.id;
          } else {
            return nullptr;
          }
        },
        *logged.entry.op->op);
    if (id == nullptr || std::ranges::find(announced, *id) != announced.end()) continue;
    announced.push_back(*id);
    auto document = sync_lib::local_store::get_document(store, *id);
    if (document && *document) {
      client.emit_local_change(sync_lib::sync_event::DocumentUpdated{**document});
    } else {
      client.emit_local_change(sync_lib::sync_event::DocumentDeleted{*id});
    }
  }
}

// A structure change: one Undo of its group, logged in that same group, so that marking
// the group also marks the Undo (and a rebuild never meets it again).
RevertResult revert_structure_change(ToolLoopState& state, const std::string& group, std::string_view text) {
  sync_lib::LocalStore& store = *state.documents->inputs().local_store;
  auto entries = sync_lib::op_log_reader::read_group_entries(store.kv(), group);
  if (!entries) return std::unexpected(entries.error().to_string());
  if (entries->empty()) return std::unexpected(unknown_group(text));
  if (auto submitted = store.submit_op(op_schema::Op{op_schema::Undo{group}}, group); !submitted) {
    return std::unexpected(submitted.error().to_string());
  }
  if (const auto& client = state.documents->inputs().sync_client) announce_documents(*client, store, *entries);
  return {};
}

// A database write: the inverse operations, each logged as a change of its own, so that
// every replica's table follows as it does for any write.
RevertResult revert_datasource_change(ToolLoopState& state, const DatasourceChange& change) {
  sync_lib::DatabaseController& controller = *state.database;
  const auto is_active = [&] {
    return controller.active() && controller.active()->datasource_id == change.datasource_id;
  };
  if (!is_active()) {
    if (auto opened = controller.open_database(change.database_id); !opened) {
      return std::unexpected(opened.error().to_string());
    }
    if (!is_active()) return std::unexpected(fmt::format("Table {} is not open", change.datasource_id));
  }
  if (change.inverse_ops.empty()) {
    return std::unexpected(fmt::format("A change of table {} cannot be taken back", change.datasource_id));
  }
  for (const auto& op : change.inverse_ops) {
    if (auto submitted = controller.submit_op(op); !submitted) return std::unexpected(submitted.error().to_string());
  }
  state.rows_cache.clear();
  if (const auto& client = state.documents->inputs().sync_client) {
    client->emit_local_change(sync_lib::sync_event::DatasourceChanged{change.datasource_id});
  }
  return {};
}

// A page edit: taken back in the session that made it, which sends the revert like any
// edit; collaborators' edits, before or after, stay.
runtime::Task<RevertResult> revert_document_edit(ToolLoopState& state, const DocumentEdit& edit) {
  const auto revert = [&](editor_headless::HeadlessSession& session) -> std::expected<void, ToolError> {
    std::optional<editor_core::model::Node> reverted;
    {
      auto lock = session.plugin()->lock();
      const auto& plugin = session.plugin()->plugin(lock);
      if (!plugin.owns(*edit.capture)) {
        return std::unexpected(ToolError(ToolErrorKind::OperationFailed,
                                         fmt::format("{}: the session that made the change has ended",
                                                     edit.document_id)));
      }
      auto outcome = plugin.revert_captured(*edit.capture);
      if (!outcome) return std::unexpected(ToolError(ToolErrorKind::EditFailed, outcome.error().message()));
      reverted = std::move(*outcome);
    }
    if (reverted) {
      editor_core::yjs::CollabEvent event;
      event.remote_cursors = session.remote_cursors();
      event.doc = std::move(reverted);
      (void)session.apply_event(event);
    }
    return {};
  };
  auto reverted = co_await state.documents->open_document(edit.document_id, DocumentAccess::Write, revert);
  if (!reverted) co_return std::unexpected(reverted.error().render());
  co_return RevertResult{};
}

runtime::Task<RevertResult> revert(ToolLoopState& state, const std::string& text) {
  namespace manifest = agent_tool_manifest;
  const manifest::UndoGroupId parsed = manifest::undo_group_id::parse(text);
  if (const auto* metadata = std::get_if<manifest::UndoGroupId::Metadata>(&parsed.value)) {
    // The application writes every group without a datasource as "meta:{uuid}"; the store
    // logged it as the bare UUID.
    const std::string group = metadata->group.to_string();
    if (const DocumentEdit* edit = state.restorable.document_edit(group)) {
      const DocumentEdit kept = *edit;
      auto reverted = co_await revert_document_edit(state, kept);
      if (reverted) state.restorable.forget(group);
      co_return reverted;
    }
    co_return revert_structure_change(state, group, text);
  }
  if (const auto* datasource = std::get_if<manifest::UndoGroupId::Datasource>(&parsed.value)) {
    const std::string group = datasource->group.to_string();
    const DatasourceChange* change = state.restorable.datasource_change(group);
    if (change == nullptr || change->datasource_id != datasource->datasource_id) co_return std::unexpected(unknown_group(text));
    auto reverted = revert_datasource_change(state, *change);
    if (reverted) state.restorable.forget(group);
    co_return reverted;
  }
  co_return std::unexpected(unknown_group(text));
}

}  // namespace

runtime::Task<llm_chat::RestoreReply> restore_changes(ToolLoopState& state, std::vector<std::string> undo_group_ids) {
  for (const std::string& text : undo_group_ids) {
    auto reverted = co_await revert(state, text);
    if (!reverted) co_return std::unexpected(std::move(reverted).error());
  }
  co_return llm_chat::RestoreReply{};
}

}  // namespace agent_tools::chat_setup
