#include "sync_lib/op_log.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "base/log.hpp"
#include "batched_change.hpp"
#include "op_log_index.hpp"
#include "sync_lib/apply.hpp"
#include "store_support.hpp"
#include "undo_redo.hpp"

namespace sync_lib {

using detail::from_kv;
using op_schema::LocalLogEntry;
using sync_stack_local::BatchOp;
using sync_stack_local::Bytes;
using sync_stack_local::KvPair;
using sync_stack_local::KvStore;
using sync_stack_local::KvTable;

namespace {

constexpr base::Logger kOpLogLog{"sync_lib::op_log"};

struct KeyedEntry {
  Bytes key;
  LocalLogEntry entry;
};

SyncResult<std::vector<KvPair>> scan_log(const KvStore& kv) {
  return from_kv(kv.scan_all(KvTable::OpLog));
}

// The whole log decoded in key (local_seq) order, with the key each value came from so a
// rewrite lands exactly where the value was read. The first bad value fails the read.
SyncResult<std::vector<KeyedEntry>> decode_log(const KvStore& kv) {
  auto pairs = scan_log(kv);
  if (!pairs) return std::unexpected(std::move(pairs).error());
  std::vector<KeyedEntry> entries;
  entries.reserve(pairs->size());
  for (auto& [key, value] : *pairs) {
    auto entry = LocalLogEntry::decode(value);
    if (!entry) return std::unexpected(std::move(entry).error());
    entries.push_back({std::move(key), std::move(*entry)});
  }
  return entries;
}

std::vector<LocalLogEntry> entries_only(std::vector<KeyedEntry> keyed) {
  std::vector<LocalLogEntry> entries;
  entries.reserve(keyed.size());
  for (auto& item : keyed) entries.push_back(std::move(item.entry));
  return entries;
}

void sort_by_stamp(std::vector<LocalLogEntry>& entries) {
  std::ranges::stable_sort(entries, {}, [](const LocalLogEntry& e) { return e.entry.timestamp_hlc; });
}

// The first entry with the op_id in key order; values after it are left undecoded, so a
// damaged entry later in the log does not stop the sync engine from settling this one.
// `store`'s index answers without a scan where it can; what it points at is checked.
SyncResult<std::optional<KeyedEntry>> find_first(const LocalStore& store, const KvStore& kv,
                                                 std::string_view op_id) {
  if (const auto* index = store.op_log_index()) {
    if (const auto position = index->position_of(op_id)) {
      if (!position->has_value()) return std::optional<KeyedEntry>{};
      const auto key_bytes = LocalLogEntry::key(**position);
      Bytes key(key_bytes.begin(), key_bytes.end());
      auto value = from_kv(kv.get(KvTable::OpLog, key));
      if (!value) return std::unexpected(std::move(value).error());
      if (value->has_value()) {
        auto entry = LocalLogEntry::decode(**value);
        if (entry && entry->entry.op_id == op_id) {
          return std::optional<KeyedEntry>{KeyedEntry{std::move(key), std::move(*entry)}};
        }
      }
    }
  }
  auto pairs = scan_log(kv);
  if (!pairs) return std::unexpected(std::move(pairs).error());
  for (auto& [key, value] : *pairs) {
    auto entry = LocalLogEntry::decode(value);
    if (!entry) return std::unexpected(std::move(entry).error());
    if (entry->entry.op_id == op_id) {
      return std::optional<KeyedEntry>{KeyedEntry{std::move(key), std::move(*entry)}};
    }
  }
  return std::optional<KeyedEntry>{};
}

// Logs the entry as acknowledged under a new number through `kv` unless its op_id is
// logged already. The caller holds the log lock.
SyncResult<bool> log_remote_entry(LocalStore& store, const KvStore& kv,
                                  const op_schema::LogEntry& entry, std::uint64_t server_cursor) {
  auto found = find_first(store, kv, entry.op_id);
  if (!found) return std::unexpected(std::move(found).error());
  if (found->has_value()) return false;
  LocalLogEntry logged;
  logged.local_seq = store.take_local_seq();
  logged.acknowledged = true;
  logged.entry = entry;
  logged.server_cursor = server_cursor;
  if (auto stored = from_kv(kv.put(KvTable::OpLog, LocalLogEntry::key(logged.local_seq), logged.encode()));
      !stored) {
    return std::unexpected(std::move(stored).error());
  }
  return true;
}

SyncResult<void> mark_group(const LocalStore& store, std::string_view group_id, bool undone) {
  std::lock_guard lock(store.op_log_mutex());
  auto entries = decode_log(store.kv());
  if (!entries) return std::unexpected(std::move(entries).error());
  std::vector<BatchOp> batch;
  for (auto& [key, logged] : *entries) {
    if (logged.entry.undo_group_id != group_id) continue;
    logged.undone = undone;
    batch.push_back(BatchOp::put(KvTable::OpLog, std::move(key), logged.encode()));
  }
  if (batch.empty()) return {};
  return from_kv(store.kv().write_batch(std::move(batch)));
}

}  // namespace

namespace local_store {

SyncResult<std::vector<LocalLogEntry>> load_op_log(const LocalStore& store) {
  auto keyed = decode_log(store.kv());
  if (!keyed) return std::unexpected(std::move(keyed).error());
  auto entries = entries_only(std::move(*keyed));
  sort_by_stamp(entries);
  return entries;
}

SyncResult<void> mark_undo_group_undone(const LocalStore& store, std::string_view group_id) {
  return mark_group(store, group_id, true);
}

SyncResult<void> mark_undo_group_redone(const LocalStore& store, std::string_view group_id) {
  return mark_group(store, group_id, false);
}

SyncResult<std::vector<LocalLogEntry>> op_log_entries_after(const LocalStore& store,
                                                            std::int64_t cursor) {
  auto keyed = decode_log(store.kv());
  if (!keyed) return std::unexpected(std::move(keyed).error());
  std::vector<LocalLogEntry> entries;
  for (auto& item : *keyed) {
    const auto& server_cursor = item.entry.server_cursor;
    if (item.entry.undone) continue;
    if (server_cursor && static_cast<std::int64_t>(*server_cursor) <= cursor) continue;
    entries.push_back(std::move(item.entry));
  }
  sort_by_stamp(entries);
  return entries;
}

}  // namespace local_store

namespace op_log_reader {

SyncResult<std::vector<LocalLogEntry>> read_unsynced_entries(const LocalStore& store) {
  if (const auto* index = store.op_log_index()) {
    if (auto pending = index->pending_entries()) return std::move(*pending);
  }
  auto keyed = decode_log(store.kv());
  if (!keyed) return std::unexpected(std::move(keyed).error());
  std::vector<LocalLogEntry> entries;
  for (auto& item : *keyed) {
    if (!item.entry.acknowledged && !item.entry.undone) entries.push_back(std::move(item.entry));
  }
  // Key order is already local_seq order unless a value's header disagrees with its key.
  std::ranges::stable_sort(entries, {}, &LocalLogEntry::local_seq);
  return entries;
}

SyncResult<void> mark_acknowledged(const LocalStore& store, std::string_view op_id,
                                   std::uint64_t server_cursor) {
  std::lock_guard lock(store.op_log_mutex());
  auto found = find_first(store, store.kv(), op_id);
  if (!found) return std::unexpected(std::move(found).error());
  if (!found->has_value()) return {};
  auto& [key, logged] = **found;
  logged.acknowledged = true;
  logged.server_cursor = server_cursor;
  return from_kv(store.kv().put(KvTable::OpLog, key, logged.encode()));
}

SyncResult<std::optional<LocalLogEntry>> find_entry(const LocalStore& store, std::string_view op_id) {
  auto found = find_first(store, store.kv(), op_id);
  if (!found) return std::unexpected(std::move(found).error());
  if (!found->has_value()) return std::optional<LocalLogEntry>{};
  return std::optional<LocalLogEntry>{std::move((*found)->entry)};
}

SyncResult<void> remove_entry(const LocalStore& store, std::string_view op_id) {
  std::lock_guard lock(store.op_log_mutex());
  auto found = find_first(store, store.kv(), op_id);
  if (!found) return std::unexpected(std::move(found).error());
  if (!found->has_value()) return {};
  return from_kv(store.kv().remove(KvTable::OpLog, (*found)->key));
}

SyncResult<std::vector<LocalLogEntry>> read_group_entries(const KvStore& kv,
                                                          std::string_view group_id) {
  auto keyed = decode_log(kv);
  if (!keyed) return std::unexpected(std::move(keyed).error());
  std::vector<LocalLogEntry> entries;
  for (auto& item : *keyed) {
    if (item.entry.entry.undo_group_id == group_id) entries.push_back(std::move(item.entry));
  }
  std::ranges::stable_sort(entries, {}, &LocalLogEntry::local_seq);
  return entries;
}

SyncResult<bool> record_remote_entry(LocalStore& store, const op_schema::LogEntry& entry,
                                     std::uint64_t server_cursor) {
  std::lock_guard lock(store.op_log_mutex());
  return log_remote_entry(store, store.kv(), entry, server_cursor);
}

SyncResult<bool> apply_remote_entry(LocalStore& store, const op_schema::LogEntry& entry,
                                    std::uint64_t server_cursor) {
  std::lock_guard lock(store.op_log_mutex());
  detail::BatchedChange change(store);
  auto logged = log_remote_entry(store, change.store().kv(), entry, server_cursor);
  if (!logged) return logged;
  if (auto applied = local_store::apply_log_entry(change.store(), entry); !applied) {
    return std::unexpected(std::move(applied).error());
  }
  if (auto committed = change.commit(); !committed) return std::unexpected(std::move(committed).error());
  return logged;
}

SyncResult<void> reapply_entry(const LocalStore& store, const op_schema::LogEntry& entry) {
  std::lock_guard lock(store.op_log_mutex());
  detail::BatchedChange change(store);
  if (auto applied = local_store::apply_log_entry(change.store(), entry); !applied) return applied;
  return change.commit();
}

}  // namespace op_log_reader

namespace detail {

SyncResult<HighMarks> log_high_marks(const KvStore& kv) {
  auto pairs = scan_log(kv);
  if (!pairs) return std::unexpected(std::move(pairs).error());
  HighMarks marks;
  for (const auto& [key, value] : *pairs) {
    const auto seq = LocalLogEntry::seq_from_key(key);
    if (!seq) continue;
    marks.local_seq = std::max(marks.local_seq, *seq);
    auto logged = LocalLogEntry::decode(value);
    if (!logged) {
      kOpLogLog.warn("Log entry {} does not decode; its stamp is left out of the clock: {}", *seq,
               logged.error().to_string());
      continue;
    }
    marks.stamp = std::max(marks.stamp, logged->entry.timestamp_hlc);
  }
  return marks;
}

}  // namespace detail
}  // namespace sync_lib
