// Task bodies over the sync manager that the dispatch starts: the flush of pending sync work when the user quits and
// the person picker's server search. Each runs on the application runtime and ends in one message.
#pragma once

#include <chrono>
#include <string>

#include "native_app/app_message.hpp"
#include "runtime/task.hpp"
#include "state/sync_manager.hpp"
#include "sync_lib/sync_client.hpp"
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

}  // namespace app::native_app
