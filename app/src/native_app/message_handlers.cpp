// Message kinds whose handlers are not written yet are accepted and dropped here; each handler replaces its line.
#include "native_app/message_handlers.hpp"

#include <any>
#include <variant>
#include <utility>

#include "base/base64.hpp"
#include "base/json_reader.hpp"
#include "base/log.hpp"
#include "native_app/account_tasks.hpp"
#include "native_app/native_app.hpp"
#include "native_app/routing.hpp"
#include "native_app/sync_tasks.hpp"
#include "platform/rt.hpp"
#include "state/update/navigation_operations.hpp"
#include "state/update/handlers.hpp"

namespace app::native_app {

namespace {

constexpr base::Logger kSessionLog{"app::native_app"};

AppMessage as_auth(AuthMessage message) { return app_message::Auth{std::move(message)}; }

// The "sub" claim of an access token: the payload (between the first two dots) as unpadded
// base64url JSON. The signature is the server's business; nothing here trusts the claim
// beyond naming the local user.
std::optional<std::string> token_subject(std::string_view token) {
  const auto first_dot = token.find('.');
  if (first_dot == std::string_view::npos) return std::nullopt;
  const auto second_dot = token.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos) return std::nullopt;
  const auto payload = base::base64url::decode(token.substr(first_dot + 1, second_dot - first_dot - 1));
  if (!payload) return std::nullopt;
  const auto document = base::json::Document::parse(*payload);
  if (!document || document->root().kind() != base::json::Kind::Object) return std::nullopt;
  std::optional<std::string> subject;
  for (const auto member : document->root().members()) {
    if (member.key == "sub" && member.value.kind() == base::json::Kind::String) subject = std::string(member.value.string());
  }
  return subject;
}

// The signed-in user: the note state takes the token's subject; the app state the user the
// local store knows, else that subject.
void adopt_session_user(NativeApp& app) {
  if (!app.auth.access_token) return;
  auto subject = token_subject(*app.auth.access_token);
  if (!subject) return;
  app.note_state.user_id = subject;
  std::optional<std::string> user_id;
  if (app.app_state.sync_manager) user_id = (*app.app_state.sync_manager)->local_store()->user_id();
  if (!user_id) user_id = std::move(subject);
  if (app.app_state.user_id == user_id) return;
  kSessionLog.info("Setting user_id in AppState: {}", *user_id);
  app.app_state.user_id = std::move(user_id);
}

std::optional<std::vector<op_schema::UserProfile>> load_users(NativeApp& app) {
  if (!app.app_state.sync_manager) return std::nullopt;
  auto users = (*app.app_state.sync_manager)->list_users();
  if (!users) {
    kSessionLog.warn("Failed to load users from local store: {}", users.error().to_string());
    return std::nullopt;
  }
  kSessionLog.info("Loaded {} users from local store", users->size());
  return std::move(*users);
}

void write_provider_token(ProviderToken& provider_token, std::optional<std::string> token) {
  const std::uint64_t turn = ++provider_token.turns;
  platform::rt::spawn([](editor_widgets::providers::upload::SharedAccessToken holder,
                         std::shared_ptr<std::uint64_t> written_turn, std::uint64_t turn,
                         std::optional<std::string> token) -> runtime::Task<void> {
    auto guard = co_await holder->write();
    if (*written_turn >= turn) co_return;
    *written_turn = turn;
    *guard = std::move(token);
  }(provider_token.holder, provider_token.written_turn, turn, std::move(token)));
}

// Sign-out and a forced resynchronisation close the open document before the state goes: the collaboration
// subscription is released (the main thread waits for it), then the editor goes offline and is dropped.
void close_open_document(NativeApp& app) {
  auto selected = std::exchange(app.app_state.open_document_id, std::nullopt);
  auto in_pane = std::exchange(app.note_state.open_document_id, std::nullopt);
  state::note_state_simple::close_document(app.note_state, app.app_state.sync_manager, in_pane ? in_pane : selected);
}

// Sign-out: a fresh sign-in state without the stored session, the providers' token gone, the
// sync layer handed back as after start-up, and the restore that then finds no session and
// starts a device flow.
toolkit::Task sign_out_tasks(NativeApp& app, toolkit::Task state_task) {
  write_provider_token(app.provider_token, std::nullopt);
  if (app.secret_store) {
    if (auto cleared = state::auth_manager::clear_tokens(*app.secret_store); !cleared) {
      kSessionLog.warn("Failed to clear the stored session: {}", cleared.error());
    }
  }
  app.auth = state::AuthManager::create(app.config.auth_api_url, *app.clock);
  std::vector<toolkit::Task> tasks;
  tasks.push_back(std::move(state_task));
  if (app.app_state.sync_manager) {
    tasks.push_back(sign_out_task(*app.app_state.sync_manager));
  } else if (!app.store_path.empty()) {
    tasks.push_back(relogin_reinit_task(app.store_path));
  }
  tasks.push_back(toolkit::Task::done(as_auth(AuthMessage{auth_message::RestoreSession{}})));
  return toolkit::Task::batch(std::move(tasks));
}

}  // namespace

