/*
 * Runs the slow work around the sync engine as coroutines that finish with one message, most
 * failures being logged or turned into an empty result instead of reaching the caller. The
 * functions that return a toolkit::Task wrap such a coroutine and bind it to the current
 * application runtime. Order matters throughout: the engine is stopped before its manager is
 * released or handed back, and before local data is removed. Each coroutine owns its inputs by
 * value, so it does not depend on the caller's objects staying alive.
 */
#include "native_app/sync_tasks.hpp"

#include <system_error>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "platform/rt.hpp"
#include "runtime/time.hpp"
#include "toolkit/runtime_task.hpp"

namespace app::native_app {

namespace {

constexpr base::Logger kNativeAppLog{"app::native_app"};

}  // namespace

runtime::Task<AppMessage> flush_sync_on_quit(state::SharedSyncManager manager) {
  const auto stopped = co_await runtime::timeout(quit_flush_limit, manager->stop());
  // The text spells out 3s; it does not follow quit_flush_limit and has to be changed along with
  // it.
  if (!stopped) kNativeAppLog.warn("Sync flush timed out after 3s during quit — in-flight writes may be dropped");
  // Drops this task's hold on the manager before CloseWindow is produced, not whenever the
  // coroutine frame is destroyed.
  manager.reset();
  co_return app_message::CloseWindow{};
}

runtime::Task<ui::database_view::DatabaseMessage> user_search_task(sync_lib::SharedSyncClient client,
                                                                  std::string query, std::string org_id,
                                                                  std::string key) {
  using ui::database_view::DatabaseMessage;
  auto found = co_await client->search_users(std::move(query), std::move(org_id));
  DatabaseMessage::PersonSearchResults results{std::move(key), {}};
  if (found) {
    results.people.reserve(found->size());
    for (auto& hit : *found) {
      auto picture = std::move(hit.picture);
      // An empty picture string becomes no picture, so the picker has one form of "none" to
      // handle.
      if (picture && picture->empty()) picture.reset();
      results.people.push_back({std::move(hit.id), std::move(hit.name), std::move(picture)});
    }
  }
  co_return DatabaseMessage{std::move(results)};
}

namespace {

template <class Body>
toolkit::Task as_task(std::string_view what, Body body) {
  // The body already yields an AppMessage, so the mapping step hands it on unchanged.
  return toolkit::perform(platform::rt::current_handle(what), std::move(body), [](AppMessage message) { return message; });
}

}  // namespace

runtime::Task<AppMessage> sign_out(state::SharedSyncManager manager) {
  co_await manager->stop();
  co_return app_message::State{state::state_message::MinimalSyncInitialized{std::move(manager)}};
}

toolkit::Task sign_out_task(state::SharedSyncManager manager) { return as_task("sign_out_task", sign_out(std::move(manager))); }

void delete_datasource_files(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) {
    kNativeAppLog.warn("[FORCE_RESYNC] Failed to read db dir {}: {}", folder.string(), error.message());
    return;
  }
  // Names are gathered before anything is deleted, because whether a running directory iterator
  // notices removals is unspecified.
  std::vector<fs::path> databases;
  for (const auto& entry : entries) {
    // "a.sqlite" but not ".sqlite" (a name that is all extension has none) nor "a.sqlite.base".
    if (entry.path().extension() == ".sqlite" && entry.path().stem() != "") databases.push_back(entry.path());
  }
  for (const auto& database : databases) {
    // The empty suffix is the database itself. += appends to the name without a separator:
    // "a.sqlite" gives "a.sqlite-wal", where /= would give a path inside it.
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      fs::path file = database;
      file += suffix;
      std::error_code removal;
      // For a file that does not exist, remove returns false and sets no error, so a missing
      // companion is passed over without a log line.
      if (fs::remove(file, removal)) {
        kNativeAppLog.info("[FORCE_RESYNC] Deleted {}", file.string());
      } else if (removal) {
        kNativeAppLog.warn("[FORCE_RESYNC] Failed to delete {}: {}", file.string(), removal.message());
      }
    }
  }
}

runtime::Task<AppMessage> force_resync(ForceResyncInputs inputs) {
  // The engine has to be stopped first: running, it could write to the store while that is being
  // cleared.
  co_await inputs.manager->stop();
  kNativeAppLog.info("[FORCE_RESYNC] Sync stopped");
  if (auto cleared = sync_lib::local_store::clear_for_forced_resync(*inputs.local_store); cleared) {
    kNativeAppLog.info("[FORCE_RESYNC] Cleared local cache and op log");
  } else {
    kNativeAppLog.error("[FORCE_RESYNC] Failed to clear local cache: {}", cleared.error().to_string());
  }
  if (inputs.datasource_folder) delete_datasource_files(*inputs.datasource_folder);
  inputs.manager->client()->start_engine();
  kNativeAppLog.info("[FORCE_RESYNC] Sync restarted");
  co_return app_message::Noop{};
}

toolkit::Task force_resync_task(state::AppState& state) {
  if (!state.sync_manager) return toolkit::Task::none();
  ForceResyncInputs inputs{*state.sync_manager, (*state.sync_manager)->local_store(), std::nullopt};
  if (auto& controller = state.database_state.controller) {
    controller->close_active_datasource();
    // The folder is copied into the inputs here, so the task itself never touches AppState.
    inputs.datasource_folder = controller->directory();
  }
  return as_task("force_resync_task", force_resync(std::move(inputs)));
}

runtime::Task<AppMessage> relogin_reinit(std::filesystem::path store_file) {
  auto manager = co_await state::sync_manager::create(std::move(store_file));
  if (!manager) {
    kNativeAppLog.error("[RELOGIN] Failed to reinit minimal sync: {}", manager.error());
    co_return app_message::Noop{};
  }
  co_return app_message::State{state::state_message::MinimalSyncInitialized{std::move(*manager)}};
}

toolkit::Task relogin_reinit_task(std::filesystem::path store_file) {
  return as_task("relogin_reinit_task", relogin_reinit(std::move(store_file)));
}

}  // namespace app::native_app
