// The editor's keys on small documents, with a recorded layout of the caret's block standing in for the rich
// text's (ten pixels a character, twenty a line): shortcuts, the key strings, the geometric caret moves and the
// caret's side at a soft wrap; the in-document search, the window events as editor messages and the timers;
// copy, cut and paste on a fake clipboard.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <base/clock.hpp>
#include <editor_core/clipboard/copy.hpp>
#include <editor_core/clipboard/reader.hpp>
#include <editor_core/clipboard/slice_format.hpp>
#include <editor_core/model/search.hpp>
#include <editor_core_test/builders.hpp>
#include <editor_core_test/fake_providers.hpp>
#include <nlohmann/json.hpp>
#include <peer_process.hpp>

#include <fstream>

#include "editor_update_fixture.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/providers/system.hpp"

namespace editor_widgets::keys_test {
namespace {

namespace t = editor_core::test;
using editor_core::model::Node;
using editor_core::model::Selection;
using toolkit::keyboard::Key;
using toolkit::keyboard::Modifiers;
using toolkit::keyboard::Named;
using M = EditorMessage;
using namespace std::chrono_literals;

// Go by the fields and not by the names: kCtrl sets `logo` and kSuper sets `control`. What the
// tests call Ctrl+Z is thus "z" with the logo flag, and a key sent with `control` takes the Super
// path.
constexpr Modifiers kNone{};
constexpr Modifiers kShift{.shift = true};
constexpr Modifiers kAlt{.alt = true};
constexpr Modifiers kCtrl{.logo = true};
constexpr Modifiers kCtrlShift{.shift = true, .logo = true};
constexpr Modifiers kCtrlAlt{.alt = true, .logo = true};
constexpr Modifiers kSuper{.control = true};

// The two measures of the recorded layout. The caret positions and the hit test in relayout() both
// use them, so a point computed from one is read back correctly by the other.
constexpr float kCharWidth = 10.0f;
constexpr float kLineHeight = 20.0f;

// Documents are compared by their debug strings, so a failed comparison prints both structures in
// readable form.
std::string shown(const Editor& editor) { return t::debug_string(editor.state.doc()); }
std::string shown(const Node& node) { return t::debug_string(node); }

// The one message a task delivers at once; none for an empty task or one that runs an operation.
std::optional<EditorMessage> delivered(std::optional<toolkit::Task>& task) {
  if (!task) return std::nullopt;
  auto& actions = task->actions();
  // Exactly one action is asked for, so a task that delivers a message along with something else
  // also counts as none here.
  if (actions.size() != 1) return std::nullopt;
  const auto* message = std::get_if<toolkit::Task::Message>(&actions.front().kind);
  if (!message) return std::nullopt;
  // std::any_cast throws if the message is of another type, which fails the test instead of
  // passing for "no message".
  return std::any_cast<EditorMessage>(message->value);
}

// Shows that a key started work on the widgets, such as moving the focus, instead of publishing a
// message. Like delivered(), it wants this to be the single action of the task.
bool runs_an_operation(std::optional<toolkit::Task>& task) {
  if (!task) return false;
  auto& actions = task->actions();
  return actions.size() == 1 && std::holds_alternative<toolkit::Task::Operate>(actions.front().kind);
}

// Plays the part of the drawing loop around an Editor. open() sets up a document, key() presses a
// key and then lays the block out again, so the next key finds the caret bounds that a frame drawn
// in between would have left. Tests that do not call lay_out() run without any layout.
class EditorKeysTest : public ::testing::Test {
 protected:
  void open(const Node& doc, Selection selection) {
    // A layout recorded for the previous document would describe a block that the new one need not
    // have.
    layout_block.reset();
    wrap_starts.clear();
    editor.emplace(test::editor_for(doc, selection, clock, {std::make_shared<editor_core::model::search::SearchPlugin>()}));
    // The same fake clipboard goes to each editor opened, so what was copied before open() is
    // still there to paste afterwards.
    editor->providers.clipboard = clipboard;
  }
  // The result is the task the key started; an empty one means that the key was dealt with at once
  // or did nothing. The layout is renewed after the key, as the caret may have moved.
  std::optional<toolkit::Task> key(Key pressed, Modifiers modifiers = {}) {
    auto task = editor->handle_key(pressed, modifiers);
    relayout();
    return task;
  }
  std::optional<toolkit::Task> key(const char* text, Modifiers modifiers = {}) { return key(Key{std::string(text)}, modifiers); }
  Selection selection() const { return editor->state.selection(); }

  // Lays the textblock starting at `block_start` out as visual lines starting at `line_starts` (character offsets
  // after the first line's 0), as the rich text would record it while drawing the caret's block.
  void lay_out(std::size_t block_start, std::vector<std::size_t> wraps) {
    // The block and its wraps are remembered, not just applied, because relayout() rebuilds
    // everything from them after each key.
    layout_block = block_start;
    wrap_starts = std::move(wraps);
    relayout();
  }
  void forget_layout() {
    // Forgetting the block as well keeps the relayout after the next key from bringing the caret
    // bounds back.
    layout_block.reset();
    *editor->caret_bounds = std::nullopt;
    *editor->caret_line_info = std::nullopt;
  }

