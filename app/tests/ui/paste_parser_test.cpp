// Clipboard text read as a table: line endings, the three formats and rows brought to the header's width.
#include "ui/database_view/paste_parser.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace app::ui::database_view::paste_parser {
namespace {

using Rows = std::vector<std::vector<std::string>>;

TEST(PasteParserTest, ReadsTabSeparatedPipeAndSingleCellLines) {
  // An `expected` of nullopt means that no table was found, which differs from a table with a
  // header and no rows.
  struct Case {
    const char* label;
    std::string text;
    std::optional<ParsedTable> expected;
  };
  // The format is chosen for the whole text: one tab makes "d|e" a single cell, filled up to the
  // header's two. Trimming also covers the no-break space U+00A0 and the ideographic space U+3000.
  // In "-||" the closing bar is dropped, leaving "-" and an empty cell; the empty one is no dash
  // run, so the line stays as data. A lone "|" gives a header of one empty cell, which cuts
  // "|x|y|" to "x". A separator row is not data, so a text with nothing else has no header and
  // yields nullopt.
  const Case cases[] = {
      {"CRLF", "Name\tAge\r\nAda\t36\r\nBob\t7\r\n", ParsedTable{{"Name", "Age"}, Rows{{"Ada", "36"}, {"Bob", "7"}}}},
      {"LF", "Name\tAge\nAda\t36\nBob\t7", ParsedTable{{"Name", "Age"}, Rows{{"Ada", "36"}, {"Bob", "7"}}}},
      {"lone CR", "Name\tAge\rAda\t36\rBob\t7", ParsedTable{{"Name", "Age"}, Rows{{"Ada", "36"}, {"Bob", "7"}}}},
      {"blank lines dropped, cells trimmed", "\n  \n Name \t Age\n\t \n\u00A0Ada\u3000\t 36 \n",
       ParsedTable{{"Name", "Age"}, Rows{{"Ada", "36"}}}},
      {"a tab in any line wins over pipes", "a|b\tc\nd|e", ParsedTable{{"a|b", "c"}, Rows{{"d|e", ""}}}},
      {"pipe table with a separator row", "| Name | Age |\n|:-----|----:|\n| Ada | 36 |\n|Bob|7|",
       ParsedTable{{"Name", "Age"}, Rows{{"Ada", "36"}, {"Bob", "7"}}}},
      {"pipes without outer bars", "Name | Age\n--- | :-:\nAda | 36",
       ParsedTable{{"Name", "Age"}, Rows{{"Ada", "36"}}}},
      // Only rows whose every cell is a dash-and-colon run are separators.
      {"not a separator", "a|b\n-||\n--|x", ParsedTable{{"a", "b"}, Rows{{"-", ""}, {"--", "x"}}}},
      {"empty pipe cells kept", "|a||b|\n|1||2|", ParsedTable{{"a", "", "b"}, Rows{{"1", "", "2"}}}},
      {"one cell a line", " first \nsecond\n", ParsedTable{{"first"}, Rows{{"second"}}}},
      {"header only", "Name\tAge", ParsedTable{{"Name", "Age"}, Rows{}}},
      {"ragged rows cut and filled", "a\tb\tc\n1\t2\t3\t4\t5\n1\n",
       ParsedTable{{"a", "b", "c"}, Rows{{"1", "2", "3"}, {"1", "", ""}}}},
      {"an empty header is one cell wide", "|\n|x|y|", ParsedTable{{""}, Rows{{"x"}}}},
      {"nothing but blank lines", " \r\n\t\r \n", std::nullopt},
      {"empty", "", std::nullopt},
      {"only a separator row", "|---|---|", std::nullopt},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, and the label tells which case failed.
  for (const auto& c : cases) EXPECT_EQ(parse_table(c.text), c.expected) << c.label;
}

}  // namespace
}  // namespace app::ui::database_view::paste_parser
