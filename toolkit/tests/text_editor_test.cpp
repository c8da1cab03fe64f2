// The multi-line text editor: the content's actions on their own, then the widget through the simulator with a
// chat box's key binding (Enter sends, everything else is the default).
#include <gtest/gtest.h>
#include <varlo_test/paths.hpp>

#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "fixture.hpp"
#include "toolkit/testing.hpp"
#include "toolkit/text_editor.hpp"
#include "toolkit/widgets.hpp"

namespace toolkit {
namespace {

using namespace text_editing;
using keyboard::Named;

// Carries no data. The equality is needed because the tests compare whole vectors of Msg, and a
// variant compares only if its alternatives do.
struct Send {
  friend bool operator==(Send, Send) = default;
};
using Msg = std::variant<Action, Send>;

// The offset counts bytes within the line, not characters: the end of "café" is offset 5.
Position at(std::size_t line, std::size_t offset) { return {line, offset}; }

TEST(TextEditorContent, EditsChangeTextCaretAndSelectionTogether) {
  struct Case {
    const char* text;
    Position caret;
    std::vector<Action> actions;
    const char* expected;
    Position expected_caret;
  };
  // In the paste case both "\r\n" and a lone "\r" become line breaks and the bell character is
  // dropped, so "ab" grows to three lines with the caret after the 3. In the "ohree" case the
  // selection runs from 0,1 down to 2,1, and deleting it joins the "o" of the first line to the
  // "hree" of the last.
  const std::vector<Case> cases{
      {"ab\ncd", at(1, 0), {Edit{edit::Backspace{}}}, "abcd", at(0, 2)},
      {"ab\ncd", at(0, 2), {Edit{edit::Delete{}}}, "abcd", at(0, 2)},
      {"ab", at(0, 1), {Edit{edit::Enter{}}}, "a\nb", at(1, 0)},
      // A character of two code points goes as one.
      {"xe\xCC\x81", at(0, 4), {Edit{edit::Backspace{}}}, "x", at(0, 1)},
      {"ab", at(0, 2), {Edit{edit::Paste{"1\r\n2\r3\x07"}}}, "ab1\n2\n3", at(2, 1)},
      {"hello world", at(0, 0), {action::Select{Motion::WordRight}, Edit{edit::Insert{"bye"}}}, "bye world", at(0, 3)},
      {"one\ntwo\nthree", at(0, 1), {action::Select{Motion::Down}, action::Select{Motion::Down}, Edit{edit::Delete{}}},
       "ohree", at(0, 1)},
      // Control characters never enter the text; an empty insert changes nothing.
      {"ab", at(0, 1), {Edit{edit::Insert{"\t"}}}, "ab", at(0, 1)},
      {"", at(0, 0), {Edit{edit::Backspace{}}, Edit{edit::Delete{}}}, "", at(0, 0)},
  };
  for (const auto& c : cases) {
    // The caret is brought into place by moves alone: to the start, then right until it is no
    // longer before the wanted position.
    Content content{c.text};
    content.perform(action::Move{Motion::DocumentStart});
    while (content.caret() < c.caret) content.perform(action::Move{Motion::Right});
    // The walk goes by whole characters, so a wanted position inside one would be overshot. In
    // "xe\xCC\x81" the caret goes from 0 to 1 to 4, never to 2. The check stops a badly written
    // case before its actions run.
    ASSERT_EQ(content.caret(), c.caret) << c.text;
    for (const auto& a : c.actions) content.perform(a);
    EXPECT_EQ(content.text(), c.expected) << c.text;
    EXPECT_EQ(content.caret(), c.expected_caret) << c.text;
    // The length must agree with the joined text after every kind of edit, line breaks included.
    EXPECT_EQ(content.byte_length(), content.text().size()) << c.text;
  }
}

TEST(TextEditorContent, WordMovesCrossUnderscoresAccentsAndDigitsButStopAtHyphens) {
  struct Case {
    const char* text;
    Motion motion;
    std::size_t from;
    std::size_t expected;
  };
  // A move right stops at the end of a word and a move left at its start. In "foo-bar" going right
  // from 0 stops at 3, before the hyphen; from 3 it crosses the hyphen to 7; going left from 7
  // stops at 4, after it.
  const std::vector<Case> cases{
      {"foo_bar baz", Motion::WordRight, 0, 7},
      {"caf\xC3\xA9 au", Motion::WordRight, 0, 5},
      {"e\xCC\x81te x", Motion::WordRight, 0, 5},  // a decomposed accent stays inside its word
      {"abc123 x", Motion::WordRight, 0, 6},
      {"foo-bar", Motion::WordRight, 0, 3},
      {"foo-bar", Motion::WordRight, 3, 7},
      {"foo-bar", Motion::WordLeft, 7, 4},
      {"foo_bar baz", Motion::WordLeft, 11, 8},
      {"foo_bar baz", Motion::WordLeft, 8, 0},
      {"  x", Motion::WordLeft, 1, 0},
  };
  for (const auto& c : cases) {
    Content content{c.text};
    content.perform(action::Move{Motion::DocumentStart});
    while (content.caret().offset < c.from) content.perform(action::Move{Motion::Right});
    content.perform(action::Move{c.motion});
    EXPECT_EQ(content.caret(), at(0, c.expected)) << c.text << " from " << c.from;
  }
  // At a line's ends a word move goes on to the next or previous line.
  Content lines{"ab\ncd"};
  // A new Content has its caret at the start. The first move reaches the end of "ab" at 0,2, and
  // only the second crosses the break to 1,0.
  lines.perform(action::Move{Motion::WordRight});
  lines.perform(action::Move{Motion::WordRight});
  EXPECT_EQ(lines.caret(), at(1, 0));
  lines.perform(action::Move{Motion::WordLeft});
  EXPECT_EQ(lines.caret(), at(0, 2));
}

TEST(TextEditorContent, SelectionsReadBackAcrossLines) {
  Content content{"one\ntwo\nthree"};
  content.perform(action::Move{Motion::Right});
  content.perform(action::Select{Motion::DocumentEnd});
  // The caret moved right once before selecting, so the first "o" is left out; lines are joined by
  // "\n" as in the text.
  EXPECT_EQ(content.selection(), "ne\ntwo\nthree");
  content.perform(action::Select{Motion::Left});
  // Selecting back by one character moves only the caret; the anchor stays where the selection
  // began.
  EXPECT_EQ(content.anchor(), at(0, 1));
  // An arrow collapses the selection to its side.
  content.perform(action::Move{Motion::Left});
  EXPECT_EQ(content.caret(), at(0, 1));
  // A collapsed selection reads back as no value, not as an empty string.
  EXPECT_FALSE(content.selection());
  content.perform(action::SelectAll{});
  EXPECT_EQ(content.selection(), content.text());
}

// A binding as text, to compare in a table: "move 4", "select 5", "insert é", "copy", …
std::string describe(const std::optional<Binding>& binding) {
  if (!binding) return "none";
  const auto& kind = binding->kind();
  if (std::holds_alternative<Binding::Unfocus>(kind)) return "unfocus";
  if (std::holds_alternative<Binding::Copy>(kind)) return "copy";
  if (std::holds_alternative<Binding::Cut>(kind)) return "cut";
  if (std::holds_alternative<Binding::Paste>(kind)) return "paste";
  const auto* action = std::get_if<Action>(&kind);
  // Kinds not named above, such as a custom message, end here; the cases below do not expect them.
  if (action == nullptr) return "other";
  // The motion is written as its enumerator's number. The expected strings are built with the same
  // cast, so reordering the enumeration does not break the table.
  if (auto* m = std::get_if<action::Move>(action)) return "move " + std::to_string(static_cast<int>(m->motion));
  if (auto* m = std::get_if<action::Select>(action)) return "select " + std::to_string(static_cast<int>(m->motion));
  if (std::holds_alternative<action::SelectAll>(*action)) return "select all";
  if (auto* e = std::get_if<Edit>(action)) {
    if (auto* i = std::get_if<edit::Insert>(e)) return "insert " + i->text;
    if (std::holds_alternative<edit::Enter>(*e)) return "enter";
    if (std::holds_alternative<edit::Backspace>(*e)) return "backspace";
  }
  return "other";
}

TEST(TextEditorBinding, DefaultKeysFollowTheLinuxConventions) {
  auto motion = [](Motion m) { return std::to_string(static_cast<int>(m)); };
  struct Case {
    keyboard::Key key;
    keyboard::Modifiers modifiers;
    std::optional<std::string> text;
    std::string expected;
    std::optional<std::string> physical = std::nullopt;  // the key's place on a US layout, when not the key itself
  };
  // The command modifier is carried in the logo field, so what the table calls ctrl sets that
  // field.
  const keyboard::Modifiers ctrl{.logo = true}, shift{.shift = true};
  // Alt moves by words just as ctrl does. Alt and ctrl together are AltGr, so the key's text is
  // inserted and not taken for a shortcut. A ctrl combination without a binding, like ctrl with s,
  // gives none and must not insert its letter; Tab gives none although it comes with text.
  const std::vector<Case> cases{
      {Named::ArrowLeft, {}, std::nullopt, "move " + motion(Motion::Left)},
      {Named::ArrowLeft, ctrl, std::nullopt, "move " + motion(Motion::WordLeft)},
      {Named::ArrowRight, {.shift = true, .alt = true}, std::nullopt, "select " + motion(Motion::WordRight)},
      {Named::ArrowUp, shift, std::nullopt, "select " + motion(Motion::Up)},
      {Named::Home, {}, std::nullopt, "move " + motion(Motion::Home)},
      {Named::End, ctrl, std::nullopt, "move " + motion(Motion::DocumentEnd)},
      {Named::Home, {.shift = true, .logo = true}, std::nullopt, "select " + motion(Motion::DocumentStart)},
      {std::string{"a"}, ctrl, "a", "select all"},
      {std::string{"c"}, ctrl, "c", "copy"},
      {std::string{"x"}, ctrl, "x", "cut"},
      {std::string{"v"}, ctrl, "v", "paste"},
      // A Cyrillic layout: the physical key decides.
      {std::string{"\xD1\x81"}, ctrl, "\xD1\x81", "copy", "c"},
      {std::string{"\xC3\xA9"}, {}, "\xC3\xA9", "insert \xC3\xA9"},
      {std::string{"e"}, {.alt = true, .logo = true}, "\xE2\x82\xAC", "insert \xE2\x82\xAC"},  // AltGr
      {std::string{"s"}, ctrl, "s", "none"},
      {Named::Tab, {}, "\t", "none"},
      {Named::Escape, {}, std::nullopt, "unfocus"},
      {Named::Enter, shift, std::nullopt, "enter"},
      {Named::Backspace, {}, std::nullopt, "backspace"},
  };
  for (const auto& c : cases) {
    keyboard::KeyPressed press{c.key, c.key, c.modifiers, c.text, false};
    // Only the Cyrillic case sets this: the key reports its Cyrillic letter while the physical key
    // is c, and the result must still be copy.
    if (c.physical) press.physical_key = *c.physical;
    EXPECT_EQ(describe(Binding::from_key_press(press)), c.expected) << c.expected;
  }
}

// An editor laid out in the simulator, as the chat box uses it: default font at size 13, no padding, Enter sends.
struct Editor {
  explicit Editor(std::string_view text, float width = 200)
      : content{text}, sim{view(), {width, 400}, test::font()} {}

