// A KvStore held in memory, for tests of the layers above the store. It keeps the same
// contract as the file store (ordering, atomic batches, copies out) and adds what such
// tests need: failures injected on a chosen call or on writes of a chosen key, and a log
// of every call. Safe to call from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sync_stack_local/kv_store.hpp"

namespace sync_stack_local {

enum class KvOperation { Get, Put, Delete, ScanAll, Range, WriteBatch, ClearTable };

// One call as the store received it, with its outcome.
struct KvCall {
  KvOperation operation;
  std::optional<KvTable> table;  // absent for write_batch
  Bytes key;                     // get, put, delete; the start of a range
  Bytes value;                   // put
  Bytes end;                     // range
  std::vector<BatchOp> steps;    // write_batch
  std::optional<StoreError> error;

  bool operator==(const KvCall&) const = default;
};

// A one-line rendering for test expectations, e.g. `put meta "client_id" "abc"` or
// `range document_tags "d1\x00" "d1\x01" -> storage error: boom`.
std::string describe(const KvCall& call);

class MemoryKvStore final : public KvStore {
 public:
  // Without a call log the store is a plain in-memory baseline (benchmarks).
  explicit MemoryKvStore(bool keeps_call_log = true) : keeps_call_log_(keeps_call_log) {}

  KvResult<std::optional<Bytes>> get(KvTable table, BytesView key) const override;
  KvResult<void> put(KvTable table, BytesView key, BytesView value) const override;
  KvResult<void> remove(KvTable table, BytesView key) const override;
  KvResult<std::vector<KvPair>> scan_all(KvTable table) const override;
  KvResult<std::vector<KvPair>> range(KvTable table, BytesView start,
                                      BytesView end) const override;
  KvResult<void> write_batch(std::vector<BatchOp> steps) const override;
  KvResult<void> clear_table(KvTable table) const override;

  // The nth call of `operation` from now on (1 = the next one) fails with `error` and
  // changes nothing.
  void fail_call(KvOperation operation, std::size_t nth, StoreError error);

  // Every later write of this key (put, delete, or such a step of a batch) fails with
  // `error`; a batch that meets it changes nothing.
  void fail_writes_of(KvTable table, Bytes key, StoreError error);

  // Forgets every injected failure that has not struck yet.
  void clear_failures();

  std::vector<KvCall> call_log() const;
  std::vector<std::string> described_call_log() const;
  void clear_call_log();

 private:
  using Table = std::map<Bytes, Bytes, BytewiseLess>;

  struct ArmedCallFailure {
    KvOperation operation;
    std::size_t call_number;  // counted per operation over the store's life
    StoreError error;
  };
  struct ArmedWriteFailure {
    KvTable table;
    Bytes key;
    StoreError error;
  };

  // Counts the call and records it; returns the injected failure it meets, if any.
  // Called with the mutex held.
  std::optional<StoreError> begin_call(KvCall call) const;
  void finish_call(const std::optional<StoreError>& error) const;
  const StoreError* write_failure(KvTable table, const Bytes& key) const;
  // The armed failure for a write of this key, as the call's outcome.
  std::optional<StoreError> write_refusal(KvTable table, const Bytes& key) const;

  // The store is shared as a const handle; everything below is guarded by mutex_.
  const bool keeps_call_log_;
  mutable std::mutex mutex_;
  mutable std::array<Table, kv_table_count> tables_;
  mutable std::array<std::size_t, 7> call_counts_{};
  mutable std::vector<KvCall> call_log_;
  mutable std::vector<ArmedCallFailure> call_failures_;
  std::vector<ArmedWriteFailure> write_failures_;
};

}  // namespace sync_stack_local
