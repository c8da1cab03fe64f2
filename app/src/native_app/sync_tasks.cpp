#include "native_app/sync_tasks.hpp"

#include <utility>

#include "base/log.hpp"
#include "runtime/time.hpp"

namespace app::native_app {

namespace {

constexpr base::Logger kNativeAppLog{"app::native_app"};

}  // namespace

runtime::Task<AppMessage> flush_sync_on_quit(state::SharedSyncManager manager) {
  const auto stopped = co_await runtime::timeout(quit_flush_limit, manager->stop());
  if (!stopped) kNativeAppLog.warn("Sync flush timed out after 3s during quit — in-flight writes may be dropped");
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
      if (picture && picture->empty()) picture.reset();
      results.people.push_back({std::move(hit.id), std::move(hit.name), std::move(picture)});
    }
  }
  co_return DatabaseMessage{std::move(results)};
}

}  // namespace app::native_app
