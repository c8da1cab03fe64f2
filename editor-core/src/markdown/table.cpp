/*
 * Turns table nodes into markdown pipe rows and reads such rows back into nodes. Writing goes from
 * the table through its rows to the cells, where the blocks of a cell are squeezed onto one line,
 * joined by a separator and with their pipes escaped. Reading undoes this in the opposite order: a
 * line is split into unescaped cell strings, then each string is cut at the same separator and
 * parsed into blocks. The two directions must therefore agree on the separator and on the escape.
 */
#include <editor_core/markdown/table.hpp>

#include <editor_core/model/table.hpp>

#include "markdown/text.hpp"

#include <algorithm>

namespace editor_core::markdown::table {

using model::Node;
using model::NodeType;
using model::NodeTypePtr;
using model::Schema;

namespace {

// The spaces belong to the separator: read_cell cuts only where both are present, so "a<br>b"
// stays one piece.
constexpr std::string_view kBlockSeparator = " <br> ";

// The fallback of cell_text for a block type without a markdown writer: the text is joined in
// document order, and marks and structure are lost.
void append_plain_text(const Node& node, std::string& out) {
  if (node.is_text()) {
    out += node.text_view();
    return;
  }
  for (const Node& child : node.content()) append_plain_text(child, out);
}

void write_row(const Node& row, std::string& out) {
  out += '|';
  for (const Node& cell : row.content()) {
    out += ' ';
    out += cell_text(cell);
    out += " |";
  }
  out += '\n';
}

// The cells of a row line: split at every "|" that no backslash escapes, empty pieces
// dropped, the rest trimmed and unescaped. A piece of spaces is an empty cell.
std::vector<std::string> split_cells(std::string_view line) {
  std::vector<std::string> cells;
  const std::string_view trimmed = trim(line);
  std::size_t start = 0;
  // The index runs one past the last character so that the final piece is closed too. "|a||b|"
  // gives "a" and "b", because the pieces before, between and after the pipes are empty; "|a| |b|"
  // gives "a", "" and "b".
  for (std::size_t i = 0; i <= trimmed.size(); ++i) {
    if (i < trimmed.size() && (trimmed[i] != '|' || (i > 0 && trimmed[i - 1] == '\\'))) continue;
    const std::string_view piece = trimmed.substr(start, i - start);
    start = i + 1;
    if (piece.empty()) continue;
    std::string cell;
    const std::string_view text = trim(piece);
    for (std::size_t k = 0; k < text.size(); ++k) {
      // Only the backslash is dropped here; the next round appends the pipe.
      if (text[k] == '\\' && k + 1 < text.size() && text[k + 1] == '|') continue;
      cell += text[k];
    }
    cells.push_back(std::move(cell));
  }
  return cells;
}

// Each cell needs at least one dash, and beside dashes only colons and blanks may stand in it:
// "---" and ":-:" pass, "a-b" and "" do not.
bool is_separator(const std::vector<std::string>& cells) {
  for (const std::string& cell : cells) {
    if (cell.find('-') == std::string::npos) return false;
    for (char c : cell) {
      if (c != '-' && c != ':' && c != ' ' && c != '\t') return false;
    }
  }
  return true;
}

struct CellTypes {
  NodeTypePtr cell;
  NodeTypePtr paragraph;
  NodeTypePtr text;
};

Node read_cell(std::string_view text, const CellTypes& types, const Schema& schema, MarkdownParsers parsers) {
  std::vector<Node> blocks;
  const auto empty_paragraph = [&] { return NodeType::create(types.paragraph, {}, {Node::text(types.text, "")}); };
  std::size_t start = 0;
  // The bound is inclusive so that an empty cell still makes one round and gets its empty
  // paragraph. On the last piece `end` is the text size, so adding the separator's length carries
  // `start` past the bound and ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(kBlockSeparator, start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = trim(text.substr(start, end - start));
    start = end + kBlockSeparator.size();
    if (piece.empty()) {
      blocks.push_back(empty_paragraph());
    } else if (auto doc = parse_document(piece, schema, parsers)) {
      for (const Node& block : doc->content()) blocks.push_back(block);
    } else if (auto inline_nodes = parse_inline(piece, schema)) {
      blocks.push_back(NodeType::create(types.paragraph, {}, std::move(*inline_nodes)));
    } else {
      blocks.push_back(NodeType::create(types.paragraph, {}, {Node::text(types.text, std::string(piece))}));
    }
  }
  // Reached when the pieces parsed to documents without any blocks; a cell is never built without
  // a child.
  if (blocks.empty()) blocks.push_back(empty_paragraph());
  return NodeType::create(types.cell, {}, std::move(blocks));
}

}  // namespace

