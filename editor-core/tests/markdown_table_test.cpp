// The markdown form of tables: reading and writing as exact texts, round trips, and the
// written tables read by npm markdown-it.
#include <editor_core/markdown/document.hpp>
#include <editor_core/markdown/table.hpp>
#include <editor_core_test/builders.hpp>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "peer_process.hpp"

namespace editor_core::test {
namespace {

Node grid_row(std::vector<Child> cells) { return node("table_row", {}, std::move(cells)); }
// The caller gives num_columns and it is not counted from the rows, so a case can build a table
// with rows shorter than its column count.
Node grid_table(int columns, std::vector<Child> rows) { return node("table", {{"num_columns", columns}}, std::move(rows)); }
Node text_cell(std::string text) { return table_cell(p(std::move(text))); }

// A failed parse is recorded with its markdown, and a placeholder document is returned so that the
// empty result is not dereferenced; the caller's comparison then fails as well.
Node read_tables(std::string_view text) {
  auto read = markdown::parse_document(text, schema(), default_markdown_parsers());
  EXPECT_TRUE(read.has_value()) << text;
  return read ? merged_texts(*read) : doc(p("(read failed)"));
}

struct TableReadCase {
  std::string markdown;
  Node doc;
};

// Separator lines add no row wherever they stand, and their alignment colons leave no trace. Two
// pipes side by side make no cell, so "| a || c |" has two cells, while blanks between pipes make
// an empty one. A br tag starts a new block in the same cell, so list items on its two sides
// become two lists of one item. A space before the first pipe ends the table. Rows keep their own
// cell count: two cells under three stay two, with num_columns 3.
TEST(MarkdownTable, ReadsRowsCellsAndBlocksInCells) {
  const std::vector<TableReadCase> cases = {
      {"| a | b |\n|---|:---:|\n| c | d |\nafter",
       doc(grid_table(2, {grid_row({text_cell("a"), text_cell("b")}), grid_row({text_cell("c"), text_cell("d")})}),
           p("after"))},
      {"| a || c |", doc(grid_table(2, {grid_row({text_cell("a"), text_cell("c")})}))},
      {"|   | x |", doc(grid_table(2, {grid_row({text_cell(""), text_cell("x")})}))},
      {"| one <br> two |", doc(grid_table(1, {grid_row({table_cell(p("one"), p("two"))})}))},
      {"| one <br>  <br> two |", doc(grid_table(1, {grid_row({table_cell(p("one"), p(""), p("two"))})}))},
      {"| - a <br> - b | **b** [l](u) |",
       doc(grid_table(2, {grid_row({table_cell(bullet_list(li(p("a"))), bullet_list(li(p("b")))),
                                    table_cell(p(bold("b"), " ", link("u", "l")))})}))},
      {"| a |\n | b |", doc(grid_table(1, {grid_row({text_cell("a")})}), p(" | b |"))},
      {"| a | b | c |\n| --- | --- | --- |\n| d | e |",
       doc(grid_table(3, {grid_row({text_cell("a"), text_cell("b"), text_cell("c")}),
                          grid_row({text_cell("d"), text_cell("e")})}))},
      {"|---|\n| a |\n| :-: |\n| b |", doc(grid_table(1, {grid_row({text_cell("a")}), grid_row({text_cell("b")})}))},
      {"|a|\n||\n|b|", doc(grid_table(1, {grid_row({text_cell("a")}), grid_row({text_cell("b")})}))},
      {"|", doc(p("|"))},
      {"|---|", doc(p("|---|"))},
      {"| \u200B |", doc(grid_table(1, {grid_row({text_cell("")})}))},
      {"| a \\| b |", doc(grid_table(1, {grid_row({text_cell("a | b")})}))},
  };
  for (const TableReadCase& c : cases) EXPECT_EQ(read_tables(c.markdown), c.doc) << c.markdown;
}

struct TableWriteCase {
  Node table;
  std::string markdown;
};

// The separator line takes its width from num_columns and not from the cells; a count of -4 or a
// missing attribute gives two columns, even with no rows. A row must stay on one line, so the line
// breaks of a code block become br tags like the breaks between blocks. A pipe in text gets a
// backslash, as it would otherwise end the cell.
TEST(MarkdownTable, WritesOneLinePerRow) {
  const std::vector<TableWriteCase> cases = {
      {grid_table(2, {grid_row({text_cell("a"), text_cell("b")}), grid_row({text_cell("c"), text_cell("d")})}),
       "| a | b |\n| --- | --- |\n| c | d |\n\n"},
      {grid_table(3, {grid_row({text_cell("a"), text_cell("b"), text_cell("c")}), grid_row({text_cell("d"), text_cell("e")})}),
       "| a | b | c |\n| --- | --- | --- |\n| d | e |\n\n"},
      {grid_table(1, {grid_row({text_cell("")})}), "| \u200B |\n| --- |\n\n"},
      {grid_table(1, {grid_row({table_cell(p(bold("b"), " ", link("u", "l")))})}), "| **b** [l](u) |\n| --- |\n\n"},
      {grid_table(1, {grid_row({table_cell(p("one"), p("two"))})}), "| one <br> two |\n| --- |\n\n"},
      {grid_table(1, {grid_row({table_cell(bullet_list(li(p("a")), li(p("b"))), code_block("x\ny"))})}),
       "| - a <br> - b <br> ``` <br> x <br> y <br> ``` |\n| --- |\n\n"},
      {grid_table(1, {grid_row({text_cell("a | b")})}), "| a \\| b |\n| --- |\n\n"},
      {Node::make(node_type("table"), {{"num_columns", -4}}, model::Fragment()), "| --- | --- |\n\n"},
      {Node::make(node_type("table"), {}, model::Fragment({grid_row({text_cell("a")})})), "| a |\n| --- | --- |\n\n"},
  };
  for (const TableWriteCase& c : cases) {
    std::string out;
    c.table.collect_text(out);
    EXPECT_EQ(out, c.markdown) << debug_string(c.table);
  }
  // The separator is held to 1000 columns, so a huge attribute value cannot make the output grow
  // with it.
  Node wide = Node::make(node_type("table"), {{"num_columns", 1000000000000LL}}, model::Fragment({grid_row({text_cell("a")})}));
  std::string wide_markdown;
  wide.collect_text(wide_markdown);
  // The size is 7 for the row line and the separator's first pipe, 1000 times 6 for its cells and
  // 2 for the closing line breaks: 6009.
  EXPECT_EQ(wide_markdown.size(), std::string("| a |\n|").size() + 1000 * std::string(" --- |").size() + 2);
}

// Tables whose rows all have num_columns cells, so that markdown-it keeps every cell.
std::vector<Node> full_tables() {
  // Cells here hold only paragraphs with text directly inside, because the markdown-it test
  // gathers text just one level below each block. A list in a cell would need a deeper walk there.
  return {
      grid_table(2, {grid_row({text_cell(""), text_cell("b")}), grid_row({text_cell("c"), text_cell("")})}),
      grid_table(2, {grid_row({table_cell(p(bold("bold"), " and ", italic("it"))), table_cell(p(link("https://x.test", "link")))}),
                     grid_row({text_cell("a | pipe"), table_cell(p("one"), p("two"))})}),
      grid_table(3, {grid_row({text_cell("h1"), text_cell("h2"), text_cell("h3")}),
                     grid_row({text_cell("x"), table_cell(p(code("c * d")), p(strike("s"))), text_cell("z")})}),
  };
}

TEST(MarkdownTable, WrittenTablesReadBackTheSame) {
  std::vector<Node> tables = full_tables();
  // Rows of one and two cells under a header of three must come back without padding. This table
  // is added here alone, since full_tables promises full rows.
  tables.push_back(grid_table(3, {grid_row({text_cell("long"), text_cell("header"), text_cell("row")}),
                                  grid_row({text_cell("short")}), grid_row({text_cell(""), text_cell("x")})}));
  for (const Node& table : tables) {
    std::string markdown;
    // The paragraph after the table shows that reading stops at the table's end and does not draw
    // later text into a cell.
    doc(table, p("after")).collect_text(markdown);
    EXPECT_EQ(read_tables(markdown), doc(table, p("after"))) << markdown;
  }
}

// Lists and code in a cell are compared by their text alone, since their block structure can
// change on the way: the items of one list, parted by br tags, are read as separate lists. The
// plain second row must still match as a whole node.
TEST(MarkdownTable, CellsHoldingListsOrCodeKeepTheirTextInTheirCell) {
  const Node table = grid_table(2, {grid_row({table_cell(bullet_list(li(p("one")), li(p("two"), bullet_list(li(p("nested")))))),
                                              table_cell(code_block("a | b\nc"))}),
                                    grid_row({text_cell("next"), text_cell("row")})});
  std::string markdown;
  doc(table, p("after")).collect_text(markdown);
  const Node read = read_tables(markdown);
  ASSERT_EQ(read.child_count(), 2U) << markdown;
  EXPECT_EQ(read.child(1), p("after"));
  const Node& back = read.child(0);
  ASSERT_EQ(back.child_count(), 2U);
  EXPECT_EQ(back.child(1), table.child(1));
  // Collects text depth first with a slash after each text node, so the result shows where one
  // text ends and the next begins, whatever blocks hold them.
  const auto text_of = [](const Node& cell) {
    std::string text;
    // The walk calls itself, which a lambda held in an auto variable cannot do by its own name,
    // hence std::function and the capture by reference.
    std::function<void(const Node&)> walk = [&](const Node& node) {
      if (node.is_text()) text += std::string(node.text_view()) + "/";
      for (const Node& child : node.content()) walk(child);
    };
    walk(cell);
    return text;
  };
  EXPECT_EQ(text_of(back.child(0).child(0)), "one/two/nested/");
  // The pipe inside the code must not open another cell, and the code's line break must still part
  // the text into two nodes.
  EXPECT_EQ(text_of(back.child(0).child(1)), "a | b/c/");
}

TEST(MarkdownTable, MarkdownItReadsTheSameRowsAndCells) {
  const std::vector<Node> tables = full_tables();
  nlohmann::json texts = nlohmann::json::array();
  nlohmann::json expected = nlohmann::json::array();
  for (const Node& table : tables) {
    std::string markdown;
    table.collect_text(markdown);
    texts.push_back(markdown);
    nlohmann::json rows = nlohmann::json::array();
    for (const Node& row : table.content()) {
      nlohmann::json cells = nlohmann::json::array();
      for (const Node& cell : row.content()) {
        std::string text;
        for (std::size_t block = 0; block < cell.child_count(); ++block) {
          // The peer is expected to give the break between blocks as literal text, so a cell of
          // two paragraphs compares as "one <br> two".
          if (block > 0) text += " <br> ";
          for (const Node& child : cell.child(block).content()) text += child.text_view();
        }
        // An empty paragraph is written as a zero-width space.
        cells.push_back(text.empty() ? "\u200B" : text);
      }
      rows.push_back(cells);
    }
    // The extra array says that each markdown text holds exactly one table; its rows are the
    // single element.
    expected.push_back(nlohmann::json::array({rows}));
  }
  const std::string path = testing::TempDir() + "markdown_table_texts.json";
  // The stream is a temporary, destroyed at the end of this statement, so the file is flushed and
  // closed before the node process opens it.
  std::ofstream(path) << texts.dump();
  const auto peer =
      nlohmann::json::parse(test_peers::run_node(test_peers::peer_script("markdown_structure.mjs") + " '" + path + "'"));
  // The sizes must agree before the loop, because peer is const and indexing a const JSON array
  // past its end is undefined.
  ASSERT_EQ(peer.size(), tables.size());
  for (std::size_t i = 0; i < tables.size(); ++i) EXPECT_EQ(peer[i]["tables"], expected[i]) << texts[i];
}

}  // namespace
}  // namespace editor_core::test
