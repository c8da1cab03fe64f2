// A change of the local store that lands all at once. Submission and the rebuild do all
// of their reads and writes through one: the writes are held back and committed as one
// batch of the key-value store, so that other threads see the tables either as they were
// or with the whole change, a process killed at any moment leaves one or the other on
// disk, and work that fails part-way can be dropped without a trace. Internal to the
// local store.
//
// Thread-safety: one change belongs to the one thread doing the work; what it holds is
// invisible to every other thread until commit.
#pragma once

#include <memory>

#include "overlay_kv_store.hpp"
#include "sync_lib/local_store.hpp"

namespace sync_lib::detail {

class BatchedChange {
 public:
  explicit BatchedChange(const LocalStore& store);

  BatchedChange(const BatchedChange&) = delete;
  BatchedChange& operator=(const BatchedChange&) = delete;

  // The store to work through: the same client id, cached ids, clock and read-state lock,
  // its reads seeing the writes made through it.
  const LocalStore& store() const { return *view_; }

  // Whether a key-value call failed on the way: the work then met a store error, whatever
  // error it returned.
  bool has_failed_beneath() const { return overlay_->has_failed_beneath(); }

  // Writes everything held as one batch; nothing is written when it fails. Read stamps
  // only move forward, and another thread may have advanced one since the work read it:
  // under the read-state lock, a held stamp no higher than the one stored now is dropped
  // first.
  SyncResult<void> commit();

 private:
  const LocalStore& origin_;
  std::shared_ptr<OverlayKvStore> overlay_;
  std::shared_ptr<const LocalStore> view_;
};

}  // namespace sync_lib::detail
