// What the dispatch does around AppState::update for a state message: the session's token and user first, the
// work that needs the rest of NativeApp (note panes, editors, the collaboration handle, the layout flags), the
// variants that never reach the state dispatcher (the appearance and the forced resynchronisation), and after it
// the thumbnail requests of the document list.
#include <algorithm>
#include <any>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json_reader.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"
#include "chat_setup/local_inference_stub.hpp"
#include "editor_widgets/editor.hpp"
#include "editor_widgets/editor_palette.hpp"
#include "native_app/message_handlers.hpp"
#include "native_app/native_app.hpp"
#include "native_app/database_view_tasks.hpp"
#include "native_app/open_datasource.hpp"
#include "base/overloaded.hpp"
#include "native_app/sync_tasks.hpp"
#include "native_app/thumbnail_tasks.hpp"
#include "platform/rt.hpp"
#include "runtime/runtime.hpp"
#include "toolkit/runtime_task.hpp"
#include "state/access_role.hpp"
#include "state/token_claims.hpp"
#include "state/unified_search_state.hpp"
#include "state/update/handlers.hpp"
#include "state/update/navigation_operations.hpp"
#include "sync_lib/entity_reads.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::native_app {

namespace {

constexpr base::Logger kStateLog{"app::native_app"};

// The access token's "sub" claim, when it is a text (written twice, the last one counts).
std::optional<std::string> token_subject(std::string_view token) {
  const auto claims = state::auth_manager::token_claims(token);
  if (!claims) return std::nullopt;
  std::optional<std::string> subject;
  for (const auto member : claims->root().members()) {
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
  kStateLog.info("Setting user_id in AppState: {}", *user_id);
  app.app_state.user_id = std::move(user_id);
}

std::optional<std::vector<op_schema::UserProfile>> load_users(NativeApp& app) {
  if (!app.app_state.sync_manager) return std::nullopt;
  auto users = (*app.app_state.sync_manager)->list_users();
  if (!users) {
    kStateLog.warn("Failed to load users from local store: {}", users.error().to_string());
    return std::nullopt;
  }
  kStateLog.info("Loaded {} users from local store", users->size());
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

// A change of access reaching the document the main pane shows (`shown`: the one both the state and the pane had
// open before the message). A sync event that made the state let go of it (the share it was reached by taken back,
// the document deleted) closes it as a sign-out does, releasing its collaboration subscription; otherwise the pane
// follows the role its list entry now carries.
void follow_open_document_access(NativeApp& app, const std::optional<std::string>& shown, bool sync_event) {
  if (!shown || app.note_state.open_document_id != shown) return;
  if (app.app_state.open_document_id != shown) {
    if (!sync_event) return;
    kStateLog.info("Access to the open document {} was withdrawn: closing it", *shown);
    close_open_document(app);
    return;
  }
  if (const auto* entry = app.app_state.find_document_entry(*shown)) {
    state::note_state_simple::follow_role(app.note_state, entry->effective_role);
  }
}

// Sign-out: a fresh sign-in state without the stored session, the providers' token gone, the
// sync layer handed back as after start-up, and the restore that then finds no session and
// starts a device flow.
toolkit::Task sign_out_tasks(NativeApp& app, std::optional<state::SharedSyncManager> sync_manager,
                             toolkit::Task state_task) {
  write_provider_token(app.provider_token, std::nullopt);
  if (app.secret_store) {
    if (auto cleared = state::auth_manager::clear_tokens(*app.secret_store); !cleared) {
      kStateLog.warn("Failed to clear the stored session: {}", cleared.error());
    }
  }
  app.auth = state::AuthManager::create(app.config.auth_api_url, *app.clock);
  std::vector<toolkit::Task> tasks;
  tasks.push_back(std::move(state_task));
  if (sync_manager) {
    tasks.push_back(sign_out_task(*sync_manager));
  } else if (!app.store_path.empty()) {
    tasks.push_back(relogin_reinit_task(app.store_path));
  }
  tasks.push_back(toolkit::Task::done(AppMessage{app_message::Auth{AuthMessage{auth_message::RestoreSession{}}}}));
  return toolkit::Task::batch(std::move(tasks));
}


AppMessage as_app_state(state::StateMessage message) { return app_message::State{std::move(message)}; }

// The state dispatcher's task: its handlers yield StateMessages, the loop delivers AppMessages.
toolkit::Task update_state(NativeApp& app, state::StateMessage message) {
  return app.app_state.update(std::move(message)).map_any([](std::any yielded) -> std::any {
    if (auto* state_message = std::any_cast<state::StateMessage>(&yielded)) return as_app_state(std::move(*state_message));
    return yielded;
  });
}

// The appearance is the state's flag and the process-wide one the views read; the main pane's editor takes the
// palette at once (the slide-out pane's editor is built afresh with the current one).
void apply_appearance(NativeApp& app, bool dark) {
  app.app_state.is_dark_mode = dark;
  ui_extensions::set_dark_mode(dark);
  if (app.note_state.editor) app.note_state.editor->apply_palette(editor_widgets::EditorPalette::of(dark));
}

// The run of a forced resynchronisation: nothing may stay open on what is about to be thrown away, and the lists
// wait for the engine to fetch every workspace again.
toolkit::Task start_force_resync(NativeApp& app) {
  kStateLog.info("[FORCE_RESYNC] Starting force resync...");
  app.layout.settings_menu_open = false;
  close_open_document(app);
  auto& state = app.app_state;
  if (state.database_state.controller) state.database_state.controller->close_row_documents();
  state.clear_workspace_lists();
  state.highlighted_document_id.reset();
  return force_resync_task(state);
}

// The document a request to open `id` shows: a database's own document when the id names a database that has one.
std::string resolve_document_id(const state::AppState& state, const std::string& id) {
  if (!state.sync_manager) return id;
  auto database = sync_lib::local_store::get_database(*(*state.sync_manager)->local_store(), id);
  if (!database || !*database || (*database)->document_id.empty()) return id;
  return (*database)->document_id;
}

toolkit::Task open_document_message(NativeApp& app, state::StateMessage message, const std::string& requested_id) {
  auto& state = app.app_state;
  auto& note = app.note_state;
  const std::string document_id = resolve_document_id(state, requested_id);
  const bool changed = state.open_document_id != document_id;
  std::vector<toolkit::Task> tasks;
  tasks.push_back(update_state(app, std::move(message)));
  if (changed) {
    // What belonged to the previous document goes; its collaboration subscription goes when the editor of the
    // next one is built.
    note.editor.reset();
    note.title_observer.reset();
    note.image_placeholders.clear();
    app.version_history.update(VersionHistoryMessage{version_history_message::Close{}});
  }
  std::optional<state::document_list::DocumentListItem> stored;
  const auto* entry = state.find_document_entry(document_id);
  if (entry == nullptr && state.sync_manager) {
    if (auto record = (*state.sync_manager)->get_document(document_id); record && *record) {
      stored = state::document_list::build_item(std::move(**record), state.thumbnail_base);
      entry = &*stored;
    }
  }
  if (entry != nullptr) {
    const auto* collection = state::update::navigation::find_collection(state.collections, entry->collection_id);
    note.open_document(*entry, collection, app.profiles.users, picture_addresses(app.profiles), state.sync_manager);
  }
  // Opening the document already shown keeps its editor.
  if (changed || !note.editor || note.open_document_id != document_id) {
    tasks.push_back(toolkit::Task::done(AppMessage{app_message::Note{state::NoteMessage{state::NoteMessage::OpenDocument{document_id}}}}));
  }
  if (state.open_database_id) tasks.push_back(snapshot_install_task(state, *state.open_database_id, 0));
  return toolkit::Task::batch(std::move(tasks));
}

// Selecting a space, a collection, a document, the trash, My documents or Shared with me (indices 4 to 9) starts
// without the main find bar's search; the row document's bar is left alone.
void reset_find_bar_before_navigation(NativeApp& app, const state::StateMessage& message) {
  constexpr std::size_t kFirst = 4;
  constexpr std::size_t kLast = 9;
  if (!app.find_bar.open || message.index() < kFirst || message.index() > kLast) return;
  auto* database = app.app_state.open_database_id ? &app.app_state.database_state : nullptr;
  state::unified_search_state::reset(app.find_bar, app.note_state.editor.get(), database);
}

// The user's font size from the store, in both panes and their editors; the default stays when there is none.
void apply_font_size_preference(NativeApp& app, const state::SharedSyncManager& manager) {
  const auto size = manager->local_store()->font_size_preference();
  if (!size || !*size) return;
  for (auto* note : {&app.note_state, &app.slide_out_note_state}) {
    note->font_size = **size;
    note->editor_config.font_size = **size;
    if (note->editor) note->editor->style.font_size = **size;
  }
}

// Tasks holding the text are reading it: a cell that is busy keeps its text until the next turn.
template <class Tag>
void try_write_cell(llm_chat::SharedText<Tag>& cell, const std::string& value) {
  std::unique_lock lock(cell.mutex, std::try_to_lock);
  if (lock.owns_lock()) cell.text = value;
}

// The access list names its people as the server knows them; the profiles know their names and pictures.
void fill_access_entries(NativeApp& app, state::StateMessage& message) {
  auto* loaded = std::get_if<state::state_message::AccessListLoaded>(&message.value);
  if (loaded == nullptr || !loaded->outcome) return;
  for (auto& entry : loaded->outcome->entries) {
    if (!entry.user_id) continue;
    const auto& users = app.profiles.users;
    const auto profile = std::ranges::find(users, *entry.user_id, &op_schema::UserProfile::id);
    if (profile == users.end()) continue;
    if (!profile->name.empty()) entry.name = profile->name;
    if (!profile->picture.empty()) entry.picture = profile->picture;
    if (const auto avatar = app.profiles.avatars.find(*entry.user_id); avatar != app.profiles.avatars.end()) {
      entry.avatar = avatar->second;
    }
  }
}

// The people the access dialog's search found take the names and pictures the profiles know; the pictures nobody
// has asked for yet are downloaded (the dialog takes them when they arrive, message_handlers.cpp).
void fill_search_results(NativeApp& app, state::StateMessage& message, std::vector<toolkit::Task>& downloads) {
  auto* dialog = std::get_if<state::state_message::InviteDialogMessage>(&message.value);
  if (dialog == nullptr) return;
  auto* found = std::get_if<state::InviteDialogMessage::SearchResults>(&dialog->message.value);
  if (found == nullptr) return;
  const auto& users = app.profiles.users;
  for (auto& row : found->rows) {
    if (const auto profile = std::ranges::find(users, row.user_id, &op_schema::UserProfile::id); profile != users.end()) {
      if (!profile->name.empty()) row.name = profile->name;
      if (!profile->picture.empty()) row.picture = profile->picture;
    }
    if (const auto avatar = app.profiles.avatars.find(row.user_id); avatar != app.profiles.avatars.end()) {
      row.avatar = avatar->second;
    } else if (row.picture) {
      if (auto download = avatar_fetch_task(app, row.user_id, *row.picture)) downloads.push_back(std::move(*download));
    }
  }
}

toolkit::Task users_loaded_task(std::vector<op_schema::UserProfile> users) {
  return toolkit::Task::done(
      AppMessage{app_message::Profiles{ProfilesMessage{profiles_message::UsersLoaded{std::move(users)}}}});
}

// The assistant, started at every sync initialisation with the session's token and the two cells (a running one is
// stopped first): its events go to the chat stream's slot, its restore channel to the chat panel.
void start_chat_service(NativeApp& app, const state::SharedSyncManager& manager) {
  if (!runtime::Handle::current()) {
    kStateLog.warn("Chat service not started: no application runtime");
    return;
  }
  if (app.chat_service) {
    app.chat_service->shutdown();
    app.chat_service.reset();
  }
  auto started = agent_tools::chat_setup::init_chat_service(
      {.collab_ws_url = app.config.collab_ws_url, .search_api_url = app.config.search_api_url}, manager->client(),
      app.auth.access_token.value_or(""), app.token_cell, app.workspace_cell, {.data_folder = app.application_support});
  app.chat_service.emplace(std::move(started.service));
  app.chat_events->put(std::move(started.events));
  app.app_state.chat_panel.restore.emplace(std::move(started.restore));
}

// The input as the user's next message, about the open document when there is one; the assistant may not write to
// a document the user can only read or comment on. A blank input sends nothing.
void send_chat_message(NativeApp& app) {
  auto& panel = app.app_state.chat_panel;
  std::string text = panel.input.text();
  if (base::unicode::trim_white_space(text).empty()) return;
  const auto& document = app.app_state.open_document_id;
  const bool read_only =
      document && state::access_role::from_optional(app.app_state.effective_role_for("document", *document)) >
                       state::AccessRole::Editor;
  app.chat_service->send(
      llm_chat::EngineRequest{llm_chat::EngineRequest::SendMessage{panel.conversation_id, text, document, read_only}});
  auto& chat = app.app_state.chat_state;
  ++chat.send_counter;
  chat.streaming = true;
  chat.conversations[panel.conversation_id].push_back({std::move(text), {llm_chat::ChatItemKind::User{}}});
  panel.input = toolkit::text_editing::Content();
}

// The local model's download or update: both fail at once, and the failure is logged.
toolkit::Task local_model_task(std::string_view failure) {
  auto handle = runtime::Handle::current();
  if (!handle) return toolkit::Task::none();
  return toolkit::perform(
      *handle,
      [](std::string_view failure) -> runtime::Task<AppMessage> {
        auto outcome = co_await chat_setup::local_inference_stub();
        if (!outcome) kStateLog.error("{}: {}", failure, outcome.error());
        co_return app_message::Noop{};
      }(failure),
      [](AppMessage message) { return message; });
}

// What the chat panel's kinds need of the running chat service, before the panel's own handling; the tasks to run
// after it.
std::optional<toolkit::Task> chat_panel_request(NativeApp& app, const state::ChatPanelMessage& panel) {
  namespace cpm = state::chat_panel_message;
  if (!app.chat_service) return std::nullopt;
  if (panel.get_if<cpm::Send>() != nullptr) send_chat_message(app);
  if (panel.get_if<cpm::Stop>() != nullptr) app.chat_service->send(llm_chat::EngineRequest{llm_chat::EngineRequest::Cancel{}});
  if (panel.get_if<cpm::DownloadModel>() != nullptr) return local_model_task("Model download failed");
  if (panel.get_if<cpm::UpdateModel>() != nullptr) return local_model_task("Model version update failed");
  return std::nullopt;
}

// A thumbnail load on the application runtime; none outside it.
std::optional<toolkit::Task> on_runtime(runtime::Task<AppMessage> body) {
  auto handle = runtime::Handle::current();
  if (!handle) return std::nullopt;
  return toolkit::perform(*handle, std::move(body), [](AppMessage message) { return message; });
}

// Each thumbnail the list shows, light under the document's id and dark under "{id}-dark": nothing while the
// cache holds it or a load is under way, else a read of the disk copy or a download. Only web addresses are
// fetched.
void add_thumbnail_requests(NativeApp& app, std::vector<toolkit::Task>& tasks) {
  auto* cache = app.image_cache.cache.get();
  // A load the cache is told of must be able to run.
  if (cache == nullptr || !runtime::Handle::current()) return;
  const std::string token = app.auth.access_token.value_or("");
  const auto request = [&](std::string key, const std::optional<std::string>& address) {
    if (!address || !(address->starts_with("http://") || address->starts_with("https://"))) return;
    std::visit(base::Overloaded{
                   [&](const ui_extensions::cached_image::FromDisk& disk) {
                     if (auto task = on_runtime(thumbnail_read_task(key, disk.path))) tasks.push_back(std::move(*task));
                   },
                   [&](const ui_extensions::cached_image::Download&) {
                     if (auto task = on_runtime(thumbnail_download_task(key, *address, cache->disk_path(key),
                                                                         http::Client(), token, app.api_base))) {
                       tasks.push_back(std::move(*task));
                     }
                   },
                   [](const auto&) {},
               },
               cache->load(key, *address));
  };
  for (const auto& entry : app.app_state.documents) {
    request(entry.id, entry.thumbnail_url);
    request(entry.id + "-dark", entry.thumbnail_dark_url);
  }
}

}  // namespace

namespace {

// A database just opened asks for the workspace's members (its person picker and its member-based column access
// read them); a change from elsewhere that re-read the open table leaves the find bar's list to follow its matches.
std::optional<toolkit::Task> after_database_change(NativeApp& app, const std::optional<std::string>& database_before,
                                                   bool sync_event) {
  const auto& state = app.app_state;
  if (!state.open_database_id) return std::nullopt;
  if (sync_event && app.find_bar.open) {
    const auto* editor = app.note_state.editor.get();
    state::unified_search_state::rebuild_matches(
        app.find_bar, editor != nullptr ? state::unified_search_state::editor_match_count(*editor) : std::nullopt,
        state.database_state.search_matches.size());
  }
  if (state.open_database_id == database_before || !state.sync_manager || !state.current_org_id) return std::nullopt;
  return member_list_task(*state.sync_manager, *state.current_org_id);
}

}  // namespace

toolkit::Task handle_state_message(NativeApp& app, state::StateMessage message) {
  adopt_session_user(app);
  const bool signs_out = message.get_if<state::state_message::SignOut>() != nullptr;
  // The providers see the session's token; at sign-out it is about to go.
  if (app.auth.access_token && !signs_out) write_provider_token(app.provider_token, *app.auth.access_token);

  // The variants that never reach the state dispatcher.
  if (const auto* dark = message.get_if<state::state_message::SetDarkMode>()) {
    apply_appearance(app, dark->dark);
    return toolkit::Task::none();
  }
  if (message.get_if<state::state_message::ShowForceResyncConfirm>() != nullptr) {
    app.layout.settings_menu_open = false;
    app.layout.force_resync_confirm = true;
    return toolkit::Task::none();
  }
  if (message.get_if<state::state_message::CancelForceResync>() != nullptr) {
    app.layout.force_resync_confirm = false;
    return toolkit::Task::none();
  }
  if (message.get_if<state::state_message::ConfirmForceResync>() != nullptr) {
    app.layout.force_resync_confirm = false;
    return toolkit::Task::done(as_app_state(state::state_message::StartForceResync{}));
  }
  if (message.get_if<state::state_message::StartForceResync>() != nullptr) return start_force_resync(app);
  if (state::state_group(message.index()) == state::StateGroup::TopLevel) return toolkit::Task::none();

  if (signs_out) {
    close_open_document(app);
    // The state lets go of the sync manager; it is stopped and handed back as after start-up.
    auto sync_manager = app.app_state.sync_manager;
    auto state_task = update_state(app, std::move(message));
    return sign_out_tasks(app, std::move(sync_manager), std::move(state_task));
  }

  reset_find_bar_before_navigation(app, message);
  std::vector<toolkit::Task> tasks;
  const bool sync_event = message.get_if<state::state_message::SyncEventReceived>() != nullptr;
  const std::optional<std::string> database_before = app.app_state.open_database_id;
  if (const auto* open = message.get_if<state::state_message::OpenDocument>()) {
    const std::string requested = open->document_id;
    tasks.push_back(open_document_message(app, std::move(message), requested));
    if (auto task = after_database_change(app, database_before, false)) tasks.push_back(std::move(*task));
    add_thumbnail_requests(app, tasks);
    return toolkit::Task::batch(std::move(tasks));
  }
  if (message.get_if<state::state_message::SelectCollection>() != nullptr) close_open_document(app);
  if (const auto* minimal = message.get_if<state::state_message::MinimalSyncInitialized>()) {
    apply_font_size_preference(app, minimal->manager);
  }
  fill_access_entries(app, message);
  std::vector<toolkit::Task> avatar_downloads;
  fill_search_results(app, message, avatar_downloads);

  const bool first_sync_client =
      message.get_if<state::state_message::MinimalSyncInitialized>() != nullptr && app.restore_session_pending;
  const bool sync_ready = message.get_if<state::state_message::SyncInitialized>() != nullptr;
  if (const auto* initialized = message.get_if<state::state_message::SyncInitialized>()) {
    try_write_cell(*app.token_cell, app.auth.access_token.value_or(""));
    try_write_cell(*app.workspace_cell, app.app_state.current_org_id.value_or(""));
    start_chat_service(app, initialized->manager);
  }
  const auto* switched = message.get_if<state::state_message::WorkspaceSwitchCompleted>();
  const bool switched_workspace = switched != nullptr && !switched->error;
  std::optional<toolkit::Task> chat_task;
  if (const auto* chat = message.get_if<state::state_message::ChatPanelMessage>()) {
    chat_task = chat_panel_request(app, chat->message);
  }

  const std::optional<std::string> shown =
      app.app_state.open_document_id == app.note_state.open_document_id ? app.app_state.open_document_id : std::nullopt;
  tasks.push_back(update_state(app, std::move(message)));
  follow_open_document_access(app, shown, sync_event);
  if (auto task = after_database_change(app, database_before, sync_event)) tasks.push_back(std::move(*task));
  for (auto& download : avatar_downloads) tasks.push_back(std::move(download));
  if (chat_task) tasks.push_back(std::move(*chat_task));
  if (first_sync_client) {
    app.restore_session_pending = false;
    tasks.push_back(toolkit::Task::done(AppMessage{app_message::Auth{AuthMessage{auth_message::RestoreSession{}}}}));
  }
  if (sync_ready) {
    if (auto users = load_users(app)) tasks.push_back(users_loaded_task(std::move(*users)));
  }
  if (switched_workspace && app.app_state.sync_manager) {
    // A failed read leaves the profiles as they are.
    if (auto users = (*app.app_state.sync_manager)->list_users()) tasks.push_back(users_loaded_task(std::move(*users)));
  }
  add_thumbnail_requests(app, tasks);
  return toolkit::Task::batch(std::move(tasks));
}

}  // namespace app::native_app
