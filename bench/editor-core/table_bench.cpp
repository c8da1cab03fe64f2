// Table edits and the markdown form of tables, each beside a one-character insert in a
// table cell of the same document in the same run (the baseline).
#include <editor_core/markdown/document.hpp>
#include <editor_core/model/editor_state.hpp>
#include <editor_core/model/table.hpp>
#include <editor_core_test/builders.hpp>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "large_document.hpp"

namespace {

namespace t = editor_core::test;
using editor_core::model::EditorState;
using editor_core::model::Node;
using editor_core::model::Transaction;

// Builds from the inside out: a paragraph goes into its cell, the cells into their row, the rows
// into the table. num_columns takes the same count that fills the rows, so the attribute and the
// cells agree.
Node table_of(int rows, int columns) {
  std::vector<t::Child> row_nodes;
  for (int r = 0; r < rows; ++r) {
    std::vector<t::Child> cells;
    for (int c = 0; c < columns; ++c) {
      cells.emplace_back(t::table_cell(t::p("cell " + std::to_string(r) + "." + std::to_string(c))));
    }
    row_nodes.emplace_back(t::node("table_row", {}, std::move(cells)));
  }
  return t::node("table", {{"num_columns", columns}}, std::move(row_nodes));
}

// The 10,000 paragraphs with a 200-row, 10-column table in the middle, and the position
// of the text of its middle cell.
struct TableDocument {
  Node doc;
  // Valid for doc as built here; an edit in front of the cell would shift it.
  std::size_t cell_text = 0;
};

// Built on the first call and shared by both benchmarks that edit a cell. Callers get a const
// reference and must leave it unchanged, or the two would no longer measure the same document.
const TableDocument& document_with_table() {
  static const TableDocument built = [] {
    const Node& plain = editor_bench::large_document();
    std::vector<Node> children(plain.content().begin(), plain.content().end());
    const std::size_t index = editor_bench::kParagraphs / 2 + 1;
    // Starts at 1 for the document's own opening; the sizes of the children that stay in front of
    // the table follow.
    std::size_t table_start = 1;
    for (std::size_t i = 0; i < index; ++i) table_start += children[i].node_size();
    Node table = table_of(200, 10);
    // Row 100, cell 5: the table's and row's openings, then whole rows and cells before it.
    std::size_t pos = table_start + 1;
    // Sizes are summed rather than multiplied because the rows differ: "cell 9.0" has 8
    // characters, "cell 10.0" has 9.
    for (std::size_t r = 0; r < 100; ++r) pos += table.child(r).node_size();
    pos += 1;
    for (std::size_t c = 0; c < 5; ++c) pos += table.child(100).child(c).node_size();
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), table);
    Node doc = plain.with_content(editor_core::model::Fragment(std::move(children)));
    if (!doc.validate_tree()) std::abort();
    // Cell, paragraph, then the text.
    return TableDocument{doc, pos + 2};
  }();
  return built;
}

void BM_BaselineInsertCharInCell(benchmark::State& state) {
  const TableDocument& table = document_with_table();
  EditorState editor = EditorState::create(table.doc, t::schema(), std::pair{table.cell_text, table.cell_text});
  for (auto _ : state) {
    Transaction tr = editor.tr();
    if (!tr.insert_text(table.cell_text, "x")) state.SkipWithError("insert failed");
    // The applied state is dropped and editor stays as it was, so the next iteration edits the
    // same document and cell_text still points at the cell's text.
    benchmark::DoNotOptimize(editor.apply(tr));
  }
}
BENCHMARK(BM_BaselineInsertCharInCell)->Unit(benchmark::kMicrosecond);

void BM_AddColumn200Rows(benchmark::State& state) {
  const TableDocument& table = document_with_table();
  // The command gets no column argument: the cursor in cell 5 of row 100 is what places the new
  // column. As the result is dropped, the table has 10 columns again in the next iteration.
  EditorState editor = EditorState::create(table.doc, t::schema(), std::pair{table.cell_text, table.cell_text});
  for (auto _ : state) {
    Transaction tr = editor.tr();
    if (!editor_core::model::table::add_column_after(editor, tr)) state.SkipWithError("command failed");
    benchmark::DoNotOptimize(editor.apply(tr));
  }
}
BENCHMARK(BM_AddColumn200Rows)->Unit(benchmark::kMicrosecond);

void BM_TableMarkdownWriteAndRead1000Rows(benchmark::State& state) {
  const Node doc = t::doc(table_of(1000, 5));
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string markdown;
    doc.collect_text(markdown);
    auto read = editor_core::markdown::parse_document(markdown, t::schema(), t::default_markdown_parsers());
    // The row count catches a table that was read back as plain text or lost rows, which would
    // make the read look cheap.
    if (!read || read->child(0).child_count() != 1000) state.SkipWithError("read failed");
    bytes = markdown.size();
    benchmark::DoNotOptimize(read);
  }
  state.counters["markdown_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TableMarkdownWriteAndRead1000Rows)->Unit(benchmark::kMicrosecond);

}  // namespace
