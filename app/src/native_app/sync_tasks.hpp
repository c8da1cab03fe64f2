// Task bodies over the sync manager that the dispatch starts: the flush of pending sync work when the user quits, the
// person picker's server search, sign-out, the forced resynchronisation and the re-login. Each runs on the
// application runtime and ends in one message.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "native_app/app_message.hpp"
#include "runtime/task.hpp"
#include "state/app_state.hpp"
#include "state/sync_manager.hpp"
#include "sync_lib/sync_client.hpp"
#include "toolkit/task.hpp"
#include "ui/database_view/database_message.hpp"

namespace app::native_app {

// How long quitting waits for the sync engine to stop before the window closes anyway.
inline constexpr std::chrono::seconds quit_flush_limit{3};

// Stops the sync engine, waiting at most quit_flush_limit on the runtime's timer (a warning when it runs out), then
// lets go of the manager and yields CloseWindow.
runtime::Task<AppMessage> flush_sync_on_quit(state::SharedSyncManager manager);

// Searches the workspace's people for `query`; a failure gives an empty list (not logged: the picker falls back to
// what it shows). `key` comes back with the result so that the picker can drop an answer to an older search text.
runtime::Task<ui::database_view::DatabaseMessage> user_search_task(sync_lib::SharedSyncClient client,
                                                                  std::string query, std::string org_id,
                                                                  std::string key);

// Stops the sync engine (a failure is dropped) and hands the same manager back as MinimalSyncInitialized, which
// reloads the workspaces as after start-up.
runtime::Task<AppMessage> sign_out(state::SharedSyncManager manager);
// sign_out as a task of the toolkit. Call where the application runtime is current.
toolkit::Task sign_out_task(state::SharedSyncManager manager);

// What the forced resynchronisation throws away and restarts; the folder of the open database's table files when a
// database controller exists.
struct ForceResyncInputs {
  state::SharedSyncManager manager;
  sync_lib::SharedLocalStore local_store;
  std::optional<std::filesystem::path> datasource_folder;
};

// Stops the engine, clears what the local store cached for the user (the subscriptions, meta and the column rules
// stay), deletes the table files of the datasource folder, and starts the engine again, which then fetches every
// workspace from its beginning. Never aborts: failures are logged and the next step runs. Yields Noop.
runtime::Task<AppMessage> force_resync(ForceResyncInputs inputs);

// The main thread's part: closes the open table's file (nothing may write a file that is about to be deleted), then
// returns force_resync as a task. The empty task without a sync manager. Call where the application runtime is
// current.
toolkit::Task force_resync_task(state::AppState& state);

// Deletes every "{}.sqlite" file of `folder` with its "-wal", "-shm" and "-journal" companions: a file created later
// under the same name must not meet an old log. Baseline copies and other files stay. A folder that cannot be listed
// is logged and left alone.
void delete_datasource_files(const std::filesystem::path& folder);

// Builds a new sync client over the store file and yields MinimalSyncInitialized with its manager; a failure is
// logged and yields Noop, leaving the state without a sync manager.
runtime::Task<AppMessage> relogin_reinit(std::filesystem::path store_file);
toolkit::Task relogin_reinit_task(std::filesystem::path store_file);

}  // namespace app::native_app
