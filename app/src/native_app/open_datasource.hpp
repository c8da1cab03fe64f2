// Opening a table from the server's snapshot of it. When a database opens (and when the view shows another of its
// tables) the dispatch starts the snapshot task for the table; its answer comes back as the database view message
// OpenDatasource, which `open_datasource` turns into an installation of the snapshot and a reopening of the view, or,
// while the server has none ready, into the next attempt after a longer wait.
//
// Thread-safety: main thread only; the task's body runs on the application runtime and touches no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "state/app_state.hpp"
#include "sync_lib/datasource_snapshot.hpp"
#include "toolkit/task.hpp"

namespace app::native_app {

// Attempts 0 to 5: six in all, the last 8 s after the one before.
inline constexpr std::uint32_t kLastSnapshotAttempt = 5;

// Fetches the table's snapshot after the attempt's wait (sync_lib::snapshot_fetch_delay) and yields
// DatabaseMessage::OpenDatasource with the result, a failed fetch as no snapshot. The empty task without a sync
// manager. Call where the application runtime is current.
toolkit::Task snapshot_install_task(const std::optional<state::SharedSyncManager>& sync_manager,
                                    std::string database_id, std::string table_id, std::uint32_t attempt);

// The table whose snapshot opening `database_id` installs: the table open in the database controller, else the
// database's stored table of the lowest order (a failed read counts as none); none without either.
std::optional<std::string> snapshot_datasource(const state::AppState& app, std::string_view database_id);

// snapshot_install_task for the table snapshot_datasource picks; the empty task without a sync manager or a table.
toolkit::Task snapshot_install_task(const state::AppState& app, std::string database_id, std::uint32_t attempt);

// Handles a finished fetch for the database that `app` is opening (an answer for another one is dropped): without a
// snapshot it starts the next attempt, up to kLastSnapshotAttempt; with one it closes the table's file, installs the
// snapshot (state/datasource_open.hpp), reopens the database in the database view's state and shows the table that
// was on screen again. Returns the task that reopens the row page that was open, when its row is still there; failures are
// logged and the table is reopened in every case.
toolkit::Task open_datasource(state::AppState& app, sync_lib::DatasourceSnapshotFetched fetched);

}  // namespace app::native_app
