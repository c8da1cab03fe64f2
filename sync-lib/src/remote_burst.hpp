// Server messages that settle into the store as one change: the log entries of broadcast
// operations with their applies, acknowledgements and organisation cursors of several
// messages are held back and committed as one batch of the key-value store. A burst of
// queued broadcasts then costs one durable commit instead of two per message, and a crash
// at any moment leaves the store as it was before the burst or with all of it: never with
// a cursor ahead of the entries it covers. Internal to the sync engine.
//
// Each step is whole or absent: an entry whose apply fails leaves nothing of itself in
// the burst, and what earlier steps hold stays for the commit.
//
// Thread-safety: belongs to the one task doing the work, which must not suspend while the
// burst lives: it holds the store's log lock from construction to commit (or destruction),
// so no submission, log rewrite or rebuild can come between its reads and its commit.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "batched_change.hpp"
#include "op_schema/records.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_stack_local/kv_store.hpp"

namespace sync_lib::detail {

class RemoteBurst {
 public:
  explicit RemoteBurst(LocalStore& store);

  RemoteBurst(const RemoteBurst&) = delete;
  RemoteBurst& operator=(const RemoteBurst&) = delete;

  // The store as the burst leaves it: reads see what it holds.
  const LocalStore& store() const { return change_.store(); }

  // As op_log_reader::apply_remote_entry: logs the entry as acknowledged with the cursor
  // and applies it; an op_id logged already (before or earlier in the burst) is only
  // acknowledged with the cursor, not applied again. A failed apply or read holds nothing
  // of it. Returns whether it logged one.
  SyncResult<bool> apply_remote_entry(const op_schema::LogEntry& entry, std::uint64_t server_cursor);

  // As op_log_reader::mark_acknowledged, entries logged earlier in the burst included.
  SyncResult<void> mark_acknowledged(std::string_view op_id, std::uint64_t server_cursor);

  // As local_store::set_org_cursor, but only ever forward: a cursor at or behind the one
  // held leaves it.
  SyncResult<void> set_org_cursor(std::string_view org_id, std::uint64_t cursor);

  // Writes everything held as one batch (nothing at all when nothing is held; nothing on
  // failure) and lets go of the log lock. Call once.
  SyncResult<void> commit();

 private:
  LocalStore& origin_;
  std::unique_lock<std::mutex> log_lock_;
  BatchedChange change_;
  // Entries the burst logged, by op_id: the log's index learns of them only at commit.
  std::unordered_map<std::string, sync_stack_local::Bytes> logged_here_;
};

}  // namespace sync_lib::detail
