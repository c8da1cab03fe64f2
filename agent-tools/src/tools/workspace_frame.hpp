// What the workspace tools share: the sync client whose store receives their operations,
// a body's own submission under a fresh undo group, and their failure text.
#pragma once

#include <agent_tools/args.hpp>
#include <agent_tools/document_manager.hpp>
#include <agent_tools/error.hpp>

#include <base/uuid.hpp>
#include <sync_lib/entity_reads.hpp>

#include <fmt/format.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace agent_tools::tools::workspace {

inline sync_lib::SyncClient& sync_client(DocumentManager& manager) { return *manager.inputs().sync_client; }

// One undo group per submission: a bare UUID v4 text, so that undo tells the assistant's
// changes from the user's prefixed groups.
inline sync_lib::SyncResult<std::uint64_t> submit(DocumentManager& manager, op_schema::Op op) {
  return sync_client(manager).local_store()->submit_op(std::move(op), base::new_uuid_v4());
}

// The current workspace of the manager's store, or "No organization selected".
inline std::expected<std::string, ToolError> current_org_id(DocumentManager& manager) {
  std::optional<std::string> org_id = manager.inputs().local_store->resolve_current_org_id();
  if (!org_id) return std::unexpected(ToolError(ToolErrorKind::OperationFailed, "No organization selected"));
  return std::move(*org_id);
}

// "Failed to {what}: {reason}"; never retryable.
inline ToolError failed(std::string_view what, std::string_view reason) {
  return ToolError(ToolErrorKind::OperationFailed, fmt::format("Failed to {}: {}", what, reason));
}
inline ToolError failed(std::string_view what, const sync_lib::SyncError& error) {
  return failed(what, error.to_string());
}

// Deleting removes only a document in the trash and otherwise leaves it in place: a delete
// that would answer "Deleted" for nothing is refused before anything is submitted, with
// "Failed to {what}: document {id} is not in the trash" (or "not found").
inline std::expected<void, ToolError> require_trashed(DocumentManager& manager, std::string_view what,
                                                      const std::string& document_id) {
  auto stored = sync_lib::local_store::get_document(*sync_client(manager).local_store(), document_id);
  if (!stored) return std::unexpected(failed(what, stored.error()));
  if (!*stored) return std::unexpected(failed(what, fmt::format("document {} not found", document_id)));
  if ((*stored)->trashed_at == 0) {
    return std::unexpected(failed(what, fmt::format("document {} is not in the trash", document_id)));
  }
  return {};
}

// A record with a `document_id` and that reference resolved to the document id.
template <class Record>
struct Resolved {
  Record record;
  std::string document_id;
};

// Reads the record and resolves its `document_id`; either failure is returned unchanged.
template <class Record>
std::expected<Resolved<Record>, ToolError> read_resolved(const DocumentManager& manager, const std::string& arguments) {
  auto read = args::read<Record>(arguments);
  if (!read) return std::unexpected(std::move(read).error());
  auto document_id = manager.resolve_document_ref(read->document_id);
  if (!document_id) return std::unexpected(std::move(document_id).error());
  return Resolved<Record>{std::move(*read), std::move(*document_id)};
}

}  // namespace agent_tools::tools::workspace
