/*
 * Edits tables in a document: adds and deletes rows and columns, rewrites one cell, and appends a
 * filled row. Row and column changes mostly put the cursor into a cell found by its text and then
 * run an editor table command, which takes its place from the selection. Rows with values and cell
 * rewrites skip the cursor and work on computed positions. The task functions read the arguments,
 * open the document for writing and hand the session or its state to the functions above them.
 */
#include <agent_tools/tools/table_tools.hpp>

#include <agent_tools/args.hpp>
#include <agent_tools/tools/edit.hpp>
#include <agent_tools/tools/edit_tools.hpp>
#include <agent_tools/tools/table.hpp>

#include <editor_core/model/node_type.hpp>
#include <editor_core/model/step.hpp>
#include <editor_core/model/table.hpp>
#include <editor_core/model/transaction.hpp>

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace agent_tools::tools::table {

using editor_core::model::EditorState;
using editor_core::model::Fragment;
using editor_core::model::Node;
using editor_core::model::NodeType;
using editor_core::model::NodeTypePtr;
using editor_core::model::Transaction;
using editor_headless::HeadlessSession;
using editor_headless::SessionCommand;

namespace {

using TableCommand = bool (*)(const EditorState&, Transaction&);

// searched is either the anchor itself or a label such as "row='Total'"; the document's text goes
// along with it in the error.
ToolError anchor_not_found(std::string_view searched, const EditorState& state) {
  return ToolError::text_not_found(searched, edit::document_text(state.doc().content().nodes()));
}

ToolError invalid_position(std::string_view position) {
  return ToolError(ToolErrorKind::InvalidRequest,
                   fmt::format("Invalid position '{}'. Must be 'before' or 'after'.", position));
}

void place_cursor(HeadlessSession& session, std::size_t position) {
  // Equal ends make the selection a collapsed cursor.
  session.run_editor_command(SessionCommand{SessionCommand::SetSelection{position, position}});
}

// A collapsed cursor in the first cell holding `anchor_text`, or the anchor's not-found error.
std::expected<void, ToolError> cursor_into_cell(std::string_view anchor_text, HeadlessSession& session) {
  // Searches from the document node at position 0, so a cell in a nested table can be found too,
  // unlike in the helpers that walk only the top-level blocks.
  const std::optional<std::size_t> cursor = find_table_cell(session.state().doc(), 0, anchor_text);
  if (!cursor) return std::unexpected(anchor_not_found(anchor_text, session.state()));
  place_cursor(session, *cursor);
  return {};
}

// Runs a table command at the session's cursor and applies what it built.
ToolAnswer run_command(HeadlessSession& session, TableCommand command, std::string_view refusal,
                       std::string_view answer) {
  // Reads the cursor from this state, so it has to be placed before this call.
  EditorState& state = session.core().state();
  Transaction tr = state.tr();
  // The command only fills the transaction. On false the transaction is dropped and the state
  // keeps its content.
  if (!command(state, tr)) return std::unexpected(ToolError(ToolErrorKind::EditFailed, std::string(refusal)));
  state.apply_in_place(tr);
  return std::string(answer);
}

// Where the cursor goes in the first cell of the last row of the first top-level table.
std::optional<std::size_t> last_row_fallback(const Node& doc) {
  std::size_t start = 1;
  for (const Node& block : doc.content()) {
    if (block.type_name() == "table") {
      // Ends the search at the first table even if a later one has rows.
      if (block.child_count() == 0) return std::nullopt;
      // The end of the table's content less the last row's size. A table at 1 with rows of size 20
      // and 22 gives 1 + 1 + 42 - 22 = 22.
      const std::size_t last_row = start + 1 + block.content_size() - block.child(block.child_count() - 1).node_size();
      const Node& row = block.child(block.child_count() - 1);
      // With no cell to enter, the position is just inside the row.
      if (row.child_count() == 0) return last_row + 1;
      // Inside the cell's first block, as a cell found by its text.
      return last_row + 1 + (row.child(0).child_count() > 0 ? 2 : 1);
    }
    start += block.node_size();
  }
  return std::nullopt;
}

// Case matters here, unlike in insert_row_with_values, and an empty text is found in each node.
bool contains(const Node& node, std::string_view text) { return edit::node_text(node).find(text) != std::string::npos; }

// A cell and the position of its opening boundary, so its content begins at start + 1. The pointer
// leads into the document, so a spot is good only until the state changes.
struct CellSpot {
  const Node* cell = nullptr;
  std::size_t start = 0;
};

// The first cell, in a row holding `row_anchor`, that holds `search` (an empty search: the
// row's first cell).
std::optional<CellSpot> cell_by_search(const Node& table, std::size_t table_start, std::string_view row_anchor,
                                       std::string_view search) {
  std::size_t row_start = table_start + 1;
  for (const Node& row : table.content()) {
    // A row that holds the anchor but not the search text does not end the search; later rows are
    // still tried.
    if (contains(row, row_anchor)) {
      // One past the row's opening boundary; each cell passed over then adds its full size.
      std::size_t cell_start = row_start + 1;
      for (const Node& cell : row.content()) {
        if (search.empty() || contains(cell, search)) return CellSpot{&cell, cell_start};
        cell_start += cell.node_size();
      }
    }
    row_start += row.node_size();
  }
  return std::nullopt;
}

// The cell under the first header cell holding `column`, in the first row (the header row
// included) that holds `row_anchor` and has a cell there.
std::optional<CellSpot> cell_by_column(const Node& table, std::size_t table_start, std::string_view row_anchor,
                                       std::string_view column) {
  if (table.child_count() == 0) return std::nullopt;
  const Node& header = table.child(0);
  std::size_t index = 0;
  while (index < header.child_count() && !contains(header.child(index), column)) ++index;
  // No such header in this table; the caller goes on to the next one.
  if (index == header.child_count()) return std::nullopt;
  std::size_t row_start = table_start + 1;
  for (const Node& row : table.content()) {
    // The index test comes first: it skips rows too short for the column and keeps child(index) in
    // range.
    if (index < row.child_count() && contains(row, row_anchor)) {
      std::size_t cell_start = row_start + 1;
      // Adds the sizes of the cells to the left. For a row at 10, index 2 and cells of size 6 and
      // 8, the cell starts at 11 + 14 = 25.
      for (std::size_t i = 0; i < index; ++i) cell_start += row.child(i).node_size();
      return CellSpot{&row.child(index), cell_start};
    }
    row_start += row.node_size();
  }
  return std::nullopt;
}

}  // namespace

// Checks only that a position was given; add_column_at_anchor checks that it is "before" or
// "after".
std::expected<std::string, ToolError> require_column_position(const std::optional<std::string>& position) {
  if (!position) {
    return std::unexpected(ToolError(ToolErrorKind::InvalidRequest, "'position' is required for add_column operation"));
  }
  return *position;
}

ToolAnswer add_row_at_anchor(const std::optional<std::vector<std::string>>& values, std::string_view anchor_text,
                             std::string_view position, HeadlessSession& session) {
  // With values the row is built and inserted directly, without a cursor. An absent or empty list
  // goes on to the editor command, which adds a row without given text.
  if (values && !values->empty()) {
    return insert_row_with_values(session.core().state(), anchor_text, position, *values);
  }
  const Node& doc = session.state().doc();
  std::optional<std::size_t> cursor = find_table_cell(doc, 0, anchor_text);
  // An anchor found in no cell is not yet an error: the row is then added next to the last row of
  // the first top-level table. Only when that fails too is the anchor reported.
  if (!cursor) cursor = last_row_fallback(doc);
  if (!cursor) return std::unexpected(anchor_not_found(anchor_text, session.state()));
  place_cursor(session, *cursor);
  // Tested after the anchor, so when both are wrong the error is about the anchor.
  if (position != "before" && position != "after") return std::unexpected(invalid_position(position));
  return run_command(session, position == "after" ? &editor_core::model::table::add_row_after
                                                  : &editor_core::model::table::add_row_before,
                     "Failed to add table row — cursor may not be in a table.", "Table row added.");
}

ToolAnswer delete_row_at_anchor(std::string_view anchor_text, HeadlessSession& session) {
  // Must come first, as delete_row learns which row is meant from the cursor alone. Without a
  // matching cell nothing is deleted; there is no fallback to the last row as in
  // add_row_at_anchor.
  if (auto placed = cursor_into_cell(anchor_text, session); !placed) return std::unexpected(std::move(placed).error());
  return run_command(session, &editor_core::model::table::delete_row,
                     "Failed to delete table row — cursor may not be in a table.", "Table row deleted.");
}

ToolAnswer add_column_at_anchor(std::string_view anchor_text, std::string_view position, HeadlessSession& session) {
  // The new column goes beside the one that holds the found cell, so the anchor may be any text in
  // that column, not just its header.
  if (auto placed = cursor_into_cell(anchor_text, session); !placed) return std::unexpected(std::move(placed).error());
  if (position != "before" && position != "after") return std::unexpected(invalid_position(position));
  return run_command(session, position == "after" ? &editor_core::model::table::add_column_after
                                                  : &editor_core::model::table::add_column_before,
                     "Failed to add table column — cursor may not be in a table.", "Table column added.");
}

ToolAnswer delete_column_at_anchor(std::string_view anchor_text, HeadlessSession& session) {
  // The first cell holding the anchor decides which column goes, so a text that occurs in several
  // columns picks the one met first.
  if (auto placed = cursor_into_cell(anchor_text, session); !placed) return std::unexpected(std::move(placed).error());
  return run_command(session, &editor_core::model::table::delete_column,
                     "Failed to delete table column — cursor may not be in a table.", "Table column deleted.");
}

ToolAnswer update_cell_in_state(std::string_view row_anchor, const std::optional<std::string>& search,
                                const std::optional<std::string>& column_anchor,
                                const std::optional<std::string>& anchor_text, std::string_view new_value,
                                EditorState& state) {
  const Node& doc = state.doc();
  // Each top-level table with its start position, collected once because both lookups below may
  // walk the whole list.
  std::vector<std::pair<const Node*, std::size_t>> tables;
  std::size_t start = 1;
  for (const Node& block : doc.content()) {
    if (block.type_name() == "table") tables.emplace_back(&block, start);
    start += block.node_size();
  }
  std::optional<CellSpot> target;
  // An empty search is still a search: it takes the first cell of the first row that holds
  // row_anchor. Only an absent one goes straight to the column lookup.
  if (search) {
    for (const auto& [table, table_start] : tables) {
      // The assignment is the condition: a miss leaves target empty and the next table is tried.
      if ((target = cell_by_search(*table, table_start, row_anchor, *search))) break;
    }
  }
  // column_anchor goes ahead of anchor_text whenever it is present, even when empty.
  const std::optional<std::string>& column = column_anchor ? column_anchor : anchor_text;
  // Also reached when a search was given but matched nothing, so the column serves as a second way
  // to the cell. An empty column is skipped because it would match the first header cell.
  if (!target && column && !column->empty()) {
    for (const auto& [table, table_start] : tables) {
      if ((target = cell_by_column(*table, table_start, row_anchor, *column))) break;
    }
  }
  if (!target) return std::unexpected(anchor_not_found(fmt::format("row='{}'", row_anchor), state));

  // Both types are looked up before the edit, so a schema that lacks one leaves the cell
  // untouched.
  const NodeTypePtr text_type = state.schema().find_node_type("text");
  if (!text_type) return std::unexpected(ToolError(ToolErrorKind::OperationFailed, "text node type not found"));
  const NodeTypePtr paragraph_type = state.schema().find_node_type("paragraph");
  if (!paragraph_type) return std::unexpected(ToolError(ToolErrorKind::OperationFailed, "paragraph node type not found"));
  std::vector<Node> text;
  // An empty new value adds no text node, so the cell ends up with an empty paragraph.
  if (!new_value.empty()) text.push_back(Node::text(text_type, std::string(new_value)));
  // Replaces what lies between the cell's boundaries and keeps the cell itself. A cell at 23 with
  // size 9 has its content from 24 to 31. Whatever blocks it held, one paragraph takes their
  // place.
  if (auto replaced = edit::replace_range(state, target->start + 1, target->start + target->cell->node_size() - 1,
                                         Fragment({NodeType::create(paragraph_type, {}, std::move(text))}));
      !replaced) {
    return std::unexpected(ToolError(ToolErrorKind::EditFailed, "Transaction failed: " + replaced.error()));
  }
  return fmt::format("Updated cell to '{}'.", new_value);
}

runtime::Task<ToolAnswer> modify_table(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::ModifyTableArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  const std::string& operation = read->operation;
  // Stays empty for the two delete operations, which do not use it.
  std::string position;
  if (operation == "add_row") {
    if (!read->position) {
      co_return std::unexpected(ToolError(ToolErrorKind::InvalidRequest, "'position' is required for add_row operation"));
    }
    position = *read->position;
  } else if (operation == "add_column") {
    auto required = require_column_position(read->position);
    if (!required) co_return std::unexpected(std::move(required).error());
    // The arguments are checked in full up to here, so an unknown operation or an absent position
    // is refused without opening the document for writing.
    position = std::move(*required);
  } else if (operation != "delete_row" && operation != "delete_column") {
    co_return std::unexpected(ToolError(
        ToolErrorKind::InvalidRequest,
        fmt::format("Invalid operation '{}'. Must be one of: add_row, delete_row, add_column, delete_column", operation)));
  }
  // The lambda refers to read, operation and position; they live in the coroutine frame, which
  // lasts until the awaited call is done.
  co_return co_await manager.open_document(read->document_id, DocumentAccess::Write, [&](HeadlessSession& session) {
    if (operation == "add_row") return add_row_at_anchor(read->values, read->anchor_text, position, session);
    if (operation == "delete_row") return delete_row_at_anchor(read->anchor_text, session);
    if (operation == "add_column") return add_column_at_anchor(read->anchor_text, position, session);
    // Only delete_column is left, as other names were refused above.
    return delete_column_at_anchor(read->anchor_text, session);
  });
}

runtime::Task<ToolAnswer> update_table_cell(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::UpdateTableCellArgs>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  co_return co_await manager.open_document(read->document_id, DocumentAccess::Write, [&](HeadlessSession& session) {
    // Works on the state directly and does not move the session's cursor.
    return update_cell_in_state(read->row_anchor, read->search, read->column_anchor, read->anchor_text,
                                read->new_value, session.core().state());
  });
}

runtime::Task<ToolAnswer> add_table_entry(DocumentManager& manager, std::string arguments) {
  auto read = args::read<args::Args>(arguments);
  if (!read) co_return std::unexpected(std::move(read).error());
  co_return co_await manager.open_document(read->document_id, DocumentAccess::Write, [&](HeadlessSession& session) {
    // The empty anchor matches each row and the last match decides, so "after" puts the new row at
    // the end of the first top-level table.
    return insert_row_with_values(session.core().state(), "", "after", read->values);
  });
}

}  // namespace agent_tools::tools::table
