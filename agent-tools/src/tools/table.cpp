/*
 * Finds table cells by text and inserts a filled row into the first top-level table. Both work on
 * document positions, where a node's opening boundary takes one position and its content starts
 * right after it. The insert looks up its node types, finds the table and the row to insert at,
 * builds the new row and applies it as one transaction. Each failure returns before the state is
 * changed.
 */
#include <agent_tools/tools/table.hpp>

#include <agent_tools/tools/edit.hpp>

#include <base/unicode.hpp>

#include <editor_core/model/node_type.hpp>
#include <editor_core/model/step.hpp>
#include <editor_core/model/transaction.hpp>

#include <array>
#include <utility>
#include <vector>

namespace agent_tools::tools::table {

using editor_core::model::Fragment;
using editor_core::model::Node;
using editor_core::model::NodeType;
using editor_core::model::NodeTypePtr;

std::optional<std::size_t> find_table_cell(const Node& node, std::size_t start, std::string_view text) {
  // Past the cell's opening boundary, then its first paragraph's.
  return edit::find_named_containing(node, start, "table_cell", text).transform([](std::size_t cell) {
    // A cell starting at 10 gives 12: 11 is inside the cell, 12 inside its first block.
    return cell + 2;
  });
}

std::expected<std::string, ToolError> insert_row_with_values(editor_core::model::EditorState& state,
                                                             std::string_view anchor, std::string_view position,
                                                             std::span<const std::string> values) {
  // The order must match the structured binding below, which names the types by index.
  static constexpr std::array<std::string_view, 4> kNeeded = {"table_cell", "table_row", "paragraph", "text"};
  std::array<NodeTypePtr, 4> types;
  for (std::size_t i = 0; i < kNeeded.size(); ++i) {
    types[i] = state.schema().find_node_type(kNeeded[i]);
    if (!types[i]) {
      return std::unexpected(ToolError(ToolErrorKind::OperationFailed, std::string(kNeeded[i]) + " node type not found"));
    }
  }
  const auto& [cell_type, row_type, paragraph_type, text_type] = types;

  const Node& doc = state.doc();
  const Node* table = nullptr;
  // Top-level blocks start at 1, after the document's own opening boundary; each block passed over
  // adds its full size.
  std::size_t table_start = 1;
  for (const Node& block : doc.content()) {
    if (block.type_name() == "table") {
      table = &block;
      break;
    }
    table_start += block.node_size();
  }
  if (table == nullptr) return std::unexpected(ToolError::text_not_found(anchor, doc.text_content()));

  // The first row sets the width of the new one; a table without rows gives a row without cells.
  const std::size_t columns = table->child_count() == 0 ? 0 : table->child(0).child_count();
  // Default for when no row matches: the end of the table's content. With the table at 1 and rows
  // of size 20 and 22 this is 1 + 1 + 42 = 44.
  std::size_t insert_at = table_start + 1 + table->content_size();
  const std::string wanted = base::unicode::to_upper(anchor);
  std::size_t row_start = table_start + 1;
  for (const Node& row : table->content()) {
    const std::size_t row_end = row_start + row.node_size();
    // The loop does not stop at a hit, so the last matching row decides. An empty anchor matches
    // each row and so picks the last one.
    if (wanted.empty() || base::unicode::to_upper(edit::node_text(row)).find(wanted) != std::string::npos) {
      insert_at = position == "before" ? row_start : row_end;
    }
    row_start = row_end;
  }

  std::vector<Node> cells;
  cells.reserve(columns);
  for (std::size_t column = 0; column < columns; ++column) {
    std::vector<Node> paragraph_content;
    // A missing or empty value leaves an empty paragraph, and values past the last column are
    // ignored. With three columns, "a" and "" give one filled and two empty cells.
    if (column < values.size() && !values[column].empty()) {
      paragraph_content.push_back(Node::text(text_type, values[column]));
    }
    cells.push_back(
        NodeType::create(cell_type, {}, {NodeType::create(paragraph_type, {}, std::move(paragraph_content))}));
  }
  Node row = NodeType::create(row_type, {}, std::move(cells));

  editor_core::model::Transaction tr = state.tr();
  // Replacing the empty range from insert_at to insert_at is a pure insertion.
  if (auto stepped = tr.step(editor_core::model::ReplaceStep{insert_at, insert_at, Fragment({std::move(row)})});
      !stepped) {
    return std::unexpected(
        ToolError(ToolErrorKind::EditFailed, "Failed to insert table row: " + stepped.error().message()));
  }
  state.apply_in_place(tr);
  return std::string("Table row added.");
}

}  // namespace agent_tools::tools::table
