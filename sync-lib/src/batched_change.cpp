/*
 * Holds a change's writes in an overlay over the origin store; commit drops the read stamps that
 * would not move forward, then sends the rest as one batch.
 */
#include "batched_change.hpp"

#include <mutex>

#include "store_support.hpp"

namespace sync_lib::detail {

using sync_stack_local::KvTable;

BatchedChange::BatchedChange(const LocalStore& store)
    : origin_(store),
      overlay_(std::make_shared<OverlayKvStore>(store.kv_handle())),
      view_(store_view(store, overlay_)) {}

SyncResult<void> BatchedChange::commit() {
  // Held until the batch is written. With 50 stored, a held stamp of 40 or 50 is dropped and one
  // of 60 stays.
  std::lock_guard lock(origin_.read_state_mutex());
  for (const auto table : {KvTable::DocumentReadState, KvTable::CollectionReadMarks}) {
    for (const auto& [key, held] : overlay_->held_puts(table)) {
      auto stored = stored_read_stamp(origin_.kv(), table, key);
      if (!stored) return std::unexpected(std::move(stored).error());
      if (static_cast<std::int64_t>(read_little_endian(held).value_or(0)) <= *stored) {
        overlay_->forget(table, key);
      }
    }
  }
  return from_kv(overlay_->commit());
}

}  // namespace sync_lib::detail