std::string cell_text(const Node& cell) {
  std::string text;
  std::string block_text;
  for (std::size_t index = 0; index < cell.child_count(); ++index) {
    const Node& block = cell.child(index);
    block_text.clear();
    if (block.type().markdown_writer) {
      block.type().markdown_writer(block, block_text, 0);
    } else {
      append_plain_text(block, block_text);
    }
    if (index > 0) text += kBlockSeparator;
    // A line feed would end the row: a block written on several lines keeps its lines
    // apart with the cell's own separator, and a "|" is escaped so that it stays text.
    std::string_view rest = trim_end(block_text);
    // Trailing white space is already gone, so a final line feed from a block's writer leaves no
    // separator behind. "a|b\nc\n" becomes "a\|b <br> c".
    while (!rest.empty()) {
      const std::size_t special = std::min(rest.find_first_of("\n|"), rest.size());
      text += rest.substr(0, special);
      if (special == rest.size()) break;
      text += rest[special] == '\n' ? kBlockSeparator : std::string_view("\\|");
      rest.remove_prefix(special + 1);
    }
  }
  return text;
}

void write(const Node& table, std::string& out, std::size_t) {
  const std::size_t columns = model::table::num_columns(table);
  // After the first row, or alone when there is no second one.
  const auto write_separator = [&] {
    out += '|';
    for (std::size_t column = 0; column < columns; ++column) out += " --- |";
    out += '\n';
  };
  for (std::size_t row = 0; row < table.child_count(); ++row) {
    if (row == 1) write_separator();
    write_row(table.child(row), out);
  }
  // A table of one row, or of none, never reaches the separator inside the loop.
  if (table.child_count() <= 1) write_separator();
  out += '\n';
}

BlockMatch read(std::string_view line, std::span<const std::string_view> lines, const Schema& schema,
                MarkdownParsers parsers) {
  if (line.empty() || line.front() != '|') return std::nullopt;
  NodeTypePtr table_type = schema.find_node_type("table");
  NodeTypePtr row_type = schema.find_node_type("table_row");
  const CellTypes types{schema.find_node_type("table_cell"), schema.find_node_type("paragraph"), schema.text_type()};
  if (!table_type || !row_type || !types.cell || !types.paragraph || !types.text) return std::nullopt;
  std::vector<Node> rows;
  std::size_t end = 0;
  // `end` counts the lines taken, separator lines included, and is handed back with the table. The
  // first line that does not begin with a pipe ends the table.
  for (; end < lines.size() && lines[end].starts_with('|'); ++end) {
    const std::vector<std::string> cells = split_cells(lines[end]);
    if (cells.empty() || is_separator(cells)) continue;
    std::vector<Node> row;
    row.reserve(cells.size());
    for (const std::string& cell : cells) row.push_back(read_cell(cell, types, schema, parsers));
    rows.push_back(NodeType::create(row_type, {}, std::move(row)));
  }
  if (rows.empty()) return std::nullopt;
  // The first row alone sets the column count; later rows keep the number of cells they were read
  // with.
  const auto columns = static_cast<std::uint64_t>(rows.front().child_count());
  return std::pair{NodeType::create(table_type, {{"num_columns", columns}}, std::move(rows)), end};
}

}  // namespace editor_core::markdown::table
