/*
 * Fetches the snapshot of a database's table, puts it in place of the local file and shows the
 * table again. snapshot_install_task starts the fetch, whose result returns as a view message and
 * is handled by open_datasource. That either starts the next attempt or installs the content and
 * reloads the view. The attempt number travels with the result, so no retry state is kept between
 * messages. What is on screen has to be noted before the reload, because the table shown and the
 * open row page are restored from it.
 */
#include "native_app/open_datasource.hpp"

#include <algorithm>
#include <utility>

#include "base/log.hpp"
#include "platform/rt.hpp"
#include "state/datasource_open.hpp"
#include "sync_lib/entity_reads.hpp"
#include "toolkit/runtime_task.hpp"
#include "native_app/app_message.hpp"

namespace app::native_app {
namespace {

constexpr base::Logger kOpenDatasourceLog{"app::native_app"};

AppMessage snapshot_view_message(DatabaseViewMessage::Value message) {
  return app_message::View{ViewMessage{DatabaseViewMessage{std::move(message)}}};
}

}  // namespace

toolkit::Task snapshot_install_task(const std::optional<state::SharedSyncManager>& sync_manager,
                                    std::string database_id, std::string table_id, std::uint32_t attempt) {
  if (!sync_manager) return toolkit::Task::none();
  // The delay is worked out from the attempt number and handed to the task, so a retry returns to
  // the caller without waiting here.
  return toolkit::perform(platform::rt::current_handle("snapshot_install_task"),
                          sync_lib::fetch_datasource_snapshot_task((*sync_manager)->client(), std::move(database_id),
                                                                   std::move(table_id), attempt,
                                                                   sync_lib::snapshot_fetch_delay(attempt)),
                          [](sync_lib::DatasourceSnapshotFetched fetched) {
                            return snapshot_view_message(database_view_message::OpenDatasource{std::move(fetched)});
                          });
}

// The controller's active table wins, whatever database id is given. Otherwise the local list is
// searched for the smallest order key, the first listed winning a tie. No sync manager, a failed
// read or an empty list gives none.
std::optional<std::string> snapshot_datasource(const state::AppState& app, std::string_view database_id) {
  const auto& controller = app.database_state.controller;
  if (controller && controller->active()) return controller->active()->datasource_id;
  if (!app.sync_manager) return std::nullopt;
  auto tables = sync_lib::local_store::list_datasources(*(*app.sync_manager)->local_store(), database_id);
  if (!tables || tables->empty()) return std::nullopt;
  const auto first = std::ranges::min_element(*tables, {}, &op_schema::DatasourceEntity::order_key);
  return std::move(first->id);
}

toolkit::Task snapshot_install_task(const state::AppState& app, std::string database_id, std::uint32_t attempt) {
  if (!app.sync_manager) return toolkit::Task::none();
  // The lookup reads the database id through a view, so it must be finished before the id is moved
  // into the task.
  auto table_id = snapshot_datasource(app, database_id);
  if (!table_id) return toolkit::Task::none();
  return snapshot_install_task(app.sync_manager, std::move(database_id), std::move(*table_id), attempt);
}

toolkit::Task open_datasource(state::AppState& app, sync_lib::DatasourceSnapshotFetched fetched) {
  // The user has moved on to another database (or closed it) since the fetch started.
  if (app.open_database_id != fetched.database_id) return toolkit::Task::none();

  // A reference into the fetched result, which this function owns until it returns.
  const std::string& table_id = fetched.datasource_id;
  if (!fetched.snapshot) {
    // If attempts count from 0 and the last allowed is 3, an empty attempt 2 starts attempt 3, and
    // an empty attempt 3 gives next = 4 and stops; the log's 4 is then the number of attempts
    // made.
    const std::uint32_t next = fetched.attempt + 1;
    if (next > kLastSnapshotAttempt) {
      kOpenDatasourceLog.warn("Datasource {} still has no snapshot after {} attempts; giving up", table_id, next);
      return toolkit::Task::none();
    }
    kOpenDatasourceLog.debug("snapshot for datasource {} not ready (attempt {}); retrying", table_id, fetched.attempt);
    return snapshot_install_task(app.sync_manager, fetched.database_id, table_id, next);
  }
  state::DatabaseState& database = app.database_state;
  if (!database.controller) return toolkit::Task::none();

  // The file is replaced under the engine: nothing may hold it open.
  database.controller->close_active_datasource();
  // Copied, not referenced, because the reload below may replace the current table.
  const std::optional<std::string> shown_table =
      database.current_table ? std::optional(database.current_table->id) : std::nullopt;
  const std::optional<std::string> open_row_page = database.open_row_page_row_id;

  const auto& snapshot = *fetched.snapshot;
  static const std::vector<std::uint8_t> kNoContent;
  // A snapshot without content is installed as empty bytes, together with its cursor.
  const auto installed = state::database_state::install_snapshot(
      database.controller->directory(), table_id, snapshot.content ? *snapshot.content : kNoContent, snapshot.cursor,
      *database.controller->local_store()->clock());
  if (!installed) kOpenDatasourceLog.error("Snapshot install failed for {}: {}", table_id, installed.error());

  // Runs even after a failed install: the active table was closed above and has to be opened
  // again.
  const auto reopened = database.load_datasource(fetched.database_id);
  if (!reopened && installed && *installed == state::database_state::SnapshotInstall::Installed) {
    kOpenDatasourceLog.error("Reopen after snapshot install failed: {}", reopened.error());
  }
  kOpenDatasourceLog.debug("snapshot handled for {}: view has {} columns, {} rows", table_id, database.columns.size(),
                           database.rows.size());

  // If the user was viewing table B when the snapshot of table A arrived, the view goes back to B;
  // with no table shown before, it goes to A.
  const std::string& to_show = shown_table ? *shown_table : table_id;
  if (!database.current_table || database.current_table->id != to_show) database.switch_datasource(to_show);

  // The row page is opened again if its row is among the reloaded rows; a row the new data lacks
  // gets no page.
  if (open_row_page &&
      std::ranges::find(database.rows, *open_row_page, &sync_lib::DatasourceRow::id) != database.rows.end()) {
    return toolkit::Task::done(snapshot_view_message(database_view_message::OpenSlideOut{*open_row_page}));
  }
  return toolkit::Task::none();
}

}  // namespace app::native_app
