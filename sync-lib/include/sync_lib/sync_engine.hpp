// The sync engine: keeps this device's operation log in step with the sync server over
// one WebSocket. Its connection loop (run, started by start and ended by stop) connects,
// resumes each organisation's log from its cursor, handles the server's first answer and
// every later message, pushes the pending entries, and reconnects after a back-off when
// a connection ends. Beside it: pushing the unacknowledged log entries, applying (and
// logging) an operation another client made, installing a snapshot of the server's
// state, and announcing each change on the remote change channel.
//
//   auto engine = std::make_shared<SyncEngine>(store, transport, client->remote_change_tx());
//   co_await engine->set_sync_url("wss://sync.example/ws");
//   co_await engine->set_auth_token(token);
//   engine->start();          // on the runtime of this thread
//   ...
//   co_await engine->stop();
//
// Thread-safety: shared through std::shared_ptr; every operation may be called from any
// thread or task. The store operations it calls take the store's own locks; the loop
// holds only its shutdown receiver across a network wait.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "op_schema/records.hpp"
#include "runtime/mpsc.hpp"
#include "runtime/mutex.hpp"
#include "runtime/notify.hpp"
#include "runtime/rw_lock.hpp"
#include "runtime/task.hpp"
#include "sync_lib/local_store.hpp"
#include "sync_lib/sync_client.hpp"
#include "sync_lib/sync_engine_timings.hpp"
#include "sync_lib/sync_event.hpp"
#include "sync_lib/sync_status.hpp"
#include "sync_stack_local/transport.hpp"

namespace sync_lib {

namespace detail {
class RemoteBurst;
}  // namespace detail

// The version this client names in its connection URL.
inline constexpr std::string_view sync_client_version = "0.1.0";

class SyncEngine : public std::enable_shared_from_this<SyncEngine> {
 public:
  // Announcements go to `remote_change_tx`, the sync client's remote change channel.
  SyncEngine(SharedLocalStore local_store, std::shared_ptr<sync_stack_local::Transport> transport,
             ChangeSender remote_change_tx, SyncEngineTimings timings = {});

  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  const SharedLocalStore& local_store() const { return local_store_; }
  const std::shared_ptr<sync_stack_local::Transport>& transport() const { return transport_; }

  // ---- The connection loop ----

  // The sync WebSocket URL ("ws://" or "wss://", path included) and the access token,
  // read at the start of each connection attempt: a change never ends a live connection.
  runtime::Task<void> set_sync_url(std::string url);
  runtime::Task<void> set_auth_token(std::string token);
  runtime::Task<std::string> auth_token();
  runtime::Task<SyncStatus> status();

  // Starts the connection loop on the runtime of the calling thread and returns without
  // waiting for it. Refused with an info line while a loop runs; without a runtime on
  // this thread nothing starts (an error line). A stop signal left over from an earlier
  // stop is discarded first, so that it cannot end the new loop.
  void start();
  bool is_running() const { return running_.load(); }

  // Tells the loop to end (a live connection first) and waits for it, at most
  // timings.stop_wait once the loop has taken the first signal; returns at once when no
  // loop runs. While the loop waits out a back-off, the signal is noticed only when the
  // wait ends.
  runtime::Task<void> stop();

  // Stores the status and announces it (SyncStatusChanged, dropped when the channel is full).
  runtime::Task<void> set_status(SyncStatus status);

  // The loop itself: passes of connect, resume, first answer, live exchange, closing the
  // transport and back-off, until a stop signal is found at the top of a pass. start runs
  // it as a task.
  runtime::Task<void> run();

  // Sends every unsynced log entry (neither acknowledged nor undone), in local_seq order,
  // as one PushOps message. Nothing pending: nothing is sent or logged. The log is not
  // changed; an entry goes out again with every push until it is acknowledged, undone or
  // removed. A refused send is Other "Failed to push ops: {}" with the transport's text.
  runtime::Task<SyncResult<void>> push_unsynced_ops();

