// The assistant's document metadata tools: moving a document to another collection,
// trashing, restoring and deleting it. Each reads its record, resolves the document
// reference ("#N" of the last listing, or the id), then writes through the sync client's
// local store under one fresh undo group. No error is retryable. Tool thread only.
#pragma once

#include <agent_tools/document_manager.hpp>
#include <agent_tools/error.hpp>

#include <runtime/task.hpp>

#include <expected>
#include <string>

namespace agent_tools::tools::doc_meta {

using ToolAnswer = std::expected<std::string, ToolError>;

// The entries: `arguments` is the call's JSON text; `manager` outlives the task. None suspends.
runtime::Task<ToolAnswer> move_document(DocumentManager& manager, std::string arguments);
// Refuses a document that is not in the trash: the store would keep it and announce nothing.
runtime::Task<ToolAnswer> delete_document(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> trash_document(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> restore_document(DocumentManager& manager, std::string arguments);

}  // namespace agent_tools::tools::doc_meta
