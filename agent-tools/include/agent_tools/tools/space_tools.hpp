// The assistant's space tools: listing the current workspace's spaces, and creating,
// renaming and deleting one through the sync client's operation builders. Nothing is
// checked for existence or uniqueness beforehand. No error is retryable. Tool thread only.
#pragma once

#include <agent_tools/document_manager.hpp>
#include <agent_tools/error.hpp>

#include <runtime/task.hpp>

#include <expected>
#include <string>

namespace agent_tools::tools::space {

using ToolAnswer = std::expected<std::string, ToolError>;

// The entries: `arguments` is the call's JSON text; `manager` outlives the task. None suspends.
// The listing takes no arguments and reads none.
runtime::Task<ToolAnswer> list_spaces(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> create_space(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> rename_space(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> delete_space(DocumentManager& manager, std::string arguments);

}  // namespace agent_tools::tools::space
