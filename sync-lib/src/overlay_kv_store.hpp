// A key-value store that keeps its writes to itself until commit: reads see the writes
// made through it over the store beneath, and commit hands everything to that store as
// one write batch. Submission and the rebuild do all of their work through one (see
// batched_change.hpp), so that other threads and a crash see the tables either as they
// were or with the whole change, and work that fails leaves them as they were. Internal
// to the local store.
//
// Thread-safety: every operation may be called from any thread; the pending writes have
// one lock, held across the read of the store beneath that a merged read makes.
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "sync_stack_local/kv_store.hpp"

namespace sync_lib::detail {

class OverlayKvStore final : public sync_stack_local::KvStore {
 public:
  explicit OverlayKvStore(sync_stack_local::SharedKvStore base);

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
  sync_stack_local::KvResult<void> write_batch(
      std::vector<sync_stack_local::BatchOp> steps) const override;
  sync_stack_local::KvResult<void> clear_table(sync_stack_local::KvTable table) const override;

  // Writes everything held as one batch of the store beneath: for a cleared table a
  // delete of each key it holds now that was not put again, then every held put and
  // delete. Afterwards nothing is held; a failed commit keeps everything held and changed
  // nothing beneath.
  sync_stack_local::KvResult<void> commit();

  // Whether a call of the store beneath failed: work that stopped on such a failure met a
  // store error, whatever the error it returned says.
  bool has_failed_beneath() const;

  // The puts held for one table (not its deletes), in key order.
  std::vector<sync_stack_local::KvPair> held_puts(sync_stack_local::KvTable table) const;
  // Forgets what is held for one key, so that commit leaves the key beneath as it is
  // (unless the table was cleared here).
  void forget(sync_stack_local::KvTable table, sync_stack_local::BytesView key);

 private:
  // A value, or none for a key deleted here.
  using Entries = std::map<sync_stack_local::Bytes, std::optional<sync_stack_local::Bytes>,
                           sync_stack_local::BytewiseLess>;
  struct Pending {
    bool cleared = false;  // the store beneath no longer counts for this table
    Entries entries;
  };

  Pending& pending(sync_stack_local::KvTable table) const {
    return pending_[static_cast<std::size_t>(table)];
  }
  // The store beneath's entries (already in key order) with the held ones laid over them.
  // Notes a failure of the store beneath on its way to the caller.
  template <class T>
  sync_stack_local::KvResult<T> noted(sync_stack_local::KvResult<T> result) const;
  static std::vector<sync_stack_local::KvPair> merge(
      std::vector<sync_stack_local::KvPair> beneath, Entries::const_iterator first,
      Entries::const_iterator last);

  sync_stack_local::SharedKvStore base_;
  mutable std::atomic<bool> has_failed_beneath_{false};
  mutable std::mutex mutex_;
  mutable std::array<Pending, sync_stack_local::kv_table_count> pending_;
};

}  // namespace sync_lib::detail
