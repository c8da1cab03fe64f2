// The input's text as characters, its caret and selection, and the edits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui_extensions/clipped_text_input/value.hpp"

namespace ui_extensions::clipped_text_input {
namespace {

const std::string e_acute = "e\xCC\x81";  // e and a combining acute accent
const std::string acute = "\xCC\x81";

InputCursor::State caret(std::size_t p) { return InputCursor::Caret{p}; }
// The order of the two ends matters: `s` is the anchor and `e` the end that moves, so a selection
// made leftwards has `s` greater than `e`.
InputCursor::State range(std::size_t s, std::size_t e) { return InputCursor::Range{s, e}; }

TEST(InputValue, ABaseLetterAndItsMarkAreOneCharacter) {
  InputValue value{"x" + e_acute};
  EXPECT_EQ(value.len(), 2u);
  InputCursor cursor;
  // Positions count characters, not bytes or code points: 2 is the end of this text, though it
  // holds three code points in four bytes.
  cursor.move_to(2);
  backspace(value, cursor);  // both code points go
  EXPECT_EQ(value.to_string(), "x");
  EXPECT_EQ(cursor.state(value), caret(1));

  // A mark typed after a lone e joins it: the length stays 1 and the caret, moved right and clamped, stays at 1.
  InputValue typed{"e"};
  InputCursor at_end;
  at_end.move_to(1);
  insert(typed, at_end, acute);
  EXPECT_EQ(typed.clusters(), std::vector<std::string>{e_acute});
  EXPECT_EQ(at_end.state(typed), caret(1));

  // A paste is spliced in as it was segmented on its own: a leading mark stays a character of its own.
  InputValue pasted{"e"};
  InputCursor after;
  after.move_to(1);
  // The pasted value is two characters, the mark and the a, so the caret goes from 1 to 1 + 2 = 3.
  // Typing the mark, as above, would have merged it into the e.
  paste(pasted, after, InputValue{acute + "a"});
  EXPECT_EQ(pasted.clusters(), (std::vector<std::string>{"e", acute, "a"}));
  EXPECT_EQ(after.state(pasted), caret(3));

  // One bullet per character: the word has six code points but five characters, so the accent does
  // not show in the masked length.
  EXPECT_EQ(InputValue{"h" + e_acute + "llo"}.secure().to_string(), "\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2\xE2\x80\xA2");
  // An end beyond the text is cut to its length, here 9 to 6.
  EXPECT_EQ(InputValue{"abcdef"}.select(2, 9).to_string(), "cdef");
}

TEST(InputCursor, ReadingsClampToTheLength) {
  const InputValue four{"abcd"};
  struct Case {
    std::size_t start, end;
    InputCursor::State expected;
  };
  // Each end is clamped by itself and the direction is kept, so 9..1 reads as 4..1. When both ends
  // land on one position, as 5..9 does at 4, the reading is a caret and not an empty range.
  for (const auto& c : std::vector<Case>{{2, 9, range(2, 4)}, {5, 9, caret(4)}, {9, 1, range(4, 1)}, {3, 3, caret(3)}}) {
    InputCursor cursor;
    cursor.select_range(c.start, c.end);
    EXPECT_EQ(cursor.state(four), c.expected) << c.start << ".." << c.end;
  }
  InputCursor backwards;
  backwards.select_range(3, 1);
  // Left and right are the lower and higher end whichever way the selection was made, while the
  // state still tells the direction.
  EXPECT_EQ(backwards.left(four), 1u);
  EXPECT_EQ(backwards.right(four), 3u);
  EXPECT_EQ(backwards.selected(four), (std::pair<std::size_t, std::size_t>{1, 3}));
  InputCursor empty;
  empty.select_all(InputValue{});
  EXPECT_EQ(empty.state(InputValue{}), caret(0));
}

TEST(InputCursor, MovementsAndSelectionsStopAtBothEnds) {
  const InputValue value{"abc"};
  struct Case {
    const char* name;
    InputCursor::State from;
    void (InputCursor::*move)(const InputValue&);
    InputCursor::State expected;
  };
  // Moving with a selection only collapses it: right from 1..2 gives 2, not 3. Selecting shifts
  // the moving end and leaves the anchor: left from 1..2 takes 2 to 1, which meets the anchor and
  // reads as a caret.
  const std::vector<Case> cases{
      {"left at 0", caret(0), &InputCursor::move_left, caret(0)},
      {"right at the end", caret(3), &InputCursor::move_right, caret(3)},
      {"left collapses a selection to its left end", range(3, 1), &InputCursor::move_left, caret(1)},
      {"right collapses a selection to its right end", range(1, 2), &InputCursor::move_right, caret(2)},
      {"select left from a caret", caret(2), &InputCursor::select_left, range(2, 1)},
      {"select left at 0", caret(0), &InputCursor::select_left, caret(0)},
      {"select right at the end", caret(3), &InputCursor::select_right, caret(3)},
      {"select left meets the anchor", range(1, 2), &InputCursor::select_left, caret(1)},
      {"select right brings the moving end back to the anchor", range(2, 1), &InputCursor::select_right, caret(2)},
      {"select right from a caret", caret(0), &InputCursor::select_right, range(0, 1)},
  };
  for (const auto& c : cases) {
    InputCursor cursor;
    if (auto* r = std::get_if<InputCursor::Range>(&c.from)) {
      cursor.select_range(r->start, r->end);
    } else {
      cursor.move_to(std::get<InputCursor::Caret>(c.from).position);
    }
    (cursor.*c.move)(value);
    EXPECT_EQ(cursor.state(value), c.expected) << c.name;
  }
}

TEST(InputValue, WordsSkipRunsOfSpacesButNotPunctuation) {
  const InputValue text{"one  two"};
  EXPECT_EQ(text.previous_start_of_word(8), 5u);
  EXPECT_EQ(text.next_end_of_word(0), 3u);
  EXPECT_EQ(text.next_end_of_word(3), 8u);  // over the spaces to the end of "two"
  // Going left from the start of "two" first crosses both spaces, then the whole of "one", and so
  // ends at 0 and not at 3.
  EXPECT_EQ(text.previous_start_of_word(5), 0u);
  const InputValue spaces{"    "};
  // With no word to stop at, a run of spaces is crossed to the end of the text in either
  // direction.
  EXPECT_EQ(spaces.previous_start_of_word(4), 0u);
  EXPECT_EQ(spaces.next_end_of_word(0), 4u);
  const InputValue punctuated{"a, b"};
  EXPECT_EQ(punctuated.previous_start_of_word(2), 1u);  // the comma is a word of its own
  // Counted in characters: the accented word is three long.
  const InputValue accented{"x h" + e_acute + "y"};
  EXPECT_EQ(accented.previous_start_of_word(accented.len()), 2u);

  InputCursor cursor;
  cursor.move_to(8);
  // The anchor stays at 8 while the moving end goes back a word at a time, 8 to 5 to 0.
  cursor.select_left_by_words(text);
  EXPECT_EQ(cursor.state(text), range(8, 5));
  cursor.select_left_by_words(text);
  EXPECT_EQ(cursor.state(text), range(8, 0));
  // The move starts from the selection's right end, 8, which is already the end of the text.
  // Starting from the moving end, 0, it would have stopped at 3.
  cursor.move_right_by_words(text);
  EXPECT_EQ(cursor.state(text), caret(8));
}

TEST(Editing, ASelectionIsReplacedOrRemovedWhole) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table must capture nothing; `backspace` and
    // `delete_forward` fit as they are.
    void (*edit)(InputValue&, InputCursor&);
    std::string text;
    InputCursor::State cursor;
  };
  const std::vector<Case> cases{
      {"typing replaces it", [](InputValue& v, InputCursor& c) { insert(v, c, "X"); }, "aXde", caret(2)},
      {"a paste replaces it", [](InputValue& v, InputCursor& c) { paste(v, c, InputValue{"XY"}); }, "aXYde", caret(3)},
      {"backspace removes it", backspace, "ade", caret(1)},
      {"delete removes it", delete_forward, "ade", caret(1)},
  };
  for (const auto& c : cases) {
    InputValue value{"abcde"};
    InputCursor cursor;
    // Selected backwards on purpose: the edits must work from the lower end. "bc" goes and the
    // caret lands at 1 plus the length of what was put in, so 2 after "X" and 3 after "XY".
    cursor.select_range(3, 1);
    c.edit(value, cursor);
    EXPECT_EQ(value.to_string(), c.text) << c.name;
    EXPECT_EQ(cursor.state(value), c.cursor) << c.name;
  }
  InputValue value{"ab"};
  InputCursor cursor;
  backspace(value, cursor);  // at 0: nothing
  // Removes the a ahead of the caret, which stays at 0.
  delete_forward(value, cursor);
  EXPECT_EQ(value.to_string(), "b");
  EXPECT_EQ(cursor.state(value), caret(0));
  cursor.move_to(7);  // stale, beyond the end: read clamped
  // The caret reads as 1, the end of "b", so there is nothing ahead to delete and the backspace
  // that follows takes the b.
  delete_forward(value, cursor);
  backspace(value, cursor);
  EXPECT_EQ(value.to_string(), "");
}

}  // namespace
}  // namespace ui_extensions::clipped_text_input
