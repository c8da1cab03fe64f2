// The assistant's sharing tools: giving a user a role on a document, changing that role and
// taking the access away, as document permission operations through the sync client's local
// store (one undo group per call). The role is passed on unchecked; the store and the server
// decide what it means. A shared document that is stored is announced as updated. No error
// is retryable. Tool thread only.
#pragma once

#include <agent_tools/document_manager.hpp>
#include <agent_tools/error.hpp>

#include <runtime/task.hpp>

#include <expected>
#include <string>

namespace agent_tools::tools::share {

using ToolAnswer = std::expected<std::string, ToolError>;

// The entries: `arguments` is the call's JSON text; `manager` outlives the task. None suspends.
runtime::Task<ToolAnswer> share_resource(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> update_resource_permission(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> remove_resource_permission(DocumentManager& manager, std::string arguments);

}  // namespace agent_tools::tools::share
