// The markdown form of tables: one line per row between "|" bars, a "---" separator line
// after the first row, and each cell's blocks joined by " <br> ". A "|" in a cell's text
// is written "\|" and read back as "|"; line feeds inside a cell's blocks are written as
// " <br> " too, so that a row never spans lines. Stateless; safe from any thread.
#pragma once

#include <editor_core/markdown/document.hpp>

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace editor_core::markdown::table {

// The first row, the separator of `num_columns` columns, the other rows, a blank line.
void write(const model::Node& table, std::string& out, std::size_t depth = 0);
// A cell's blocks, each written by its type's writer (or as its plain text) without
// trailing white space, joined by " <br> ".
std::string cell_text(const model::Node& cell);
// Consecutive lines starting with "|": separator lines (cells of "-", ":" and spaces) are
// skipped wherever they stand; each cell's pieces are read as markdown documents with the
// same parsers. The first row's cell count becomes `num_columns`; rows keep their own.
BlockMatch read(std::string_view line, std::span<const std::string_view> lines, const model::Schema& schema,
                MarkdownParsers parsers);

}  // namespace editor_core::markdown::table
