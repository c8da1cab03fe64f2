// The assistant's table tools: adding and deleting rows and columns around a cell found by
// its text, changing one cell's text, and appending a row of values to the first table.
// Row and column changes put a collapsed cursor in the anchor cell (it stays there, also
// when the call then fails) and run the editor's table commands; the other edits are one
// transaction. A failed call leaves the document's content as it was. Tool thread only.
#pragma once

#include <agent_tools/document_manager.hpp>
#include <agent_tools/error.hpp>

#include <editor_headless/session.hpp>

#include <runtime/task.hpp>

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace agent_tools::tools::table {

using ToolAnswer = std::expected<std::string, ToolError>;

// The position of an "add_column" call, or the refusal of a call without one.
std::expected<std::string, ToolError> require_column_position(const std::optional<std::string>& position);

// With values: insert_row_with_values. Otherwise a row before or after the row of the first
// cell holding `anchor_text`, else the last row of the first top-level table.
ToolAnswer add_row_at_anchor(const std::optional<std::vector<std::string>>& values, std::string_view anchor_text,
                             std::string_view position, editor_headless::HeadlessSession& session);
// The row of the first cell holding `anchor_text`; the table goes with its last row.
ToolAnswer delete_row_at_anchor(std::string_view anchor_text, editor_headless::HeadlessSession& session);
ToolAnswer add_column_at_anchor(std::string_view anchor_text, std::string_view position,
                                editor_headless::HeadlessSession& session);
ToolAnswer delete_column_at_anchor(std::string_view anchor_text, editor_headless::HeadlessSession& session);

// The cell found in the top-level tables by its row's text and its own text (`search`) or
// its column's header text (`column_anchor`, else `anchor_text`), its content replaced by
// one paragraph holding `new_value`.
ToolAnswer update_cell_in_state(std::string_view row_anchor, const std::optional<std::string>& search,
                                const std::optional<std::string>& column_anchor,
                                const std::optional<std::string>& anchor_text, std::string_view new_value,
                                editor_core::model::EditorState& state);

// The entries: `arguments` is the call's JSON text; `manager` outlives the task.
runtime::Task<ToolAnswer> modify_table(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> update_table_cell(DocumentManager& manager, std::string arguments);
runtime::Task<ToolAnswer> add_table_entry(DocumentManager& manager, std::string arguments);

}  // namespace agent_tools::tools::table
