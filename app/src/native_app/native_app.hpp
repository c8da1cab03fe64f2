// The program around the libraries: `main` chooses between the self-update and the window; `run` opens the window
// with the toolkit; `boot` builds the first state and the first task; `update` takes every application message.
// NativeApp is the toolkit program's state: built once by `boot`, changed only by `update`, read by the view.
//
// Thread-safety: everything here runs on the main thread except the first task's body, which runs on the
// application runtime. The shared cells are the only members tasks may touch.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <string_view>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "agent_tools/chat_setup/chat_service.hpp"
#include "base/clock.hpp"
#include "config/app_config.hpp"
#include "http/client.hpp"
#include "editor_core/providers/clipboard.hpp"
#include "editor_core/providers/url_opener.hpp"
#include "editor_widgets/providers/upload.hpp"
#include "llm_chat/chat_event.hpp"
#include "llm_chat/shared_access_token.hpp"
#include "llm_chat/shared_workspace_id.hpp"
#include "native_app/app_message.hpp"
#include "native_app/search_popup.hpp"
#include "native_app/thumbnail_generator.hpp"
#include "menu/menu_action.hpp"
#include "platform/appearance.hpp"
#include "platform/menu_backend.hpp"
#include "platform/secret_store.hpp"
#include "platform/shared_slot.hpp"
#include "runtime/task.hpp"
#include "state/app_state.hpp"
#include "state/auth_manager.hpp"
#include "state/user_manager.hpp"
#include "state/note_state.hpp"
#include "state/unified_search_state.hpp"
#include "state/version_history_state.hpp"
#include "toolkit/image.hpp"
#include "toolkit/program.hpp"
#include "toolkit/task.hpp"
#include "ui_extensions/cached_image.hpp"