  // Called anew for each rebuild, so the element shows the content as it is after the latest
  // actions.
  Element view() {
    return column(text_editor(content)
                      .font(test::font())
                      .size(13)
                      .padding(0)
                      .placeholder("@ to include context")
                      .on_action([](Action a) { return Msg{std::move(a)}; })
                      .key_binding([](const keyboard::KeyPressed& press) -> std::optional<Binding> {
                        // Only Enter without shift is taken over. Shift and Enter falls through to
                        // the default binding, which inserts a line.
                        if (press.key == keyboard::Key{Named::Enter} && !press.modifiers.shift) {
                          return Binding::custom(Msg{Send{}});
                        }
                        return Binding::from_key_press(press);
                      }))
        .width(Fill);
  }

  // What the program does with the messages: it performs the actions, then views again.
  std::vector<Msg> pump() {
    // Input in the simulator only produces messages; the content changes when they are performed
    // here, in their order. A Send is passed over but still returned. The rebuild follows even
    // when there were no messages, so layout and content agree afterwards.
    auto messages = sim.messages<Msg>();
    for (const auto& m : messages) {
      if (auto* a = std::get_if<Action>(&m)) content.perform(*a);
    }
    sim.rebuild(view());
    return messages;
  }
  // Pumps after the key, so the next key acts on the updated content and layout.
  void type(Named key, keyboard::Modifiers modifiers = {}) {
    sim.key_press(key, modifiers);
    pump();
  }
  // The editor is the only child of the column, whose own bounds are not the ones wanted.
  float height() const { return sim.layout().children[0].bounds.height; }
  // One line at size 13 is 16.9 high. With no padding, an editor's height is a whole multiple of
  // this.
  static constexpr float line = 13 * 1.3f;