  // Where the caret is drawn after the last key: what the next frame would publish.
  void relayout() {
    if (!layout_block) return;
    // One past the start of the block is the first position inside it, which is what textblock_at
    // needs to find this block and not its surroundings.
    const auto block = editor::textblock_at(editor->state.doc(), *layout_block + 1);
    ASSERT_TRUE(block);
    std::string text;
    // Marks split a paragraph into several text nodes; offsets in the layout count through all of
    // them.
    for (const Node& child : block->node.content()) text += child.text_view();
    std::vector<std::size_t> starts{0};
    starts.insert(starts.end(), wrap_starts.begin(), wrap_starts.end());
    const std::size_t length = text.size();
    // A line ends where the next one starts, and the last one ends with the text. The captures are
    // copies, since the hit test stored below uses this function long after relayout() has
    // returned.
    const auto line_end = [starts, length](std::size_t line) {
      return line + 1 < starts.size() ? starts[line + 1] : length;
    };

    CaretLineInfo info;
    info.text_map = {text, {{0, length, 0}}};
    info.wrap_offsets = wrap_starts;
    info.line_height = kLineHeight;
    info.hit_test = [starts, line_end](toolkit::Point point) -> std::optional<std::size_t> {
      const auto lines = static_cast<float>(starts.size());
      // A point more than 2 pixels above or below the lines has no answer. That is how a vertical
      // move learns that it has left the block.
      if (point.y < -2.0f || point.y > lines * kLineHeight + 2.0f) return std::nullopt;
      const auto line =
          static_cast<std::size_t>(std::clamp(std::floor(point.y / kLineHeight), 0.0f, lines - 1.0f));
      // Rounds to the nearest gap between characters: x = 74 gives column 7 and x = 76 gives 8.
      // Points left of the text count as column 0.
      const auto column = static_cast<std::size_t>(std::max(0.0f, std::round(point.x / kCharWidth)));
      return std::min(starts[line] + column, line_end(line));
    };
    *editor->caret_line_info = std::move(info);

    const std::size_t head = editor->state.selection().head();
    // A caret in another block has no bounds in this layout. Positions inside run from the block's
    // start + 1 to that plus the text length, both included.
    if (head <= *layout_block || head > *layout_block + 1 + length) {
      *editor->caret_bounds = std::nullopt;
      return;
    }
    const std::size_t offset = head - *layout_block - 1;
    // Finds the last line that starts at or before the caret.
    std::size_t line = 0;
    while (line + 1 < starts.size() && starts[line + 1] <= offset) ++line;
    // An offset at a wrap belongs to two places. With wraps {10, 13} and offset 10, a caret
    // leaning forward is drawn at (0, 20), the start of the lower line; otherwise it steps back to
    // (100, 0), the end of the upper one.
    if (line > 0 && starts[line] == offset && !editor->caret_bias_forward) --line;
    *editor->caret_bounds = toolkit::Rectangle{static_cast<float>(offset - starts[line]) * kCharWidth,
                                               static_cast<float>(line) * kLineHeight, 1.0f, kLineHeight};
  }