namespace app::native_app {

inline constexpr const char* kProductName = "Varlo";
inline constexpr float kInitialWidth = 1270;
inline constexpr float kInitialHeight = 875;

// The key-value store's file name carries this tag; stores of other tags are old and removed at start.
inline constexpr const char* STORE_FILE_TAG = "70d90f25";
inline constexpr const char* kLegacyStoreFile = "caldenmoor.db";

// The window's size and the sidebar; a window-resized message remembers the window's id.
struct LayoutState {
  std::optional<toolkit::window::Id> window_id;
  float window_width = kInitialWidth;
  float window_height = kInitialHeight;
  float sidebar_width = 250;  // 150 to 500, 0 while collapsed
  float saved_sidebar_width = 250;
  bool sidebar_collapsed = false;
  bool settings_menu_open = false;
  bool force_resync_confirm = false;
  // The toolbar's three pop-ups; at most one is open.
  std::array<bool, 3> toolbar_popups{};
  // A text waiting to be handed to the main note (with its number), and the link pop-up's text.
  std::optional<std::pair<std::string, double>> pending_text;
  std::string link_text;
};

// The access token as the editor's image and upload providers read it: none while signed out. Spawned tasks write
// it and may start in any order, so each write carries its turn and one that finds a later turn written does
// nothing (a write started before a sign-out never brings the token back after it).
struct ProviderToken {
  editor_widgets::providers::upload::SharedAccessToken holder =
      std::make_shared<runtime::RwLock<std::optional<std::string>>>();
  // The last turn written; read and changed under the holder's write lock only.
  std::shared_ptr<std::uint64_t> written_turn = std::make_shared<std::uint64_t>(0);
  // The last turn handed out; main thread only.
  std::uint64_t turns = 0;
};

struct ImageCacheState {
  std::unique_ptr<ui_extensions::cached_image::CachedImage> cache;
  std::set<std::string> in_flight;
  std::set<std::string> failed;
};

using MenuFlags = platform::MenuItemStates;

// The launcher every link of the program goes through: the desktop's, for http, https and mailto addresses.
std::shared_ptr<editor_core::providers::UrlOpener> system_url_launcher();
// The desktop's clipboard.
std::shared_ptr<editor_core::providers::ClipboardProvider> system_clipboard();

struct NativeApp {
  LayoutState layout;
  // The sign-in state; its access token is the session's, none while signed out.
  state::AuthManager auth;
  // Where the session's tokens are kept between runs; none leaves them in memory only.
  std::shared_ptr<platform::SecretStore> secret_store;
  // The key-value store file the sync client is built over (again after a failed start).
  std::filesystem::path store_path;
  // The platform's data folder; the assistant keeps its database files under it.
  std::filesystem::path application_support;
  // Start-up asks for the stored session once the first sync client is built (or failed).
  bool restore_session_pending = false;
  // The workspace's profiles and the avatars downloaded for them.
  state::UserManager profiles;
  // The client the account requests and avatar downloads share.
  std::shared_ptr<const http::Client> http = std::make_shared<const http::Client>();
  SearchPopupState search_popup;
  // The two find bars: the main document's (with the open table) and the row document's beside the table.
  state::UnifiedSearchState find_bar;
  state::UnifiedSearchState slide_out_find_bar;
  // The document pane's version-history panel.
  state::VersionHistoryState version_history;
  // The main view's passing texts: two the sidebar shows, and the sidebar row under the pointer.
  std::array<std::optional<std::string>, 2> sidebar_texts;
  std::optional<std::string> hovered_row;
  bool collection_header_menu_open = false;
  state::AppState app_state;
  state::NoteStateSimple note_state;
  state::NoteStateSimple slide_out_note_state;
  AppConfig config;
  // The thumbnail worker's requests: the channel stays open, and the worker's thread alive, while this end lives.
  std::optional<thumbnail_generator::ThumbnailSender> thumbnail_requests;
  std::string api_base;  // search_api_url: the base of the REST requests the dispatch starts
  ImageCacheState image_cache;
  // The texts shared with background tasks and the assistant; the main thread rewrites them only when they change.
  std::shared_ptr<llm_chat::SharedAccessToken> token_cell = std::make_shared<llm_chat::SharedAccessToken>();
  std::shared_ptr<llm_chat::SharedWorkspaceId> workspace_cell = std::make_shared<llm_chat::SharedWorkspaceId>();
  ProviderToken provider_token;
  // Built by the window's opened event; the edit items' states go to it.
  std::shared_ptr<platform::MenuBackend> menu_backend;
  // Where the running chat service's events wait for the chat stream; empty until the service starts.
  platform::SharedSlotPtr<llm_chat::ChatEvent> chat_events = std::make_shared<platform::SharedSlot<llm_chat::ChatEvent>>();
  // The desktop's light or dark appearance, polled by the appearance watcher.
  std::shared_ptr<platform::AppearanceSource> appearance;
  // Shows the About box (title, text) and returns when it is dismissed.
  std::function<void(std::string_view, std::string_view)> show_about;
  MenuFlags last_menu_flags;
  std::shared_ptr<editor_core::providers::UrlOpener> url_launcher = system_url_launcher();
  // The row the table scrolls to once its page has opened beside it (a row focused from a search result).
  std::optional<std::string> pending_scroll_row_id;
  // The table view's copy and paste; tests put their own.
  std::shared_ptr<editor_core::providers::ClipboardProvider> clipboard = system_clipboard();
  // Runs from sync initialisation until sign-out or the window closes.
  std::optional<agent_tools::chat_setup::ChatService> chat_service;
  std::optional<toolkit::ImageHandle> app_icon;
  // Presence stamps read it; tests set their own.
  const base::Clock* clock = &base::real_clock();
};

// Where the boot finds the folders it works in; `from_platform` is the program's.
struct BootEnvironment {
  std::filesystem::path application_support;
  // The desktop's appearance; light when absent.
  std::shared_ptr<platform::AppearanceSource> appearance;
  // The menu bar over the action channel; none leaves the program without a menu.
  std::function<std::shared_ptr<platform::MenuBackend>(menu::ActionSlot)> menu_bar;
  // The About box; none shows nothing.
  std::function<void(std::string_view, std::string_view)> show_about;
  static BootEnvironment from_platform();
};

// The data folder and the current store file for a configuration.
std::filesystem::path data_folder(const BootEnvironment& environment, const AppConfig& config);
std::filesystem::path store_file(const BootEnvironment& environment, const AppConfig& config);
std::filesystem::path image_cache_folder(const BootEnvironment& environment);

// Creates the data folder and removes the store files of other tags and the legacy store; entries it cannot read
// or remove stay. Only for a data folder of the application's own (see boot).
void clean_data_folder(const std::filesystem::path& folder);

// The first state and the first task (which builds the sync client). Main thread, inside the application
// runtime's context.
std::pair<NativeApp, toolkit::Task> boot(const BootEnvironment& environment);

// The editor settings both note states are built with.
state::EditorSettings note_editor_settings();

// The toolkit's subscriptions for the current state: sign-in timers, listeners, the editor's and the streams.
toolkit::Subscription subscription(const NativeApp& app);

// The first task's body: builds the sync client over `store_file`.
runtime::Task<AppMessage> first_task(std::filesystem::path store_file);

// The one update of the program: refreshes what every message may have made stale, handles the message, then pushes
// the edit items' states when they changed.
toolkit::Task update(NativeApp& app, AppMessage message);

// The edit items' states for the main document pane and the open table.
MenuFlags edit_menu_flags(const NativeApp& app);

// The window's content.
toolkit::Element view(const NativeApp& app);

toolkit::Settings window_settings();
toolkit::Program<NativeApp, AppMessage> program(BootEnvironment environment);

// Opens the window and runs until it closes; the toolkit's start error otherwise.
std::expected<void, toolkit::RunError> run();

// The process: logging, then the self-update road ("--update") or the window. Returns the exit status.
int main(int argc, char** argv);

}  // namespace app::native_app
