// The note panes' messages through native_app::update: the application's shortcuts, the keys kept from the editor,
// and a title or tags carried into the workspace data.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "native_app/table_dispatch_fixture.hpp"

namespace app::native_app {
namespace {

using toolkit::keyboard::Key;
using toolkit::keyboard::Modifiers;
using toolkit::keyboard::Named;
namespace sm = state::state_message;

// Sends note messages into an app with a table and a note editor open, then checks which piece of
// state reacted. Key tests wrap each key with note_key_press; the shortcut table also uses the
// fixture's press, which compares state before and after one send and names the differences. All
// steps of a test share one app, so the loops put back what earlier cases changed before sending
// the next key. The remaining tests send title, tag and share messages and look at the cells, the
// document list or the returned task.
constexpr Modifiers kNoKeys{};
// Sets logo, not control, although the case names below say Ctrl. The control flag is a separate
// modifier, which the arrow test sends by itself.
constexpr Modifiers kCommandKey{.logo = true};
constexpr Modifiers kCommandShiftKeys{.shift = true, .logo = true};
// Set on the editor before each key: a key that reaches the editor replaces it with its own modifiers.
constexpr Modifiers kUntouchedModifiers{.shift = true, .control = true, .alt = true, .logo = true};

// The key travels as an editor message inside a note message inside an app message, so update
// handles it first and can keep it from the editor.
AppMessage note_key_press(Key key, Modifiers modifiers, bool slide_out = false) {
  state::NoteMessage message{state::NoteMessage::Editor{
      editor_widgets::EditorMessage{editor_widgets::EditorMessage::KeyPressed{std::move(key), modifiers}}}};
  if (slide_out) return app_message::SlideOutNote{std::move(message)};
  return app_message::Note{std::move(message)};
}

class NoteMessagesTest : public test::TableDispatchTest {
 public:
  // The editor has to exist before press runs, because press dereferences it. The workspace id
  // must equal the key under which press fills the navigation history, or the back and forward
  // cases would watch the wrong one.
  NoteMessagesTest() {
    open_main_editor();
    row = add_row("First");
    app.app_state.current_org_id = "org-1";
  }

  // Where a key press went, read from its effects.
  std::vector<std::string> press(Key key, Modifiers modifiers) {
    // There is no check for a missing editor, so a test that has reset the editor must send its
    // keys directly instead of through press.
    app.note_state.editor->modifiers = kUntouchedModifiers;
    // Undo and redo are recognised by their stack getting shorter, so each stack needs an entry
    // beforehand. With one step, an undo takes the size from 1 to 0; growth of the other stack is
    // not reported.
    const auto undo_before = database().undo_stack.size();
    const auto redo_before = database().redo_stack.size();
    const bool had_selection = database().selection.has_value();
    const bool popup_before = app.search_popup.open;
    const bool bar_before = app.find_bar.open;
    // Each direction gets exactly one entry, so a single move empties its list and shows up below.
    // Refilling on each press keeps a move made by an earlier case from counting again.
    auto& history = app.app_state.navigation_histories["org-1"];
    history.back = {state::view::Trash{}};
    history.forward = {state::view::MyDocuments{}};
    history.current = state::view::SharedWithMe{};

    auto task = send(note_key_press(std::move(key), modifiers));

    // Effects are appended in this fixed order, not in the order they happened, and the lists are
    // compared whole. An expected list must therefore put "pop-up opened" before "widget
    // operation".
    std::vector<std::string> effects;
    // Equality with the sent modifiers is the only sign that the key arrived. A key sent with all
    // four flags set would match the marker and look delivered even if it was not.
    if (app.note_state.editor->modifiers == modifiers) effects.emplace_back("editor");
    if (database().undo_stack.size() < undo_before) effects.emplace_back("undo");
    if (database().redo_stack.size() < redo_before) effects.emplace_back("redo");
    if (!had_selection && database().selection) effects.emplace_back("select all");
    if (had_selection && !database().selection) effects.emplace_back("selection cleared");
    if (popup_before != app.search_popup.open) effects.emplace_back(app.search_popup.open ? "pop-up opened" : "pop-up closed");
    if (bar_before != app.find_bar.open) effects.emplace_back("find bar toggled");
    if (history.back.empty()) effects.emplace_back("back");
    if (history.forward.empty()) effects.emplace_back("forward");
    // The returned actions are inspected but not run. Each Operate action adds its own entry, so a
    // second one would make the comparison fail.
    for (auto& action : task.actions()) {
      if (std::holds_alternative<toolkit::Task::Operate>(action.kind)) effects.emplace_back("widget operation");
    }
    return effects;
  }

