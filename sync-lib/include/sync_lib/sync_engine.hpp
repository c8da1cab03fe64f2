// The sync engine: what it does with the sync server's operations and with this device's
// pending ones. Pushing the unacknowledged log entries, applying (and logging) an
// operation another client made, installing a snapshot of the server's state, and
// announcing each change on the remote change channel. The connection loop that drives
// these joins the same type later.
//
// Thread-safety: shared through std::shared_ptr; every operation may be called from any
// thread or task. The store operations it calls take the store's own locks; the engine
// holds none of its own across an await.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "op_schema/records.hpp"
#include "runtime/task.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_lib/sync_event.hpp"
#include "sync_stack_local/transport.hpp"

namespace sync_lib {

class SyncEngine {
 public:
  // Announcements go to `remote_change_tx`, the sync client's remote change channel.
  SyncEngine(SharedLocalStore local_store, std::shared_ptr<sync_stack_local::Transport> transport,
             ChangeSender remote_change_tx);

  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  const SharedLocalStore& local_store() const { return local_store_; }
  const std::shared_ptr<sync_stack_local::Transport>& transport() const { return transport_; }

  // Sends every unsynced log entry (neither acknowledged nor undone), in local_seq order,
  // as one PushOps message. Nothing pending: nothing is sent or logged. The log is not
  // changed; an entry goes out again with every push until it is acknowledged, undone or
  // removed. A refused send is Other "Failed to push ops: {}" with the transport's text.
  runtime::Task<SyncResult<void>> push_unsynced_ops();

  // An operation broadcast by the server: raises the clock to its stamp (bounded as
  // Hlc::observe bounds it), logs it as acknowledged with the broadcast's cursor unless
  // its op_id is logged already (this device's own operation coming back), and applies
  // it, the log entry and the apply as one batch (op_log_reader::apply_remote_entry). Then
  // announces the change by the operation's kind, reading the changed record back: an
  // absent record announces nothing, a failed read is returned. A failed apply is
  // returned with nothing logged or announced.
  runtime::Task<SyncResult<void>> apply_remote_op(op_schema::LogEntry entry, std::uint64_t server_cursor);

  // A snapshot of the server's state: switches the store to its user (clearing another
  // user's data), writes its records, database titles, tag links, read stamps, cursors
  // and the rebuild base as one batch under the log lock (a failure writes none of it),
  // then applies the unsynced entries again on top (they stay unsynced), and announces
  // SnapshotReceived and PinnedTagsBatchLoaded.
  runtime::Task<SyncResult<void>> install_snapshot(op_schema::Snapshot snapshot);

  // One message of the sync server, whole, before the next: an acknowledgement settles
  // the entry and moves its organisation's cursor; a rejection ("conflict", "invalid_op",
  // "permission_denied", "internal_error") drops the entry, rebuilds the tables without
  // it and refreshes its entity; "clock_drift" lifts the clock to the server time and
  // keeps the entry; a broadcast is applied (apply_remote_op) and moves the cursor; a
  // snapshot is installed; an update notice and changed member counts are announced. An
  // undecodable message is Other "Failed to decode ServerMessage: {}"; a store error is
  // returned with what was done before it kept.
  runtime::Task<SyncResult<void>> handle_server_message(std::vector<std::uint8_t> bytes);

  // Offers the event to the remote change channel without waiting: a full or closed
  // channel drops it with a warning, a channel nobody listens to drops it silently.
  void emit_change(SyncEvent event);

  // For events that must not be lost: waits while the channel is full; fails at once
  // (with a warning) when nobody listens or the channel is closed.
  runtime::Task<void> emit_change_must_deliver(SyncEvent event);

  // After the server rejected an operation: announces the stored document or collection
  // it names (DocumentUpdated, CollectionUpdated) so that the view shows the store's
  // state again, or, for other kinds and records missing or unreadable, a refresh
  // (SyncStatusChanged with Connected). An entry without an operation announces nothing.
  void notify_rejected_op(const op_schema::LogEntry& entry);

 private:
  SyncResult<void> install_snapshot_now(const op_schema::Snapshot& snapshot);
  SyncResult<void> drop_rejected_op(std::string_view op_id);

  SharedLocalStore local_store_;
  std::shared_ptr<sync_stack_local::Transport> transport_;
  ChangeSender remote_change_tx_;
};

using SharedSyncEngine = std::shared_ptr<SyncEngine>;

}  // namespace sync_lib
