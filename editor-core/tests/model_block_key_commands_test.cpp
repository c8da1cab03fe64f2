/*
 * Drives the Enter and Backspace commands of quotes, code blocks and titles over small documents.
 * Quote and code cases go through run_edit_cases with an anchor, a head and the expected document
 * and cursor, where std::nullopt marks a command that declines. The title commands move only the
 * selection, so their test has its own loop, which looks into the transaction. An empty title
 * takes positions 1 and 2, which is why the body's first block starts at 3 in the edit cases.
 */
#include <editor_core/model/block_key_commands.hpp>
#include <editor_core/model/editor_state.hpp>
#include <editor_core_test/builders.hpp>
#include <editor_core_test/command_cases.hpp>

#include <gtest/gtest.h>

namespace editor_core::test {
namespace {

// The builders title() and blockquote() share their names with the command namespaces.
using model::Command;
using model::EditorState;
using model::Selection;
using model::Transaction;

// What leaves the quote depends on where the cursor is. An empty middle paragraph moves behind the
// whole quote, while a middle paragraph with text is cut and the quote splits around its right
// half. For "ab" cut at 6, the first quote covers 3 to 8, the freed paragraph opens at 8 and the
// cursor is at 9. With nested quotes only the innermost one is left, so the paragraph stays in the
// outer quote.
TEST(BlockKeyCommandsTest, QuoteEnter) {
  // The quote starts at 3 in every document here; its first paragraph at 4, text from 5.
  run_edit_cases(
      {
          {"an empty only paragraph leaves as a paragraph", doc(title(""), blockquote(p(""))), 5, 5,
           doc(title(""), p("")), 4},
          {"an empty middle paragraph moves after the quote", doc(title(""), blockquote(p("a"), p(""), p("b"))), 8, 8,
           doc(title(""), blockquote(p("a"), p("b")), p("")), 12},
          {"the end of the last paragraph opens one after the quote", doc(title(""), blockquote(p("a"), p("bc"))), 10,
           10, doc(title(""), blockquote(p("a"), p("bc")), p("")), 13},
          {"the middle of the last paragraph cuts it", doc(title(""), blockquote(p("a"), p("b", bold("cd")))), 10, 10,
           doc(title(""), blockquote(p("a"), p("b", bold("c"))), p(bold("d"))), 13},
          {"a middle child keeps its later siblings in a second quote",
           doc(title(""), blockquote(p("ab"), p("c"))), 6, 6,
           doc(title(""), blockquote(p("a")), p("b"), blockquote(p("c"))), 9},
          {"a nested quote is the one acted on", doc(title(""), blockquote(p("a"), blockquote(p("")))), 9, 9,
           doc(title(""), blockquote(p("a"), p(""))), 8},
          {"a list inside a quote is left to the list", doc(title(""), blockquote(bullet_list(li(p("a"))))), 7, 7,
           std::nullopt},
          {"outside a quote", doc(title(""), p("a")), 4, 4, std::nullopt},
      },
      model::blockquote::enter);
}

// Enter does not replace a selection: with 4 to 6 selected in "abc" the break goes in at 6 and the
// cursor follows it to 7.
TEST(BlockKeyCommandsTest, CodeBlockKeys) {
  // The code block starts at 3, its text at 4.
  run_edit_cases(
      {
          {"Enter inserts a line break", doc(title(""), code_block("ab")), 5, 5, doc(title(""), code_block("a\nb")), 6},
          {"Enter with a selection breaks at the head and keeps the text", doc(title(""), code_block("abc")), 4, 6,
           doc(title(""), code_block("ab\nc")), 7},
          {"Enter outside a code block", doc(title(""), p("a")), 4, 4, std::nullopt},
      },
      model::code_block::insert_newline);
  // Only an empty block is turned into a paragraph. The two have the same size, so the cursor
  // stays at 4; with text in the block the command declines even at its start.
  run_edit_cases(
      {
          {"Backspace at the start of an empty block makes a paragraph", doc(title(""), code_block()), 4, 4,
           doc(title(""), p("")), 4},
          {"Backspace at the start of a block with text", doc(title(""), code_block("a")), 4, 4, std::nullopt},
          {"Backspace inside the text", doc(title(""), code_block("a")), 5, 5, std::nullopt},
      },
      model::code_block::backspace);
}

// Enter leads to the body's first text position from anywhere in the title and never splits it;
// Backspace goes the other way from 6 to 4, across the title's closing and the paragraph's
// opening.
TEST(BlockKeyCommandsTest, TitleKeys) {
  // A title "Hi" (size 4) and an empty paragraph at 5, its content at 6.
  Node document = doc(title("Hi"), p(""));
  struct Case {
    std::string label;
    Command command;
    std::size_t head;
    // Holds the expected caret, or nothing when the command has to decline.
    std::optional<std::size_t> cursor;
  };
  const Case cases[] = {
      {"Enter in the title moves to the body", model::title::enter, 3, 6},
      {"Enter at the title's start", model::title::enter, 1, 6},
      {"Enter at the title's content end", model::title::enter, 4, 6},
      {"Enter in the body", model::title::enter, 6, std::nullopt},
      {"Backspace at the body's start moves to the title's end", model::title::backspace, 6, 4},
      {"Backspace elsewhere", model::title::backspace, 3, std::nullopt},
  };
  for (const auto& c : cases) {
    EditorState state = EditorState::create(document, schema(), std::pair{c.head, c.head});
    // Without a transaction the command only answers whether it applies, and that answer must
    // match the real run below.
    EXPECT_EQ(c.command(state, nullptr), c.cursor.has_value()) << c.label;
    Transaction tr = state.tr();
    ASSERT_EQ(c.command(state, &tr), c.cursor.has_value()) << c.label;
    // A move between title and body must not edit the document, so no steps may be recorded,
    // whether or not the command applied.
    EXPECT_TRUE(tr.steps().empty()) << c.label;
    if (c.cursor) {
      EXPECT_EQ(tr.selection(), std::optional(Selection::cursor(*c.cursor))) << c.label;
    }
  }
}

}  // namespace
}  // namespace editor_core::test
