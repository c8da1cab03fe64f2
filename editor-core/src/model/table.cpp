/*
 * Edits tables and moves the cursor between their cells. A row or column command finds the table
 * and the cell at the selection head, changes a copy of the rows and swaps the whole table in one
 * replace step, so that the rows and num_columns change together. find_table_at and cell_in turn a
 * position into a table, a row and a cell by going down level by level, with the starts kept as
 * absolute positions. A command that finds no target, or lacks a node type in the schema, returns
 * false without adding a step.
 */
#include <editor_core/model/table.hpp>

#include <editor_core/model/resolved_pos.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>

#include "model/command_support.hpp"

namespace editor_core::model::table {

namespace {

constexpr std::size_t kDefaultColumns = 2;
constexpr std::size_t kMaxColumns = 1000;

// The child of `parent` (whose content starts at `content_start`) that holds `pos`, with
// its start; none on the parent's boundaries.
std::optional<std::pair<std::size_t, std::size_t>> child_at(const Node& parent, std::size_t content_start,
                                                            std::size_t pos) {
  if (pos < content_start) return std::nullopt;
  const Fragment& children = parent.content();
  const std::size_t index = children.index_after(pos - content_start);
  if (index >= children.child_count()) return std::nullopt;
  const std::size_t start = content_start + children.offset_of(index);
  if (start > pos) return std::nullopt;
  return std::pair{index, start};
}

std::optional<Node> empty_cell(const Schema& schema) {
  NodeTypePtr cell_type = schema.find_node_type("table_cell");
  NodeTypePtr paragraph_type = schema.find_node_type("paragraph");
  NodeTypePtr text_type = schema.text_type();
  if (!cell_type || !paragraph_type || !text_type) return std::nullopt;
  // insert_table relies on this nesting of cell, paragraph and text when it computes its cursor.
  return NodeType::create(cell_type, {}, {NodeType::create(paragraph_type, {}, {Node::text(text_type, "")})});
}

std::optional<Node> empty_row(const Schema& schema, std::size_t columns) {
  NodeTypePtr row_type = schema.find_node_type("table_row");
  std::optional<Node> cell = empty_cell(schema);
  if (!row_type || !cell) return std::nullopt;
  return NodeType::create(row_type, {}, std::vector<Node>(columns, *cell));
}

// The table and the cell at the selection head.
struct Target {
  TableAt table;
  CellAt cell;
};

// The cell of the table `at` that holds `pos`.
std::optional<CellAt> cell_in(const TableAt& at, std::size_t pos) {
  // The + 1 here and below steps over the opening boundary of the table and of the row. A position
  // on such a boundary belongs to no cell and gives nothing.
  auto row = child_at(at.table, at.start + 1, pos);
  if (!row) return std::nullopt;
  const Node& row_node = at.table.child(row->first);
  auto cell = child_at(row_node, row->second + 1, pos);
  if (!cell) return std::nullopt;
  return CellAt{row_node.child(cell->first), cell->second, row->first, cell->first};
}

// The table is found once and the cell looked for inside it.
std::optional<Target> target_of(const EditorState& state) {
  const std::size_t head = state.selection().head();
  std::optional<TableAt> table = find_table_at(state.doc(), head);
  if (!table) return std::nullopt;
  std::optional<CellAt> cell = cell_in(*table, head);
  if (!cell) return std::nullopt;
  return Target{std::move(*table), std::move(*cell)};
}

std::vector<Node> rows_of(const Node& table) { return {table.content().begin(), table.content().end()}; }

// The old table replaced by one of its type with `attrs` and `rows`, in one step.
bool replace_table(Transaction& tr, const TableAt& at, const Attrs& attrs, std::vector<Node> rows) {
  Node rebuilt = NodeType::create(at.table.type_ptr(), attrs, std::move(rows));
  return command_support::replace(tr, at.start, at.start + at.table.node_size(), {std::move(rebuilt)});
}

Attrs with_columns(const Node& table, std::size_t columns) {
  Attrs attrs = table.attrs();
  attrs["num_columns"] = static_cast<std::uint64_t>(columns);
  return attrs;
}

bool add_row(const EditorState& state, Transaction& tr, bool after) {
  std::optional<Target> target = target_of(state);
  if (!target) return false;
  // The new row takes the table's column count, not the number of cells in the row beside it.
  std::optional<Node> row = empty_row(state.schema(), num_columns(target->table.table));
  if (!row) return false;
  std::vector<Node> rows = rows_of(target->table.table);
  rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(target->cell.row + (after ? 1 : 0)), std::move(*row));
  return replace_table(tr, target->table, target->table.table.attrs(), std::move(rows));
}

bool add_column(const EditorState& state, Transaction& tr, bool after) {
  std::optional<Target> target = target_of(state);
  if (!target) return false;
  std::optional<Node> cell = empty_cell(state.schema());
  if (!cell) return false;
  const std::size_t index = target->cell.index;
  std::vector<Node> rows = rows_of(target->table.table);
  for (Node& row : rows) {
    // Rows too short to reach this column stay as they are. In the others index is below the cell
    // count, so even index + 1 is a valid place to insert.
    if (index >= row.child_count()) continue;
    std::vector<Node> cells(row.content().begin(), row.content().end());
    cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(index + (after ? 1 : 0)), *cell);
    row = NodeType::create(row.type_ptr(), {}, std::move(cells));
  }
  const Node& table = target->table.table;
  return replace_table(tr, target->table, with_columns(table, num_columns(table) + 1), std::move(rows));
}

