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

// The writes of one document take turns, and each encodes the state only when its turn has come, so the last write
// stores the newest state whatever order the tasks ran in. A write that finds another one still waiting for its turn
// leaves the work to it: that one encodes later, so it stores this task's change too. One document thus has at most
// one write running and one waiting, however fast messages come.
struct DocumentWrites {
  std::mutex turn;
  std::mutex waiting_mutex;
  bool waiting = false;
};

std::shared_ptr<DocumentWrites> document_writes(const std::string& document_id) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::weak_ptr<DocumentWrites>, std::less<>> registry;
  std::lock_guard lock(registry_mutex);
  std::erase_if(registry, [](const auto& entry) { return entry.second.expired(); });
  auto& slot = registry[document_id];
  auto shared = slot.lock();
  if (!shared) {
    shared = std::make_shared<DocumentWrites>();
    slot = shared;
  }
  return shared;
}

bool is_connected(editor_core::core::CollaborationBridge& bridge) {
  auto lock = bridge.lock();
  return bridge.plugin(lock).connection() != nullptr;
}

void write_cached_state(const std::string& document_id, editor_core::core::CollaborationBridge& bridge,
                        const SyncManager& sync_manager, DocumentWrites& writes) {
  std::lock_guard turn(writes.turn);
  {
    std::lock_guard lock(writes.waiting_mutex);
    writes.waiting = false;
  }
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
  // A page in step with the server needs no copy of its own.
  if (is_connected(*bridge)) co_return;
  auto writes = document_writes(document_id);
  {
    std::lock_guard lock(writes->waiting_mutex);
    if (writes->waiting) co_return;
    writes->waiting = true;
  }
  // The write blocks this worker while another write of the document runs; coalescing keeps that to one waiter per
  // document. (The work stays in this frame: handing a lambda with owned captures to spawn_blocking from inside a
  // coroutine freed its strings twice under g++ 12.)
  write_cached_state(document_id, *bridge, *sync_manager, *writes);
}

void cache_document_task(std::string document_id, std::shared_ptr<editor_core::core::CollaborationBridge> bridge,
                         SharedSyncManager sync_manager) {
  const auto handle = runtime::Handle::current();
  if (!handle) return;
  (void)handle->spawn(cache_document(std::move(document_id), std::move(bridge), std::move(sync_manager)));
}

}  // namespace app::state::note_state_simple
