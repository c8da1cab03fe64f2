// Tables pasted into the database view: clipboard text read as tab-separated lines (what spreadsheets copy), as a
// pipe table (Markdown) or as one cell a line.
//
// Thread-safety: pure functions over values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app::ui::database_view::paste_parser {

struct ParsedTable {
  std::vector<std::string> header;
  // Each as long as the header, and at least one cell.
  std::vector<std::vector<std::string>> rows;

  friend bool operator==(const ParsedTable&, const ParsedTable&) = default;
};

// Lines end at CRLF, CR or LF; blank lines are dropped. With a tab in any line every line is split at tabs; otherwise,
// with a "|" in any line, each line is a pipe row (outer bars optional) and Markdown separator rows ("|---|:-:|") are
// dropped; otherwise each line is one cell. Cells are trimmed of white space. The first row is the header; the others
// are cut or filled with empty cells to its width. None for text without a non-blank line.
std::optional<ParsedTable> parse_table(std::string_view text);

}  // namespace app::ui::database_view::paste_parser
