/*
 * Keeps read stamps for documents and collections in two tables of the store, and writes a stamp
 * only when it is greater than the stored one. The public functions pick the table and pass the
 * work to advance, merge or load. Both writers hold read_state_mutex from reading the old stamp
 * until the new one is written, while load takes no lock.
 */
#include "sync_lib/read_state.hpp"

#include <mutex>
#include <utility>

#include "store_support.hpp"

namespace sync_lib::local_store {

using detail::key_of;
using detail::from_kv;
using sync_stack_local::BatchOp;
using sync_stack_local::KvTable;

namespace {

// Both writers call this with the lock held, so that the stamp they compare with is still the
// stored one when they write.
SyncResult<std::int64_t> stored_stamp(const LocalStore& store, KvTable table, std::string_view id) {
  return detail::stored_read_stamp(store.kv(), table, key_of(id));
}

SyncResult<void> advance(const LocalStore& store, KvTable table, std::string_view id,
                         std::int64_t stamp) {
  // Without the lock two advances could both read the old stamp and the smaller one could
  // be written last.
  std::lock_guard lock(store.read_state_mutex());
  auto stored = stored_stamp(store, table, id);
  if (!stored) return std::unexpected(std::move(stored).error());
  // An older or equal stamp counts as success without a write: with 50 stored, 40 and 50 change
  // nothing and 51 is put.
  if (stamp <= *stored) return {};
  return from_kv(store.kv().put(table, key_of(id), detail::little_endian(stamp)));
}

SyncResult<void> merge(const LocalStore& store, KvTable table,
                       const std::vector<ReadStampEntry>& entries) {
  if (entries.empty()) return {};
  // Taken once for the whole list, so that no advance can slip in between the comparisons and the
  // batch.
  std::lock_guard lock(store.read_state_mutex());
  std::vector<BatchOp> puts;
  for (const auto& [id, stamp] : entries) {
    auto stored = stored_stamp(store, table, id);
    // Nothing has been written yet, so a failed read leaves the table as it was.
    if (!stored) return std::unexpected(std::move(stored).error());
    if (stamp > *stored) {
      puts.push_back(BatchOp::put(table, sync_stack_local::to_bytes(id), detail::little_endian(stamp)));
    }
  }
  // With 10 and 20 stored, incoming 5 and 25 leave one put; incoming 5 and 15 leave none, and the
  // store is spared an empty batch.
  if (puts.empty()) return {};
  return from_kv(store.kv().write_batch(std::move(puts)));
}

SyncResult<ReadStamps> load(const LocalStore& store, KvTable table, std::string_view format_error) {
  auto pairs = from_kv(store.kv().scan_all(table));
  if (!pairs) return std::unexpected(std::move(pairs).error());
  ReadStamps stamps;
  stamps.reserve(pairs->size());
  for (const auto& [key, value] : *pairs) {
    const auto stamp = detail::read_little_endian(value);
    // One unreadable value fails the whole load, rather than returning a map that lacks an entry.
    if (!stamp) return std::unexpected(SyncError::other(std::string(format_error)));
    // The bytes are read back as unsigned; the cast restores the sign, so a stamp stored as -1
    // returns as -1.
    stamps.insert_or_assign(detail::lenient_text(key), static_cast<std::int64_t>(*stamp));
  }
  return stamps;
}

}  // namespace

// Success does not tell the caller whether the stamp was written or was already covered by the
// stored one.
SyncResult<void> advance_document_read_state(const LocalStore& store, std::string_view document_id,
                                             std::int64_t read_hlc) {
  return advance(store, KvTable::DocumentReadState, document_id, read_hlc);
}

SyncResult<void> advance_collection_read_mark(const LocalStore& store,
                                              std::string_view collection_id,
                                              std::int64_t marked_read_hlc) {
  return advance(store, KvTable::CollectionReadMarks, collection_id, marked_read_hlc);
}

SyncResult<void> merge_document_read_states(const LocalStore& store,
                                            const std::vector<ReadStampEntry>& entries) {
  return merge(store, KvTable::DocumentReadState, entries);
}

SyncResult<void> merge_collection_read_marks(const LocalStore& store,
                                             const std::vector<ReadStampEntry>& entries) {
  return merge(store, KvTable::CollectionReadMarks, entries);
}

SyncResult<ReadStamps> load_document_read_states(const LocalStore& store) {
  return load(store, KvTable::DocumentReadState, "Invalid read state format");
}

SyncResult<ReadStamps> load_collection_read_marks(const LocalStore& store) {
  return load(store, KvTable::CollectionReadMarks, "Invalid read mark format");
}

}  // namespace sync_lib::local_store
