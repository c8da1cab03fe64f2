// native_app::update: the prologue that refreshes what any message may have made stale, one arm per message kind,
// and the epilogue that keeps the edit menu in step with the open document.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/log.hpp"
#include "crdt/encoding.hpp"
#include "editor_core/yjs/plugin.hpp"
#include "editor_widgets/providers/system.hpp"
#include "native_app/app_actions.hpp"
#include "native_app/message_handlers.hpp"
#include "state/update/handlers.hpp"
#include "native_app/native_app.hpp"
#include "base/overloaded.hpp"
#include "native_app/unread_counts.hpp"

namespace app::native_app {

namespace {

constexpr base::Logger kDispatchLog{"app::native_app"};
// Awareness send failures are logged under the editor plugin's category, apart from the dispatch's
// own errors.
constexpr base::Logger kPluginLog{"editor_core::yjs::plugin"};

// May be called repeatedly: the reset makes a later call return at the first check. Both ways of
// closing the window come through here.
void stop_chat_service(NativeApp& app) {
  if (!app.chat_service) return;
  app.chat_service->shutdown();
  app.chat_service.reset();
}

// ---- Prologue ----

void rebuild_unread_counts(state::AppState& state) {
  // Without a sync manager the dirty flag stays set, so the count is made by the first message
  // that arrives once there is one.
  if (!state.unread_counts_dirty || !state.sync_manager) return;
  state.unread_counts_dirty = false;
  state.unread_counts = count_unread(state, **state.sync_manager);
}

// Only the main thread writes a cell, so it may compare without the lock; the lock is taken only to change it, and
// the tasks reading the cell never wait on an update that changes nothing.
template <class Tag>
void write_cell(llm_chat::SharedText<Tag>& cell, const std::string& value) {
  if (cell.text == value) return;
  std::lock_guard lock(cell.mutex);
  cell.text = value;
}

// Rereads the open document's stored record on each message, so its list entry shows current times
// without the list being rebuilt. Only the two timestamps are copied; the entry's other fields
// stay as they are.
void refresh_open_entry(state::AppState& state) {
  if (!state.open_document_id || state.open_document_id->empty() || !state.sync_manager) return;
  auto* entry = state.find_document_entry(*state.open_document_id);
  if (entry == nullptr) return;
  auto record = (*state.sync_manager)->get_document(*state.open_document_id);
  // Two separate cases end here: the read failed, or it succeeded and found no such document.
  // Either way the entry keeps its old times.
  if (!record || !*record) return;
  auto rebuilt = state::document_list::build_item(std::move(**record), state.thumbnail_base);
  entry->created = rebuilt.created;
  entry->last_update = rebuilt.last_update;
}

void run_prologue(NativeApp& app) {
  rebuild_unread_counts(app.app_state);
  // No current workspace is written as an empty string, so tasks reading the cell don't go on
  // using the previous one.
  write_cell(*app.workspace_cell, app.app_state.current_org_id.value_or(""));
  // Unlike the workspace, a missing token leaves the cell's last value in place.
  if (app.auth.access_token) write_cell(*app.token_cell, *app.auth.access_token);
  refresh_open_entry(app.app_state);
}

// ---- Epilogue ----

void push_menu_flags(NativeApp& app) {
  const MenuFlags flags = edit_menu_flags(app);
  // last_menu_flags records what the menu was really given. It stays untouched while there is no
  // backend, so a difference is still noticed when one exists.
  if (flags == app.last_menu_flags || !app.menu_backend) return;
  app.menu_backend->set_item_states(flags);
  app.last_menu_flags = flags;
}

void run_epilogue(NativeApp& app) {
  // Cleared before the flags are computed, because a table selection alone enables Copy; in the
  // other order a closed table would keep Copy enabled until the next message.
  if (!app.app_state.open_database_id) app.app_state.database_state.selection.reset();
  push_menu_flags(app);
}

// ---- Arms ----

AppMessage as_state_message(state::StateMessage message) { return app_message::State{std::move(message)}; }

// Hands the state message back as a finished task, so it is applied by a later pass through
// update, not within this one. `received` points into `message`, so every look at the event must
// come before the message is moved.
toolkit::Task deferred_state(NativeApp& app, state::StateMessage message) {
  auto& state = app.app_state;
  const auto* received = message.get_if<state::state_message::SyncEventReceived>();
  if (received != nullptr && state.sync_manager &&
      (received->event.get_if<sync_lib::sync_event::UserCreated>() != nullptr ||
       received->event.get_if<sync_lib::sync_event::SnapshotReceived>() != nullptr)) {
    // A failed reload only leaves the profiles as they are; the event itself still goes on.
    if (auto users = (*state.sync_manager)->list_users(); users) {
      // New users or a fresh snapshot may bring profiles not yet known, so the full user list
      // travels along as a second message beside the event.
      std::vector<toolkit::Task> tasks;
      tasks.push_back(toolkit::Task::done(as_state_message(std::move(message))));
      tasks.push_back(toolkit::Task::done(
          AppMessage{app_message::Profiles{ProfilesMessage{profiles_message::UsersLoaded{std::move(*users)}}}}));
      return toolkit::Task::batch(std::move(tasks));
    }
  }
  // Tag changes are the one event acted on here directly, and only when they concern the document
  // open in the note.
  if (received != nullptr) {
    const auto* tags = received->event.get_if<sync_lib::sync_event::DocumentTagsChanged>();
    auto& note = app.note_state;
    if (tags != nullptr && note.open_document_id == tags->document_id) {
      // The header shows the open document's tags at once; the list waits for the event to be applied.
      note.tag_names = tags->tags;
      note.resolve_tag_scope(state.sync_manager);
    }
  }
  return toolkit::Task::done(as_state_message(std::move(message)));
}

// Only these reach the launcher: a link in a shared document must not open a local file or another program.
bool is_openable_link(std::string_view url) {
  return url.starts_with("http://") || url.starts_with("https://") || url.starts_with("mailto:");
}

// Ordinary links and sign-in pages both pass through this check. A refused address and a failed
// launch end alike, in a log line, with nothing returned to the caller.
void open_link(NativeApp& app, const std::string& url) {
  if (!is_openable_link(url)) {
    kDispatchLog.error("Failed to open browser: {}", fmt::format("Invalid URL scheme: {}", url));
    return;
  }
  if (auto opened = app.url_launcher->open_url(url); !opened) {
    kDispatchLog.error("Failed to open browser: {}", opened.error().message);
  }
}

// The presence keeps the new name; peers learn it now, or once the connection is up when it is not yet.
void publish_presence_name(const state::NoteStateSimple& note, const std::string& name, std::int64_t now_ms) {
  // The caller must have checked that collab_plugin is set; it is dereferenced without a test.
  const auto& plugin = *note.collab_plugin;
  const auto& awareness = plugin.awareness();
  if (!awareness) return;
  std::vector<std::uint8_t> update;
  {
    // Name, time and encoding share one lock, so the encoded update matches the state it was taken
    // from. The lock is released before sending, so users of the awareness state don't wait on the
    // connection.
    std::lock_guard lock(awareness->mutex);
    awareness->state.local.name = name;
    awareness->state.local.updated_at = static_cast<std::uint64_t>(now_ms);
    update = awareness->state.encode_local_update();
  }
  if (const auto& connection = plugin.connection()) {
    if (auto sent = connection->send_awareness(std::move(update)); !sent) {
      kPluginLog.error("Failed to send awareness name update: {}", sent.error().message);
    }
    // With a connection present the outbox is not used, even when the send failed: the failure is
    // logged and the name stays in the local awareness state.
    return;
  }
  if (!note.awareness_outbox) return;
  // The outbox is one flat byte buffer that may already hold earlier updates, so this one is
  // framed as its own record before being appended. Framing happens outside the lock, which covers
  // only the append.
  crdt::Encoder record;
  record.write_var_bytes(update);
  std::lock_guard lock(note.awareness_outbox->mutex);
  note.awareness_outbox->bytes.insert(note.awareness_outbox->bytes.end(), record.bytes().begin(),
                                      record.bytes().end());
}

toolkit::Task presence_identity(NativeApp& app, app_message::PresenceIdentity identity) {
  auto& note = app.note_state;
  note.presence_identity = state::PresenceIdentity{identity.picture, identity.name};
  // The account button and the page header name the signed-in user by these.
  note.user_name = identity.name;
  // An empty email keeps the address already known, whereas the name above is replaced even by an
  // empty one.
  if (!identity.email.empty()) note.user_email = identity.email;
  std::optional<toolkit::Task> fetch;
  // The avatar is requested only when there is both a picture and a signed-in user id to file it
  // under.
  if (identity.picture && app.app_state.user_id) fetch = avatar_fetch_task(app, *app.app_state.user_id, *identity.picture);
  // Without an open collaborative document there are no peers to tell; the name is still kept in
  // presence_identity above.
  if (note.open_document_id && note.collab_plugin) publish_presence_name(note, identity.name, app.clock->unix_millis());
  return fetch ? std::move(*fetch) : toolkit::Task::none();
}

toolkit::Task window_event(NativeApp& app, const app_message::Window& window) {
  if (std::holds_alternative<toolkit::window::Opened>(window.event)) {
    if (app.menu_backend) {
      app.menu_backend->build();
      // The flags are sent directly and not through push_menu_flags, which would skip a newly
      // built menu if they happened to equal last_menu_flags. Storing them also spares the
      // epilogue a second push when nothing has changed since.
      app.last_menu_flags = edit_menu_flags(app);
      app.menu_backend->set_item_states(app.last_menu_flags);
    }
    return window_chrome_task(window.id);
  }
  if (std::holds_alternative<toolkit::window::CloseRequested>(window.event)) {
    // The chat service is shut down before the close action is returned, while the app is still
    // running.
    stop_chat_service(app);
    return toolkit::Task::window(toolkit::window::Action{window.id, toolkit::window::ActionKind::Close});
  }
  return toolkit::Task::none();
}

void chat_event(NativeApp& app, std::shared_ptr<llm_chat::ChatEvent> event) {
  if (!event) return;
  // Another owner may still read the event: it is only taken when it is ours alone.
  if (event.use_count() != 1) {
    kDispatchLog.warn("Shared chat event had several owners; dropping it");
    return;
  }
  // The check above proved sole ownership, so the event's contents can be moved out without
  // another holder finding them emptied.
  state::update::chat_panel::apply_chat_event(app.app_state, std::move(*event));
}

}  // namespace

std::shared_ptr<editor_core::providers::UrlOpener> system_url_launcher() {
  return std::make_shared<editor_widgets::providers::SystemUrlOpener>(
      editor_widgets::providers::SystemUrlOpener::Schemes::WebAndMail);
}

std::shared_ptr<editor_core::providers::ClipboardProvider> system_clipboard() {
  return std::make_shared<editor_widgets::providers::SystemClipboardProvider>();
}

// Only reads the app, so it can be called at any point to compare with last_menu_flags. Without a
// collaboration plugin, undo and redo keep their MenuFlags defaults.
MenuFlags edit_menu_flags(const NativeApp& app) {
  const auto& note = app.note_state;
  MenuFlags flags;
  flags.has_document = note.editor != nullptr;
  if (note.collab_plugin) {
    flags.can_undo = note.collab_plugin->can_undo();
    flags.can_redo = note.collab_plugin->can_redo();
  }
  // Either kind of selection is enough: with a table selection and no editor, has_document is
  // false and can_copy is still true.
  flags.can_copy = (flags.has_document && note.has_selected_text()) || app.app_state.database_state.selection.has_value();
  return flags;
}

// Every message takes the same path: prologue, one arm, epilogue. Arms get the message by mutable
// reference and move its contents out, so nothing after the visit may read it. An alternative
// added to AppMessage without an arm here fails to compile.
toolkit::Task update(NativeApp& app, AppMessage message) {
  using toolkit::window::ActionKind;
  run_prologue(app);
  toolkit::Task task = std::visit(
      base::Overloaded{
          [&](app_message::Note& note) { return handle_note_message(app, std::move(note.message), false); },
          [&](app_message::SlideOutNote& note) { return handle_note_message(app, std::move(note.message), true); },
          [&](app_message::Auth& auth) { return handle_auth_message(app, std::move(auth.message)); },
          [&](app_message::Layout& layout) { return handle_layout_message(app, std::move(layout.message)); },
          [&](app_message::Profiles& profiles) { return handle_profiles_message(app, std::move(profiles.message)); },
          [&](app_message::State& state) { return handle_state_message(app, std::move(state.message)); },
          [&](app_message::View& view) { return handle_view_message(app, std::move(view.message)); },
          [&](app_message::SearchPopup& popup) { return handle_search_popup_message(app, std::move(popup.message)); },
          [&](app_message::VersionHistory& history) {
            return handle_version_history_message(app, std::move(history.message));
          },
          [&](app_message::DeferredState& deferred) { return deferred_state(app, std::move(deferred.message)); },
          [&](app_message::OpenUrl& open) {
            open_link(app, open.url);
            return toolkit::Task::none();
          },
          [&](app_message::OpenSignInProvider& open) {
            // A base URL that already has a query gets its next parameter with `&`: one ending in
            // `?a=1` becomes `?a=1&provider=x`, while one without a query gets `?provider=x`.
            const char* separator = open.base_url.find('?') == std::string::npos ? "?" : "&";
            open_link(app, fmt::format("{}{}provider={}", open.base_url, separator, open.provider));
            return toolkit::Task::none();
          },
          [&](app_message::ImageLoaded& loaded) {
            if (app.image_cache.cache) app.image_cache.cache->handle_load_event(loaded.key, loaded.bytes);
            return toolkit::Task::none();
          },
          [&](app_message::ImageFailed& failed) {
            // Failed keys are not asked for again while the program runs.
            if (app.image_cache.cache) app.image_cache.cache->handle_load_failure(failed.key);
            app.image_cache.in_flight.erase(failed.key);
            // The key is moved only here, after the cache and in_flight have used it; moving it
            // earlier would make them work on an emptied key.
            app.image_cache.failed.insert(std::move(failed.key));
            return toolkit::Task::none();
          },
          [&](app_message::PresenceIdentity& identity) { return presence_identity(app, std::move(identity)); },
          [&](app_message::Window& window) { return window_event(app, window); },
          [&](app_message::Chat& chat) {
            // The move matters: a copy would leave the message holding a second reference, and
            // chat_event would then see two owners and drop the event.
            chat_event(app, std::move(chat.event));
            return toolkit::Task::none();
          },
          [&](app_message::Menu& menu) { return handle_menu_action(app, menu.action); },
          [&](app_message::InDocumentSearch& search) {
            return handle_in_document_search(app, std::move(search.message));
          },
          [&](app_message::CloseWindow&) { return window_action(app, ActionKind::Close); },
          [&](app_message::DragWindow&) { return window_action(app, ActionKind::Drag); },
          [&](app_message::MinimizeWindow&) { return window_action(app, ActionKind::Minimize); },
          [&](app_message::ToggleMaximizeWindow&) { return window_action(app, ActionKind::ToggleMaximize); },
          [&](app_message::ShutdownAndCloseWindow&) {
            // Without a known window the whole request is ignored, and the chat service keeps
            // running.
            if (!app.layout.window_id) return toolkit::Task::none();
            stop_chat_service(app);
            return window_action(app, ActionKind::Close);
          },
          [](app_message::Noop&) { return toolkit::Task::none(); },
      },
      message.value);
  // Runs after the arm, so the menu reflects what the arm changed in place. Results of the
  // returned task arrive as later messages and get their own epilogue.
  run_epilogue(app);
  return task;
}

}  // namespace app::native_app
