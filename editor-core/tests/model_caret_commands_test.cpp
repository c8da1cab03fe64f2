/*
 * Moves carets and ranges by character, line and word and compares the selections that result. The
 * case tables feed run_cases, which calls a command without a transaction and then with one made
 * from the same state. Plain moves collapse the selection at the new head, while extending moves
 * keep the anchor. The last test checks the helpers for code blocks, their lines, textblock ranges
 * and resolved positions. A node's opening and closing take a position each, so the end of one
 * paragraph's text and the start of the next are two apart.
 */
#include <editor_core/model/base_commands.hpp>
#include <editor_core/model/editor_state.hpp>
#include <editor_core/model/resolved_pos.hpp>
#include <editor_core_test/builders.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace editor_core::model {
namespace {

using namespace editor_core::test;
namespace bc = base_commands;

using CommandFn = bool (*)(const EditorState&, Transaction*);

// The anchor and head are kept apart because moves start from the head, which may lie before the
// anchor in a backward range.
struct CaretCase {
  std::string label;
  CommandFn command;
  Node document;
  std::size_t anchor;
  std::size_t head;
  // The selection afterwards as (anchor, head); none when the command does not apply.
  std::optional<std::pair<std::size_t, std::size_t>> expected;
};

// Runs each case as a dry run and for real: both answer alike, and a move changes the
// selection and nothing else.
void run_cases(const std::vector<CaretCase>& cases) {
  for (const auto& c : cases) {
    EditorState state = EditorState::create(c.document, schema(), std::pair{c.anchor, c.head});
    EXPECT_EQ(c.command(state, nullptr), c.expected.has_value()) << c.label << " (dry run)";
    Transaction tr = state.tr();
    bool applied = c.command(state, &tr);
    // A wrong answer has to stop here, since the code below reads the expected pair whenever the
    // command applied. ASSERT returns from this helper, so the remaining cases of that call are
    // not run.
    ASSERT_EQ(applied, c.expected.has_value()) << c.label;
    EXPECT_TRUE(tr.steps().empty()) << c.label;
    if (!applied) {
      // A command that declines must leave no selection behind in the transaction.
      EXPECT_FALSE(tr.selection().has_value()) << c.label;
      continue;
    }
    ASSERT_TRUE(tr.selection().has_value()) << c.label;
    EXPECT_EQ(*tr.selection(), Selection::text(c.expected->first, c.expected->second)) << c.label;
  }
}

using Moved = std::pair<std::size_t, std::size_t>;
// Writes a collapsed selection, with anchor and head at the same position.
Moved at(std::size_t pos) { return {pos, pos}; }

// title "Hi" [1,5), paragraphs "ab" at 5 (text 6..8) and "cd" at 9 (text 10..12); size 14.
Node two_paragraphs() { return doc(title("Hi"), p("ab"), p("cd")); }

// A caret lands only where text can stand, so a step over a block border goes from 10 to 8 and
// skips 9, the point between the paragraphs. A range does not collapse to its edge first: from 6
// to 8, left gives 7, one step from the head, and not 6. At 13, behind the last block, the plain
// left move finds the text end at 12, but the extending move declines.
TEST(CaretCommandsTest, LeftAndRight) {
  run_cases({
      {"left inside text", bc::cursor_left, two_paragraphs(), 11, 11, at(10)},
      {"left from the second paragraph's start ends the first", bc::cursor_left, two_paragraphs(), 10, 10, at(8)},
      {"left from the first paragraph's start ends the title", bc::cursor_left, two_paragraphs(), 6, 6, at(4)},
      {"right from the first paragraph's end starts the second", bc::cursor_right, two_paragraphs(), 8, 8, at(10)},
      {"left at 0", bc::cursor_left, two_paragraphs(), 0, 0, std::nullopt},
      {"left at 1", bc::cursor_left, two_paragraphs(), 1, 1, std::nullopt},
      {"extend left at 1", bc::extend_left, two_paragraphs(), 1, 1, std::nullopt},
      {"right at S - 1", bc::cursor_right, two_paragraphs(), 13, 13, std::nullopt},
      {"extend right at S - 1", bc::extend_right, two_paragraphs(), 13, 13, std::nullopt},
      {"right at the last text position finds no later text", bc::cursor_right, two_paragraphs(), 12, 12, std::nullopt},
      {"a range moves from its head and collapses", bc::cursor_left, two_paragraphs(), 6, 8, at(7)},
      {"a backward range moves from its head", bc::cursor_right, two_paragraphs(), 12, 6, at(7)},
      {"extend keeps the anchor", bc::extend_left, two_paragraphs(), 12, 10, Moved{12, 8}},
      {"extend right across blocks", bc::extend_right, two_paragraphs(), 6, 8, Moved{6, 10}},
      {"extend left from the root answers false", bc::extend_left, two_paragraphs(), 13, 13, std::nullopt},
      {"left from the root lands in the last block", bc::cursor_left, two_paragraphs(), 13, 13, at(12)},
  });
}

// The column is the distance from the head to the start of its text or code line, cut to the
// length of the target. Leaving a code block downward is different: the column then counts from
// the block's text start, so 8 in "ab\ncd" has column 4, cut to 3 for "xyz", and lands on 14
// instead of 12. Plain moves enter a code block, but extending moves from outside pass over it to
// the next paragraph. The title is not entered from below or left downward.
TEST(CaretCommandsTest, UpAndDown) {
  // title "" [1,3); code block "ab\ncd" at 3, text from 4 (lines 4..6 and 7..9); "xyz" at 10 (text 11..14).
  Node code_then_text = doc(title(""), code_block("ab\ncd"), p("xyz"));
  // "abc" at 3 (text 4..7); code block "x\nyz" at 8 (text from 9); "end" at 14 (text 15..18).
  Node text_code_text = doc(title(""), p("abc"), code_block("x\nyz"), p("end"));
  run_cases({
      {"down between paragraphs keeps the column", bc::cursor_down, two_paragraphs(), 7, 7, at(11)},
      {"up between paragraphs keeps the column", bc::cursor_up, two_paragraphs(), 12, 12, at(8)},
      {"down clamps to the shorter text", bc::cursor_down, doc(title(""), p("abcdef"), p("x")), 9, 9, at(13)},
      {"down in the title answers false", bc::cursor_down, two_paragraphs(), 3, 3, std::nullopt},
      {"up from the first block answers false", bc::cursor_up, two_paragraphs(), 7, 7, std::nullopt},
      {"down from the last block answers false", bc::cursor_down, two_paragraphs(), 11, 11, std::nullopt},
      {"down to the next code line keeps the column", bc::cursor_down, code_then_text, 5, 5, at(8)},
      {"up to the previous code line keeps the column", bc::cursor_up, code_then_text, 8, 8, at(5)},
      {"down on the last code line leaves the block, column from its text start", bc::cursor_down, code_then_text, 8,
       8, at(14)},
      {"up into a code block takes its last line", bc::cursor_up, code_then_text, 12, 12, at(8)},
      {"down onto a code block takes its first line, clamped", bc::cursor_down, text_code_text, 6, 6, at(10)},
      {"extend down skips the code block", bc::extend_down, text_code_text, 6, 6, Moved{6, 17}},
      {"extend up skips the code block", bc::extend_up, text_code_text, 16, 16, Moved{16, 5}},
      {"extend down moves between code lines", bc::extend_down, code_then_text, 4, 5, Moved{4, 8}},
      {"extend down on a code block's last line answers false", bc::extend_down, code_then_text, 8, 8, std::nullopt},
      {"down through a list item", bc::cursor_down, doc(title(""), bullet_list(li(p("ab"))), p("cd")), 7, 7, at(13)},
  });
}

// A move right passes the rest of the word and then what separates it from the next; a move left
// passes separators first and then the word. In "foo_bar-baz.qux" the underscore belongs to the
// word, so right from 4 passes seven characters and the hyphen to 12, and left from 16 passes the
// full stop and "baz" to 12 as well. With no word before the caret, left stops at the text start.
// At a text edge the move crosses into the neighbouring block.
TEST(CaretCommandsTest, WordMoves) {
  // "foo_bar-baz.qux" at 3, text from 4 (15 characters).
  Node punctuated = doc(title(""), p("foo_bar-baz.qux"));
  // "café 42ème x" at 3, text from 4: "café" 4..8, "42ème" 9..14, "x" 15.
  Node accented = doc(title(""), p("caf\xC3\xA9 42\xC3\xA8me x"));
  run_cases({
      {"right over an underscore stops after the hyphen", bc::word_right, punctuated, 4, 4, at(12)},
      {"right stops after the full stop", bc::word_right, punctuated, 12, 12, at(16)},
      {"left from the end to the last word", bc::word_left, punctuated, 19, 19, at(16)},
      {"left over the full stop", bc::word_left, punctuated, 16, 16, at(12)},
      {"left over the hyphen and the underscore", bc::word_left, punctuated, 12, 12, at(4)},
      {"accented letters stay in the word", bc::word_right, accented, 4, 4, at(9)},
      {"digits and letters form one word", bc::word_right, accented, 9, 9, at(15)},
      {"left over an accented word", bc::word_left, accented, 9, 9, at(4)},
      {"left before the second of two words", bc::word_left, doc(title(""), p("ab cd")), 9, 9, at(7)},
      {"left over trailing spaces", bc::word_left, doc(title(""), p("ab   ")), 9, 9, at(4)},
      {"left over leading spaces only", bc::word_left, doc(title(""), p("   x")), 7, 7, at(4)},
      {"right from inside a word to the next", bc::word_right, doc(title(""), p("ab cd")), 5, 5, at(7)},
      {"right at the text end moves as ArrowRight", bc::word_right, two_paragraphs(), 8, 8, at(10)},
      {"left at a block start moves as ArrowLeft", bc::word_left, two_paragraphs(), 10, 10, at(8)},
      {"extend word right keeps the anchor", bc::extend_word_right, punctuated, 4, 4, Moved{4, 12}},
      {"extend word left keeps the anchor", bc::extend_word_left, punctuated, 19, 19, Moved{19, 16}},
      {"extend word left at the title's start answers false", bc::extend_word_left, two_paragraphs(), 2, 2,
       std::nullopt},
  });
}

// In a code block a line ends at the line break: from 8, in "cd", the start is 7 and not the
// block's text start at 4. Elsewhere the whole textblock counts as one line. At 13 the head is in
// no textblock, so the command declines.
TEST(CaretCommandsTest, LineStartAndEnd) {
  Node code_then_text = doc(title(""), code_block("ab\ncd"), p("xyz"));
  run_cases({
      {"line start in a paragraph", bc::line_start, doc(title(""), p("abc")), 6, 6, at(4)},
      {"line end in a paragraph", bc::line_end, doc(title(""), p("abc")), 5, 5, at(7)},
      {"line start on a code block's second line", bc::line_start, code_then_text, 8, 8, at(7)},
      {"line end on a code block's first line", bc::line_end, code_then_text, 5, 5, at(6)},
      {"line end in the title", bc::line_end, two_paragraphs(), 2, 2, at(4)},
      {"extend line start keeps the anchor", bc::extend_line_start, code_then_text, 9, 9, Moved{9, 7}},
      {"extend line end keeps the anchor", bc::extend_line_end, doc(title(""), p("abc")), 4, 5, Moved{4, 7}},
      {"no textblock around the head", bc::line_start, two_paragraphs(), 13, 13, std::nullopt},
  });
}

TEST(CaretCommandsTest, TermsOfMovement) {
  Node document = doc(title(""), code_block("ab\n\ncd\n"), p("x"));
  auto block = bc::code_block_ancestor(document, 5);
  // The block is dereferenced from here on, so the test has to stop if none was found.
  ASSERT_TRUE(block.has_value());
  // The start is the position of the block itself, one before its first character.
  EXPECT_EQ(block->start, 3u);
  std::vector<std::pair<std::size_t, std::size_t>> lines;
  for (const auto& line : bc::code_lines(block->node)) lines.emplace_back(line.start, line.length);
  // Starts are offsets into the block's text and lengths leave out the line break. The empty
  // second line starts at 3, after "ab" and its break, and the final break opens one more empty
  // line at 7.
  EXPECT_EQ(lines, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {3, 0}, {4, 2}, {7, 0}}));
  // An empty block still has one line, so a caret in it has a line to stand on.
  EXPECT_EQ(bc::code_lines(code_block()).size(), 1u);
  // Position 12 is the border between the code block's end and the paragraph's opening, so no code
  // block surrounds it.
  EXPECT_FALSE(bc::code_block_ancestor(document, 12).has_value());

  auto range = bc::textblock_range(document, 13);
  ASSERT_TRUE(range.has_value());
  // Unlike the block start above, this range covers the content alone: the paragraph opens at 12,
  // and "x" lies between 13 and 14.
  EXPECT_EQ(range->start, 13u);
  EXPECT_EQ(range->end, 14u);
  EXPECT_FALSE(bc::textblock_range(document, 0).has_value());

  ResolvedPos resolved = document.resolve(13);
  // Gives the position behind the ancestor at that depth. Depth 1 is the paragraph, whose closing
  // ends at 15, and depth 0 is the document, which ends at its full size.
  EXPECT_EQ(resolved.after(1), std::optional<std::size_t>(15));
  EXPECT_EQ(resolved.after(0), std::optional<std::size_t>(document.node_size()));
  // The paragraph is the deepest node around 13, so a depth of 2 has no ancestor and gives no
  // position.
  EXPECT_EQ(resolved.after(2), std::nullopt);
}

}  // namespace
}  // namespace editor_core::model
