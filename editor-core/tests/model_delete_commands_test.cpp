/*
 * Runs the backward-deleting commands on small documents built in place and compares the document
 * and cursor they leave. The tables go to run_edit_cases together with the command under test: a
 * row gives a label, a document, the two ends of the selection, and the expected document with its
 * cursor, or std::nullopt where nothing is to change. Positions count from the document's own
 * opening at 0, so the first block opens at 1 and its text begins at 2. The last test replays the
 * recorded steps one by one and then applies the same transaction to a state that carries a search
 * plugin.
 */
#include <editor_core/model/base_commands.hpp>
#include <editor_core/model/editor_state.hpp>
#include <editor_core/model/search.hpp>
#include <editor_core_test/builders.hpp>
#include <editor_core_test/command_cases.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace editor_core::test {
namespace {

namespace bc = model::base_commands;
using model::EditorState;
using model::Selection;
using model::Transaction;

// At the start of a block the outcome depends on what lies before it: the block may join the text
// there, an image may go, an empty item or quote paragraph may come out of its container, or
// nothing happens. In the first row the title's text runs from 2 to 4 and the paragraph's text
// begins at 6, so the cursor ends at 4, where the two texts meet.
TEST(DeleteCommandsTest, Backspace) {
  // In the row with the empty middle item, its nested item "n" moves up to 9. The three items then
  // fill 4 to 19, the list ends at 20, and the paragraph that came out opens there, which puts the
  // cursor at 21. In the row with a character of several bytes the text takes four bytes but spans
  // only 4 to 7, since positions count characters: one Backspace at 6 removes both bytes of the
  // accented letter and leaves the cursor at 5.
  run_edit_cases(
      {
          // Title "Hi" [1, 5), the paragraph's text from 6.
          {"the first paragraph joins the title", doc(title("Hi"), p("there"), p("x")), 6, 6,
           doc(title("Hithere"), p("x")), 4},
          // p "ab" [3, 7), the heading's text from 8.
          {"a heading joins the paragraph before and becomes paragraph text",
           doc(title(""), p("ab"), h(2, "cd"), p("")), 8, 8, doc(title(""), p("abcd"), p("")), 6},
          {"a paragraph joins a level-3 heading, which keeps its level", doc(title(""), h(3, "ab"), p("cd"), p("")), 8,
           8, doc(title(""), h(3, "abcd"), p("")), 6},
          {"marks survive a join and equal runs merge", doc(title(""), p(bold("ab")), p(bold("c"), "d"), p("")), 8, 8,
           doc(title(""), p(bold("abc"), "d"), p("")), 6},
          // The nested item at 9 holds "b" at 11; the paragraph after the list has its text at 18.
          {"a paragraph after a list joins the deepest last item",
           doc(title(""), bullet_list(li(p("a"), bullet_list(li(p("b"))))), p("cd"), p("")), 18, 18,
           doc(title(""), bullet_list(li(p("a"), bullet_list(li(p("bcd"))))), p("")), 12},
          // Title "T" [1, 4), the image [4, 6), the paragraph's text from 7.
          {"an image before a paragraph goes; the cursor ends the title",
           doc(title("T"), image("a.png"), p("x"), p("")), 7, 7, doc(title("T"), p("x"), p("")), 3},
          {"an image before an empty paragraph goes; the cursor stays in it",
           doc(title("T"), image("a.png"), p(""), p("y")), 7, 7, doc(title("T"), p(""), p("y")), 5},
          {"the only empty item becomes the list's place", doc(title(""), bullet_list(li(p(""))), p("x")), 6, 6,
           doc(title(""), p(""), p("x")), 4},
          // Items "a" [4, 9), the empty one at 9 (text at 11, its nested list at 12), "c" at 20.
          {"an empty middle item leaves; its nested items take its place",
           doc(title(""), bullet_list(li(p("a")), li(p(""), bullet_list(li(p("n")))), li(p("c")))), 11, 11,
           doc(title(""), bullet_list(li(p("a")), li(p("n")), li(p("c"))), p("")), 21},
          {"an empty first item keeps its other blocks", doc(title(""), bullet_list(li(p(""), p("z")), li(p("b")))), 6,
           6, doc(title(""), p(""), p("z"), bullet_list(li(p("b")))), 4},
          // The quote at 3, its first paragraph at 4 (text 5).
          {"the only empty paragraph of a quote replaces it", doc(title(""), blockquote(p("")), p("x")), 5, 5,
           doc(title(""), p(""), p("x")), 4},
          {"an empty first paragraph of a longer quote stays", doc(title(""), blockquote(p(""), p("b"))), 5, 5,
           std::nullopt},
          {"an empty later paragraph of a quote goes", doc(title(""), blockquote(p("ab"), p(""))), 9, 9,
           doc(title(""), blockquote(p("ab"))), 7},
          {"the start of a quote's first paragraph", doc(title(""), blockquote(p("ab"))), 5, 5, std::nullopt},
          {"a later paragraph of a quote joins the one before", doc(title(""), blockquote(p("ab"), p("cd"))), 9, 9,
           doc(title(""), blockquote(p("abcd"))), 7},
          {"the empty title stays", doc(title(""), p("x")), 2, 2, std::nullopt},
          {"the start of the title", doc(title("T"), p("x")), 2, 2, std::nullopt},
          {"an empty heading after a paragraph goes", doc(title(""), p("ab"), h(1, ""), p("x")), 8, 8,
           doc(title(""), p("ab"), p("x")), 6},
          {"the first empty block after the title joins it", doc(title(""), p(""), p("x")), 4, 4,
           doc(title(""), p("x")), 2},
          // The quote [3, 8), the heading's text from 9.
          {"a heading that cannot join the quote before becomes a paragraph with its marks",
           doc(title(""), blockquote(p("q")), h(2, bold("x")), p("")), 9, 9,
           doc(title(""), blockquote(p("q")), p(bold("x")), p("")), 9},
          {"one character", doc(title(""), p("abc")), 6, 6, doc(title(""), p("ac")), 5},
          {"one character of several bytes", doc(title(""), p("a\xC3\xA9" "b")), 6, 6, doc(title(""), p("ab")), 5},
          {"the second block of an item has no character before it",
           doc(title(""), bullet_list(li(p("a"), p("b")))), 9, 9, std::nullopt},
          // p "abc" [3, 8), p "def" from 8 with text at 9.
          {"a range", doc(title(""), p("abc"), p("def")), 5, 10, doc(title(""), p("a"), p("ef")), 5},
          {"a range with the head first", doc(title(""), p("abc"), p("def")), 10, 5, doc(title(""), p("a"), p("ef")), 5},
          // Title "T" (3) and "abc" (5): the body runs from 1 to 9.
          {"the whole body leaves an empty title and paragraph", doc(title("T"), p("abc")), 1, 9,
           doc(title(""), p("")), 2},
          {"a range whose head is in an empty block deletes the range", doc(title(""), p("ab"), p("")), 5, 8,
           doc(title(""), p("a"), p("")), 5},
      },
      bc::backspace);
}

// Both commands fall back on the behaviour of Backspace where they have no text of their own to
// remove: at the start of a block the block joins the one before.
TEST(DeleteCommandsTest, WordAndLine) {
  // Spaces before the cursor go together with the word in front of them. "one two" with two spaces
  // after it runs from 4 to 13; five characters go and the cursor lands on 8, the same place as
  // without the spaces. A range across two paragraphs loses its text but does not join them.
  run_edit_cases(
      {
          {"the word before the cursor", doc(title(""), p("one two")), 11, 11, doc(title(""), p("one ")), 8},
          {"spaces and the word before them", doc(title(""), p("one two  ")), 13, 13, doc(title(""), p("one ")), 8},
          {"at the start of a block it joins", doc(title(""), p("ab"), p("cd")), 8, 8, doc(title(""), p("abcd")), 6},
          {"a range is deleted", doc(title(""), p("abc"), p("def")), 5, 10, doc(title(""), p("a"), p("ef")), 5},
      },
      bc::delete_word_backward);
  // The reach is the whole text of the block before the cursor, not one visual or
  // newline-separated line. In the code block the cursor at 8 has "ab", the newline and "c" before
  // it, and the four go at once, back to 4.
  run_edit_cases(
      {
          // The code block's text "ab\ncd" from 4; the cursor between c and d.
          {"all of a code block's text before the cursor", doc(title(""), code_block("ab\ncd")), 8, 8,
           doc(title(""), code_block("d")), 4},
          {"to the start of a paragraph", doc(title(""), p("ab cd")), 8, 8, doc(title(""), p("d")), 4},
          {"in the title", doc(title("abc"), p("")), 4, 4, doc(title("c"), p("")), 2},
          {"at the start of a block it joins", doc(title(""), p("ab"), p("cd")), 8, 8, doc(title(""), p("abcd")), 6},
      },
      bc::delete_line_backward);
}

// An item that a deletion empties may leave its list, but only items touched by the deletion are
// candidates; empty items that were there before must stay as the user left them.
TEST(DeleteCommandsTest, ListsAroundDeletions) {
  // Deleting a word at a cursor leaves the emptied item "word" in its list too. Lifting it out is
  // seen in the range deletions of the next table.
  run_edit_cases(
      {
          // The item "word" has its text at 11..15; the task list after it holds an empty item.
          {"a word deleted in one list leaves the empty items of other lists",
           doc(title(""), bullet_list(li(p("a")), li(p("word"))), task_list(task_item(false, p("x")), task_item(true, p("")))),
           15, 15,
           doc(title(""), bullet_list(li(p("a")), li(p())), task_list(task_item(false, p("x")), task_item(true, p("")))),
           11},
      },
      bc::delete_word_backward);
  // In the first row the range 11 to 19 empties "ab" and "cd". The item where the range starts
  // turns into a paragraph after the list, and the item where it ends disappears. The shortened
  // list now fills 3 to 10, the paragraph opens at 10, and the cursor is at 11, the number it
  // started from. In the row with the list inside a quote the emptied item stays an item.
  run_edit_cases(
      {
          // Items "x" [4, 9), "ab" at 9 (text 11..13), "cd" at 15 (text 17..19).
          {"a range from one item's text to the next item's end lifts the emptied item",
           doc(title(""), bullet_list(li(p("x")), li(p("ab")), li(p("cd"))), p("")), 11, 19,
           doc(title(""), bullet_list(li(p("x"))), p(), p("")), 11},
          // "b" at 11 ends the first list; "c" at 23..24 starts the second.
          {"between two lists: the first list's emptied item lifts, the second's goes",
           doc(title(""), bullet_list(li(p("a")), li(p("b"))), p("mid"), bullet_list(li(p("c")), li(p("d"))), p("")), 11,
           24, doc(title(""), bullet_list(li(p("a"))), p(), bullet_list(li(p("d"))), p("")), 11},
          {"an emptied first item goes before the list", doc(title(""), bullet_list(li(p("ab")), li(p("cd")))), 6, 8,
           doc(title(""), p(), bullet_list(li(p("cd")))), 4},
          {"emptying a whole list leaves its first item's block",
           doc(title(""), bullet_list(li(p("ab")), li(p("cd"))), p("")), 6, 14, doc(title(""), p(), p("")), 4},
          // The empty item [4, 8) lies before the deletion from "bc" (text at 10) into "de".
          {"an empty item away from the deletion stays",
           doc(title(""), bullet_list(li(p("")), li(p("bc")), li(p("de")))), 11, 17,
           doc(title(""), bullet_list(li(p("")), li(p("b")), li(p("e")))), 11},
          // The list inside the quote starts at 4; its items' texts at 7 and 13.
          {"a deeper list is not restructured", doc(title(""), blockquote(bullet_list(li(p("ab")), li(p("cd"))))), 7, 9,
           doc(title(""), blockquote(bullet_list(li(p()), li(p("cd"))))), 7},
      },
      bc::delete_selection);
}

// With a null transaction the command has nowhere to record an edit, so the return value alone is
// checked: false tells the caller that there was nothing to delete.
TEST(DeleteCommandsTest, AnEmptySelectionIsNoDeletion) {
  EditorState state = EditorState::create(doc(title(""), p("ab")), schema(), std::pair{5, 5});
  EXPECT_FALSE(bc::delete_selection(state, nullptr));
}

// Restructuring the list takes more steps than the deletion itself. Each of them has to be
// recorded, because positions held elsewhere, such as search matches, are carried along by the
// steps.
TEST(DeleteCommandsTest, RecordedStepsReplayAndSearchMatchesKeepTheirPlace) {
  // The list [3, 22) whose items "ab" and "cd" the deletion empties; "find" after it.
  Node before = doc(title(""), bullet_list(li(p("x")), li(p("ab")), li(p("cd"))), p("find me"), p(""));
  EditorState state =
      EditorState::create(before, schema(), std::pair{11, 19}, {std::make_shared<model::search::SearchPlugin>()});
  // The query is set by a transaction of its own, so the plugin already holds the match in "find
  // me" when the deletion arrives. That transaction sets no selection, and the range from 11 to 19
  // is still there for Backspace.
  Transaction query = state.tr();
  query.set_meta("setSearchQuery", "find");
  state = state.apply(query);

  Transaction tr = state.tr();
  ASSERT_TRUE(bc::backspace(state, &tr));
  EXPECT_EQ(tr.doc(), doc(title(""), bullet_list(li(p("x"))), p(), p("find me"), p("")));
  // The deletion, the lift in two steps and the repair, each with its map.
  ASSERT_EQ(tr.steps().size(), 4u);
  // The positions of a step refer to the document left by the step before it, so the result is
  // carried from one round to the next. Applying the steps to the first document separately would
  // hit the wrong places.
  Node replayed = before;
  for (const auto& step : tr.steps()) {
    // std::get throws if the step is of another kind, which makes the test fail when the command
    // records something other than replacements.
    const auto& replace = std::get<model::ReplaceStep>(step);
    replayed = model::apply_replace(replayed, replace.from, replace.to, replace.content).node;
  }
  EXPECT_EQ(replayed, tr.doc());

  state = state.apply(tr);
  const auto* search = state.plugin_state_by_type<model::search::SearchState>();
  ASSERT_NE(search, nullptr);
  // The word "find" starts at 23 before the deletion and at 13 after it, since the list shrinks
  // from 19 positions to 7 and the lifted paragraph adds 2. The plugin's matches must equal those
  // of a fresh search in the new document.
  EXPECT_EQ(search->matches, model::search::find_matches(state.doc(), "find"));
  EXPECT_EQ(state.selection(), Selection::cursor(11));
}

}  // namespace
}  // namespace editor_core::test
