// The table commands and cell moves as one table of documents before and after.
#include <editor_core/extensions/extension.hpp>
#include <editor_core/model/table.hpp>
#include <editor_core_test/builders.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace editor_core::test {
namespace {

using model::EditorState;
using model::Selection;
using model::Transaction;

// One-letter cells take 5 positions: the cell's two edges, its paragraph's two edges and the
// letter. In a document opening with title("T") the table opens at 4, its first row at 5 and its
// first cell at 6, so that cell's text sits at 8 and the next cell's at 13.
Node cell(std::string text) { return table_cell(p(std::move(text))); }
Node empty_cell() { return table_cell(p("")); }
// Takes the texts by value so that each string can be moved into its cell.
Node row_of(std::vector<std::string> texts) {
  std::vector<Child> cells;
  for (std::string& text : texts) cells.emplace_back(cell(std::move(text)));
  return node("table_row", {}, std::move(cells));
}
Node table_with(model::Attrs attrs, std::vector<Child> rows) { return node("table", attrs, std::move(rows)); }
// A table whose attributes lack `num_columns`.
Node table_without_columns(std::vector<Child> rows) {
  // Fragment is built from plain nodes here, so each row is taken out of its Child wrapper first.
  std::vector<Node> nodes;
  for (const Child& row : rows) nodes.push_back(row.node());
  // The key has to be absent, which is a different input from a null value, so the attribute map
  // is passed to Node::make with col_widths alone.
  return Node::make(node_type("table"), {{"col_widths", nullptr}}, model::Fragment(std::move(nodes)));
}
// Builds the table that insertTable is expected to produce, with num_columns equal to the real
// width of each row.
Node grid(std::size_t rows, std::size_t columns) {
  std::vector<Child> row_nodes;
  for (std::size_t r = 0; r < rows; ++r) {
    std::vector<Child> cells(columns, Child(empty_cell()));
    row_nodes.emplace_back(node("table_row", {}, std::move(cells)));
  }
  return table_with({{"num_columns", columns}}, std::move(row_nodes));
}

using TableCommand = std::function<bool(const EditorState&, Transaction*)>;

// One command run: the document and cursor it starts from, and the result it must give.
struct TableCase {
  std::string label;
  Node before;
  // The cursor: just before this text (a text that occurs once), or "@N" for position N.
  std::string cursor_text;
  TableCommand command;
  // No document means the command must refuse: it returns false and records no step.
  std::optional<Node> after;
  // The cursor after; none: the command leaves the selection to be mapped.
  std::optional<std::size_t> cursor_after = std::nullopt;
};

// Looks a command up by name through the default extensions, so the tests also cover its
// registration; the first extension that has the name wins. An unknown name records a failure
// while the case list is being built, and the empty function returned would throw
// std::bad_function_call if called.
TableCommand named(std::string_view name) {
  for (const auto& extension : extensions::default_extensions()) {
    auto commands = extension->commands();
    if (auto found = commands.find(name); found != commands.end()) {
      // The map is local to this iteration, so the lambda captures a copy of the entry and not the
      // iterator into it.
      auto command = found->second;
      return [command](const EditorState& state, Transaction* tr) { return (*command)(state, tr); };
    }
  }
  ADD_FAILURE() << "no command " << name;
  return {};
}

// Tab and Shift-Tab are taken straight from the table model and not through named(), and unlike
// the named commands they do answer a dry run.
TableCommand tab() { return model::table::go_to_next_cell; }
TableCommand shift_tab() { return model::table::go_to_previous_cell; }

// Runs each command on a fresh state and compares the whole resulting document. Cursor numbers can
// be checked by counting edges: after "hello" the paragraph is [4, 11), so the new table opens at
// 11, its row at 12, its cell at 13 and the cell's paragraph at 14, which puts the cursor at 15.
TEST(TableCommands, RebuildTheTableInOneStep) {
  const Node two_by_two = table_with({{"num_columns", 2}}, {row_of({"a", "b"}), row_of({"c", "d"})});
  // The widths in these tables often disagree with num_columns on purpose. A new row follows the
  // attribute: with num_columns 3 over two-cell rows it gets three cells. Column commands go by
  // the cursor's cell index: adding before "b" works at index 1, so the row holding only "c" keeps
  // its single cell while num_columns still goes from 2 to 3.
  const std::vector<TableCase> cases = {
      {"insert in an empty paragraph", doc(title("T"), p("")), "@5", named("insertTable"), doc(title("T"), grid(3, 3)),
       8},
      {"insert after a paragraph with text", doc(title("T"), p("hello")), "hello", named("insertTable"),
       doc(title("T"), p("hello"), grid(3, 3)), 15},
      {"insert in a cell nests a table",
       doc(title("T"), table_with({{"num_columns", 2}}, {node("table_row", {}, {empty_cell(), cell("b")})})), "@8",
       named("insertTable"),
       doc(title("T"), table_with({{"num_columns", 2}}, {node("table_row", {}, {table_cell(grid(3, 3)), cell("b")})})),
       11},
      {"add a column without num_columns", doc(title("T"), table_without_columns({row_of({"a", "b"}), row_of({"c", "d"})})),
       "a", named("addColumnAfter"),
       doc(title("T"), Node::make(node_type("table"), {{"col_widths", nullptr}, {"num_columns", 3U}},
                                  model::Fragment({node("table_row", {}, {cell("a"), empty_cell(), cell("b")}),
                                                   node("table_row", {}, {cell("c"), empty_cell(), cell("d")})})))},
      {"add a column before, short rows left alone",
       doc(title("T"), table_with({{"num_columns", 2}}, {row_of({"a", "b"}), row_of({"c"})})), "b",
       named("addColumnBefore"),
       doc(title("T"), table_with({{"num_columns", 3U}}, {node("table_row", {}, {cell("a"), empty_cell(), cell("b")}),
                                                          row_of({"c"})}))},
      {"add a row of num_columns cells",
       doc(title("T"), table_with({{"num_columns", 3}}, {row_of({"a", "b"}), row_of({"c", "d"})})), "a",
       named("addRowAfter"),
       doc(title("T"), table_with({{"num_columns", 3}},
                                  {row_of({"a", "b"}), node("table_row", {}, {empty_cell(), empty_cell(), empty_cell()}),
                                   row_of({"c", "d"})}))},
      {"add a row before", doc(title("T"), two_by_two), "d", named("addRowBefore"),
       doc(title("T"), table_with({{"num_columns", 2}}, {row_of({"a", "b"}), node("table_row", {}, {empty_cell(), empty_cell()}),
                                                         row_of({"c", "d"})}))},
      {"a negative num_columns counts as 2",
       doc(title("T"), table_with({{"num_columns", -5}}, {row_of({"a"})})), "a", named("addRowAfter"),
       doc(title("T"), table_with({{"num_columns", -5}}, {row_of({"a"}), node("table_row", {}, {empty_cell(), empty_cell()})}))},
      {"delete a column at num_columns 1", doc(title("T"), table_with({{"num_columns", 1}}, {row_of({"a"})})), "a",
       named("deleteColumn"), std::nullopt},
      {"delete a column without num_columns", doc(title("T"), table_without_columns({row_of({"a", "b"}), row_of({"c", "d"})})),
       "d", named("deleteColumn"),
       doc(title("T"), Node::make(node_type("table"), {{"col_widths", nullptr}, {"num_columns", 1U}},
                                  model::Fragment({row_of({"a"}), row_of({"c"})})))},
      {"deleting a row's only cell deletes the row",
       doc(title("T"), table_with({{"num_columns", 2}}, {row_of({"a", "b"}), row_of({"c"})}), p("after")), "a",
       named("deleteColumn"), doc(title("T"), table_with({{"num_columns", 1U}}, {row_of({"b"})}), p("after"))},
      {"delete the row of a one-row table deletes it",
       doc(title("T"), p("x"), table_with({{"num_columns", 2}}, {row_of({"a", "b"})}), p("y")), "b", named("deleteRow"),
       doc(title("T"), p("x"), p("y"))},
      {"delete a row", doc(title("T"), two_by_two), "c", named("deleteRow"),
       doc(title("T"), table_with({{"num_columns", 2}}, {row_of({"a", "b"})}))},
      {"delete the table from a nested block",
       doc(title("T"), table_with({{"num_columns", 1}}, {node("table_row", {}, {table_cell(bullet_list(li(p("deep"))))})}),
           p("after")),
       "deep", named("deleteTable"), doc(title("T"), p("after"))},
      {"delete the table from outside", doc(title("T"), p("out"), two_by_two), "out", named("deleteTable"), std::nullopt},
      {"add a row from outside a table", doc(title("T"), p("out")), "out", named("addRowAfter"), std::nullopt},
  };
  for (const TableCase& c : cases) {
    // The "@N" form is for empty paragraphs, which have no text to search for; "@5" is the content
    // start of the paragraph after title("T").
    const std::size_t at = c.cursor_text.starts_with('@') ? std::stoul(c.cursor_text.substr(1))
                                                          : position_of(c.before, c.cursor_text);
    // Stops before an npos position could be used as a cursor. Like the other ASSERT checks in
    // this loop it ends the whole test, so later cases do not run.
    ASSERT_NE(at, std::string_view::npos) << c.label;
    EditorState state = EditorState::create(c.before, schema(), std::pair{at, at});
    Transaction tr = state.tr();
    const bool applied = c.command(state, &tr);
    // Past this check a true result implies that c.after holds a document, which the dereference
    // below relies on.
    ASSERT_EQ(applied, c.after.has_value()) << c.label;
    // A null transaction gives false even in the cases where the real run has just succeeded, so
    // this answer says nothing about whether the command would apply.
    EXPECT_FALSE(c.command(state, nullptr)) << c.label << ": the named commands offer no dry run";
    if (!applied) {
      // A refused command must not leave part of its work in the transaction.
      EXPECT_TRUE(tr.steps().empty()) << c.label;
      continue;
    }
    EXPECT_EQ(tr.steps().size(), 1U) << c.label;
    EXPECT_EQ(tr.doc(), *c.after) << c.label;
    // Equality only shows that the result matches the hand-written tree; this also checks that the
    // tree itself fits the schema.
    EXPECT_TRUE(tr.doc().validate_tree()) << c.label;
    if (c.cursor_after) {
      EXPECT_EQ(tr.selection(), std::optional(Selection::cursor(*c.cursor_after))) << c.label;
    }
  }
}

// With the cursor in a table nested inside a cell, both lookups and the row command resolve to the
// outermost table. The outer table opens at 4, its row at 5 and its first cell at 6, while the
// inner table opens only at 7.
TEST(TableCommands, CommandsFromANestedTableActOnTheOuterOne) {
  const Node inner = table_with({{"num_columns", 1}}, {row_of({"inner"})});
  const Node before =
      doc(title("T"), table_with({{"num_columns", 2}}, {node("table_row", {}, {table_cell(inner), cell("b")})}));
  const std::size_t at = position_of(before, "inner");
  auto found = model::table::find_table_at(before, at);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->start, 4U);
  auto in_cell = model::table::find_cell_at(before, at);
  ASSERT_TRUE(in_cell);
  EXPECT_EQ(in_cell->start, 6U);
  EXPECT_EQ(in_cell->index, 0U);
  EditorState state = EditorState::create(before, schema(), std::pair{at, at});
  Transaction tr = state.tr();
  // The widths tell the two tables apart: the new row gets two cells from the outer num_columns of
  // 2, where the inner table's 1 would give a single cell.
  ASSERT_TRUE(model::table::add_row_after(state, tr));
  EXPECT_EQ(tr.doc(), doc(title("T"), table_with({{"num_columns", 2}}, {node("table_row", {}, {table_cell(inner), cell("b")}),
                                                                        node("table_row", {}, {empty_cell(), empty_cell()})})));
  // Table and row boundaries lie in no cell.
  EXPECT_FALSE(model::table::find_cell_at(before, 4));
  EXPECT_FALSE(model::table::find_cell_at(before, 5));
}

