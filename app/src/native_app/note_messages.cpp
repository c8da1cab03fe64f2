// native_app::handle_note_message: what an editor pane's message needs of the whole application before the pane's
// note state sees it. A changed title or tag list is carried into the workspace data, the editor's history and share
// commands are answered, application-wide shortcuts become the messages they stand for, and key presses are kept
// from the editor while a modal surface is open or the editor's own pop-up takes the keys.
#include <algorithm>
#include <any>
#include <cctype>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/log.hpp"
#include "native_app/message_handlers.hpp"
#include "native_app/native_app.hpp"
#include "native_app/note_messages.hpp"
#include "native_app/version_history_tasks.hpp"
#include "state/database_values.hpp"
#include "state/update/navigation_operations.hpp"

namespace app::native_app {

namespace {

constexpr base::Logger kNoteMessagesLog{"app::native_app"};

using editor_widgets::EditorMessage;
using toolkit::keyboard::Key;
using toolkit::keyboard::Modifiers;
using toolkit::keyboard::Named;
namespace dv = database_view_message;

// These two numbers are compared with a toolbar message's command and must match the numbering the
// toolbar sends; otherwise a changed font size is no longer stored as the preference.
constexpr int kNoteCycleFontSize = 19;
constexpr int kNoteSetFontSize = 20;
// Has to equal the id the find bar gives its input, because the focus operation looks the field up
// by it.
constexpr const char* kNoteFindBarInput = "search-bar-input";

// The wrapper type alone says which pane a note message belongs to, so a wrong flag here would
// hand one pane's result to the other.
AppMessage wrap_note_pane(state::NoteMessage message, bool slide_out) {
  if (slide_out) return app_message::SlideOutNote{std::move(message)};
  return app_message::Note{std::move(message)};
}

AppMessage shortcut_table_message(DatabaseViewMessage::Value message) {
  return app_message::View{ViewMessage{DatabaseViewMessage{std::move(message)}}};
}

AppMessage popup_shortcut_message(SearchPopupMessage message) { return app_message::SearchPopup{std::move(message)}; }

// The pointer leads into the given message: it is null for other kinds and must not be used once
// the message has been moved.
const EditorMessage* note_editor_message(const state::NoteMessage& message) {
  const auto* editor = std::get_if<state::NoteMessage::Editor>(&message.value);
  return editor == nullptr ? nullptr : &editor->message;
}

// Key presses and typed text: what the guard keeps from the editor.
bool is_note_key_input(const state::NoteMessage& message) {
  // The test goes by the message's number, 0 or 1, so renumbering the editor's messages would
  // change what the guard holds back without a compile error.
  const auto* editor = note_editor_message(message);
  return editor != nullptr && editor->tag() <= 1;
}

// Says that a message may change the text, not that it did. note_pane_message compares the
// documents itself where the difference matters.
bool note_changes_text(const state::NoteMessage& message) {
  const auto kind = message.kind();
  return kind == 6 || kind == 7 || is_note_key_input(message);
}

// ---- Rule 1: tags ----

toolkit::Task note_tags_changed(NativeApp& app, state::NoteStateSimple& note, state::NoteMessage::TagsChanged& changed) {
  // A document without an entry in the workspace data skips this copy, but the tag list and the
  // pane's tag scope are still brought up to date.
  auto& state = app.app_state;
  if (auto* entry = state.find_document_entry(changed.document_id)) entry->tags = changed.tags;
  if (state.sync_manager && state.selected_collection_id) {
    // A tag new to the collection shows in the tag list at once; the store's read failing only leaves it for later.
    if (auto stored = (*state.sync_manager)->list_tags(*state.selected_collection_id)) {
      for (auto& tag : *stored) {
        // Tags are matched by slug and added, not replaced: with "work" held and "work" and "home"
        // stored, just "home" is appended, and the held "work" keeps its other fields.
        const bool known = std::ranges::any_of(state.view_tags, [&](const op_schema::Tag& held) { return held.slug == tag.slug; });
        if (!known) state.view_tags.push_back(std::move(tag));
      }
    }
  }
  // Follows the merge so that the tags just added can show in the list. It also runs when there is
  // no sync manager or the read failed.
  state.rebuild_tag_list();
  note.resolve_tag_scope(state.sync_manager);
  return toolkit::Task::none();
}

// ---- Rule 2: title ----

// The row beside the table takes the new title into its primary cell; the document is renamed in any case.
toolkit::Task note_title_changed(NativeApp& app, state::NoteMessage::TitleChanged& changed) {
  auto& database = app.app_state.database_state;
  // A title from any document other than the open row's page leaves the table alone and goes
  // straight to the rename below.
  if (database.open_row_page_row_id && database.open_row_page_document_id == changed.document_id) {
    const auto primary = std::ranges::find_if(database.columns, &op_schema::ColumnDef::is_primary);
    if (primary != database.columns.end() && database.controller) {
      const std::string value = state::database_state::text_cell_json(changed.title);
      // A successful edit returns its undo group, which is pushed after the row is refreshed so
      // that the table's undo covers this cell. A failed edit is logged, and the document is still
      // renamed.
      if (auto group = database.controller->set_cell_value(*database.open_row_page_row_id, primary->id, value)) {
        database.refresh_edited_row(*database.open_row_page_row_id, primary->id);
        database.push_undo_entry(std::move(*group));
      } else {
        kNoteMessagesLog.error("Failed to sync title to row name: {}", group.error());
      }
    }
  }
  // The id and title are moved out of the message here, so this has to stay behind the table's
  // part, which reads both.
  return toolkit::Task::done(AppMessage{app_message::State{
      state::StateMessage{state::state_message::RenameDocument{std::move(changed.document_id), std::move(changed.title)}}}});
}

// ---- Rules 3 and 4: the editor's commands ----

toolkit::Task note_version_history(NativeApp& app, const state::NoteStateSimple& note) {
  if (!note.open_document_id) return toolkit::Task::none();
  const std::string document_id = *note.open_document_id;
  // The panel is opened before the list is requested, so it is already on screen while the
  // versions are being fetched. When signed out, the task gets an empty token.
  app.version_history.update(VersionHistoryMessage{version_history_message::Open{document_id}});
  return version_list_task(app.api_base, document_id, app.auth.access_token.value_or(""));
}

toolkit::Task note_share_dialog(NativeApp& app, const state::NoteStateSimple& note) {
  auto& state = app.app_state;
  // The dialog needs an open document, a current organization and the document's entry, which
  // supplies the id and title to share. If one of them is missing, the command does nothing.
  if (!note.open_document_id || state.current_organization() == nullptr) return toolkit::Task::none();
  const auto* entry = state.find_document_entry(*note.open_document_id);
  if (entry == nullptr) return toolkit::Task::none();
  return toolkit::Task::done(AppMessage{app_message::State{state::StateMessage{
      state::state_message::OpenInviteDialog{state::AccessResource{"document", entry->id, entry->title}}}}});
}

// ---- Rule 5: keys ----

// The lower-cased text of a character key of one character; none for other keys.
std::optional<char> note_shortcut_letter(const Key& key) {
  const auto* text = std::get_if<std::string>(&key);
  // The size counts bytes, so a letter that takes two bytes in UTF-8 yields none. The cast to
  // unsigned char below is needed because tolower is undefined for negative values.
  if (text == nullptr || text->size() != 1) return std::nullopt;
  return static_cast<char>(std::tolower(static_cast<unsigned char>(text->front())));
}

bool is_named_note_key(const Key& key, Named named) {
  const auto* held = std::get_if<Named>(&key);
  return held != nullptr && *held == named;
}

// What a key press becomes: a message dispatched at once, a task of its own, or nothing here (the key goes on to
// the note state, past the guard).
struct NoteKeyRoute {
  std::optional<AppMessage> dispatch;
  std::optional<toolkit::Task> task;
  // Set for an Escape that nothing earlier in the routing took. handle_note_message then tries
  // note_escape_key, which may still let the key go on.
  bool close_editor_popup = false;
};

// The letter arrives lower-cased, so Shift is read from the modifiers: Command+Z undoes, while
// Command+Shift+Z and Command+Y redo. An empty route, as for Command+C without a selection, lets
// the caller try the application's shortcuts.
NoteKeyRoute note_table_shortcut(const NativeApp& app, char letter, const Modifiers& modifiers) {
  const auto& database = app.app_state.database_state;
  if (letter == 'a' && !modifiers.shift) return {shortcut_table_message(dv::SelectAllCells{})};
  if (letter == 'c' && !modifiers.shift && database.selection) return {shortcut_table_message(dv::CopySelection{})};
  if (letter == 'z' && !modifiers.shift) return {shortcut_table_message(dv::Undo{})};
  if ((letter == 'z' && modifiers.shift) || letter == 'y') return {shortcut_table_message(dv::Redo{})};
  return {};
}

// The first match wins, so the order of the blocks is the priority of the shortcuts. Character
// keys are settled in the upper half, and below the Named check just named keys remain. The
// routing reads the state without changing it; handle_note_message acts on the route.
NoteKeyRoute route_note_key(NativeApp& app, const Key& key, const Modifiers& modifiers, bool slide_out) {
  const auto& state = app.app_state;
  const bool command = modifiers.logo;
  const bool table_open = state.open_database_id.has_value();
  if (const auto letter = note_shortcut_letter(key); letter && command) {
    // The open table is asked first, and a letter it has no use for, such as p, continues to the
    // shortcuts below. Keys from the slide-out pane skip this, so undo typed in a row's page stays
    // with that page.
    if (!slide_out && table_open) {
      if (auto table = note_table_shortcut(app, *letter, modifiers); table.dispatch) return table;
    }
  }
  if (const auto* text = std::get_if<std::string>(&key)) {
    // Plain typing leaves here with an empty route and meets the guard in note_pane_message.
    if (!command) return {};
    if (*text == "p" && !modifiers.shift) {
      // Shortcuts are routed before the guard, which is why the same key can close the pop-up
      // although the pop-up itself counts as a modal surface.
      if (app.search_popup.open) return {popup_shortcut_message({search_popup_message::CloseSearchPopup{}})};
      return {popup_shortcut_message({search_popup_message::OpenSearchPopup{}})};
    }
    if (*text == "f") {
      // An open row page decides which bar is meant, whichever pane the key came from. A bar that
      // is already open gets the focus back instead of another Toggle.
      const bool bar_open = state.database_state.open_row_page_row_id ? app.slide_out_find_bar.open : app.find_bar.open;
      if (bar_open) return {std::nullopt, toolkit::Task::operate(toolkit::operation::focus(toolkit::Id{kNoteFindBarInput}))};
      return {AppMessage{app_message::InDocumentSearch{{in_document_search_message::Toggle{}}}}};
    }
    // An empty task is not an empty route: it counts as handled, so the key ends here and does not
    // reach the editor.
    if (*text == "e") return {std::nullopt, toolkit::Task::none()};
    if (*text == "[") return {AppMessage{app_message::State{{state::state_message::NavigateBack{}}}}};
    if (*text == "]") return {AppMessage{app_message::State{{state::state_message::NavigateForward{}}}}};
    return {};
  }
  if (!std::holds_alternative<Named>(key)) return {};

  // With a document open, Command+Left and Command+Right are not taken here and go on towards the
  // editor.
  if (!state.open_document_id && command && !modifiers.control && !modifiers.alt) {
    if (is_named_note_key(key, Named::ArrowLeft)) return {AppMessage{app_message::State{{state::state_message::NavigateBack{}}}}};
    if (is_named_note_key(key, Named::ArrowRight)) {
      return {AppMessage{app_message::State{{state::state_message::NavigateForward{}}}}};
    }
  }
  // Stands before the table's keys so that Down moves through the results and not through the
  // table's rows. Other named keys fall through and are dropped by the guard, since the pop-up is
  // a modal surface.
  if (app.search_popup.open) {
    if (is_named_note_key(key, Named::Enter)) return {popup_shortcut_message({search_popup_message::OpenSelectedResult{}})};
    if (is_named_note_key(key, Named::ArrowDown)) return {popup_shortcut_message({search_popup_message::SelectNext{}})};
    if (is_named_note_key(key, Named::ArrowUp)) return {popup_shortcut_message({search_popup_message::SelectPrevious{}})};
    if (is_named_note_key(key, Named::Escape)) return {popup_shortcut_message({search_popup_message::CloseSearchPopup{}})};
  }
  const bool escape = is_named_note_key(key, Named::Escape);
  if (!slide_out && !command && !modifiers.control && table_open && !is_modal_surface_open(app)) {
    // The column menu lies over the table: Escape closes it first, as a press outside it does (a name typed
    // without Return is kept).
    if (escape && state.database_state.column_menu_column_id) return {shortcut_table_message(dv::RenameMenuColumn{})};
    // Escape takes away one layer per press: with a column menu open over selected cells, the
    // first press goes to the menu and the next clears the selection.
    if (escape && state.database_state.selection) return {shortcut_table_message(dv::ClearCellSelection{})};
    if (is_named_note_key(key, Named::ArrowUp)) return {shortcut_table_message(dv::FocusRowAbove{})};
    if (is_named_note_key(key, Named::ArrowDown)) return {shortcut_table_message(dv::FocusRowBelow{})};
  }
  if (!escape) return {};
  return {std::nullopt, std::nullopt, true};
}

// The note state yields plain note messages that do not know their pane. They are wrapped for the
// pane that started the task, and values of another type pass through unchanged; the pointer form
// of any_cast returns null for those instead of throwing.
toolkit::Task wrap_note_pane_task(toolkit::Task task, bool slide_out) {
  return std::move(task).map_any([slide_out](std::any yielded) -> std::any {
    auto* note_message = std::any_cast<state::NoteMessage>(&yielded);
    if (note_message == nullptr) return yielded;
    return wrap_note_pane(std::move(*note_message), slide_out);
  });
}

// Both ways into the note state, the ordinary one and Escape's, go through here, so that what
// their tasks yield returns to the same pane. The guard is not applied at this level.
toolkit::Task pass_to_note_state(NativeApp& app, state::NoteStateSimple& note, state::NoteMessage message, bool slide_out) {
  return wrap_note_pane_task(
      note.update(std::move(message), app.app_state.sync_manager, app.layout.sidebar_width, app.layout.window_width),
      slide_out);
}

// Escape that no shortcut took: the editor's key-taking pop-up closes, else the pane's find bar; otherwise the key
// goes on like any other.
std::optional<toolkit::Task> note_escape_key(NativeApp& app, state::NoteStateSimple& note, bool slide_out) {
  if (note.editor) {
    return pass_to_note_state(app, note, state::NoteMessage{state::NoteMessage::Editor{EditorMessage{EditorMessage::CloseBubbleMenu{}}}},
                        slide_out);
  }
  const bool bar_open = slide_out ? app.slide_out_find_bar.open : app.find_bar.open;
  if (bar_open) return update(app, AppMessage{app_message::InDocumentSearch{{in_document_search_message::Close{}}}});
  return std::nullopt;
}

// ---- Rule 6: everything else ----

toolkit::Task note_pane_message(NativeApp& app, state::NoteStateSimple& note, state::NoteMessage message,
                                 bool slide_out) {
  // Drops key input alone; other messages, such as toolbar commands, still reach the pane under a
  // modal surface. It must come before the note state's update, which would already apply the key.
  if (is_note_key_input(message) && (is_modal_surface_open(app) || editor_captures_keys(note))) return toolkit::Task::none();
  // What is needed from the message is read now, because it is moved into the note state below.
  // The toolbar pointer leads into it and must not be followed after that.
  const bool text_changes = note_changes_text(message);
  const auto* toolbar = std::get_if<state::NoteMessage::Toolbar>(&message.value);
  // The resulting size is known once the note state has run the command, so the flag is kept and
  // note.font_size is stored after the update.
  const bool font_size_command = toolbar != nullptr && (toolbar->command == kNoteCycleFontSize || toolbar->command == kNoteSetFontSize);

  // The comparison on screen goes stale only when the main document's text really changed.
  auto& history = app.version_history;
  std::optional<editor_core::model::Node> document_before;
  // An open history panel is a modal surface, so key input has already been dropped by the guard;
  // the messages that get this far with the panel open are those of kinds 6 and 7.
  if (!slide_out && text_changes && note.editor && history.panel_open && history.snapshot_text) {
    document_before = note.editor->state.doc();
  }
  auto task = pass_to_note_state(app, note, std::move(message), slide_out);

  auto& state = app.app_state;
  auto& database = state.database_state;
  // Goes by the kind of message and not by a comparison, so a key press that leaves the row's text
  // as it was touches the parent document too.
  if (slide_out && text_changes && database.controller && database.open_database) {
    database.controller->touch_parent_document();
  }
  // An editor that is gone after the update counts as a change, since the compared text is no
  // longer there.
  if (document_before && (!note.editor || !note.editor->state.doc().is_same(*document_before))) {
    history.comparison_stale = true;
  }
  // A preference that cannot be stored still applies to the pane.
  if (font_size_command && state.sync_manager) {
    (void)(*state.sync_manager)->local_store()->set_font_size_preference(note.font_size);
  }
  return task;
}

}  // namespace

// Both the guard and the table's arrow and Escape keys rely on this answer. A new dialog that
// takes typing has to be added here, or its keys would also reach the editor behind it.
bool is_modal_surface_open(const NativeApp& app) {
  const auto& state = app.app_state;
  return app.search_popup.open || app.layout.force_resync_confirm || app.version_history.panel_open ||
         state.invite_dialog.has_value() || state.members_dialog.has_value() || state.workspace_switcher.has_value() ||
         state.management_panel.has_value() || state.share_dialog.has_value() ||
         state.workspace_creation_open;
}

// A pane without an editor captures nothing. Escape can still close the pop-up while this holds,
// because note_escape_key sends its message past the guard.
bool editor_captures_keys(const state::NoteStateSimple& note) {
  return note.editor != nullptr && note.editor->bubble_input_focused;
}

// Tag, title, history and share messages end in their own handlers and do not reach the pane's
// note state. The order of the checks matters for keys: a shortcut must be recognised before
// note_pane_message can drop the key.
toolkit::Task handle_note_message(NativeApp& app, state::NoteMessage message, bool slide_out) {
  auto& note = slide_out ? app.slide_out_note_state : app.note_state;
  if (auto* tags = std::get_if<state::NoteMessage::TagsChanged>(&message.value)) return note_tags_changed(app, note, *tags);
  if (auto* title = std::get_if<state::NoteMessage::TitleChanged>(&message.value)) return note_title_changed(app, *title);
  if (const auto* editor = note_editor_message(message)) {
    if (std::holds_alternative<EditorMessage::ShowHistory>(editor->value)) return note_version_history(app, note);
    if (std::holds_alternative<EditorMessage::ShowShare>(editor->value)) return note_share_dialog(app, note);
    if (const auto* key = std::get_if<EditorMessage::KeyPressed>(&editor->value)) {
      auto route = route_note_key(app, key->key, key->modifiers, slide_out);
      // The routed message runs through the whole update at once, nested in the handling of the
      // key. None of the routed messages is itself a note message.
      if (route.dispatch) return update(app, std::move(*route.dispatch));
      if (route.task) return std::move(*route.task);
      if (route.close_editor_popup) {
        if (auto escaped = note_escape_key(app, note, slide_out)) return std::move(*escaped);
      }
    }
  }
  // An unrouted key, or an Escape that found nothing to close, arrives here with its message
  // intact; the pointers taken above lead into it, so it may not be moved earlier.
  return note_pane_message(app, note, std::move(message), slide_out);
}

}  // namespace app::native_app
