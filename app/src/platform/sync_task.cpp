/*
 * Starts a detached prefetch of the listed documents into the sync client's local store and
 * returns without waiting.
 */
#include "platform/sync_task.hpp"

#include <utility>

#include "platform/rt.hpp"
#include "sync_lib/collab_pool.hpp"

namespace app::platform::rt {

namespace {

// Both parameters are taken by value, because the coroutine may outlive the caller's arguments.
runtime::Task<void> prefetch(state::SharedSyncManager sync_manager, std::vector<std::string> document_ids) {
  const auto& client = sync_manager->client();
  co_await sync_lib::request_document_prefetch(client->collab_pool(), client->local_store(), std::move(document_ids));
}

}  // namespace

void spawn_sync_task(const std::optional<state::SharedSyncManager>& sync_manager, std::vector<std::string> document_ids) {
  if (document_ids.empty() || !sync_manager) return;
  spawn(prefetch(*sync_manager, std::move(document_ids)));
}

}  // namespace app::platform::rt
