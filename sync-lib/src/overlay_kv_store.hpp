// A key-value store that keeps its writes to itself until commit: reads see the writes
// made through it over the store beneath, and commit hands everything to that store as
// one write batch. The rebuild runs all of its clearing, base records and replays through
// one, so that other threads see the tables either as they were or fully rebuilt, and a
// rebuild that fails leaves them as they were. Internal to the local store.
//
// Tables named as pass-through are read and written in the store beneath at once, never
// held back: read stamps only move forward under the read-state lock, and a stamp held
// back until commit could land over a newer one advanced meanwhile.
//
// Thread-safety: every operation may be called from any thread; the pending writes have
// one lock, held across the read of the store beneath that a merged read makes.
#pragma once

#include <array>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "sync_stack_local/kv_store.hpp"

namespace sync_lib::detail {

class OverlayKvStore final : public sync_stack_local::KvStore {
 public:
  OverlayKvStore(sync_stack_local::SharedKvStore base,
                 std::initializer_list<sync_stack_local::KvTable> pass_through);

  sync_stack_local::KvResult<std::optional<sync_stack_local::Bytes>> get(
      sync_stack_local::KvTable table, sync_stack_local::BytesView key) const override;
  sync_stack_local::KvResult<void> put(sync_stack_local::KvTable table,
                                       sync_stack_local::BytesView key,
                                       sync_stack_local::BytesView value) const override;
  sync_stack_local::KvResult<void> remove(sync_stack_local::KvTable table,
                                          sync_stack_local::BytesView key) const override;
  sync_stack_local::KvResult<std::vector<sync_stack_local::KvPair>> scan_all(
      sync_stack_local::KvTable table) const override;
  sync_stack_local::KvResult<std::vector<sync_stack_local::KvPair>> range(
      sync_stack_local::KvTable table, sync_stack_local::BytesView start,
      sync_stack_local::BytesView end) const override;
  // The pass-through steps go to the store beneath first, as one batch of their own; the
  // rest are held only when that succeeded.
  sync_stack_local::KvResult<void> write_batch(
      std::vector<sync_stack_local::BatchOp> steps) const override;
  sync_stack_local::KvResult<void> clear_table(sync_stack_local::KvTable table) const override;

  // Writes everything held as one batch of the store beneath: for a cleared table a
  // delete of each key it holds now that was not put again, then every held put and
  // delete. Afterwards nothing is held; a failed commit keeps everything held and changed
  // nothing beneath.
  sync_stack_local::KvResult<void> commit();

 private:
  // A value, or none for a key deleted here.
  using Entries = std::map<sync_stack_local::Bytes, std::optional<sync_stack_local::Bytes>,
                           sync_stack_local::BytewiseLess>;
  struct Pending {
    bool cleared = false;  // the store beneath no longer counts for this table
    Entries entries;
  };

  bool passes_through(sync_stack_local::KvTable table) const {
    return pass_through_[static_cast<std::size_t>(table)];
  }
  Pending& pending(sync_stack_local::KvTable table) const {
    return pending_[static_cast<std::size_t>(table)];
  }
  // The store beneath's entries (already in key order) with the held ones laid over them.
  static std::vector<sync_stack_local::KvPair> merge(
      std::vector<sync_stack_local::KvPair> beneath, Entries::const_iterator first,
      Entries::const_iterator last);

  sync_stack_local::SharedKvStore base_;
  std::array<bool, sync_stack_local::kv_table_count> pass_through_{};
  mutable std::mutex mutex_;
  mutable std::array<Pending, sync_stack_local::kv_table_count> pending_;
};

}  // namespace sync_lib::detail
