// The operation log (table op_log) after submission: reading it in replay order, the undo
// and redo marks, the sync engine's single-entry operations (acknowledge, find, remove,
// record a remote entry), the database engine's view of it, and the rebuild of the entity
// tables from the last snapshot's records plus the log.
//
// Every call scans and decodes the log anew; nothing is cached or indexed. A value that
// does not decode fails every call that reaches it: all of the whole-log readers, and the
// single-entry walks when it comes before their match.
//
// Thread-safety: safe from any thread. Every call that rewrites the log (the marks,
// mark_acknowledged, remove_entry, record_remote_entry, save_rebuild_base) and the
// rebuild hold the store's op_log lock from their scan to their write, and submission
// holds it from numbering to commit, so none of them loses another's change. The readers
// take no lock. Never call these while holding the op_log lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "op_schema/local_log_entry.hpp"
#include "op_schema/records.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_stack_local/kv_store.hpp"

namespace sync_lib::local_store {

// Every entry, undone and acknowledged ones too, by timestamp_hlc; equal stamps keep
// local_seq order.
SyncResult<std::vector<op_schema::LocalLogEntry>> load_op_log(const LocalStore& store);

// Sets `undone` on every entry of the group (undo_group_id equal byte for byte) in one
// batch, whatever the flag was; nothing is written when no entry matches or any value
// fails to decode.
SyncResult<void> mark_undo_group_undone(const LocalStore& store, std::string_view group_id);
SyncResult<void> mark_undo_group_redone(const LocalStore& store, std::string_view group_id);

// The entries a database file has not seen past `cursor`: not undone, and without a server
// cursor or with one above it (signed comparison). Replay order.
SyncResult<std::vector<op_schema::LocalLogEntry>> op_log_entries_after(const LocalStore& store,
                                                                       std::int64_t cursor);

// Stores what a rebuild starts from: the snapshot's organisations, spaces, collections,
// documents (with their tag slugs) and tags, and which log entries the snapshot already
// contains (those acknowledged now: the server applied them before it sent it). Called
// after the snapshot's records were written. Both meta values change in one batch.
SyncResult<void> save_rebuild_base(const LocalStore& store, const op_schema::Snapshot& snapshot);

// Rebuilds organisations, spaces, collections, documents with their search records, tags,
// their links and the pending database references: the saved base's records, then every
// entry that is not undone and not contained in the base, in replay order. Undo and Redo
// entries are skipped (their marks are already in the log), so a rebuild never starts
// another.
// Everything the rebuild writes becomes visible at once, as one batch of the store: other
// threads see the tables as they were or rebuilt, never emptied or half-filled, and a
// failure (a log or base that does not decode, a store failure) leaves every table as it
// was. An entry that can never apply (no operation, or an id refused as a key) is skipped
// with a warning. Read marks replayed go into the same batch, and only move read stamps
// forward.
// Users, org cursors, bodies, databases, datasources and column rules are not touched.
SyncResult<void> rebuild_tables_from_op_log(const LocalStore& store);

}  // namespace sync_lib::local_store

namespace sync_lib::op_log_reader {

// Entries neither acknowledged nor undone, in local_seq (submission) order.
SyncResult<std::vector<op_schema::LocalLogEntry>> read_unsynced_entries(const LocalStore& store);

// The first entry (in local_seq order) with the op_id gets acknowledged and the cursor,
// whatever its flags were; no match writes nothing. Values after the match are not read.
SyncResult<void> mark_acknowledged(const LocalStore& store, std::string_view op_id,
                                   std::uint64_t server_cursor);

// The first entry with the op_id, or none; values after the match are not decoded.
SyncResult<std::optional<op_schema::LocalLogEntry>> find_entry(const LocalStore& store,
                                                               std::string_view op_id);

// Deletes the first entry with the op_id; no match deletes nothing.
SyncResult<void> remove_entry(const LocalStore& store, std::string_view op_id);

// Every entry of one undo group, undone ones too, in local_seq order.
SyncResult<std::vector<op_schema::LocalLogEntry>> read_group_entries(
    const sync_stack_local::KvStore& kv, std::string_view group_id);

// Logs an operation received from the server as an acknowledged entry under a new
// sequence number, unless an entry with its op_id is already there (this device's own
// operation coming back). Returns whether it logged one. Remote operations are logged so
// that a rebuild replays them.
SyncResult<bool> record_remote_entry(LocalStore& store, const op_schema::LogEntry& entry,
                                     std::uint64_t server_cursor);

// An operation received from the server, logged as record_remote_entry does and applied
// (apply.hpp), as one batch under the log lock: after a crash the store holds both or
// neither, and no submission or rebuild runs in between. An op_id already logged (this
// device's own operation coming back, a repeated broadcast) is not applied again: its
// effect came with its logging, and later changes or an undo may have replaced it since;
// an unacknowledged one is acknowledged with the cursor. A failed apply (or store
// failure) logs and applies nothing and returns its error. Returns whether it logged it.
SyncResult<bool> apply_remote_entry(LocalStore& store, const op_schema::LogEntry& entry,
                                    std::uint64_t server_cursor);

}  // namespace sync_lib::op_log_reader
