/*
 * Keeps an in-memory picture of the op log in step with the store beneath it. A log write through
 * the wrapper takes the write mutex, goes to the inner store and, if it succeeded, is replayed
 * into the index; reads and other tables pass straight through. The index holds two mirrored maps,
 * op_id to number and number to op_id, plus the pending entries, all under a second mutex that is
 * taken after the write mutex.
 */
#include "op_log_index.hpp"

#include <algorithm>
#include <iterator>
#include <utility>
#include <variant>

#include "store_support.hpp"

namespace sync_lib::detail {

using op_schema::LocalLogEntry;
using sync_stack_local::BatchOp;
using sync_stack_local::Bytes;
using sync_stack_local::BytesView;
using sync_stack_local::KvPair;
using sync_stack_local::KvResult;
using sync_stack_local::KvTable;

// Replays the scan through on_put as if each pair had just been written, so loading and live
// writes follow the same rules. If the scan fails, the index stays as it was.
SyncResult<void> OpLogIndex::load(const sync_stack_local::KvStore& kv) {
  auto pairs = from_kv(kv.scan_all(KvTable::OpLog));
  if (!pairs) return std::unexpected(std::move(pairs).error());
  std::lock_guard write_lock(write_mutex_);
  // Also makes the index usable again, so a reload can recover one that gave up.
  on_clear();
  for (const auto& [key, value] : *pairs) on_put(key, value);
  return {};
}

std::optional<std::vector<LocalLogEntry>> OpLogIndex::pending_entries() const {
  std::lock_guard lock(mutex_);
  if (!usable_) return std::nullopt;
  std::vector<LocalLogEntry> entries;
  entries.reserve(pending_.size());
  for (const auto& [seq, entry] : pending_) entries.push_back(entry);
  return entries;
}

std::optional<bool> OpLogIndex::has_pending_creation(std::string_view document_id) const {
  std::lock_guard lock(mutex_);
  if (!usable_) return std::nullopt;
  return std::ranges::any_of(pending_, [&](const auto& pending) {
    return creates_document(pending.second.entry, document_id);
  });
}

std::optional<std::optional<std::uint64_t>> OpLogIndex::position_of(std::string_view op_id) const {
  std::lock_guard lock(mutex_);
  if (!usable_) return std::nullopt;
  // Heterogeneous lookup of unordered_map needs C++20 library support g++ 12 lacks.
  const auto found = position_by_op_id_.find(std::string(op_id));
  // The outer optional is set here, which tells the caller that the op_id is not logged and no
  // scan is needed. A bare nullopt would mean that the index gave up.
  if (found == position_by_op_id_.end()) return std::optional<std::uint64_t>{};
  return std::optional<std::uint64_t>{found->second};
}

void OpLogIndex::on_put(BytesView key, BytesView value) {
  std::lock_guard lock(mutex_);
  if (!usable_) return;
  const auto seq = LocalLogEntry::seq_from_key(key);
  auto logged = LocalLogEntry::decode(value);
  if (!seq || !logged) return give_up_locked();
  // A rewrite must drop its key's old record first, or its own op_id would count as a duplicate.
  // With op a at 5, another put of a at 5 goes through, but a put of a at 7 finds 5 still recorded
  // and the index gives up. This is also how an entry leaves pending_ once it is rewritten as
  // acknowledged.
  forget_locked(*seq);
  const auto [position, inserted] = position_by_op_id_.try_emplace(logged->entry.op_id, *seq);
  if (!inserted) return give_up_locked();
  op_id_by_position_.emplace(*seq, position->first);
  if (!logged->acknowledged && !logged->undone) pending_.emplace(*seq, std::move(*logged));
}

void OpLogIndex::on_remove(BytesView key) {
  std::lock_guard lock(mutex_);
  if (!usable_) return;
  const auto seq = LocalLogEntry::seq_from_key(key);
  // While the index is usable, on_put has accepted no such key, so there is nothing to forget.
  if (!seq) return;
  forget_locked(*seq);
}

void OpLogIndex::on_clear() {
  std::lock_guard lock(mutex_);
  forget_all_locked();
  usable_ = true;
}

void OpLogIndex::give_up_locked() {
  forget_all_locked();
  usable_ = false;
}

void OpLogIndex::forget_all_locked() {
  pending_.clear();
  position_by_op_id_.clear();
  op_id_by_position_.clear();
}

void OpLogIndex::forget_locked(std::uint64_t seq) {
  pending_.erase(seq);
  const auto found = op_id_by_position_.find(seq);
  if (found == op_id_by_position_.end()) return;
  // Reads the op_id out of the other map's element, so it must run before that element is erased.
  position_by_op_id_.erase(found->second);
  op_id_by_position_.erase(found);
}

KvResult<std::optional<Bytes>> IndexedOpLogKvStore::get(KvTable table, BytesView key) const {
  return inner_->get(table, key);
}

KvResult<void> IndexedOpLogKvStore::put(KvTable table, BytesView key, BytesView value) const {
  if (table != KvTable::OpLog) return inner_->put(table, key, value);
  // Held across the write and its bookkeeping, so two writers of one key reach the index in the
  // order they reached the store.
  std::lock_guard write_lock(index_->write_mutex());
  auto stored = inner_->put(table, key, value);
  if (stored) index_->on_put(key, value);
  return stored;
}

KvResult<void> IndexedOpLogKvStore::remove(KvTable table, BytesView key) const {
  if (table != KvTable::OpLog) return inner_->remove(table, key);
  std::lock_guard write_lock(index_->write_mutex());
  auto removed = inner_->remove(table, key);
  if (removed) index_->on_remove(key);
  return removed;
}

KvResult<std::vector<KvPair>> IndexedOpLogKvStore::scan_all(KvTable table) const { return inner_->scan_all(table); }

KvResult<std::vector<KvPair>> IndexedOpLogKvStore::range(KvTable table, BytesView start, BytesView end) const {
  return inner_->range(table, start, end);
}

KvResult<void> IndexedOpLogKvStore::write_batch(std::vector<BatchOp> steps) const {
  // The batch is consumed by the store; the log's steps are kept for the bookkeeping.
  std::vector<BatchOp> log_steps;
  std::ranges::copy_if(steps, std::back_inserter(log_steps), [](const BatchOp& op) {
    return std::visit([](const auto& step) { return step.table == KvTable::OpLog; }, op.step);
  });
  if (log_steps.empty()) return inner_->write_batch(std::move(steps));
  std::lock_guard write_lock(index_->write_mutex());
  auto written = inner_->write_batch(std::move(steps));
  if (!written) return written;
  // Replayed in batch order, so the last step on a key decides what the index holds for it.
  for (const auto& op : log_steps) {
    if (const auto* put = std::get_if<BatchOp::Put>(&op.step)) {
      index_->on_put(put->key, put->value);
    } else {
      index_->on_remove(std::get<BatchOp::Delete>(op.step).key);
    }
  }
  return written;
}

KvResult<void> IndexedOpLogKvStore::clear_table(KvTable table) const {
  if (table != KvTable::OpLog) return inner_->clear_table(table);
  std::lock_guard write_lock(index_->write_mutex());
  auto cleared = inner_->clear_table(table);
  if (cleared) index_->on_clear();
  return cleared;
}

}  // namespace sync_lib::detail
