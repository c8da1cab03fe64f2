// The document search tool: where a phrase stands in one document, what kind of block holds
// it and which editing tool to call next; and the tool set's refusal of the workspace search,
// which the application answers before a call reaches the tool set. The search only reads.
#pragma once

#include <agent_tools/document_manager.hpp>
#include <agent_tools/error.hpp>

#include <editor_core/model/node.hpp>

#include <runtime/task.hpp>

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace agent_tools::tools {

namespace read {

// The pieces of `text` between separators (every Unicode white-space character and "'"):
// two adjacent separators give an empty piece, a separator at the end an empty last piece.
std::vector<std::string> query_pieces(std::string_view text);

// The answer to a search over a document's top-level nodes: a title entry, one entry per
// block whose text holds the query (case ignored), or one entry for the longest leading
// phrase of the query when no block holds all of it; "No matches found for '{}'." when
// nothing matches. Fails only on a blank query.
std::expected<std::string, ToolError> search_in_document(std::string_view query,
                                                         std::span<const editor_core::model::Node> top_level);

// "search_document": reads SearchDocumentArgs from `arguments` (JSON text) and searches the
// document it names. `manager` outlives the task.
runtime::Task<std::expected<std::string, ToolError>> search_document(DocumentManager& manager, std::string arguments);

// "list_documents": the documents of `collection_id`, or of every collection of the current
// workspace followed by the signed-in user's own documents outside any collection, one line
// "#N — title (id: …)" each; the numbering becomes the manager's "#N" references (emptied
// by an empty listing).
runtime::Task<std::expected<std::string, ToolError>> list_documents(DocumentManager& manager, std::string arguments);
// "read_document": the document's text after its title.
runtime::Task<std::expected<std::string, ToolError>> read_document(DocumentManager& manager, std::string arguments);
// "create_document": a document in `collection_id`, else outside any collection of the
// current workspace. A `content` argument is not read.
runtime::Task<std::expected<std::string, ToolError>> create_document(DocumentManager& manager, std::string arguments);

}  // namespace read

// "search_workspace" reaching the tool set: always the error, the arguments unread.
runtime::Task<std::expected<std::string, ToolError>> search_workspace_stub(std::string arguments);

}  // namespace agent_tools::tools