// One Tab or Shift-Tab press, with both cells named by their text.
struct MoveCase {
  std::string label;
  Node table;
  std::string from;
  bool forward;
  // The text of the target cell; empty: no move.
  std::string to;
};

TEST(TableCommands, TabAndShiftTabMoveBetweenCells) {
  // The first row is wider than num_columns, which separates the two directions. Forward moves
  // stop at the attribute, so Tab from "b" at index 1 skips "x" and goes to "c". Backward moves
  // use the real cells, so Shift-Tab from "c" lands on "x".
  const Node three_wide = table_with({{"num_columns", 2}}, {row_of({"a", "b", "x"}), row_of({"c", "d"})});
  const std::vector<MoveCase> cases = {
      {"next in the row", three_wide, "a", true, "b"},
      {"past num_columns to the next row", three_wide, "b", true, "c"},
      {"from a third cell to the next row", three_wide, "x", true, "c"},
      {"last cell of the last row", three_wide, "d", true, ""},
      {"previous in the row", three_wide, "d", false, "c"},
      {"first cell to the previous row's last", three_wide, "c", false, "x"},
      {"first cell of the first row", three_wide, "a", false, ""},
  };
  for (const MoveCase& c : cases) {
    const Node before = doc(title("T"), c.table);
    const std::size_t at = position_of(before, c.from);
    EditorState state = EditorState::create(before, schema(), std::pair{at, at});
    TableCommand command = c.forward ? tab() : shift_tab();
    // This holds even for the last cell, where the real run below returns false, so a dry run
    // tells only that the cursor is in a table cell.
    EXPECT_TRUE(command(state, nullptr)) << c.label << ": the dry run answers true in any cell";
    Transaction tr = state.tr();
    ASSERT_EQ(command(state, &tr), !c.to.empty()) << c.label;
    if (c.to.empty()) {
      // A move that finds no target leaves the transaction without a selection of its own.
      EXPECT_FALSE(tr.selection().has_value()) << c.label;
      continue;
    }
    // Just inside the target cell: its content start, before its paragraph.
    EXPECT_EQ(tr.selection(), std::optional(Selection::cursor(position_of(before, c.to) - 1))) << c.label;
  }
  // Position 5 is inside a plain paragraph, the one place where the dry run answers false.
  EditorState outside = EditorState::create(doc(title("T"), p("x")), schema(), std::pair{5, 5});
  EXPECT_FALSE(tab()(outside, nullptr));
}

// Integers from 0 up are kept and capped at 1000. Negative numbers, floats, strings, null and an
// integer beyond the signed 64-bit range all give 2, so the largest unsigned value falls back to 2
// and does not reach the cap.
TEST(TableCommands, NumColumnsReadsOnlyIntegersAndIsBounded) {
  const std::vector<std::pair<model::JsonValue, std::size_t>> cases = {
      {3, 3},          {0, 0},    {-1, 2}, {3.0, 2}, {"3", 2}, {nullptr, 2}, {1000, 1000}, {1000000000000LL, 1000},
      {18446744073709551615ULL, 2},
  };
  for (const auto& [value, columns] : cases) {
    // The table has a single one-cell row, so a result of 2 is a fixed fallback and not a count of
    // cells.
    EXPECT_EQ(model::table::num_columns(table_with({{"num_columns", value}}, {row_of({"a"})})), columns) << value;
  }
}

}  // namespace
}  // namespace editor_core::test
