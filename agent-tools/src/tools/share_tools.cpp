/*
 * Shares a document with a user, changes that user's role or removes the permission. The three
 * tools run the same path: workspace::read_resolved turns the arguments into a record and a
 * document id, an op is built from them, and submit_and_announce submits it and emits a local
 * change event. The first failure ends the call and is returned as the tool's error. The answer is
 * built from the requested values once the submit has succeeded.
 */
#include <agent_tools/tools/share_tools.hpp>

#include <agent_tools/args.hpp>

#include "workspace_frame.hpp"

#include <sync_lib/entity_reads.hpp>
#include <sync_lib/sync_event.hpp>

#include <fmt/format.h>

#include <string_view>
#include <utility>

namespace agent_tools::tools::share {

namespace {

// Submits the permission change, then announces the document when it is stored (a failed
// read announces nothing and is not reported).
std::expected<void, ToolError> submit_and_announce(DocumentManager& manager, op_schema::Op op,
                                                   const std::string& document_id, std::string_view what) {
  // The op is moved away here, which is why the document id needed for the read below comes as its
  // own parameter.
  if (auto submitted = workspace::submit(manager, std::move(op)); !submitted) {
    // The label in what tells the three tools apart in the error.
    return std::unexpected(workspace::failed(what, submitted.error()));
  }
  sync_lib::SyncClient& client = workspace::sync_client(manager);
  // Read after the submit, so the event carries the document as the store holds it at that point.
  // Two tests are needed: the first is false when the read failed, the second when it found no
  // document.
  if (auto stored = sync_lib::local_store::get_document(*client.local_store(), document_id); stored && *stored) {
    client.emit_local_change(sync_lib::sync_event::DocumentUpdated{std::move(**stored)});
  }
  // Reached with or without an event: success depends on the submit alone.
  return {};
}

}  // namespace

runtime::Task<ToolAnswer> share_resource(DocumentManager& manager, std::string arguments) {
  auto read = workspace::read_resolved<args::ShareResourceArgs>(manager, arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  // Both names refer into read, which has to stay alive and unmoved until the answer is formatted.
  const auto& [record, document_id] = *read;
  if (auto done = submit_and_announce(
          manager, op_schema::Op{op_schema::ShareDoc{document_id, record.user_id, record.role}}, document_id,
          "share resource");
      !done) {
    co_return std::unexpected(std::move(done).error());
  }
  co_return fmt::format("Shared document {} with user {} (role: {})", document_id, record.user_id, record.role);
}

runtime::Task<ToolAnswer> update_resource_permission(DocumentManager& manager, std::string arguments) {
  auto read = workspace::read_resolved<args::UpdatePermissionArgs>(manager, arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  const auto& [record, document_id] = *read;
  // Differs from sharing only in the op and the label; the document and user ids and the role go
  // in unchanged.
  if (auto done = submit_and_announce(
          manager, op_schema::Op{op_schema::UpdateDocPermission{document_id, record.user_id, record.role}},
          document_id, "update permission");
      !done) {
    co_return std::unexpected(std::move(done).error());
  }
  co_return fmt::format("Updated permission for user {} on document {} to '{}'", record.user_id, document_id,
                        record.role);
}

runtime::Task<ToolAnswer> remove_resource_permission(DocumentManager& manager, std::string arguments) {
  auto read = workspace::read_resolved<args::RemovePermissionArgs>(manager, arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  const auto& [record, document_id] = *read;
  // The op names just the document and the user; no role is needed to remove a permission.
  if (auto done = submit_and_announce(
          manager, op_schema::Op{op_schema::RemoveDocPermission{document_id, record.user_id}}, document_id,
          "remove permission");
      !done) {
    co_return std::unexpected(std::move(done).error());
  }
  co_return fmt::format("Removed permission for user {} on document {}", record.user_id, document_id);
}

}  // namespace agent_tools::tools::share