  // Must stay declared before sim: members are initialised in this order, and sim's initialiser
  // calls view(), which reads the content.
  Content content;
  testing::Simulator sim;
};

TEST(TextEditor, EnterSendsAndShiftEnterInsertsALineThatGrowsTheEditor) {
  Editor e{"hello"};
  EXPECT_FLOAT_EQ(e.height(), Editor::line);
  // The click gives the editor the focus, without which the key presses below would be ignored. It
  // also places the caret at the start of the text.
  e.sim.click({1, 5});
  e.pump();
  e.sim.key_press(Named::Enter);
  // Send is the only message: Enter must not also arrive as an edit, and the text stays as it was.
  EXPECT_EQ(e.pump(), std::vector<Msg>{Msg{Send{}}});
  EXPECT_EQ(e.content.text(), "hello");

  // The click left the caret at the start, so End is needed for the new line to come after
  // "hello".
  e.sim.key_press(Named::End);
  e.pump();
  e.sim.key_press(Named::Enter, {.shift = true});
  EXPECT_EQ(e.pump(), std::vector<Msg>{Msg{Action{Edit{edit::Enter{}}}}});
  EXPECT_EQ(e.content.text(), "hello\n");
  // The empty line after the final break counts towards the height.
  EXPECT_FLOAT_EQ(e.height(), 2 * Editor::line);
}

TEST(TextEditor, TypingAndPastingArriveAsDifferentEdits) {
  Editor e{""};
  e.sim.click({1, 5});
  e.pump();
  e.sim.key_press(std::string{"x"}, {}, "x");
  // This goes into the simulator's own clipboard, from which the paste below takes its text.
  e.sim.clipboard().write(Clipboard::Kind::Standard, "pasted\ntext");
  e.sim.key_press(std::string{"v"}, {.logo = true}, "v");
  // A composition in progress goes to the input method's request (the toolkit draws it at the caret); only the
  // commit edits.
  e.sim.send(input_method::Event{input_method::Opened{}});
  // The range is in bytes: three characters of three bytes each, so 0 to 9 covers the whole
  // composition.
  e.sim.send(input_method::Event{input_method::Preedit{"にほん", std::pair<std::size_t, std::size_t>{0, 9}}});
  // The request is read from the outcome of a frame, so one has to run after the composition
  // changed.
  e.sim.frame();
  const InputMethod& request = e.sim.last_outcome().input_method;
  EXPECT_TRUE(request.enabled);
  ASSERT_TRUE(request.preedit);
  EXPECT_EQ(request.preedit->content, "にほん");
  e.sim.send(input_method::Event{input_method::Commit{"日本"}});
  e.sim.send(input_method::Event{input_method::Closed{}});
  // Nothing was pumped since the click, so all edits arrive together and in order. The composition
  // itself left no message, only its commit did.
  EXPECT_EQ(e.pump(), (std::vector<Msg>{Msg{Action{Edit{edit::Insert{"x"}}}},
                                        Msg{Action{Edit{edit::Paste{"pasted\ntext"}}}},
                                        Msg{Action{Edit{edit::Insert{"日本"}}}}}));
  EXPECT_EQ(e.content.text(), "xpasted\ntext日本");
  // Copy and cut work on the selection; cut is a copy and a delete.
  e.type(Named::Home, {.shift = true});
  // Shift and Home selected back to the start of the last line only, so the cut takes "text日本" and
  // leaves the break before it.
  e.sim.key_press(std::string{"x"}, {.logo = true}, "x");
  // The deletion, like any edit, reaches the content only here.
  e.pump();
  EXPECT_EQ(e.sim.clipboard().read(Clipboard::Kind::Standard), "text日本");
  EXPECT_EQ(e.content.text(), "xpasted\n");
}

TEST(TextEditor, UpAndDownKeepTheCaretsXAcrossWrappedLines) {
  // Narrow enough that the one line wraps into several visual lines of the same words.
  Editor e{"abcd abcd abcd abcd abcd abcd", 80};
  // The test needs at least three visual lines; this stops it early if the font wraps the text
  // into fewer.
  ASSERT_GT(e.height(), 2.5f * Editor::line);
  e.sim.click({1, 5});
  e.pump();
  e.type(Named::ArrowRight);
  e.type(Named::ArrowRight);
  // Two steps right of the click at the line's start: offset 2, inside the first word, so that a
  // caret that jumps to a line's start would be noticed.
  const Position start = e.content.caret();
  e.type(Named::ArrowDown);
  const Position second = e.content.caret();
  // Positions count lines of the text, not visual ones, so moving down within wrapped text changes
  // only the offset.
  EXPECT_EQ(second.line, 0u);
  // Every visual line holds whole "abcd " words: the same column is a whole number of words further on.
  const std::size_t visual_length = second.offset - start.offset;
  EXPECT_GT(visual_length, 0u);
  EXPECT_EQ(visual_length % 5, 0u);
  e.type(Named::ArrowDown);
  EXPECT_EQ(e.content.caret().offset, second.offset + visual_length);
  e.type(Named::ArrowUp);
  e.type(Named::ArrowUp);
  // Two moves up after two down must return to exactly the same place, with no drift.
  EXPECT_EQ(e.content.caret(), start);
  // Home and End stay on the visual line; End stops before the space the line broke at.
  e.type(Named::ArrowDown);
  e.type(Named::End);
  // The caret is on the second visual line. If each held two words, its length would be 10: End
  // gives 19, before the trailing space, and Home gives 10.
  EXPECT_EQ(e.content.caret().offset, 2 * visual_length - 1);
  e.type(Named::Home);
  EXPECT_EQ(e.content.caret().offset, visual_length);
  // With the command modifier End goes to the end of the document, here the end of the only line,
  // past all the wraps.
  e.type(Named::End, {.logo = true});
  EXPECT_EQ(e.content.caret().offset, e.content.line(0).size());
}

TEST(TextEditor, AKeystrokeShapesOnlyTheLinesItTouched) {
  std::string text;
  for (int i = 0; i < 50; ++i) text += "line " + std::to_string(i) + "\n";
  Editor e{text};
  e.sim.click({1, 5});
  e.pump();
  struct Case {
    keyboard::Key key;
    keyboard::Modifiers modifiers;
    std::optional<std::string> text;
    std::size_t shaped;
  };
  // The cases run on one editor and build on each other. Typing changes one line; Enter splits it,
  // so both halves are shaped; Backspace joins them into one again; extending the selection
  // changes no text and shapes nothing.
  const keyboard::Modifiers shift{.shift = true};
  for (const auto& c : std::vector<Case>{{std::string{"x"}, {}, "x", 1},
                                         {Named::Enter, shift, std::nullopt, 2},
                                         {Named::Backspace, {}, std::nullopt, 1},
                                         {Named::ArrowDown, shift, std::nullopt, 0}}) {
    // The counter runs on across tests, so only its growth during this one key press and rebuild
    // is compared.
    const std::size_t before = shaped_paragraph_count();
    e.sim.key_press(c.key, c.modifiers, c.text);
    e.pump();
    EXPECT_EQ(shaped_paragraph_count() - before, c.shaped);
  }
  // Several actions between two layouts: the lines they touched are not shaped yet, and moves still work.
  e.content.perform(Edit{edit::Insert{"y"}});
  // The last case left a selection from after the "x" into the second line. The "y" replaced it,
  // so what remained of that line now follows "xy", and this break pushes it down.
  e.content.perform(Edit{edit::Enter{}});
  e.content.perform(action::Move{Motion::Up});
  e.content.perform(action::Move{Motion::End});
  // The first line is now "xy", so End stops at 2 although that line has not been shaped since it
  // changed.
  EXPECT_EQ(e.content.caret(), at(0, 2));
  e.sim.rebuild(e.view());
  EXPECT_EQ(e.content.line(0), "xy");
}

TEST(TextEditor, DoubleAndTripleClicksSelectTheWordAndTheLine) {
  Editor e{"first line\nsecond words here"};
  // The height is the middle of the second line: 1.5 times 16.9, about 25. The x has to fall
  // within "words".
  const Point on_words{70, Editor::line * 1.5f};
  e.sim.click(on_words);
  e.pump();
  // The simulator's clock has not moved on since the first click, so this one counts as the second
  // of a pair.
  e.sim.click(on_words);
  e.pump();
  EXPECT_EQ(e.content.selection(), "words");
  e.sim.click(on_words);
  e.pump();
  // The third click selects the whole line without the break before it.
  EXPECT_EQ(e.content.selection(), "second words here");
  // Later, a single click places the caret again; a drag from there selects.
  e.sim.advance(std::chrono::seconds(1));
  e.sim.move_to({1, 2});
  e.sim.press();
  // The drag ends to the right of the second line's text, which puts the caret at that line's end.
  e.sim.move_to({200, Editor::line * 1.5f});
  e.sim.release();
  e.pump();
  EXPECT_EQ(e.content.selection(), "first line\nsecond words here");
}

TEST(TextEditor, APressElsewhereOrEscapeTakesTheFocusAway) {
  Editor e{"text"};
  e.sim.click({1, 5});
  e.pump();
  EXPECT_EQ(e.sim.key_press(std::string{"a"}, {}, "a"), Status::Captured);
  e.pump();
  e.sim.key_press(Named::Escape);
  // The status shows the loss of focus directly: without focus the key is not captured.
  EXPECT_EQ(e.sim.key_press(std::string{"b"}, {}, "b"), Status::Ignored);
  e.sim.click({1, 5});
  // The editor is one line high in a window of 400, so this press falls well below it.
  e.sim.click({5, 300});
  EXPECT_EQ(e.sim.key_press(std::string{"c"}, {}, "c"), Status::Ignored);
  e.pump();
  // Only the "a" arrived, at the start where the click had put the caret. A "b" or "c" that
  // slipped through would have shown up after the last pump.
  EXPECT_EQ(e.content.text(), "atext");
}

TEST(TextEditor, ThePlaceholderTextAndSelectionTakeTheThemesColours) {
  // An empty editor shows its placeholder; a focused one its text with a selection across two lines.
  Content empty, filled{"Several lines of text,\nselected from here\nto there."};
  // Takes the content by reference, so rebuilding with the same two objects shows their current
  // state.
  auto editor = [](const Content& content) {
    return text_editor(content).font(test::font()).size(13).placeholder("@ to include context").on_action(
        [](Action a) { return Msg{std::move(a)}; });
  };
  testing::Simulator sim{column(editor(empty), editor(filled)).spacing(10).padding(10).width(Fill), {260, 130},
                         test::font()};
  sim.click({80, 60});
  // This editor has no key binding of its own, so only actions can arrive; std::get would throw on
  // anything else.
  for (auto& m : sim.messages<Msg>()) filled.perform(std::get<Action>(m));
  // The selection is extended on the content directly, not by keys, so the rebuild below is needed
  // before it can be drawn.
  filled.perform(action::Select{Motion::Down});
  filled.perform(action::Select{Motion::WordRight});
  sim.rebuild(column(editor(empty), editor(filled)).spacing(10).padding(10).width(Fill));
  for (const auto& theme : {Theme::light(), Theme::dark()}) {
    // Only the theme changes between the two images; the focus from the click and the selection
    // stay, so both show the same state.
    sim.set_theme(theme);
    test::expect_matches_reference(sim.render(), theme.extended().is_dark ? "text_editor_dark.png" : "text_editor_light.png");
  }
}

}  // namespace
}  // namespace toolkit
