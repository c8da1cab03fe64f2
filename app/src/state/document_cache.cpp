// Caching the state of a page edited without a collaboration connection, so that its next opening starts from it.
#include <map>
#include <mutex>
#include <utility>

#include "base/log.hpp"
#include "editor_core/core/collaboration_bridge.hpp"
#include "editor_core/yjs/plugin.hpp"
#include "runtime/runtime.hpp"
#include "state/note_state.hpp"
#include "sync_lib/local_store.hpp"

namespace app::state::note_state_simple {

namespace {

constexpr base::Logger kNoteCacheLog{"app::state::note_state_simple"};

// One lock per document with a write in flight: the writes of one document take turns, and each encodes the state
// only when its turn has come, so the last write stores the newest state whatever order the tasks ran in.
std::shared_ptr<std::mutex> document_write_lock(const std::string& document_id) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::weak_ptr<std::mutex>, std::less<>> registry;
  std::lock_guard lock(registry_mutex);
  std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
  auto& slot = registry[document_id];
  auto shared = slot.lock();
  if (!shared) {
    shared = std::make_shared<std::mutex>();
    slot = shared;
  }
  return shared;
}

void write_cached_state(const std::string& document_id, editor_core::core::CollaborationBridge& bridge,
                        const SyncManager& sync_manager) {
  {
    auto lock = bridge.lock();
    // A page in step with the server needs no copy of its own.
    if (bridge.plugin(lock).connection()) return;
  }
  const auto turn = document_write_lock(document_id);
  std::lock_guard write_lock(*turn);
  std::vector<std::uint8_t> state;
  {
    auto lock = bridge.lock();
    state = bridge.plugin(lock).get_yjs_state();
  }
  if (auto stored = sync_lib::local_store::put_document_content(*sync_manager.local_store(), document_id, state);
      !stored) {
    kNoteCacheLog.warn("Failed to cache document {}: {}", document_id, stored.error().to_string());
  }
}

}  // namespace

runtime::Task<void> cache_document(std::string document_id,
                                   std::shared_ptr<editor_core::core::CollaborationBridge> bridge,
                                   SharedSyncManager sync_manager) {
  const auto handle = runtime::Handle::current();
  if (!handle) co_return;
  co_await handle->spawn_blocking([document_id = std::move(document_id), bridge = std::move(bridge),
                                   sync_manager = std::move(sync_manager)] {
    write_cached_state(document_id, *bridge, *sync_manager);
  });
}

void cache_document_task(std::string document_id, std::shared_ptr<editor_core::core::CollaborationBridge> bridge,
                         SharedSyncManager sync_manager) {
  const auto handle = runtime::Handle::current();
  if (!handle) return;
  (void)handle->spawn(cache_document(std::move(document_id), std::move(bridge), std::move(sync_manager)));
}

}  // namespace app::state::note_state_simple
