/*
 * Turns pasted text into a header and rows of the same width. parse_table brings the line endings
 * to one form, drops blank lines and then picks one way of splitting for the whole text: tabs if
 * any line has one, else vertical bars as in Markdown, else one cell per line. The lines are views
 * into the normalised copy, which must live until the cells have been copied out as strings. The
 * first row left becomes the header.
 */
#include "ui/database_view/paste_parser.hpp"

#include <algorithm>

#include "base/unicode.hpp"

namespace app::ui::database_view::paste_parser {

namespace {

using base::unicode::trim_white_space;

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    // The last piece is added even when it is empty, so "a,,b" split at commas gives three pieces
    // and empty text gives one.
    if (end == std::string_view::npos) return pieces;
    start = end + 1;
  }
}

std::vector<std::string> trimmed_cells(std::string_view line, char separator) {
  std::vector<std::string> cells;
  for (const auto piece : split(line, separator)) cells.emplace_back(trim_white_space(piece));
  return cells;
}

// A Markdown table's line under the header: "---", ":--", "-:-" and the like in every cell.
bool is_separator_row(const std::vector<std::string>& cells) {
  return std::ranges::all_of(cells, [](const std::string& cell) {
    return !cell.empty() && cell.find_first_not_of("-: ") == std::string::npos;
  });
}

}  // namespace

std::optional<ParsedTable> parse_table(std::string_view text) {
  // One line ending: CRLF first, then every lone CR.
  std::string normalised;
  normalised.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r') {
      normalised += '\n';
      if (at + 1 < text.size() && text[at + 1] == '\n') ++at;
    } else {
      normalised += text[at];
    }
  }
  std::vector<std::string_view> lines = split(normalised, '\n');
  std::erase_if(lines, [](std::string_view line) { return trim_white_space(line).empty(); });
  if (lines.empty()) return std::nullopt;

  const auto any_line_has = [&](char c) {
    return std::ranges::any_of(lines, [c](std::string_view line) { return line.find(c) != std::string_view::npos; });
  };
  std::vector<std::vector<std::string>> rows;
  rows.reserve(lines.size());
  if (any_line_has('\t')) {
    for (const auto line : lines) rows.push_back(trimmed_cells(line, '\t'));
  } else if (any_line_has('|')) {
    for (auto line : lines) {
      line = trim_white_space(line);
      // Only one bar is taken from each end, so "||a|" keeps an empty first cell.
      if (line.starts_with('|')) line.remove_prefix(1);
      if (line.ends_with('|')) line.remove_suffix(1);
      auto cells = trimmed_cells(line, '|');
      if (!is_separator_row(cells)) rows.push_back(std::move(cells));
    }
  } else {
    for (const auto line : lines) rows.push_back({std::string(trim_white_space(line))});
  }
  if (rows.empty()) return std::nullopt;

  ParsedTable table;
  table.header = std::move(rows.front());
  const std::size_t width = std::max<std::size_t>(table.header.size(), 1);
  table.rows.reserve(rows.size() - 1);
  for (auto row = rows.begin() + 1; row != rows.end(); ++row) {
    // The header sets the width: under three headers, a row of five cells loses its last two and a
    // row of one gains two empty ones.
    row->resize(width);
    table.rows.push_back(std::move(*row));
  }
  return table;
}

}  // namespace app::ui::database_view::paste_parser
