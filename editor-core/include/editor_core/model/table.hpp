// Tables: finding the table and cell around a position, and the commands that insert a
// table, add or delete rows and columns, delete the table and move between cells. The row
// and column commands rebuild the whole table and replace it in one step; unchanged rows
// and cells are shared with the old table. Commands run on the editor's thread.
#pragma once

#include <editor_core/model/editor_state.hpp>

#include <cstddef>
#include <optional>

namespace editor_core::model::table {

// A table's column count, as every command and the markdown writer read it: the
// attribute when it is an integer that fits a signed 64-bit value, else 2; a negative value
// counts as 2 and one above 1,000 as 1,000, so that a document built elsewhere cannot make
// a new row or a separator line unbounded.
std::size_t num_columns(const Node& table);

struct TableAt {
  std::size_t start = 0;
  Node table;
};
// The outermost table containing `pos` (start <= pos < start + size).
std::optional<TableAt> find_table_at(const Node& root, std::size_t pos);

struct CellAt {
  Node cell;
  std::size_t start = 0;
  std::size_t row = 0;
  std::size_t index = 0;
};
// The cell of the outermost table that contains `pos`; none on a row or table boundary.
std::optional<CellAt> find_cell_at(const Node& root, std::size_t pos);

// A table of `rows` rows of `columns` empty cells (a paragraph holding one empty text
// each) with `num_columns` = columns; none when the schema lacks a table, row, cell,
// paragraph or text type.
std::optional<Node> build_table(const Schema& schema, std::size_t rows, std::size_t columns);

// Puts a new table in place of the empty block holding the selection's start, or after
// that block when it holds anything, and the cursor in the first cell's paragraph.
bool insert_table(const EditorState& state, Transaction& tr, std::size_t rows, std::size_t columns);
// The row and column commands act on the cell at the selection head (false outside one).
// A new row holds `num_columns` empty cells; a column command leaves a row without a
// cell at the head's index alone. Deleting a row's only cell deletes the row, and
// deleting the last row deletes the table.
bool add_row_before(const EditorState& state, Transaction& tr);
bool add_row_after(const EditorState& state, Transaction& tr);
bool add_column_before(const EditorState& state, Transaction& tr);
bool add_column_after(const EditorState& state, Transaction& tr);
// Refused when `num_columns` is 0 or 1.
bool delete_column(const EditorState& state, Transaction& tr);
bool delete_row(const EditorState& state, Transaction& tr);
// Deletes the table around the head, wherever in it the head is.
bool delete_table(const EditorState& state, Transaction& tr);

// "Tab": to the next cell of the row (within `num_columns`), else the first cell of the
// next row; false in the last cell of the last row. "Shift-Tab" mirrors it. The cursor
// goes to the target cell's content start. Without a transaction: whether the head is in
// a cell.
bool go_to_next_cell(const EditorState& state, Transaction* tr);
bool go_to_previous_cell(const EditorState& state, Transaction* tr);

}  // namespace editor_core::model::table