// Moves the cursor into cell `index` of row `row`, just inside it.
void put_cursor_in_cell(const TableAt& at, std::size_t row, std::size_t index, Transaction& tr) {
  // The offsets come from the table as the state holds it, so tr must not have moved it before.
  // For a table at 1 with empty cells of size 4, row 0 and index 1 give row_start 2, cell_start 7
  // and a cursor at 8.
  const std::size_t row_start = at.start + 1 + at.table.content().offset_of(row);
  const std::size_t cell_start = row_start + 1 + at.table.child(row).content().offset_of(index);
  tr.set_selection(Selection::cursor(cell_start + 1));
}

}  // namespace

// Tolerates an attribute of the wrong kind: a value that is missing, not an integer, negative or
// beyond the signed 64-bit range counts as 2, and the rest is capped at 1000. So -1 gives 2, 5000
// gives 1000 and 0 stays 0.
std::size_t num_columns(const Node& table) {
  const JsonValue* value = table.attr("num_columns");
  if (value == nullptr || !value->is_number_integer()) return kDefaultColumns;
  // Unsigned values are handled first, because one above the signed maximum would not fit the
  // std::int64_t read further down.
  if (value->is_number_unsigned()) {
    const auto columns = value->get<std::uint64_t>();
    if (columns > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return kDefaultColumns;
    return static_cast<std::size_t>(std::min<std::uint64_t>(columns, kMaxColumns));
  }
  const auto columns = value->get<std::int64_t>();
  if (columns < 0) return kDefaultColumns;
  return static_cast<std::size_t>(std::min<std::int64_t>(columns, kMaxColumns));
}

// Goes down from the root and stops at the first table, so with nested tables the outermost one is
// returned. The end is exclusive: a table at 1 with size 10 holds the positions 1 to 10 but not
// 11.
std::optional<TableAt> find_table_at(const Node& root, std::size_t pos) {
  const Node* node = &root;
  std::size_t start = 0;
  while (true) {
    if (node->type_name() == "table" && start <= pos && pos < start + node->node_size()) return TableAt{start, *node};
    if (node->is_text()) return std::nullopt;
    auto child = child_at(*node, start + 1, pos);
    if (!child) return std::nullopt;
    node = &node->child(child->first);
    start = child->second;
  }
}

std::optional<CellAt> find_cell_at(const Node& root, std::size_t pos) {
  std::optional<TableAt> at = find_table_at(root, pos);
  if (!at) return std::nullopt;
  return cell_in(*at, pos);
}

// Repeats one empty row and records the same column count that was used to fill it.
std::optional<Node> build_table(const Schema& schema, std::size_t rows, std::size_t columns) {
  NodeTypePtr table_type = schema.find_node_type("table");
  std::optional<Node> row = empty_row(schema, columns);
  if (!table_type || !row) return std::nullopt;
  return NodeType::create(table_type, {{"num_columns", static_cast<std::uint64_t>(columns)}},
                          std::vector<Node>(rows, *row));
}

bool insert_table(const EditorState& state, Transaction& tr, std::size_t rows, std::size_t columns) {
  // Built before tr is touched, so a schema without the needed types leaves the transaction
  // unchanged.
  std::optional<Node> table = build_table(state.schema(), rows, columns);
  if (!table) return false;
  const std::size_t pos = state.selection().range().first;
  std::optional<base_commands::PlacedNode> block = command_support::enclosing_block(state.doc(), pos);
  // Without an enclosing block the table goes in at the lower end of the selection.
  std::size_t from = pos;
  std::size_t to = pos;
  // The user's text stays: the table goes after a block that holds anything, and takes
  // the place of an empty one.
  if (block && command_support::is_empty_block(block->node)) {
    from = block->start;
    to = block->start + block->node.node_size();
  } else if (block) {
    from = to = block->start + block->node.node_size();
  }
  if (!command_support::replace(tr, from, to, {std::move(*table)})) return false;
  // Table, row, cell and paragraph openings: the first cell's paragraph, where typing goes.
  tr.set_selection(Selection::cursor(from + 4));
  return true;
}

bool add_row_before(const EditorState& state, Transaction& tr) { return add_row(state, tr, false); }
bool add_row_after(const EditorState& state, Transaction& tr) { return add_row(state, tr, true); }
bool add_column_before(const EditorState& state, Transaction& tr) { return add_column(state, tr, false); }
bool add_column_after(const EditorState& state, Transaction& tr) { return add_column(state, tr, true); }

bool delete_column(const EditorState& state, Transaction& tr) {
  std::optional<Target> target = target_of(state);
  if (!target) return false;
  const Node& table = target->table.table;
  const std::size_t columns = num_columns(table);
  // The test goes by the table's column count, not by the cells in its rows, and refuses to remove
  // the only column.
  if (columns < 2) return false;
  const std::size_t index = target->cell.index;
  std::vector<Node> rows;
  for (const Node& row : table.content()) {
    // Rows that do not reach the column are kept whole. With rows of 3 and 1 cells, deleting index
    // 1 leaves rows of 2 and 1, while deleting index 0 leaves a single row of 2.
    if (index >= row.child_count()) {
      rows.push_back(row);
      continue;
    }
    // A row holds at least one cell: one that loses its only cell goes with it.
    if (row.child_count() == 1) continue;
    std::vector<Node> cells(row.content().begin(), row.content().end());
    cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(index));
    rows.push_back(NodeType::create(row.type_ptr(), {}, std::move(cells)));
  }
  // Happens when each row had just the one cell that was removed; the table then goes as well
  // instead of staying without rows.
  if (rows.empty()) return delete_table(state, tr);
  return replace_table(tr, target->table, with_columns(table, columns - 1), std::move(rows));
}