  std::string row;
};

TEST_F(NoteMessagesTest, ShortcutsGoWhereTheOpenSurfacesSendThem) {
  struct Case {
    const char* name;
    // Runs after the common reset and just before the key, so it states only how the case differs
    // from the default: table open, no document, nothing else open.
    std::function<void(NoteMessagesTest&)> arrange;
    Key key;
    Modifiers modifiers;
    std::vector<std::string> effects;
  };
  const auto none = [](NoteMessagesTest&) {};
  // An empty effects list means the key was swallowed: the editor kept its marker modifiers and
  // none of the watched state changed, as with Ctrl+E. A list holding just "editor" means the
  // application left the key alone.
  const std::vector<Case> cases = {
      {"Ctrl+Shift+Z redoes in the open table", none, "z", kCommandShiftKeys, {"redo"}},
      {"Ctrl+Y redoes too", none, "y", kCommandKey, {"redo"}},
      {"Ctrl+Z undoes", [](NoteMessagesTest& t) { t.database().redo_stack.clear(); }, "z", kCommandKey, {"undo"}},
      {"Ctrl+A selects the table's cells", none, "a", kCommandKey, {"select all"}},
      {"Ctrl+Shift+A is the editor's", none, "a", kCommandShiftKeys, {"editor"}},
      {"Ctrl+C without a cell selection is the editor's", none, "c", kCommandKey, {"editor"}},
      {"table shortcuts need a table", [](NoteMessagesTest& t) { t.app.app_state.open_database_id.reset(); }, "z", kCommandKey,
       {"editor"}},
      {"Ctrl+P opens the pop-up", none, "p", kCommandKey, {"pop-up opened", "widget operation"}},
      {"Ctrl+P closes it again", [](NoteMessagesTest& t) { t.app.search_popup.open = true; }, "p", kCommandKey,
       {"pop-up closed"}},
      {"Ctrl+Shift+P is the editor's", none, "p", kCommandShiftKeys, {"editor"}},
      {"Ctrl+F opens the find bar", [](NoteMessagesTest& t) { t.app.app_state.open_document_id = "page-1"; }, "f",
       kCommandKey, {"find bar toggled", "widget operation"}},
      {"Ctrl+F with the bar open only focuses its input", [](NoteMessagesTest& t) { t.app.find_bar.open = true; }, "f",
       kCommandKey, {"widget operation"}},
      {"Ctrl+E does nothing", none, "e", kCommandKey, {}},
      {"Ctrl+[ goes back", none, "[", kCommandKey, {"back"}},
      {"Ctrl+] goes forward", none, "]", kCommandKey, {"forward"}},
      {"Ctrl+Left goes back with no document open", none, Named::ArrowLeft, kCommandKey, {"back"}},
      {"Ctrl+Left is the editor's with a document open",
       [](NoteMessagesTest& t) { t.app.app_state.open_document_id = "page-1"; }, Named::ArrowLeft, kCommandKey, {"editor"}},
      {"Ctrl+Alt+Right is the editor's", none, Named::ArrowRight, Modifiers{.alt = true, .logo = true}, {"editor"}},
      {"Escape with the pop-up open closes it and never reaches the editor",
       [](NoteMessagesTest& t) { t.app.search_popup.open = true; }, Named::Escape, kNoKeys, {"pop-up closed"}},
      {"Escape clears the table's cell selection",
       [](NoteMessagesTest& t) { t.database().select_all_cells(); }, Named::Escape, kNoKeys, {"selection cleared"}},
      {"a dialog swallows key presses",
       [](NoteMessagesTest& t) { t.app.app_state.invite_dialog.emplace(); }, "x", kNoKeys, {}},
      {"the forced-resync question swallows them too",
       [](NoteMessagesTest& t) { t.app.layout.force_resync_confirm = true; }, Named::ArrowDown, kNoKeys, {}},
      {"plain keys are the editor's", none, "x", kNoKeys, {"editor"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Covers what the arrange functions and earlier presses leave behind. Without it the pop-up
    // opened by the first Ctrl+P would still be open for the cases after it.
    app.search_popup.open = false;
    app.find_bar.open = false;
    app.layout.force_resync_confirm = false;
    app.app_state.invite_dialog.reset();
    app.app_state.open_document_id.reset();
    // One case closes the table to show that its shortcuts depend on it, so the id is set again
    // for each case.
    app.app_state.open_database_id = database_id;
    database().selection.reset();
    // The step holds the same text twice, so undoing or redoing it leaves the cell at "First" and
    // just the stack sizes tell what happened.
    const state::UndoEntry step{state::UndoEntry::Cell{row, primary_column, test::text_cell("First"), test::text_cell("First")}};
    database().undo_stack = {step};
    database().redo_stack = {step};
    // Has to follow the resets, which would otherwise wipe out the selection or the cleared redo
    // stack that a case asks for.
    c.arrange(*this);
    EXPECT_EQ(press(c.key, c.modifiers), c.effects);
  }
}

TEST_F(NoteMessagesTest, EscapeClosesTheColumnMenuBeforeItClearsTheSelection) {
  send(AppMessage{app_message::View{ViewMessage{DatabaseViewMessage{database_view_message::OpenColumnMenu{primary_column}}}}});
  // Stands for a name typed into the menu but not yet confirmed; the first Escape has to commit it
  // while closing the menu.
  database().column_rename_text = "Title";
  database().sort_menu_open = true;
  database().select_all_cells();

  // The column menu and the sort menu close together on this key, while the cell selection below
  // them survives it.
  send(note_key_press(Named::Escape, kNoKeys));
  EXPECT_EQ(database().column_menu_column_id, std::nullopt);
  EXPECT_FALSE(database().sort_menu_open);
  EXPECT_EQ(database().columns.front().name, "Title") << "a name typed without Return is kept, as on a press outside";
  EXPECT_TRUE(database().selection.has_value()) << "one Escape, one thing closed";

  // With no menu left open, the same key now gets through to the selection.
  send(note_key_press(Named::Escape, kNoKeys));
  EXPECT_FALSE(database().selection.has_value());
}

TEST_F(NoteMessagesTest, ArrowsMoveThroughTheTableOnlyWithoutModifiersOrOpenSurfaces) {
  const std::string second = add_row("Second");
  // Each tuple holds the modifiers, whether the pop-up is open, and whether the selection should
  // move. Shift still moves it; logo, control or an open pop-up stops it.
  for (const auto& [modifiers, popup, moves] : std::vector<std::tuple<Modifiers, bool, bool>>{
           {kNoKeys, false, true}, {Modifiers{.shift = true}, false, true}, {kCommandKey, false, false},
           {Modifiers{.control = true}, false, false}, {kNoKeys, true, false}}) {
    // Starting with no selected row means that any value afterwards was set by this one key.
    database().selected_row_index.reset();
    app.search_popup.open = popup;
    send(note_key_press(Named::ArrowDown, modifiers));
    EXPECT_EQ(database().selected_row_index.has_value(), moves) << modifiers.shift << modifiers.logo << popup;
  }
  // The last case leaves the pop-up open and no row selected. Once it is closed, the first Down
  // selects a row, the second reaches "Second", and Up returns to "First".
  app.search_popup.open = false;
  send(note_key_press(Named::ArrowDown, kNoKeys));
  send(note_key_press(Named::ArrowDown, kNoKeys));
  EXPECT_EQ(database().rows[*database().selected_row_index].id, second);
  send(note_key_press(Named::ArrowUp, kNoKeys));
  EXPECT_EQ(database().rows[*database().selected_row_index].id, row);
}

TEST_F(NoteMessagesTest, AKeyCapturingPopUpTakesKeysUntilEscapeClosesIt) {
  // Closing the table takes its own handling of keys and Escape out of the test, leaving the
  // editor's pop-up as the one thing that can hold them back.
  app.app_state.open_database_id.reset();
  auto& editor = *app.note_state.editor;
  // Both fields are set to put the pop-up in its key-taking state, and Escape must clear both.
  editor.bubble_menu_key = "link";
  editor.bubble_input_focused = true;

  editor.modifiers = kUntouchedModifiers;
  send(note_key_press("x", kNoKeys));
  send(AppMessage{app_message::Note{state::NoteMessage{state::NoteMessage::Editor{
      editor_widgets::EditorMessage{editor_widgets::EditorMessage::TextInput{"x"}}}}}});
  EXPECT_EQ(editor.modifiers, kUntouchedModifiers) << "a key press reached the editor while its pop-up took the keys";

  send(note_key_press(Named::Escape, kNoKeys));
  EXPECT_FALSE(editor.bubble_input_focused);
  EXPECT_FALSE(editor.bubble_menu_key.has_value());

  // The same key gets through after Escape, which shows that the pop-up was what held it back
  // earlier.
  send(note_key_press("x", kNoKeys));
  EXPECT_EQ(editor.modifiers, kNoKeys);
}

TEST_F(NoteMessagesTest, EscapeWithoutAnEditorClosesThePanesFindBar) {
  // With neither a table nor an editor to take Escape, the find bar must still close.
  app.app_state.open_database_id.reset();
  app.note_state.editor.reset();
  app.find_bar.open = true;
  send(note_key_press(Named::Escape, kNoKeys));
  EXPECT_FALSE(app.find_bar.open);
}

TEST_F(NoteMessagesTest, ARowTitleRenamesTheDocumentAndItsPrimaryCellWhenThereIsOne) {
  // These two ids tie the row to its page's document. A title change for "row-doc" can then be
  // traced to the row, while one for "other-doc" matches nothing.
  database().open_row_page_row_id = row;
  database().open_row_page_document_id = "row-doc";
  // Unwraps the one ready message layer by layer. The pointer forms of get_if and any_cast give
  // null on a wrong type, so an unexpected task ends as a readable text in the failed comparison,
  // not as a crash.
  const auto rename_of = [](toolkit::Task& task) -> std::string {
    if (task.actions().size() != 1) return "not one action";
    const auto* ready = std::get_if<toolkit::Task::Message>(&task.actions().front().kind);
    const auto* message = ready ? std::any_cast<AppMessage>(&ready->value) : nullptr;
    const auto* state_message = message ? message->get_if<app_message::State>() : nullptr;
    const auto* rename = state_message ? state_message->message.get_if<sm::RenameDocument>() : nullptr;
    return rename ? rename->document_id + ": " + rename->title : "not a rename";
  };
  const auto title_change = [](std::string document_id, std::string title) {
    return AppMessage{app_message::SlideOutNote{
        state::NoteMessage{state::NoteMessage::TitleChanged{std::move(document_id), std::move(title)}}}};
  };

  // The quotes test both forms of the title: the rename carries them as typed, while the cell's
  // JSON must hold them escaped.
  auto renamed = send(title_change("row-doc", R"(Plan "B")"));
  EXPECT_EQ(rename_of(renamed), R"(row-doc: Plan "B")");
  EXPECT_EQ(cell_of(row, primary_column), R"({"type":"Text","value":"Plan \"B\""})");
  // The cell change is recorded as one undo step. The count is checked again at the end, where it
  // must not have grown.
  EXPECT_EQ(database().undo_stack.size(), 1U);

  // Another document's title leaves the row alone.
  auto other = send(title_change("other-doc", "Elsewhere"));
  EXPECT_EQ(rename_of(other), "other-doc: Elsewhere");
  EXPECT_EQ(cell_of(row, primary_column), R"({"type":"Text","value":"Plan \"B\""})");

  // A table without a primary column: the document is still renamed, no cell changes.
  for (auto& column : database().columns) column.is_primary = false;
  auto without_primary = send(title_change("row-doc", "Plan C"));
  EXPECT_EQ(rename_of(without_primary), "row-doc: Plan C");
  EXPECT_EQ(database().undo_stack.size(), 1U);
}

TEST_F(NoteMessagesTest, TagsReachTheListEntryAndTheTagList) {
  state::document_list::DocumentListItem entry;
  entry.id = "page-1";
  entry.title = "Page";
  entry.tags = {"old"};
  // Two entries share an id, which shows that the update stops at the first match.
  app.app_state.documents = {entry, entry};
  send(AppMessage{app_message::Note{state::NoteMessage{state::NoteMessage::TagsChanged{"page-1", {"work/plans", "new"}}}}});
  EXPECT_EQ(app.app_state.documents[0].tags, (std::vector<std::string>{"work/plans", "new"}));
  EXPECT_EQ(app.app_state.documents[1].tags, (std::vector<std::string>{"old"})) << "only the first entry";
  // The tag "work/plans" must appear in the tree under "work", the part before the slash.
  EXPECT_TRUE(std::ranges::any_of(app.app_state.tag_tree, [](const auto& node) { return node.name == "work"; }));
}

TEST_F(NoteMessagesTest, TheShareCommandOpensTheAccessDialogForTheListedDocumentOfTheWorkspace) {
  const auto share = AppMessage{app_message::Note{state::NoteMessage{state::NoteMessage::Editor{
      editor_widgets::EditorMessage{editor_widgets::EditorMessage::ShowShare{}}}}}};
  op_schema::Organization workspace;
  // Must equal the current workspace id set by the fixture's constructor, since the dialog needs
  // that workspace to be found in the list.
  workspace.id = "org-1";
  workspace.name = "Team";
  state::document_list::DocumentListItem entry;
  entry.id = "page-1";
  entry.title = "Page";

  struct Case {
    const char* name;
    bool has_document;
    bool has_workspace;
    bool listed;
    std::size_t actions;
  };
  // After the complete case, each row takes away one of the three requirements, and losing any one
  // of them must leave the task without actions.
  for (const auto& c : {Case{"all present", true, true, true, 1}, Case{"no open document", false, true, true, 0},
                        Case{"workspace not found", true, false, true, 0}, Case{"not listed", true, true, false, 0}}) {
    SCOPED_TRACE(c.name);
    // The document comes from the note pane's state, not from the application's open document id,
    // which this test leaves alone.
    app.note_state.open_document_id = c.has_document ? std::optional<std::string>("page-1") : std::nullopt;
    app.app_state.organizations = c.has_workspace ? std::vector{workspace} : std::vector<op_schema::Organization>{};
    app.app_state.documents = c.listed ? std::vector{entry} : std::vector<state::document_list::DocumentListItem>{};
    auto task = send(share);
    EXPECT_EQ(task.actions().size(), c.actions);
  }
}

}  // namespace
}  // namespace app::native_app