  // Declared first and so destroyed last: the editor, which is given this clock and the clipboard,
  // goes away before either of them.
  base::ManualClock clock;
  std::shared_ptr<editor_core_test::FakeClipboard> clipboard = std::make_shared<editor_core_test::FakeClipboard>();
  std::optional<Editor> editor;
  std::optional<std::size_t> layout_block;
  std::vector<std::size_t> wrap_starts;
};

// ---- Key strings

TEST(EditorKeyStringTest, NamedKeysGiveTheirBindingStrings) {
  // Modifiers a key has no use for are dropped: Enter loses Ctrl and Shift, Backspace loses Shift.
  // For Backspace and the horizontal arrows, `logo` and `alt` both give "Alt-". Home and End
  // become "Mod-" arrows, and "Shift-" is written first. An empty result means that the key has no
  // binding string.
  struct Case {
    Named key;
    Modifiers modifiers;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {Named::Enter, kCtrlShift, "Enter"},
      {Named::Tab, kNone, "Tab"},
      {Named::Tab, kShift, "Shift-Tab"},
      {Named::Backspace, kShift, "Backspace"},
      {Named::Backspace, kCtrl, "Alt-Backspace"},
      {Named::Backspace, kAlt, "Alt-Backspace"},
      {Named::ArrowUp, kAlt, "ArrowUp"},
      {Named::ArrowUp, kShift, "Shift-ArrowUp"},
      {Named::ArrowDown, kCtrlShift, "Shift-ArrowDown"},
      {Named::ArrowLeft, kNone, "ArrowLeft"},
      {Named::ArrowLeft, kSuper, "ArrowLeft"},
      {Named::ArrowLeft, kCtrl, "Alt-ArrowLeft"},
      {Named::ArrowLeft, kAlt, "Alt-ArrowLeft"},
      {Named::ArrowRight, kCtrlShift, "Shift-Alt-ArrowRight"},
      {Named::ArrowRight, kShift, "Shift-ArrowRight"},
      {Named::Home, kNone, "Mod-ArrowLeft"},
      {Named::Home, kShift, "Shift-Mod-ArrowLeft"},
      {Named::End, kCtrl, "Mod-ArrowRight"},
      {Named::End, kShift, "Shift-Mod-ArrowRight"},
      {Named::Delete, kNone, std::nullopt},
      {Named::Space, kNone, std::nullopt},
      {Named::Escape, kCtrl, std::nullopt},
      {Named::PageDown, kNone, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editor::named_key_string(c.key, c.modifiers), c.expected) << static_cast<int>(c.key);
  }
}

// ---- Shortcuts

TEST_F(EditorKeysTest, CharacterShortcutsDeliverUndoAndRedoAndLeaveOtherKeysAlone) {
  // The paragraph's text starts at 5, so the caret at 6 stands between "a" and "b", where a key
  // that inserted or moved would show.
  const Node doc = t::doc(t::title("T"), t::p("abcd"), t::p());
  struct Case {
    const char* what;
    const char* text;
    Modifiers modifiers;
    std::optional<EditorMessage> expected;
  };
  // The key text is the lower-case "z" even with Shift held, so undo and redo are told apart by
  // the modifiers.
  const Case cases[] = {
      {"Ctrl+Z", "z", kCtrl, EditorMessage{M::Undo{}}},
      {"Ctrl+Alt+Z", "z", kCtrlAlt, EditorMessage{M::Undo{}}},
      {"Ctrl+Shift+Z", "z", kCtrlShift, EditorMessage{M::Redo{}}},
      {"Ctrl+Y", "y", kCtrl, EditorMessage{M::Redo{}}},
      {"a plain character", "b", kNone, std::nullopt},
      {"Shift and a character", "b", kShift, std::nullopt},
      {"Alt and a character", "b", kAlt, std::nullopt},
      {"an unbound shortcut", "q", kCtrl, std::nullopt},
      {"Super and another character", "b", kSuper, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open(doc, Selection::cursor(6));
    const std::string before = shown(*editor);
    auto task = key(c.text, c.modifiers);
    EXPECT_EQ(delivered(task), c.expected);
    // delivered() also gives nothing for a task of another kind. Asking for the task itself makes
    // sure that the unbound keys start none at all.
    EXPECT_EQ(task.has_value(), c.expected.has_value());
    // Undo and redo are merely announced: the key returns the message and leaves the document as
    // it is until that message is handled.
    EXPECT_EQ(shown(*editor), before);
    EXPECT_EQ(selection(), Selection::cursor(6));
  }
}

TEST_F(EditorKeysTest, ShiftShortcutsAreReachableAndCtrlShiftXCutsWhenNothingIsBound) {
  const Node doc = t::doc(t::title("T"), t::p("abcd"), t::p());
  // The selection covers "ab". An empty task in the checks below means that the edit has already
  // been made when key() returns.
  open(doc, Selection::text(5, 7));
  EXPECT_FALSE(key("x", kCtrlShift));
  EXPECT_EQ(shown(*editor), shown(t::doc(t::title("T"), t::p(t::strike("ab"), "cd"), t::p())));
  EXPECT_FALSE(clipboard->html) << "the strikethrough shortcut does not cut";

  open(doc, Selection::text(5, 7));
  // With no commands left, the strikethrough binding has nothing to run, and the same keys fall
  // through to the cut. The clipboard filled with "ab" tells this from a plain deletion.
  editor->commands.clear();
  EXPECT_FALSE(key("x", kCtrlShift));
  EXPECT_EQ(shown(*editor), shown(t::doc(t::title("T"), t::p("cd"), t::p())));
  EXPECT_EQ(clipboard->text, "ab");

  open(doc, Selection::text(5, 7));
  EXPECT_FALSE(key("b", kCtrl));
  EXPECT_EQ(shown(*editor), shown(t::doc(t::title("T"), t::p(t::bold("ab"), "cd"), t::p())));
}

TEST_F(EditorKeysTest, SuperEAndSuperAMoveToTheLineEdgesWithoutBindings) {
  open(t::doc(t::title("T"), t::p("abcd"), t::p()), Selection::cursor(6));
  // Both the commands and the keymap are emptied, so the moves below cannot come from a binding.
  // "abcd" runs from 5 to 9: e goes to its end, a to its start.
  editor->commands.clear();
  editor->keymap = {};
  EXPECT_FALSE(key("e", kSuper));
  EXPECT_EQ(selection(), Selection::cursor(9));
  EXPECT_FALSE(key("a", kSuper));
  EXPECT_EQ(selection(), Selection::cursor(5));
}

TEST_F(EditorKeysTest, CtrlKOpensTheLinkMenuOnlyAtALink) {
  // "ab " from 5, the link "link" from 8 to 12, " cd" to 15.
  const Node doc = t::doc(t::title("T"), t::p("ab ", t::link("https://x.example", "link"), " cd"), t::p());

  open(doc, Selection::cursor(10));
  // Position 10 is in the middle of the link. The menu opens and the task moves the focus to its
  // input, which is why an operation is expected and not a message.
  auto inside = key("k", kCtrl);
  EXPECT_TRUE(runs_an_operation(inside));
  EXPECT_TRUE(editor->bubble_menu_key);
  EXPECT_TRUE(editor->bubble_input_focused);

  // Outside a link the refresh closes the menu that was open.
  test::select(*editor, Selection::cursor(6));
  EXPECT_FALSE(key("k", kCtrl));
  EXPECT_FALSE(editor->bubble_menu_key);

  // Over a selection the binding toggles a link over it, and nothing is focused.
  open(doc, Selection::text(5, 7));
  EXPECT_FALSE(key("k", kCtrl));
  EXPECT_FALSE(editor->bubble_input_focused);
  // The link mark now lies on "ab", so with a selection the same shortcut edits the document where
  // with a bare caret it opened the menu.
  EXPECT_TRUE(editor->state.doc().range_has_mark(5, 7, "link", 0));
}

TEST_F(EditorKeysTest, SelectAllSelectsTheTitleOrTheBody) {
  // The title from 1 to 8 ("Title" from 2 to 7), the body from 8 to 16.
  const Node doc = t::doc(t::title("Title"), t::p("body"), t::p());
  struct Case {
    const char* what;
    Selection before;
    Selection expected;
  };
  // The title is chosen when the selection lies wholly inside it; one that reaches into the body,
  // like 3 to 10, selects the body. The body's range takes in whole blocks: "body" occupies 8 to
  // 14 and the empty paragraph 14 to 16. Selecting again in the title changes nothing.
  const Case cases[] = {
      {"caret in the body", Selection::cursor(10), Selection::text(8, 16)},
      {"caret in the title", Selection::cursor(3), Selection::text(2, 7)},
      {"the title's text selected", Selection::text(2, 7), Selection::text(2, 7)},
      {"a selection ending in the body", Selection::text(3, 10), Selection::text(8, 16)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open(doc, c.before);
    EXPECT_FALSE(key("a", kCtrl));
    EXPECT_EQ(selection(), c.expected);
  }
  // Without a title the body starts at 1: "ab" with its paragraph takes 1 to 5 and the empty
  // paragraph 5 to 7, so the range is 1 to 7.
  open(t::doc(t::p("ab"), t::p()), Selection::cursor(2));
  key("a", kCtrl);
  EXPECT_EQ(selection(), Selection::text(1, 7));
}

TEST_F(EditorKeysTest, TabLeavesTheTitle) {
  open(t::doc(t::title("Title"), t::p("body"), t::p()), Selection::cursor(4));
  EXPECT_FALSE(key(Named::Tab));
  // 9 is the start of the text in the first block after the title, which ends at 8. The caret's
  // column in the title plays no part.
  EXPECT_EQ(selection(), Selection::cursor(9));
}

// ---- Caret moves by the layout

TEST_F(EditorKeysTest, RepeatedArrowDownKeepsTheColumnOfTheFirstPress) {
  // One paragraph from 4 wrapped after 10 and 13 characters: a long line, a short one, a long one.
  open(t::doc(t::title("T"), t::p("abcdefghijklmnopqrstuvwx"), t::p()), Selection::cursor(5 + 7));
  // The lines hold the offsets 0 to 10, 10 to 13 and 13 to 24. The caret starts at offset 7, so
  // the column to keep is at x = 70.
  lay_out(4, {10, 13});
  key(Named::ArrowDown);
  // Column 7 on the short line would be 10 + 7 = 17, which is cut to the line's end, 13.
  EXPECT_EQ(selection(), Selection::cursor(5 + 13)) << "the end of the short line";
  // Offset 13 is also the start of the third line. If the caret leaned forward it would be drawn
  // there, and the next press would leave from the wrong line.
  EXPECT_FALSE(editor->caret_bias_forward) << "drawn at the end of the short line";
  key(Named::ArrowDown);
  // The column remembered is still 70 and not the 30 where the caret was drawn, so the third line
  // gives 13 + 7 = 20.
  EXPECT_EQ(selection(), Selection::cursor(5 + 20)) << "back in the first press's column";
  key(Named::ArrowUp, kShift);
  // Shift keeps the anchor at offset 20 while the head goes up to the short line, where it is cut
  // to 13 again.
  EXPECT_EQ(selection(), Selection::text(5 + 20, 5 + 13));
  key(Named::ArrowLeft);
  EXPECT_FALSE(editor->goal_x) << "a horizontal move forgets the column";
}

TEST_F(EditorKeysTest, HomeAndEndGoToTheVisualLineByHitTestAndToTheLineWithout) {
  open(t::doc(t::title("T"), t::p("abcdefghijklmnopqrstuvwx"), t::p()), Selection::cursor(5 + 11));
  // The caret at offset 11 is on the short middle line, which runs from 10 to 13.
  lay_out(4, {10, 13});
  key(Named::End);
  EXPECT_EQ(selection(), Selection::cursor(5 + 13));
  EXPECT_FALSE(editor->caret_bias_forward);
  // The caret leans back after End, so it counts as being on the middle line and Home goes to 10.
  // The anchor stays at 13 because of Shift. The new head is at a wrap again and must lean forward
  // to be drawn at the start of its line.
  key(Named::Home, kShift);
  EXPECT_EQ(selection(), Selection::text(5 + 13, 5 + 10));
  EXPECT_TRUE(editor->caret_bias_forward);

  // With no layout recorded there are no visual lines to go by, so the paragraph counts as one
  // line from offset 0 to 24.
  forget_layout();
  test::select(*editor, Selection::cursor(5 + 11));
  key(Named::End);
  EXPECT_EQ(selection(), Selection::cursor(5 + 24)) << "without a layout: the end of the paragraph";
  key(Named::Home);
  EXPECT_EQ(selection(), Selection::cursor(5));
}

TEST_F(EditorKeysTest, VerticalKeysStayInCodeWhileItHasLinesAndLeaveAtItsEdges) {
  // The code block from 7, its text "ab\ncd\nef" from 8.
  const Node doc = t::doc(t::title("T"), t::p("x"), t::code_block("ab\ncd\nef"), t::p("after"), t::p());
  struct Case {
    const char* what;
    std::size_t caret;
    Named key;
    bool stays;
  };
  // Offset 1 is in "ab", offset 4 in "cd" and offset 7 in "ef". The first and the last line are
  // the edges at which the block lets the key go.
  const Case cases[] = {
      {"up from the middle line", 8 + 4, Named::ArrowUp, true},
      {"up from the first line", 8 + 1, Named::ArrowUp, false},
      {"down from the middle line", 8 + 4, Named::ArrowDown, true},
      {"down from the last line", 8 + 7, Named::ArrowDown, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    open(doc, Selection::cursor(c.caret));
    // Asked before the key is pressed, since the answer depends on where the caret is and the key
    // may move it.
    EXPECT_EQ(editor->code_block_keeps_vertical_key(c.key == Named::ArrowUp), c.stays);
    key(c.key);
    // No layout is recorded in these cases: a key the code block keeps leaves the selection as it
    // was, and one it lets go moves the caret.
    EXPECT_EQ(selection() == Selection::cursor(c.caret), c.stays);
  }
  // ArrowUp on the first visual line of a paragraph falls through to the caret commands.
  open(t::doc(t::title("T"), t::p("x"), t::p("abcd"), t::p()), Selection::cursor(10));
  // The paragraph is a single visual line, so there is none above the caret for the layout to
  // offer.
  lay_out(7, {});
  key(Named::ArrowUp);
  // The paragraph begins at 7, so a smaller position means that the caret has left it for an
  // earlier block.
  EXPECT_LT(selection().head(), 7u);
}

TEST_F(EditorKeysTest, TheCaretLeansByTheKeyAndTheWrap) {
  open(t::doc(t::title("T"), t::p("abcdefghijklmnopqrstuvwx"), t::p()), Selection::cursor(5 + 9));
  // The caret starts at offset 9, one step before the first wrap, so that it can reach offset 10
  // from both sides.
  lay_out(4, {10, 13});
  key(Named::ArrowRight);
  EXPECT_EQ(selection(), Selection::cursor(5 + 10));
  EXPECT_FALSE(editor->caret_bias_forward) << "onto a wrap from the left: the end of the upper line";
  key(Named::ArrowRight);
  EXPECT_TRUE(editor->caret_bias_forward);
  key(Named::ArrowLeft);
  EXPECT_EQ(selection(), Selection::cursor(5 + 10));
  EXPECT_TRUE(editor->caret_bias_forward) << "onto a wrap from the right: the start of the lower line";
  // The caret leans forward at offset 10 and so is on the middle line. End takes it to 13, again a
  // wrap, where it must lean back to stay at the end of that line.
  key(Named::End);
  EXPECT_FALSE(editor->caret_bias_forward);
  key(Named::Delete);
  EXPECT_FALSE(editor->caret_bias_forward) << "a key without a string changes nothing";
}

TEST(EditorSelectionRangeTest, WordsSpacesAndBlocks) {
  // "foo-bar_baz" from 5 to 16, three spaces to 19, "qux" to 22; the quote from 23 with its paragraph from 24.
  const Node doc = t::doc(t::title("T"), t::p("foo-bar_baz   qux"), t::blockquote(t::p("q")), t::p());
  using Range = std::optional<std::pair<std::size_t, std::size_t>>;
  // Hyphen and underscore belong to the word, so the eleven characters of "foo-bar_baz" form one
  // range. A run of spaces is a range of its own. At 22, the end of the paragraph, nothing follows
  // and the word before is taken.
  EXPECT_EQ(editor::word_range_at(doc, 9), Range({5, 16}));
  EXPECT_EQ(editor::word_range_at(doc, 17), Range({16, 19}));
  EXPECT_EQ(editor::word_range_at(doc, 22), Range({19, 22}));
  EXPECT_EQ(editor::word_range_at(doc, 23), std::nullopt) << "between blocks";
  // The block range covers the text between the edges of the innermost textblock: 5 to 22 for the
  // paragraph, and 25 to 26 for the paragraph inside the quote, not the quote itself.
  EXPECT_EQ(editor::block_content_range_at(doc, 7), Range({5, 22}));
  EXPECT_EQ(editor::block_content_range_at(doc, 25), Range({25, 26}));
}

// ---- Search

TEST_F(EditorKeysTest, SearchSelectsMatchesAndWraps) {
  // "Ab ab aB" from 5: matches at (5, 7), (8, 10) and (11, 13).
  open(t::doc(t::title("T"), t::p("Ab ab aB"), t::p()), Selection::cursor(6));
  // Returns a fresh copy of the plugin's state on each call, as the editor's state changes with
  // each search step.
  const auto search = [&] { return *editor->state.plugin_state_by_type<editor_core::model::search::SearchState>(); };
  editor->set_search_query("ab");
  // Three matches for "ab" include "Ab" and "aB", so the search takes no notice of case.
  EXPECT_EQ(search().matches.size(), 3u);
  // The caret at 6 is inside the first match, and that match is the one selected.
  EXPECT_EQ(selection(), Selection::text(5, 7));
  editor->prev_match();
  EXPECT_EQ(selection(), Selection::text(11, 13)) << "from the first back to the last";
  editor->next_match();
  EXPECT_EQ(selection(), Selection::text(5, 7)) << "from the last on to the first";
  editor->next_match();
  EXPECT_EQ(selection(), Selection::text(8, 10));
  // Clearing drops the matches and leaves the selection on the last match visited, so the reader
  // does not lose the place.
  editor->clear_search();
  EXPECT_EQ(selection(), Selection::text(8, 10));
  EXPECT_TRUE(search().matches.empty());

  // An empty query matches nothing. Going to the next match then has no target: the caret stays at
  // 6 and there is no current match.
  editor->set_search_query("");
  test::select(*editor, Selection::cursor(6));
  editor->next_match();
  EXPECT_EQ(selection(), Selection::cursor(6));
  EXPECT_EQ(search().current_index, std::nullopt);
}

// ---- Window events and timers

TEST(EditorEventFilterTest, EventsBecomeEditorMessages) {
  using toolkit::Status;
  namespace kb = toolkit::keyboard;
  namespace mouse = toolkit::mouse;
  // Builds a press as the window would report it. The text is what the press types and is empty
  // unless given, so shortcuts and named keys arrive without one.
  const auto press = [](Key key, Modifiers modifiers = {}, std::optional<std::string> text = {}) {
    return toolkit::Event{kb::Event{kb::KeyPressed{key, key, modifiers, std::move(text), false}}};
  };
  struct Case {
    const char* what;
    toolkit::Event event;
    Status status;
    std::optional<EditorMessage> expected;
  };
  // Captured means that a widget has already taken the event. Typing, Enter and Ctrl+C then stay
  // with that widget, while Ctrl+B, Escape, a left press, pointer moves and preedits reach the
  // editor all the same. Typed text is passed on as the text and not as the key: "e" with the text
  // "é" gives "é". Shift arrives through the change of modifiers, so its own press is dropped.
  const Case cases[] = {
      {"Ctrl+C in a focused field", press(std::string("c"), kCtrl), Status::Captured, std::nullopt},
      {"Ctrl+B in a focused field", press(std::string("b"), kCtrl), Status::Captured,
       EditorMessage{M::KeyPressed{std::string("b"), kCtrl}}},
      {"Ctrl+C in the document", press(std::string("c"), kCtrl), Status::Ignored,
       EditorMessage{M::KeyPressed{std::string("c"), kCtrl}}},
      {"typed é", press(std::string("e"), kNone, "\xC3\xA9"), Status::Ignored, EditorMessage{M::TextInput{"\xC3\xA9"}}},
      {"typed é in a field", press(std::string("e"), kNone, "\xC3\xA9"), Status::Captured, std::nullopt},
      {"Delete", press(Named::Delete), Status::Ignored, EditorMessage{M::KeyPressed{Named::Delete, kNone}}},
      {"Escape in a field", press(Named::Escape), Status::Captured, EditorMessage{M::KeyPressed{Named::Escape, kNone}}},
      {"Enter in a field", press(Named::Enter), Status::Captured, std::nullopt},
      {"Backspace", press(Named::Backspace), Status::Ignored, EditorMessage{M::KeyPressed{Named::Backspace, kNone}}},
      {"the Shift key alone", press(Named::Shift, kShift), Status::Ignored, std::nullopt},
      {"Shift changing the modifiers", toolkit::Event{kb::Event{kb::ModifiersChanged{kShift}}}, Status::Ignored,
       EditorMessage{M::KeyPressed{Named::Shift, kShift}}},
      {"a key release", toolkit::Event{kb::Event{kb::KeyReleased{std::string("a"), std::string("a"), kNone}}},
       Status::Ignored, std::nullopt},
      {"a left press", toolkit::Event{mouse::Event{mouse::ButtonPressed{mouse::Button::Left}}}, Status::Captured,
       EditorMessage{M::MouseDown{}}},
      {"a right press", toolkit::Event{mouse::Event{mouse::ButtonPressed{mouse::Button::Right}}}, Status::Ignored,
       std::nullopt},
      {"a left release", toolkit::Event{mouse::Event{mouse::ButtonReleased{mouse::Button::Left}}}, Status::Ignored,
       EditorMessage{M::MouseUp{}}},
      {"a move", toolkit::Event{mouse::Event{mouse::CursorMoved{{3, 4}}}}, Status::Captured,
       EditorMessage{M::PointerMoved{{3, 4}}}},
      {"the wheel", toolkit::Event{mouse::Event{mouse::WheelScrolled{mouse::WheelScrolled::Unit::Lines, 0, 1}}},
       Status::Ignored, std::nullopt},
      {"focus", toolkit::Event{toolkit::window::Event{toolkit::window::Focused{}}}, Status::Ignored,
       EditorMessage{M::WindowFocused{}}},
      {"focus lost", toolkit::Event{toolkit::window::Event{toolkit::window::Unfocused{}}}, Status::Ignored,
       EditorMessage{M::WindowUnfocused{}}},
      {"a resize", toolkit::Event{toolkit::window::Event{toolkit::window::Resized{{10, 10}}}}, Status::Ignored,
       std::nullopt},
      {"a preedit", toolkit::Event{toolkit::input_method::Event{toolkit::input_method::Preedit{"ka", std::pair<std::size_t, std::size_t>{1, 2}}}},
       Status::Captured, EditorMessage{M::ImePreeditChanged{"ka", std::pair<std::size_t, std::size_t>{1, 2}}}},
      {"a commit", toolkit::Event{toolkit::input_method::Event{toolkit::input_method::Commit{"か"}}}, Status::Ignored,
       EditorMessage{M::ImeCommitted{"か"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(editor::event_to_message(c.event, c.status, 1), c.expected) << c.what;
  }
}

TEST_F(EditorKeysTest, TimersRunOnlyWhileNeeded) {
  open(t::doc(t::title("T"), t::p("ab"), t::p()), Selection::cursor(5));
  // Asks for the subscription anew each time, as it is put together from the editor's present
  // state. It also checks on each call that exactly one event listener is there, whatever timers
  // run.
  const auto timers = [&] {
    std::vector<std::chrono::nanoseconds> periods;
    std::size_t listeners = 0;
    toolkit::Subscription subscription = editor->subscription();
    for (auto& recipe : subscription.recipes()) {
      if (const auto* timer = std::get_if<toolkit::Subscription::Timer>(&recipe.kind)) periods.push_back(timer->period);
      listeners += std::holds_alternative<toolkit::Subscription::Listener>(recipe.kind) ? 1 : 0;
    }
    EXPECT_EQ(listeners, 1u);
    return periods;
  };
  using Periods = std::vector<std::chrono::nanoseconds>;
  EXPECT_EQ(timers(), Periods({530ms}));
  // The 530 ms timer belongs to a focused window. Unfocusing here also leaves the rest of the test
  // with just the timers it starts itself.
  editor->update(EditorMessage{M::WindowUnfocused{}});
  EXPECT_EQ(timers(), Periods{});

  editor->resize_viewport(500.0f);
  EXPECT_EQ(timers(), Periods({50ms}));
  // Nothing runs the timers in a test, so time is moved by hand and the tick delivered as a
  // message. After 100 ms the view is still settling; 60 ms later, at 160, the limit of 150 is
  // passed.
  clock.advance(100ms);
  editor->update(EditorMessage{M::ResizeSettleTick{}});
  EXPECT_EQ(timers(), Periods({50ms})) << "still settling";
  clock.advance(60ms);
  editor->update(EditorMessage{M::ResizeSettleTick{}});
  EXPECT_EQ(timers(), Periods{}) << "settled 150 ms after the resize";

  editor->resize_viewport(400.0f);
  // The resize just before would ask for the 50 ms timer again. With the picture entered there is
  // a single timer of 30 ms, and not both.
  editor->set_image_entry("a.gif", ImageEntry{});
  EXPECT_EQ(timers(), Periods({30ms})) << "the animation tick stands in for the settling tick";
}

// ---- Copy, cut and paste

TEST_F(EditorKeysTest, CutDeletesOnlyWhatTheClipboardTook) {
  const Node doc = t::doc(t::title("T"), t::p("abcd"), t::p());
  open(doc, Selection::text(5, 7));
  key("x", kCtrl);
  EXPECT_EQ(shown(*editor), shown(t::doc(t::title("T"), t::p("cd"), t::p())));
  EXPECT_EQ(clipboard->text, "ab");

  open(doc, Selection::cursor(6));
  // A bare caret still writes to the clipboard, replacing the "ab" of the first cut with an empty
  // text.
  key("x", kCtrl);
  EXPECT_EQ(shown(*editor), shown(doc));
  EXPECT_EQ(clipboard->text, "") << "an empty selection is copied, nothing deleted";

  open(doc, Selection::text(5, 7));
  // Stays set on the fake clipboard, so the copy after the cut meets the same refusal. The cut
  // must write first and delete afterwards, or the text would be lost here.
  clipboard->failure = editor_core::providers::ClipboardError{editor_core::providers::ClipboardError::Kind::SystemError,
                                                              "busy"};
  key("x", kCtrl);
  EXPECT_EQ(shown(*editor), shown(doc)) << "a refused write keeps the text";
  key("c", kCtrl);
  EXPECT_EQ(shown(*editor), shown(doc));
}

// The clipboard as a copy of `selection` in `source` leaves it.
void copy_from(editor_core_test::FakeClipboard& clipboard, const Node& source, Selection selection) {
  // An ASSERT in a helper leaves just the helper; the test that called it goes on with the failure
  // recorded.
  ASSERT_TRUE(editor_core::clipboard::copy_selection_to_clipboard(source, selection,
                                                                  editor_core::extensions::default_extensions(),
                                                                  clipboard));
}

TEST_F(EditorKeysTest, PastePlacesTheClipboardByWhereTheCaretIs) {
  // Sources: "one" from 5 to 8 and "two" (bold) from 10 to 13; a list of two items.
  const Node two_paragraphs = t::doc(t::title("S"), t::p("one"), t::p(t::bold("two")), t::p());
  const Node a_list = t::doc(t::title("S"), t::bullet_list(t::li(t::p("one")), t::li(t::p("two"))), t::p());
  // From 4 to 14 the selection takes in both paragraphs with their edges, which makes them closed
  // blocks. A range such as 6 to 8 lies inside one paragraph and is open at both ends.
  const Selection both{Selection::text(4, 14)};
  // Targets: "abcd" from 5; a list item's "ab" from 7; code "ab" from 5.
  const Node paragraph = t::doc(t::title("Title"), t::p("abcd"), t::p());
  const Node list = t::doc(t::title("T"), t::bullet_list(t::li(t::p("ab"))), t::p());
  const Node code = t::doc(t::title("T"), t::code_block("ab"), t::p());

  // Source and target are references, so the documents above must outlive the table. A case
  // without a caret leaves the final selection unchecked.
  struct Case {
    const char* what;
    const Node& source;
    Selection copied;
    const Node& target;
    Selection at;
    Node expected;
    std::optional<Selection> caret;
  };
  // Whether the copied part is closed or open, and where the caret is, decides the result. "ne" at
  // 11 in "abcd" goes in after "ab", and the caret follows it to 13. Whole blocks at the same
  // place go after the paragraph instead. A title takes no blocks, so "one" and "two" are joined
  // into it: six characters from 3, with the caret at 9.
  const Case cases[] = {
      {"paragraphs into the title keep their text and marks", two_paragraphs, both, paragraph, Selection::cursor(3),
       t::doc(t::title("Tone", t::bold("two"), "itle"), t::p("abcd"), t::p()), Selection::cursor(9)},
      {"closed blocks go after the paragraph", two_paragraphs, both, paragraph, Selection::cursor(11),
       t::doc(t::title("Title"), t::p("abcd"), t::p("one"), t::p(t::bold("two")), t::p()), std::nullopt},
      {"an open part of a paragraph goes in at the caret", two_paragraphs, Selection::text(6, 8), paragraph,
       Selection::cursor(11), t::doc(t::title("Title"), t::p("abnecd"), t::p()), Selection::cursor(13)},
      {"a selection is replaced", two_paragraphs, Selection::text(6, 8), paragraph, Selection::text(10, 12),
       t::doc(t::title("Title"), t::p("aned"), t::p()), Selection::cursor(12)},
      {"one paragraph merges into a list item", two_paragraphs, Selection::text(4, 9), list, Selection::cursor(8),
       t::doc(t::title("T"), t::bullet_list(t::li(t::p("aoneb"))), t::p()), std::nullopt},
      {"a one-item list merges into a list item", a_list, Selection::text(7, 10), list, Selection::cursor(8),
       t::doc(t::title("T"), t::bullet_list(t::li(t::p("aoneb"))), t::p()), std::nullopt},
      {"a list's items go after the item", a_list, Selection::text(6, 17), list, Selection::cursor(8),
       t::doc(t::title("T"), t::bullet_list(t::li(t::p("ab")), t::li(t::p("one")), t::li(t::p("two"))), t::p()),
       std::nullopt},
      {"paragraphs in a list item go after its paragraph", two_paragraphs, both, list, Selection::cursor(8),
       t::doc(t::title("T"), t::bullet_list(t::li(t::p("ab"), t::p("one"), t::p(t::bold("two")))), t::p()),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The copy comes before open(), which hands the same clipboard to the editor that pastes.
    copy_from(*clipboard, c.source, c.copied);
    open(c.target, c.at);
    EXPECT_FALSE(key("v", kCtrl));
    EXPECT_EQ(shown(*editor), shown(c.expected));
    if (c.caret) {
      EXPECT_EQ(selection(), *c.caret);
    }
  }

  // Code takes the plain text as it is, whatever else the clipboard holds.
  copy_from(*clipboard, two_paragraphs, both);
  // Replaces the plain text and leaves the HTML of the copy in place, so the result shows which of
  // the two the code block reads.
  clipboard->text = "x\ny";
  open(code, Selection::cursor(6));
  key("v", kCtrl);
  EXPECT_EQ(shown(*editor), shown(t::doc(t::title("T"), t::code_block("ax\nyb"), t::p())));
  // Three characters, the line break included, were put in at 6.
  EXPECT_EQ(selection(), Selection::cursor(9));
}

TEST_F(EditorKeysTest, APictureOnTheClipboardWinsEverywhere) {
  // In both documents "ab" starts at 5, so the caret at 6 is inside the text of a paragraph in one
  // pass and of a code block in the other.
  for (const Node& doc : {t::doc(t::title("T"), t::p("ab"), t::p()), t::doc(t::title("T"), t::code_block("ab"), t::p())}) {
    clipboard->clear();
    clipboard->text = "text";
    clipboard->html = "<p>html</p>";
    // 1 × 2 pixels at four bytes each make the 8 bytes. The text and the HTML are there as well,
    // so that the picture has something to win against.
    clipboard->image = editor_core::providers::ClipboardImage{1, 2, std::vector<std::uint8_t>(8, 7)};
    open(doc, Selection::cursor(6));
    auto task = key("v", kCtrl);
    const EditorMessage expected{M::PasteImage{1, 2, std::vector<std::uint8_t>(8, 7)}};
    EXPECT_EQ(delivered(task), expected);
    // The paste returns the picture as a message and changes nothing yet; placing it is left to
    // whoever handles the message.
    EXPECT_EQ(shown(*editor), shown(doc));
  }
}

// The page a copy writes, inside the page the desktop clipboard wraps it in, as a browser's HTML5 parser reads it:
// the meta element carrying the slice is found, and its slice is what was copied.
TEST(EditorClipboardPeerTest, Parse5FindsTheCarrierInsideTheProvidersPage) {
  using json = nlohmann::json;
  // Quotes, angle brackets, a mark and a letter beyond ASCII have to survive both the HTML and the
  // carried slice inside it.
  const Node source = t::doc(t::title("T"), t::p("a \"q\" <b> ", t::bold("h\xC3\xA9llo")), t::p("two"), t::p());
  editor_core_test::FakeClipboard clipboard;
  ASSERT_TRUE(editor_core::clipboard::copy_selection_to_clipboard(
      source, Selection::text(6, 20), editor_core::extensions::default_extensions(), clipboard));
  // The copied HTML is a page already, so wrapping it puts one page inside another.
  const std::string nested = providers::clipboard_page(*clipboard.html);

  const std::string path = ::testing::TempDir() + "nested_clipboard_page.json";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // peer process opens it. The page travels as a JSON array, which spares it any quoting on the
  // command line.
  std::ofstream(path) << json(std::vector<std::string>{nested}).dump();
  const json pages =
      json::parse(test_peers::run_node(test_peers::peer_script("html_tree.mjs") + " --document '" + path + "'"));
  ASSERT_EQ(pages.size(), 1u);
  std::vector<std::string> carried;
  // Held in a std::function so that it can call itself for the children. The meta element must
  // have exactly two attributes, first the name and then the content, so a change in how the copy
  // writes them shows up here.
  std::function<void(const json&)> walk = [&](const json& node) {
    if (node.contains("tag") && node["tag"] == "meta" && node["attrs"].size() == 2 &&
        node["attrs"][0] == json{"name", "velmark-internal"} && node["attrs"][1][0] == "content") {
      carried.push_back(node["attrs"][1][1]);
    }
    if (node.contains("children")) {
      for (const json& child : node["children"]) walk(child);
    }
  };
  // Both halves are searched, because the parser decides where the elements of the inner page end
  // up.
  walk(pages[0]["head"]);
  walk(pages[0]["body"]);
  // Exactly one carrier: a second would leave it open which slice a reader takes.
  ASSERT_EQ(carried.size(), 1u);
  const auto slice = editor_core::clipboard::decode_carried_slice(carried.front(), t::schema());
  ASSERT_TRUE(slice) << slice.error().message();
  const auto copied = editor_core::clipboard::copied_slice(source, Selection::text(6, 20));
  // Compares the decoded nodes with those taken straight from the source document, so the way
  // through HTML and the parser must have changed nothing in them.
  EXPECT_EQ(std::vector<Node>(slice->content.begin(), slice->content.end()), copied.content);
  // And our own reader finds it there too.
  EXPECT_TRUE(editor_core::clipboard::read_carried_slice(nested, t::schema()));
}

}  // namespace
}  // namespace editor_widgets::keys_test
