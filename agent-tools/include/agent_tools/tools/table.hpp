// Table helpers of the document tools: finding a cell by its text and adding a row of
// values. Positions as in edit.hpp. Main (tool) thread of the state's owner.
#pragma once

#include <agent_tools/error.hpp>

#include <editor_core/model/editor_state.hpp>
#include <editor_core/model/node.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace agent_tools::tools::table {

// The start of the content of the first paragraph of the first body cell (header cells do
// not count) whose text contains `text`.
std::optional<std::size_t> find_table_cell(const editor_core::model::Node& node, std::size_t start,
                                           std::string_view text);

// Adds a row of `values` to the document's first top-level table, after the last row whose
// text contains `anchor` (compared upper-cased; an empty anchor matches every row), or
// before it when `position` is "before"; after the last row when none matches. Values
// beyond the table's columns are ignored, missing or empty ones give empty cells. Answers
// "Table row added." with the change applied to `state`.
std::expected<std::string, ToolError> insert_row_with_values(editor_core::model::EditorState& state,
                                                             std::string_view anchor, std::string_view position,
                                                             std::span<const std::string> values);

}  // namespace agent_tools::tools::table