  // An operation broadcast by the server: raises the clock to its stamp (bounded as
  // Hlc::observe bounds it), logs it as acknowledged with the broadcast's cursor and
  // applies it, the log entry and the apply as one batch (op_log_reader::apply_remote_entry);
  // an op_id logged already (this device's own operation coming back, a repeated
  // broadcast) is only acknowledged with the cursor, never applied over later changes. Then
  // announces the change by the operation's kind, reading the changed record back: an
  // absent record announces nothing, a failed read is returned. A failed apply is
  // returned with nothing logged or announced.
  runtime::Task<SyncResult<void>> apply_remote_op(op_schema::LogEntry entry, std::uint64_t server_cursor);

  // A snapshot of the server's state: switches the store to its user (clearing another
  // user's data), stamps this installation's unsynced entries made before the user was
  // known with the user (and the records they made), writes the snapshot's records,
  // database titles, tag links, read stamps, cursors and the rebuild base and applies the
  // unsynced entries again on top (they stay unsynced), all as one batch under the log lock
  // (a failure or a crash writes none of it; a submission meanwhile waits and lands on
  // top), and announces SnapshotReceived and PinnedTagsBatchLoaded.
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

  // Several messages of the server, in order, each with the effect handle_server_message
  // gives it, announcing the same in the same order. Acknowledgements and broadcasts that
  // follow one another become one change of the store (their entries, applies and
  // cursors), committed before anything they announce is announced: the cost of a
  // durable commit is paid once per run instead of twice per message, and a crash leaves
  // the run whole or absent, never a cursor ahead of the entries applied. Other messages
  // commit the run before them and are handled alone. On a failure the messages before
  // the failing one stay handled, as if each had been handled alone.
  runtime::Task<SyncResult<void>> handle_server_messages(std::vector<std::vector<std::uint8_t>> messages);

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
  // An acknowledgement or a broadcast into the burst; announcements go to `announced`.
  SyncResult<void> settle_in_burst(detail::RemoteBurst& burst, op_schema::server_message::Message& message,
                                   std::vector<SyncEvent>& announced);
  // apply_remote_op's work into the burst.
  SyncResult<void> apply_remote_op_held(detail::RemoteBurst& burst, const op_schema::LogEntry& entry,
                                        std::uint64_t server_cursor, std::vector<SyncEvent>& announced);
  // A rejection, a snapshot or member counts: handled on their own.
  runtime::Task<SyncResult<void>> handle_alone(op_schema::server_message::Message message);
  SyncResult<void> drop_rejected_op(std::string_view op_id);

  struct Stop {};
  SyncEngine(SharedLocalStore local_store, std::shared_ptr<sync_stack_local::Transport> transport,
             ChangeSender remote_change_tx, SyncEngineTimings timings,
             std::pair<runtime::mpsc::Sender<Stop>, runtime::mpsc::Receiver<Stop>> shutdown);

  // One pass: success is a graceful end (a stop signal, or the server closed).
  runtime::Task<SyncResult<void>> run_pass();
  runtime::Task<SyncResult<void>> live_exchange();
  void discard_stop_signals();

  SharedLocalStore local_store_;
  std::shared_ptr<sync_stack_local::Transport> transport_;
  ChangeSender remote_change_tx_;
  SyncEngineTimings timings_;
  std::string client_version_{sync_client_version};

  runtime::RwLock<std::string> sync_url_;
  runtime::RwLock<std::string> auth_token_;
  runtime::RwLock<SyncStatus> status_{SyncStatus::Disconnected};
  runtime::mpsc::Sender<Stop> shutdown_sender_;
  runtime::Mutex<runtime::mpsc::Receiver<Stop>> shutdown_receiver_;
  // Serialises stops, so that at most one of them waits to queue a signal.
  runtime::Mutex<bool> stopping_;
  runtime::Notify stopped_;
  std::atomic<bool> running_{false};
};

using SharedSyncEngine = std::shared_ptr<SyncEngine>;

}  // namespace sync_lib
