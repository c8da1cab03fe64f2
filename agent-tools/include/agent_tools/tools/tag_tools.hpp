// The assistant's tag tools: listing, creating, renaming and deleting a workspace's tags and
// attaching them to documents by slug. Each reads its record, then writes through the sync
// client's local store (one undo group per call); nothing is checked for existence
// beforehand, the store's apply decides. No error is retryable. Tool thread only.
#pragma once

#include <agent_tools/document_manager.hpp>
#include <agent_tools/error.hpp>

#include <runtime/task.hpp>

#include <expected>
#include <string>

namespace agent_tools::tools::tag {

using ToolAnswer = std::expected<std::string, ToolError>;

// The entries: `arguments` is the call's JSON text; `manager` outlives the task. None suspends.
// With `collection_id`: the tags scoped to that collection, of any workspace. Without: the
// current workspace's tags without a collection scope; one stored tag that does not decode
// fails the listing.
runtime::Task<ToolAnswer> list_tags(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> create_tag(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> rename_tag(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> delete_tag(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> add_tag_to_document(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> remove_tag_from_document(DocumentManager& manager, std::string arguments);

}  // namespace agent_tools::tools::tag
