// The formatting toolbar of a document pane: the document before and after each command, the font size rules, the
// refocus, a read-only page, and the bold toggle agreeing between the toolbar, the "Mod-b" key and the headless
// session.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "editor_core/core/editor_core.hpp"
#include "editor_core/extensions/extension.hpp"
#include "editor_core/model/editor_state.hpp"
#include "editor_core_test/builders.hpp"
#include "editor_headless/session.hpp"
#include "editor_widgets/editor.hpp"
#include "state/note_state.hpp"
#include "state/note_toolbar.hpp"
#include "support/offline_editor.hpp"
#include "toolkit/painter_renderer.hpp"

namespace app::state {
namespace {

using namespace editor_core::test;
using editor_core::model::Node;
using editor_core::model::Selection;
using editor_widgets::EditorMessage;

// An editor over the page with the default extensions and their keys, as the note state's offline editor has.
std::shared_ptr<editor_widgets::Editor> toolbar_editor_over(const Node& doc, Selection selection) {
  toolkit::ensure_gui_application();
  // The state starts from the page alone and takes its selection through a transaction, so what
  // the editor receives is a state that has already applied one.
  auto state = editor_core::model::EditorState::create(doc, schema());
  auto tr = state.tr();
  tr.set_selection(selection);
  state = state.apply(tr);
  // The core is needed here for its keymap, without which the editor would not answer "Mod-b". It
  // is built before the return statement moves the state away.
  editor_core::core::EditorCore core(editor_core::extensions::default_extensions(), state, {});
  return std::make_shared<editor_widgets::Editor>(editor_widgets::Editor::create(
      std::move(state), core.keymap(), editor_widgets::EditorStyle{}, editor_core::extensions::default_extensions()));
}

// The level counts for command 9 and the font size for command 20. A size can be given only after
// a level, hence calls such as toolbar_message(20, 0, 13.25).
NoteMessage toolbar_message(std::uint8_t command, std::uint8_t level = 0, double font_size = 0) {
  return NoteMessage{NoteMessage::Toolbar{command, level, font_size}};
}

// The single message a task yields at once, if any.
std::optional<NoteMessage> ready_note_message(toolkit::Task task) {
  // Should several actions be ready, the last one wins. Actions of other kinds are skipped, so an
  // empty result does not prove that the task is empty; the read-only test checks is_none() for
  // that.
  std::optional<NoteMessage> message;
  for (auto& action : task.actions()) {
    if (auto* ready = std::get_if<toolkit::Task::Message>(&action.kind)) {
      std::any value = ready->value;
      // The mapper has to run before the cast: any_cast needs the exact type and throws
      // std::bad_any_cast if the value is still something other than a NoteMessage.
      if (action.mapper) value = action.mapper(std::move(value));
      message = std::any_cast<NoteMessage>(std::move(value));
    }
  }
  return message;
}

// The stored marks by name ("none" when there are none), for states of different schemas.
std::string stored_mark_names(const std::optional<editor_core::model::MarkList>& marks) {
  // No stored marks ("none") and a stored but empty list ("[]") stay distinct. A single mark named
  // bold gives "[bold ]", and the order of the marks counts.
  if (!marks) return "none";
  std::string names = "[";
  for (const auto& mark : *marks) names += mark.name() + " ";
  return names + "]";
}

bool same_stored_marks(const std::optional<editor_core::model::MarkList>& a,
                       const std::optional<editor_core::model::MarkList>& b) {
  // Once both sides are known to agree on having a value, an empty a means an empty b too, so
  // neither is dereferenced without a list.
  return a.has_value() == b.has_value() && (!a || editor_core::model::marks_equal(*a, *b));
}

// The page as the editor keeps it: an empty paragraph always ends it.
Node as_kept(const Node& page) { return editor_core::model::with_trailing_paragraph(page, schema()); }

// The answer expected from a command that hands the focus back to the editor.
const NoteMessage kRefocusMessage{NoteMessage::Editor{EditorMessage{EditorMessage::WindowFocused{}}}};

class NoteToolbarTest : public ::testing::Test {
 protected:
  // The returned task is not run; a test reads its ready message or drops it, and sees the other
  // effects on note directly.
  toolkit::Task send(NoteMessage message) { return note.update(std::move(message), std::nullopt, 100, 905); }
  // Each test gets a fresh note without an editor, but the cases looped over inside one test share
  // it, so they replace the editor every time.
  NoteStateSimple note;
};

TEST_F(NoteToolbarTest, EachCommandChangesTheDocumentAsExpected) {
  // In both list pages the caret's item holds a plain paragraph, which lets the same page serve as
  // before and after where the quote command must do nothing.
  const Node in_list = doc(title(text("T")), bullet_list(li(p(text("one"))), li(p(text("two")))));
  const Node nested_quote = doc(title(text("T")), blockquote(blockquote(p(text("deep")))));
  const Node plain = doc(title(text("T")), p(text("hello")));
  const Node nested_list = doc(title(text("T")), bullet_list(li(p(text("outer")), bullet_list(li(p(text("inner")))))));
  struct Case {
    const char* name;
    Node before;
    std::string caret_at;  // the caret goes before this text
    NoteMessage message;
    Node after;
    // Signed, because removing a quote around the caret moves it back by one.
    std::optional<std::ptrdiff_t> caret_moves;  // how far the caret moves, when the case checks it
  };
  // The expected pages leave out the closing empty paragraph, which as_kept adds. The caret shifts
  // follow from the nodes opened before it: wrapping "hello" in a quote puts one more opening
  // ahead of the caret (+1), and dropping the outer of two quotes takes one away (-1). Searching
  // for "llo" places the caret two characters into "hello", so that case also covers a caret
  // inside the text.
  const std::vector<Case> cases = {
      {"heading 2 lifts the item out of its list first", in_list, "one", toolbar_message(9, 2),
       doc(title(text("T")), h(2, text("one")), bullet_list(li(p(text("two"))))), std::nullopt},
      {"heading level 0 makes a paragraph", doc(title(text("T")), h(3, text("big"))), "big", toolbar_message(9, 0),
       doc(title(text("T")), p(text("big"))), std::nullopt},
      {"quote inside a quote removes the outer one", nested_quote, "deep", toolbar_message(13),
       doc(title(text("T")), blockquote(p(text("deep")))), -1},
      {"quote inside a list does nothing", in_list, "one", toolbar_message(13), in_list, 0},
      {"quote on a nested list does nothing", nested_list, "inner", toolbar_message(13), nested_list, 0},
      {"quote on a paragraph wraps it, caret one further", plain, "llo", toolbar_message(13),
       doc(title(text("T")), blockquote(p(text("hello")))), 1},
      {"bullet list", plain, "hello", toolbar_message(10), doc(title(text("T")), bullet_list(li(p(text("hello"))))),
       std::nullopt},
      {"bullet list again unwraps it", doc(title(text("T")), bullet_list(li(p(text("hello"))))), "hello",
       toolbar_message(10), plain, std::nullopt},
      {"task list", plain, "hello", toolbar_message(11), doc(title(text("T")), task_list(task_item(false, p(text("hello"))))),
       std::nullopt},
      {"ordered list", plain, "hello", toolbar_message(12), doc(title(text("T")), ordered_list(li(p(text("hello"))))),
       std::nullopt},
      {"code block", plain, "hello", toolbar_message(14), doc(title(text("T")), code_block(text("hello"))), std::nullopt},
      {"command 6 only refocuses", plain, "hello", toolbar_message(6), plain, 0},
      {"command 7 only refocuses", plain, "hello", toolbar_message(7), plain, 0},
      {"command 8 only refocuses", plain, "hello", toolbar_message(8), plain, 0},
      {"unknown command", plain, "hello", toolbar_message(200), plain, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t caret = position_of(c.before, c.caret_at);
    note.editor = toolbar_editor_over(c.before, Selection::cursor(caret));
    // Cleared first, so that finding it set afterwards shows the command did it.
    note.editor->focused = false;
    // Commands that change nothing, and even the unknown 200, must still give the focus back.
    EXPECT_EQ(ready_note_message(send(c.message)), kRefocusMessage);
    EXPECT_EQ(merged_texts(note.editor->state.doc()), merged_texts(as_kept(c.after)));
    EXPECT_TRUE(note.editor->focused);
    if (c.caret_moves) {
      // Positions are unsigned, so both are converted before subtracting; otherwise one step back
      // would wrap to a huge number instead of giving -1.
      EXPECT_EQ(static_cast<std::ptrdiff_t>(note.editor->state.selection().head()) - static_cast<std::ptrdiff_t>(caret),
                *c.caret_moves);
    }
  }
}

TEST_F(NoteToolbarTest, InsertionsAddARuleAndATwoByTwoTable) {
  // The five characters of "hello" are added to its start, which puts the caret at the end of the
  // paragraph.
  note.editor = toolbar_editor_over(doc(title(text("T")), p(text("hello"))), Selection::cursor(position_of(
                                                                          doc(title(text("T")), p(text("hello"))), "hello") + 5));
  send(toolbar_message(15));
  // The title is child 0 and the paragraph child 1, so the rule has to follow directly as child 2.
  EXPECT_EQ(note.editor->state.doc().child(2).type_name(), "horizontal_rule");
  // This runs on the page and selection the rule command left behind, not on a fresh editor.
  send(toolbar_message(16));
  const auto& content = note.editor->state.doc().content().nodes();
  // The table is looked up by type, which leaves its exact place among the page's children
  // unchecked.
  const auto table_node = std::find_if(content.begin(), content.end(), [](const Node& n) { return n.type_name() == "table"; });
  ASSERT_NE(table_node, content.end());
  // A fatal check, since the loop below asks for rows 0 and 1 by index.
  ASSERT_EQ(table_node->child_count(), 2u);
  for (std::size_t row = 0; row < 2; ++row) EXPECT_EQ(table_node->child(row).child_count(), 2u);
}

// Bold toggled on a half-bold selection, an all-bold selection and a caret: the toolbar and the "Mod-b" key leave
// the same document and stored marks, and a partly bold selection loses the mark.
TEST_F(NoteToolbarTest, BoldAgreesBetweenToolbarAndKey) {
  // The three pages read "abcd" alike and differ only in which letters are bold, so the offsets in
  // the cases mean the same in each.
  const Node half = doc(title(text("T")), p(text("ab"), bold(text("cd"))));
  const Node all = doc(title(text("T")), p(bold(text("abcd"))));
  const Node none = doc(title(text("T")), p(text("abcd")));
  struct Case {
    const char* name;
    Node before;
    std::size_t from_offset, to_offset;  // inside "abcd"
    std::optional<Node> after;           // none: the document stays, a stored mark changes
  };
  const std::vector<Case> cases = {
      {"half bold", half, 0, 4, none},
      {"all bold", all, 0, 4, none},
      {"collapsed", none, 2, 2, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The search is for "ab" because that starts the paragraph in all three pages; in half the
    // text is split in two after it.
    const std::size_t start = position_of(c.before, "ab");
    // Offsets 0 and 4 span the whole word, while 2 and 2 give an empty range, a caret between "b"
    // and "c".
    const Selection selection = Selection::text(start + c.from_offset, start + c.to_offset);

    note.editor = toolbar_editor_over(c.before, selection);
    send(toolbar_message(0));
    // A copy of the state, kept for comparison with the other two routes.
    const auto by_toolbar = note.editor->state;

    // A second editor starts from the same page and selection, so the key does not toggle what the
    // toolbar has just changed.
    auto keyed = toolbar_editor_over(c.before, selection);
    keyed->update(EditorMessage{EditorMessage::KeyPressed{std::string{"b"}, {.logo = true}}});  // "Mod-b"
    const auto by_key = keyed->state;

    // The assistant's tools toggle the mark through a page's headless session.
    auto headless = app_test::offline_editor_over(c.before, selection);
    ASSERT_NE(headless, nullptr);
    const auto by_session =
        headless->session->run_editor_command({editor_headless::SessionCommand::ToggleMark{"bold"}}).state;

    // With no expected page given, the page before is expected again: toggling at a caret touches
    // only the stored marks.
    EXPECT_EQ(merged_texts(by_toolbar.doc()), merged_texts(as_kept(c.after.value_or(c.before))));
    EXPECT_EQ(merged_texts(by_key.doc()), merged_texts(by_toolbar.doc()));
    EXPECT_TRUE(same_stored_marks(by_key.stored_marks(), by_toolbar.stored_marks()));
    // Against the session, printed documents and mark names are compared instead of nodes and
    // marks, so the two states need not share a schema.
    EXPECT_EQ(debug_string(merged_texts(by_session.doc())), debug_string(merged_texts(by_toolbar.doc())));
    EXPECT_EQ(stored_mark_names(by_session.stored_marks()), stored_mark_names(by_toolbar.stored_marks()));
  }
}

TEST_F(NoteToolbarTest, FontSizeCyclesAndSetsEvenWithoutAnEditableEditor) {
  struct Case {
    double before;
    NoteMessage message;
    double after;
  };
  // Command 19 goes to the first of 15, 16 and 18 above the current size, and back to 15 when
  // there is none: 15.9 gives 16, 16.5 gives 18, 18 gives 15 and -3 gives 15. Command 20 takes the
  // size it is given, even 0.
  const std::vector<Case> cases = {
      {16.5, toolbar_message(19), 18}, {18, toolbar_message(19), 15},       {15.9, toolbar_message(19), 16}, {15, toolbar_message(19), 16},
      {-3, toolbar_message(19), 15},   {16, toolbar_message(20, 0, 0), 0}, {16, toolbar_message(20, 0, 13.25), 13.25},
  };
  const Node page = doc(title(text("T")), p(text("hello")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    // Only the note's own size is set here, so the checks below show that the command carries the
    // new one to the editor configuration and the open editor as well.
    note.font_size = c.before;
    note.editor = toolbar_editor_over(page, Selection::cursor(position_of(page, "hello")));
    const auto message = ready_note_message(send(c.message));
    EXPECT_EQ(note.font_size, c.after);
    EXPECT_EQ(note.editor_config.font_size, c.after);
    EXPECT_EQ(message, kRefocusMessage);
    EXPECT_EQ(note.editor->style.font_size, c.after);
  }
  // With no editor there is nothing to refocus, hence no message, yet the size still steps from 15
  // to 16.
  note.editor.reset();
  note.font_size = 15;
  EXPECT_EQ(ready_note_message(send(toolbar_message(19))), std::nullopt);
  EXPECT_EQ(note.font_size, 16);
}

// On a page the user may only read, no command runs, refocuses or asks for a dialog; the font size still changes,
// for the editors made later.
TEST_F(NoteToolbarTest, ReadOnlyRunsNoCommandButTheFontSizeStillChanges) {
  const Node page = doc(title(text("T")), p(text("hello")));
  const std::size_t hello = position_of(page, "hello");
  for (std::uint8_t command = 0; command <= 20; ++command) {
    // Converted to int because a std::uint8_t would print as a character.
    SCOPED_TRACE(static_cast<int>(command));
    note.font_size = 16;
    // The word is selected so that a formatting command would have text to change if it did run.
    note.editor = app_test::offline_editor_over(page, Selection::text(hello, hello + 5));
    ASSERT_NE(note.editor, nullptr);
    note.editor->session->set_read_only(true);
    note.editor->focused = false;
    const std::string before = debug_string(note.editor->state.doc());
    // Kept because the open editor must hold on to its size even when commands 19 and 20 change
    // the note's.
    const double editor_font_size = note.editor->style.font_size;
    // Every command gets a level and a size, so none can stay idle merely for want of an argument.
    EXPECT_TRUE(send(toolbar_message(command, 2, 13.5)).is_none());
    EXPECT_EQ(debug_string(note.editor->state.doc()), before);
    EXPECT_FALSE(note.editor->focused);
    EXPECT_EQ(note.editor->style.font_size, editor_font_size);
    // From 16, command 19 steps to 18 and command 20 sets the 13.5 sent with it; the others leave
    // 16.
    EXPECT_EQ(note.font_size, command == 19 ? 18 : command == 20 ? 13.5 : 16);
    // The loop resets the note's size but not the configuration's, so commands 0 to 18 also rely
    // on the configuration starting at 16. Commands 19 and 20, which change it, come last.
    EXPECT_EQ(note.editor_config.font_size, note.font_size);
  }
}

TEST_F(NoteToolbarTest, WithoutAnEditorNothingRunsAndTheImageCommandAsksForADialog) {
  const Node page = doc(title(text("T")), p(text("hello")));
  EXPECT_EQ(ready_note_message(send(toolbar_message(0))), std::nullopt);  // no editor

  note.editor = toolbar_editor_over(page, Selection::text(position_of(page, "hello"), position_of(page, "hello") + 5));
  note.editor->focused = false;
  // The image command yields the request for the dialog in place of the refocus message, and so
  // leaves the editor unfocused.
  EXPECT_EQ(ready_note_message(send(toolbar_message(17))), NoteMessage{NoteMessage::OpenImageDialog{}});
  EXPECT_FALSE(note.editor->focused);
}

}  // namespace
}  // namespace app::state
