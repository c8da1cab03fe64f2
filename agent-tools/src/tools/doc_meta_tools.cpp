/*
 * Moves, trashes, restores and permanently deletes documents for the agent. The bodies first read
 * their arguments together with the resolved id of the document, then hand the change to the sync
 * layer and answer with a line naming that id. Moving is submitted as an operation, while the
 * other three call the sync client directly. Deletion has an extra gate: the document must pass
 * the trash check first.
 */
#include <agent_tools/tools/doc_meta_tools.hpp>

#include <agent_tools/args.hpp>

#include "workspace_frame.hpp"

#include <fmt/format.h>

#include <utility>

namespace agent_tools::tools::doc_meta {

using workspace::failed;
using workspace::submit;
using workspace::sync_client;

runtime::Task<ToolAnswer> move_document(DocumentManager& manager, std::string arguments) {
  // The result holds the parsed arguments in record and the document's id beside it; the id beside
  // it is the one used from here on.
  auto read = workspace::read_resolved<args::MoveDocumentArgs>(manager, arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  // Refers into read, which stays in the coroutine's frame until the end, so the id is still there
  // for the answer.
  const std::string& document_id = read->document_id;
  if (auto submitted = submit(manager, op_schema::Op{op_schema::MoveDoc{document_id, read->record.collection_id}});
      !submitted) {
    co_return std::unexpected(failed("move document", submitted.error()));
  }
  co_return fmt::format("Moved document {} to collection {}", document_id, read->record.collection_id);
}

runtime::Task<ToolAnswer> delete_document(DocumentManager& manager, std::string arguments) {
  auto read = workspace::read_resolved<args::DeleteDocumentArgs>(manager, arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  const std::string& document_id = read->document_id;
  // Checked before the client is called, so a refusal returns with the document untouched. The
  // action's name is passed along for the check to use.
  if (auto trashed = workspace::require_trashed(manager, "delete document", document_id); !trashed) {
    co_return std::unexpected(std::move(trashed).error());
  }
  if (auto deleted = sync_client(manager).delete_document(document_id); !deleted) {
    co_return std::unexpected(failed("delete document", deleted.error()));
  }
  co_return fmt::format("Deleted document {}", document_id);
}

runtime::Task<ToolAnswer> trash_document(DocumentManager& manager, std::string arguments) {
  auto read = workspace::read_resolved<args::TrashDocumentArgs>(manager, arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  const std::string& document_id = read->document_id;
  if (auto trashed = sync_client(manager).trash_document(document_id); !trashed) {
    co_return std::unexpected(failed("trash document", trashed.error()));
  }
  co_return fmt::format("Trashed document {}", document_id);
}

runtime::Task<ToolAnswer> restore_document(DocumentManager& manager, std::string arguments) {
  auto read = workspace::read_resolved<args::RestoreDocumentArgs>(manager, arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  const std::string& document_id = read->document_id;
  // The counterpart of trash_document, addressed by the same resolved id.
  if (auto restored = sync_client(manager).restore_document(document_id); !restored) {
    co_return std::unexpected(failed("restore document", restored.error()));
  }
  co_return fmt::format("Restored document {}", document_id);
}

}  // namespace agent_tools::tools::doc_meta