toolkit::Task handle_auth_message(NativeApp& app, AuthMessage message) {
  const bool was_signed_in = app.auth.is_authenticated();
  const auto* refresh = std::get_if<auth_message::RefreshResult>(&message.value);
  const bool refreshed = refresh != nullptr && refresh->outcome.has_value();
  const state::AuthContext context{app.app_state.sync_manager, app.secret_store.get(), app.url_launcher.get(),
                                   *app.clock};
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

// The pictures of the users who have one, by user id; users without one are shown by initials.
state::AvatarMap picture_addresses(const state::UserManager& profiles) {
  state::AvatarMap pictures;
  for (const auto& user : profiles.users) {
    if (!user.picture.empty()) pictures.insert_or_assign(user.id, state::AvatarEntry{user.picture});
  }
  return pictures;
}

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

}  // namespace

toolkit::Task handle_profiles_message(NativeApp& app, ProfilesMessage message) {
  const bool shows_profiles = std::holds_alternative<profiles_message::UsersLoaded>(message.value) ||
                              std::holds_alternative<profiles_message::AvatarLoaded>(message.value);
  auto task = app.profiles.update(std::move(message), [&app](std::string address, std::string user_id) {
    return download_avatar_task(app.http, std::move(address), std::move(user_id));
  });
  if (shows_profiles) {
    reopen_focused_document(app);
    rebuild_people(app);
  }
  return task;
}

std::optional<toolkit::Task> avatar_fetch_task(NativeApp& app, const std::string& user_id, const std::string& address) {
  if (!app.profiles.request_avatar(user_id)) return std::nullopt;
  return download_avatar_task(app.http, address, user_id);
}

toolkit::Task handle_note_message(NativeApp&, state::NoteMessage, bool) { return toolkit::Task::none(); }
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
std::optional<float> note_viewport_width(const state::NoteStateSimple&) { return std::nullopt; }
void set_note_viewport_width(state::NoteStateSimple&, float) {}
toolkit::Subscription note_subscriptions(const state::NoteStateSimple&) { return toolkit::Subscription::none(); }
toolkit::Task handle_editor_message(NativeApp&, editor_widgets::EditorMessage, bool) { return toolkit::Task::none(); }
// Only the open flag so far; the pop-up's own state comes with its search.
toolkit::Task handle_search_popup_message(NativeApp& app, SearchPopupMessage message) {
  if (std::holds_alternative<search_popup_message::Close>(message.value)) {
    app.search_popup_open = false;
    return toolkit::Task::none();
  }
  app.search_popup_open = true;
  return toolkit::Task::operate(toolkit::operation::focus(toolkit::Id{"search-popup-input"}));
}
toolkit::Task handle_version_history_message(NativeApp&, VersionHistoryMessage) { return toolkit::Task::none(); }
// Only opening and closing so far; the bar's search comes with its state.
toolkit::Task handle_in_document_search(NativeApp& app, InDocumentSearchMessage) {
  bool& open = app.app_state.database_state.open_row_page_row_id ? app.slide_out_find_bar_open : app.find_bar_open;
  open = !open;
  if (!open) return toolkit::Task::none();
  return toolkit::Task::operate(toolkit::operation::focus(toolkit::Id{kSearchBarInput}));
}
toolkit::Task window_chrome_task(toolkit::window::Id) { return toolkit::Task::none(); }

toolkit::Task handle_state_message(NativeApp& app, state::StateMessage message) {
  if (state::state_group(message.index()) == state::StateGroup::TopLevel) return toolkit::Task::none();
  adopt_session_user(app);
  const bool signs_out = message.get_if<state::state_message::SignOut>() != nullptr;
  // The providers see the session's token; at sign-out it is about to go.
  if (app.auth.access_token && !signs_out) write_provider_token(app.provider_token, *app.auth.access_token);
  if (signs_out) close_open_document(app);
  const bool sync_ready = message.get_if<state::state_message::SyncInitialized>() != nullptr;
  const bool first_sync_client =
      message.get_if<state::state_message::MinimalSyncInitialized>() != nullptr && app.restore_session_pending;
  // The state handlers' tasks yield StateMessages; the loop delivers AppMessages.
  auto task = app.app_state.update(std::move(message)).map_any([](std::any yielded) -> std::any {
    if (auto* state_message = std::any_cast<state::StateMessage>(&yielded)) {
      return AppMessage{app_message::State{std::move(*state_message)}};
    }
    return yielded;
  });
  if (signs_out) return sign_out_tasks(app, std::move(task));
  std::vector<toolkit::Task> tasks;
  tasks.push_back(std::move(task));
  if (first_sync_client) {
    app.restore_session_pending = false;
    tasks.push_back(toolkit::Task::done(AppMessage{app_message::Auth{AuthMessage{auth_message::RestoreSession{}}}}));
  }
  if (sync_ready) {
    if (auto users = load_users(app)) {
      tasks.push_back(toolkit::Task::done(
          AppMessage{app_message::Profiles{ProfilesMessage{profiles_message::UsersLoaded{std::move(*users)}}}}));
    }
  }
  return toolkit::Task::batch(std::move(tasks));
}

}  // namespace app::native_app
