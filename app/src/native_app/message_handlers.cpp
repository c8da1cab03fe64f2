#include "native_app/message_handlers.hpp"

#include <any>
#include <variant>
#include <utility>

#include "base/log.hpp"
#include "menu/menu_events.hpp"
#include "native_app/account_tasks.hpp"
#include "native_app/native_app.hpp"
#include "native_app/routing.hpp"
#include "native_app/version_history_tasks.hpp"
#include "state/update/navigation_operations.hpp"
#include "state/update/handlers.hpp"

namespace app::native_app {

namespace {

AppMessage as_auth(AuthMessage message) { return app_message::Auth{std::move(message)}; }

}  // namespace

toolkit::Task handle_auth_message(NativeApp& app, AuthMessage message) {
  const bool was_signed_in = app.auth.is_authenticated();
  const auto* refresh = std::get_if<auth_message::RefreshResult>(&message.value);
  const bool refreshed = refresh != nullptr && refresh->outcome.has_value();
  const state::AuthContext context{app.app_state.sync_manager, app.secret_store.get(), app.url_launcher.get(),
                                   *app.clock, app.clipboard.get()};
  std::vector<toolkit::Task> tasks;
  tasks.push_back(app.auth.update(std::move(message), context).map([](AuthMessage yielded) { return as_auth(std::move(yielded)); }));
  if (!app.auth.is_authenticated() || !app.auth.access_token) return toolkit::Task::batch(std::move(tasks));
  const std::string& token = *app.auth.access_token;
  const auto& manager = app.app_state.sync_manager;
  if (!was_signed_in) {
    if (manager) {
      tasks.push_back(configure_collaboration_task(token, app.config.sync_ws_url, app.config.collab_ws_url, *manager));
    }
    tasks.push_back(fetch_me_task(app.http, app.api_base, token));
  } else if (refreshed) {
    tasks.push_back(store_token_task(token, app.token_cell));
    if (manager) tasks.push_back(token_refresh_reconnect_task(token, *manager));
    if (!app.note_state.presence_identity.name) tasks.push_back(fetch_me_after_refresh_task(app.http, app.api_base, token));
  }
  return toolkit::Task::batch(std::move(tasks));
}

namespace {

// The document in focus (the pane's, else the selected one) is opened again on the new profiles, so that its header
// names and shows its authors as they are now known.
void reopen_focused_document(NativeApp& app) {
  auto& state = app.app_state;
  const auto& focused = app.note_state.open_document_id ? app.note_state.open_document_id : state.open_document_id;
  if (!focused) return;
  const auto* entry = state.find_document_entry(*focused);
  if (entry == nullptr) return;
  const auto* collection = state::update::navigation::find_collection(state.collections, entry->collection_id);
  app.note_state.open_document(*entry, collection, app.profiles.users, picture_addresses(app.profiles),
                               state.sync_manager);
}

// The people the table's person cells and pickers show: one per profile, in the profiles' order, with the round
// avatar once it is loaded.
void rebuild_people(NativeApp& app) {
  auto& database = app.app_state.database_state;
  database.people = app.profiles.users;
  database.people_cache.clear();
  database.people_cache.reserve(app.profiles.users.size());
  for (const auto& user : app.profiles.users) {
    state::PersonEntry person{user.id, user.name, std::nullopt};
    if (const auto avatar = app.profiles.avatars.find(user.id); avatar != app.profiles.avatars.end()) {
      person.avatar = avatar->second;
    }
    database.people_cache.push_back(std::move(person));
  }
}

// The open access dialog's rows of people whose avatar has arrived show it.
void refresh_access_avatars(NativeApp& app) {
  auto& dialog = app.app_state.invite_dialog;
  if (!dialog) return;
  const auto& avatars = app.profiles.avatars;
  const auto fill = [&](std::optional<toolkit::ImageHandle>& slot, const std::string& user_id) {
    if (slot) return;
    if (const auto avatar = avatars.find(user_id); avatar != avatars.end()) slot = avatar->second;
  };
  for (auto& entry : dialog->members) {
    if (entry.user_id) fill(entry.avatar, *entry.user_id);
  }
  for (auto& row : dialog->search_results) fill(row.avatar, row.user_id);
}

}  // namespace

state::AvatarMap picture_addresses(const state::UserManager& profiles) {
  state::AvatarMap pictures;
  for (const auto& user : profiles.users) {
    if (!user.picture.empty()) pictures.insert_or_assign(user.id, state::AvatarEntry{user.picture});
  }
  return pictures;
}

toolkit::Task handle_profiles_message(NativeApp& app, ProfilesMessage message) {
  const bool shows_profiles = std::holds_alternative<profiles_message::UsersLoaded>(message.value) ||
                              std::holds_alternative<profiles_message::AvatarLoaded>(message.value);
  auto task = app.profiles.update(std::move(message), [&app](std::string address, std::string user_id) {
    return download_avatar_task(app.http, std::move(address), std::move(user_id));
  });
  if (shows_profiles) {
    reopen_focused_document(app);
    rebuild_people(app);
    refresh_access_avatars(app);
  }
  return task;
}

std::optional<toolkit::Task> avatar_fetch_task(NativeApp& app, const std::string& user_id, const std::string& address) {
  if (!app.profiles.request_avatar(user_id)) return std::nullopt;
  return download_avatar_task(app.http, address, user_id);
}

state::NoteMessage pending_text_message(std::string) { return {}; }
std::optional<int> toolbar_command(const state::NoteMessage& message) {
  const auto* toolbar = std::get_if<state::NoteMessage::Toolbar>(&message.value);
  if (toolbar == nullptr) return std::nullopt;
  return toolbar->command;
}
// The value is the heading level of command 9 and the font size of command 20.
state::NoteMessage toolbar_command_message(int command, double value) {
  constexpr int kHeading = 9;
  constexpr int kSetFontSize = 20;
  state::NoteMessage::Toolbar toolbar{.command = static_cast<std::uint8_t>(command)};
  if (command == kHeading && value >= 0 && value <= 255) toolbar.heading_level = static_cast<std::uint8_t>(value);
  if (command == kSetFontSize) toolbar.font_size = value;
  return state::NoteMessage{toolbar};
}
std::optional<float> note_viewport_width(const state::NoteStateSimple& note) {
  if (!note.editor) return std::nullopt;
  return note.editor->viewport_width;
}
void set_note_viewport_width(state::NoteStateSimple& note, float width) {
  if (note.editor) note.editor->set_viewport_width(width);
}
// The pane's editor's own subscription (window events as editor messages, the caret's blink, its settling and
// animation ticks) and the collaborators' changes of the open document while its editor is live on the server.
toolkit::Subscription note_subscriptions(const state::NoteStateSimple& note) {
  std::vector<toolkit::Subscription> entries;
  if (note.editor) {
    entries.push_back(note.editor->subscription().map([](editor_widgets::EditorMessage message) {
      // The menu bar answers its own keys (Ctrl+Z, Ctrl+X, Ctrl+P, ...) and hands the editor what they stand for,
      // as a menu's key equivalent takes its key before the view: taken here as well, each would act twice.
      if (const auto* press = std::get_if<editor_widgets::EditorMessage::KeyPressed>(&message.value);
          press != nullptr && menu::shortcut_for(press->key, press->modifiers)) {
        return state::NoteMessage{state::NoteMessage::Noop{}};
      }
      return state::NoteMessage{state::NoteMessage::Editor{std::move(message)}};
    }));
  }
  if (note.incoming_updates) entries.push_back(state::note_state_simple::collab_update_stream(note.incoming_updates));
  return toolkit::Subscription::batch(std::move(entries));
}
// A menu command or shortcut for the focused editor goes the way of the editor's own messages: through the note
// handler, so that the modal guard and the application-wide shortcuts see it first.
toolkit::Task handle_editor_message(NativeApp& app, editor_widgets::EditorMessage message, bool slide_out) {
  return handle_note_message(app, state::NoteMessage{state::NoteMessage::Editor{std::move(message)}}, slide_out);
}
toolkit::Task handle_version_history_message(NativeApp& app, VersionHistoryMessage message) {
  auto& history = app.version_history;
  // A scroll of the comparison only moves it: nothing to fetch or compare.
  if (std::holds_alternative<version_history_message::DiffScrolled>(message.value)) {
    history.update(std::move(message), *app.clock);
    return toolkit::Task::none();
  }
  const auto* text = std::get_if<version_history_message::SnapshotTextLoaded>(&message.value);
  const bool snapshot_text = text != nullptr && text->text.has_value();
  const bool compares = std::holds_alternative<version_history_message::CompareWithCurrent>(message.value);
  const bool lists = std::holds_alternative<version_history_message::VersionsLoaded>(message.value);
  const auto* select = std::get_if<version_history_message::SelectVersion>(&message.value);
  const std::optional<std::int32_t> selected = select ? std::optional(select->version_number) : std::nullopt;
  // An answer for another document or selection changes nothing and starts nothing.
  if (!history.update(std::move(message), *app.clock)) return toolkit::Task::none();

  if (const auto* editor = app.note_state.editor.get();
      editor != nullptr && (snapshot_text || history.comparison_stale || compares)) {
    const std::string current = editor->state.doc().text_content();
    if (snapshot_text || history.comparison_stale) history.refresh_differs(current);
    if (compares) history.compare_with_text(current, *app.clock);
  }
  if (!history.document_id) return toolkit::Task::none();
  if (lists && history.versions_status.kind == state::LoadStatus::Kind::Loaded && !history.versions.empty()) {
    return version_text_task(app.api_base, *history.document_id, history.versions.front().version_number,
                             app.auth.access_token.value_or(""));
  }
  if (selected) {
    return version_diff_task(app.api_base, *history.document_id, *selected, app.auth.access_token.value_or(""));
  }
  return toolkit::Task::none();
}

// The row document's bar while a row is open beside the table; else the main bar, over the main document and the
// open table.
toolkit::Task handle_in_document_search(NativeApp& app, InDocumentSearchMessage message) {
  auto as_app_message = [](InDocumentSearchMessage yielded) {
    return AppMessage{app_message::InDocumentSearch{std::move(yielded)}};
  };
  if (app.app_state.database_state.open_row_page_row_id) {
    return state::unified_search_state::update(app.slide_out_find_bar, std::move(message),
                                               app.slide_out_note_state.editor.get(), nullptr,
                                               toolkit::Id{kSlideOutContentScrollable})
        .map(as_app_message);
  }
  const bool opens = std::holds_alternative<in_document_search_message::Toggle>(message.value) && !app.find_bar.open;
  const auto& state = app.app_state;
  if (opens && !state.open_document_id && !state.open_database_id) return toolkit::Task::none();
  auto* database = state.open_database_id ? &app.app_state.database_state : nullptr;
  return state::unified_search_state::update(app.find_bar, std::move(message), app.note_state.editor.get(), database,
                                             toolkit::Id{kMainContentScrollable})
      .map(as_app_message);
}
toolkit::Task window_chrome_task(toolkit::window::Id) { return toolkit::Task::none(); }

}  // namespace app::native_app