bool delete_row(const EditorState& state, Transaction& tr) {
  std::optional<Target> target = target_of(state);
  if (!target) return false;
  // A table with a single row is deleted as a whole, so that none without rows remains.
  if (target->table.table.child_count() < 2) return delete_table(state, tr);
  std::vector<Node> rows = rows_of(target->table.table);
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(target->cell.row));
  return replace_table(tr, target->table, target->table.table.attrs(), std::move(rows));
}

bool delete_table(const EditorState& state, Transaction& tr) {
  // Asks for a table only, not for a cell, so it also works with the head on a row's boundary.
  std::optional<TableAt> at = find_table_at(state.doc(), state.selection().head());
  if (!at) return false;
  return tr.delete_range(at->start, at->start + at->table.node_size()).has_value();
}

bool go_to_next_cell(const EditorState& state, Transaction* tr) {
  std::optional<Target> target = target_of(state);
  if (!target) return false;
  // A null tr only asks whether the head is in a cell.
  if (tr == nullptr) return true;
  const Node& table = target->table.table;
  const std::size_t row = target->cell.row;
  const std::size_t next = target->cell.index + 1;
  // Both the table's column count and the row's actual cells limit the move: with 2 columns, index
  // 1 leads on to the first cell of the next row. In the last row there is nowhere further to go,
  // and the result is false with tr unchanged.
  if (next < num_columns(table) && table.child(row).child_count() > next) {
    put_cursor_in_cell(target->table, row, next, *tr);
    return true;
  }
  if (row + 1 >= table.child_count() || table.child(row + 1).child_count() == 0) return false;
  put_cursor_in_cell(target->table, row + 1, 0, *tr);
  return true;
}

bool go_to_previous_cell(const EditorState& state, Transaction* tr) {
  std::optional<Target> target = target_of(state);
  if (!target) return false;
  if (tr == nullptr) return true;
  const Node& table = target->table.table;
  const std::size_t row = target->cell.row;
  if (target->cell.index > 0) {
    put_cursor_in_cell(target->table, row, target->cell.index - 1, *tr);
    return true;
  }
  if (row == 0 || table.child(row - 1).child_count() == 0) return false;
  // Goes by that row's own cell count, so a shorter row is entered at its last cell.
  put_cursor_in_cell(target->table, row - 1, table.child(row - 1).child_count() - 1, *tr);
  return true;
}

}  // namespace editor_core::model::table
