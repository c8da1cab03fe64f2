// What the sync engine asks of op_log on every push and every remote operation, kept in
// memory: the pending entries (neither acknowledged nor undone) and where each op_id is
// logged. Without it each push and each remote operation decoded the whole log.
//
// The index follows the store it is built over: the local store wraps its key-value store
// in an IndexedOpLogKvStore, so that every write that reaches op_log through the local
// store (submissions, acknowledgements, undo marks, remote entries, batched changes,
// clears) updates the index after the write succeeded. Writes made beneath it, past the
// local store, are not seen.
//
// The index gives up (answers nothing, and the callers scan the log as before) once the
// log holds something it cannot account for exactly: a value that does not decode, a key
// that is not a sequence number, or one op_id logged twice. Callers still check that the
// value found under an op_id carries it, so a stale position is never taken on trust.
//
// Thread-safety: safe from any thread; its own mutex is held only inside its calls (and
// by the wrapper across one op_log write and its bookkeeping, so that the index changes
// in the order the writes land).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "op_schema/local_log_entry.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_stack_local/kv_store.hpp"

namespace sync_lib::detail {

// Whether the entry's operation is a CreateDoc of the document.
inline bool creates_document(const op_schema::LogEntry& entry, std::string_view document_id) {
  if (!entry.op || !entry.op->op) return false;
  const auto* create = std::get_if<op_schema::CreateDoc>(&*entry.op->op);
  return create != nullptr && create->id == document_id;
}

class OpLogIndex {
 public:
  // Builds the index from the whole log (one scan); a store failure is returned.
  SyncResult<void> load(const sync_stack_local::KvStore& kv);

  // The pending entries in local_seq order, or none when the index gave up.
  std::optional<std::vector<op_schema::LocalLogEntry>> pending_entries() const;

  // Whether a pending entry creates the document (a CreateDoc with that id), or none when
  // the index gave up. Looks at the pending entries only and copies nothing.
  std::optional<bool> has_pending_creation(std::string_view document_id) const;

  // Where the op_id is logged: a sequence number, no entry at all (nullopt inside), or
  // none when the index gave up.
  std::optional<std::optional<std::uint64_t>> position_of(std::string_view op_id) const;

  // Bookkeeping of a write that has landed. Called with write_mutex() held.
  void on_put(sync_stack_local::BytesView key, sync_stack_local::BytesView value);
  void on_remove(sync_stack_local::BytesView key);
  void on_clear();

  std::mutex& write_mutex() { return write_mutex_; }

 private:
  void give_up_locked();
  void forget_locked(std::uint64_t seq);
  void forget_all_locked();

  std::mutex write_mutex_;
  mutable std::mutex mutex_;
  bool usable_ = true;
  std::map<std::uint64_t, op_schema::LocalLogEntry> pending_;
  std::unordered_map<std::string, std::uint64_t> position_by_op_id_;
  std::unordered_map<std::uint64_t, std::string> op_id_by_position_;
};

// The local store's key-value store: every call passes through, and each op_log write
// that succeeded is told to the index.
class IndexedOpLogKvStore final : public sync_stack_local::KvStore {
 public:
  IndexedOpLogKvStore(sync_stack_local::SharedKvStore inner, std::shared_ptr<OpLogIndex> index)
      : inner_(std::move(inner)), index_(std::move(index)) {}

  sync_stack_local::KvResult<std::optional<sync_stack_local::Bytes>> get(
      sync_stack_local::KvTable table, sync_stack_local::BytesView key) const override;
  sync_stack_local::KvResult<void> put(sync_stack_local::KvTable table, sync_stack_local::BytesView key,
                                       sync_stack_local::BytesView value) const override;
  sync_stack_local::KvResult<void> remove(sync_stack_local::KvTable table,
                                          sync_stack_local::BytesView key) const override;
  sync_stack_local::KvResult<std::vector<sync_stack_local::KvPair>> scan_all(
      sync_stack_local::KvTable table) const override;
  sync_stack_local::KvResult<std::vector<sync_stack_local::KvPair>> range(
      sync_stack_local::KvTable table, sync_stack_local::BytesView start,
      sync_stack_local::BytesView end) const override;
  sync_stack_local::KvResult<void> write_batch(std::vector<sync_stack_local::BatchOp> steps) const override;
  sync_stack_local::KvResult<void> clear_table(sync_stack_local::KvTable table) const override;

 private:
  sync_stack_local::SharedKvStore inner_;
  std::shared_ptr<OpLogIndex> index_;
};

}  // namespace sync_lib::detail
