#include "sync_lib/op_log.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "base/log.hpp"
#include "batched_change.hpp"
#include "op_log_index.hpp"
#include "remote_burst.hpp"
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

// Entries logged by a burst of server messages that the log's index has not seen yet, by
// op_id (remote_burst.hpp).
using LoggedHere = std::unordered_map<std::string, Bytes>;

// The entry under `key` if it is there and carries the op_id; none otherwise.
SyncResult<std::optional<KeyedEntry>> entry_at(const KvStore& kv, Bytes key, std::string_view op_id) {
  auto value = from_kv(kv.get(KvTable::OpLog, key));
  if (!value) return std::unexpected(std::move(value).error());
  if (value->has_value()) {
    auto entry = LocalLogEntry::decode(**value);
    if (entry && entry->entry.op_id == op_id) {
      return std::optional<KeyedEntry>{KeyedEntry{std::move(key), std::move(*entry)}};
    }
  }
  return std::optional<KeyedEntry>{};
}

// The first entry with the op_id in key order; values after it are left undecoded, so a
// damaged entry later in the log does not stop the sync engine from settling this one.
// `store`'s index (and a burst's own entries) answer without a scan where they can; what
// they point at is checked.
SyncResult<std::optional<KeyedEntry>> find_first(const LocalStore& store, const KvStore& kv,
                                                 std::string_view op_id,
                                                 const LoggedHere* logged_here = nullptr) {
  if (logged_here) {
    // Numbered above everything logged before the burst, so the first with the op_id.
    if (const auto here = logged_here->find(std::string(op_id)); here != logged_here->end()) {
      auto found = entry_at(kv, here->second, op_id);
      if (!found || found->has_value()) return found;
    }
  }
  if (const auto* index = store.op_log_index()) {
    if (const auto position = index->position_of(op_id)) {
      if (!position->has_value()) return std::optional<KeyedEntry>{};
      const auto key_bytes = LocalLogEntry::key(**position);
      auto found = entry_at(kv, Bytes(key_bytes.begin(), key_bytes.end()), op_id);
      if (!found || found->has_value()) return found;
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
// logged already; returns the key it logged it under, or none. The caller holds the log
// lock.
SyncResult<std::optional<Bytes>> log_remote_entry(LocalStore& store, const KvStore& kv,
                                                  const op_schema::LogEntry& entry, std::uint64_t server_cursor,
                                                  const LoggedHere* logged_here = nullptr) {
  auto found = find_first(store, kv, entry.op_id, logged_here);
  if (!found) return std::unexpected(std::move(found).error());
  if (found->has_value()) return std::optional<Bytes>{};
  LocalLogEntry logged;
  logged.local_seq = store.take_local_seq();
  logged.acknowledged = true;
  logged.entry = entry;
  logged.server_cursor = server_cursor;
  const auto key_bytes = LocalLogEntry::key(logged.local_seq);
  Bytes key(key_bytes.begin(), key_bytes.end());
  if (auto stored = from_kv(kv.put(KvTable::OpLog, key, logged.encode())); !stored) {
    return std::unexpected(std::move(stored).error());
  }
  return std::optional<Bytes>{std::move(key)};
}

// Sets the acknowledged flag and the cursor of the first entry with the op_id, through
// `kv`. The caller holds the log lock.
SyncResult<void> acknowledge_entry(const LocalStore& store, const KvStore& kv, std::string_view op_id,
                                   std::uint64_t server_cursor, const LoggedHere* logged_here = nullptr) {
  auto found = find_first(store, kv, op_id, logged_here);
  if (!found) return std::unexpected(std::move(found).error());
  if (!found->has_value()) return {};
  auto& [key, logged] = **found;
  logged.acknowledged = true;
  logged.server_cursor = server_cursor;
  return from_kv(kv.put(KvTable::OpLog, key, logged.encode()));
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
  return acknowledge_entry(store, store.kv(), op_id, server_cursor);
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
  auto logged = log_remote_entry(store, store.kv(), entry, server_cursor);
  if (!logged) return std::unexpected(std::move(logged).error());
  return logged->has_value();
}

SyncResult<bool> apply_remote_entry(LocalStore& store, const op_schema::LogEntry& entry,
                                    std::uint64_t server_cursor) {
  detail::RemoteBurst burst(store);
  auto logged = burst.apply_remote_entry(entry, server_cursor);
  if (!logged) return logged;
  if (auto committed = burst.commit(); !committed) return std::unexpected(std::move(committed).error());
  return logged;
}

}  // namespace op_log_reader

namespace detail {

RemoteBurst::RemoteBurst(LocalStore& store) : origin_(store), log_lock_(store.op_log_mutex()), change_(store) {}

SyncResult<bool> RemoteBurst::apply_remote_entry(const op_schema::LogEntry& entry, std::uint64_t server_cursor) {
  // An operation already in the log had its effect when it was logged, and may have been
  // overtaken since (a later change of the same record, an undo of its group): applying it
  // again would put its stale effect back on top. This device's own operation comes back
  // this way when its acknowledgement was lost with a connection; the broadcast's cursor
  // settles it as the acknowledgement would have.
  auto logged = find_first(origin_, change_.store().kv(), entry.op_id, &logged_here_);
  if (!logged) return std::unexpected(std::move(logged).error());
  if (logged->has_value()) {
    if ((*logged)->entry.acknowledged) return false;
    auto acknowledged = acknowledge_entry(origin_, change_.store().kv(), entry.op_id, server_cursor, &logged_here_);
    if (!acknowledged) return std::unexpected(std::move(acknowledged).error());
    return false;
  }
  // The entry and its apply land in the burst together or not at all.
  BatchedChange step(change_.store());
  auto key = log_remote_entry(origin_, step.store().kv(), entry, server_cursor, &logged_here_);
  if (!key) return std::unexpected(std::move(key).error());
  if (auto applied = local_store::apply_log_entry(step.store(), entry); !applied) {
    return std::unexpected(std::move(applied).error());
  }
  if (auto committed = step.commit(); !committed) return std::unexpected(std::move(committed).error());
  if (!key->has_value()) return false;
  logged_here_.insert_or_assign(entry.op_id, std::move(**key));
  return true;
}

SyncResult<void> RemoteBurst::mark_acknowledged(std::string_view op_id, std::uint64_t server_cursor) {
  return acknowledge_entry(origin_, change_.store().kv(), op_id, server_cursor, &logged_here_);
}

SyncResult<void> RemoteBurst::set_org_cursor(std::string_view org_id, std::uint64_t cursor) {
  // Messages do not arrive in cursor order: an operation pushed again after a lost
  // acknowledgement is acknowledged with the cursor it got the first time, behind the
  // broadcasts the resume has delivered since. Taking that cursor would leave the device
  // claiming less than it holds, and nothing but the next reconnect would move it on.
  auto stored = from_kv(change_.store().kv().get(KvTable::OrgCursors, detail::key_of(org_id)));
  if (!stored) return std::unexpected(std::move(stored).error());
  if (*stored) {
    // A stored value of another length is unreadable, and the new cursor replaces it.
    if (const auto held = detail::read_little_endian(**stored); held && *held >= cursor) return {};
  }
  return local_store::set_org_cursor(change_.store(), org_id, cursor);
}

SyncResult<void> RemoteBurst::commit() {
  auto committed = change_.commit();
  log_lock_.unlock();
  return committed;
}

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
