// The assistant's collection tools: listing the current workspace's collections (all its
// spaces', or one space's), and creating, renaming, moving and deleting one through the sync
// client's local store. Nothing is checked for existence or uniqueness beforehand; the
// store's apply decides. No error is retryable. Tool thread only. Log target
// agent_tools::tools::collection.
#pragma once

#include <agent_tools/document_manager.hpp>
#include <agent_tools/error.hpp>

#include <runtime/task.hpp>

#include <expected>
#include <string>

namespace agent_tools::tools::collection {

using ToolAnswer = std::expected<std::string, ToolError>;

// The entries: `arguments` is the call's JSON text; `manager` outlives the task. None suspends.
// A space whose collections cannot be read is left out of a whole-workspace listing, with a
// warning.
runtime::Task<ToolAnswer> list_collections(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> create_collection(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> rename_collection(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> move_collection(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> delete_collection(DocumentManager& manager, std::string arguments);

}  // namespace agent_tools::tools::collection
