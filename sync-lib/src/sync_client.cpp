/*
 * Wires the local store, the sync engine, the collaboration pool and two broadcast channels into
 * one client. open builds them in order of dependency and leaves the engine idle until
 * start_engine. Local edits are announced on the local channel through emit_local_change, while
 * the engine announces remote operations on its copy of the remote sender. Each call of
 * subscribe_changes takes a receiver of both channels and spawns a task that merges them into a
 * new channel. set_server_url keeps two addresses in step: the REST base derived here and the sync
 * address the engine connects to.
 */
#include "sync_lib/sync_client.hpp"

#include <utility>

#include "base/log.hpp"
#include "runtime/runtime.hpp"
#include "runtime/select.hpp"
#include "sync_lib/sync_engine.hpp"
#include "sync_stack_local/file_kv_store.hpp"
#include "sync_stack_local/websocket_transport.hpp"

namespace sync_lib {

namespace {

constexpr base::Logger kSyncClientLog{"sync_lib::sync_client"};

constexpr std::size_t merged_change_capacity = 100;

using ChangeReceiver = runtime::broadcast::Receiver<SyncEvent>;

// Takes the next event of one source without waiting; a source found ended is forgotten.
std::optional<SyncEvent> take_from(std::optional<ChangeReceiver>& source) {
  if (!source) return std::nullopt;
  auto taken = source->try_recv();
  if (taken) return std::move(*taken);
  // Other errors, such as nothing waiting, keep the source, so it is tried again after the next
  // wait.
  if (taken.error() == runtime::broadcast::TryRecvError::Closed) source.reset();
  return std::nullopt;
}

// Alternates which source is asked first, so a busy one cannot starve the other: with events
// waiting in both, they go out local, remote, local, remote. The receivers and the sender are
// taken by value because the coroutine outlives the subscribe_changes call that made them.
runtime::Task<void> merge_changes(ChangeReceiver local_source, ChangeReceiver remote_source, ChangeSender merged) {
  kSyncClientLog.info("📡 Merge task started - waiting for changes...");
  std::optional<ChangeReceiver> local{std::move(local_source)};
  std::optional<ChangeReceiver> remote{std::move(remote_source)};
  bool local_first = true;
  while (local || remote) {
    auto& first = local_first ? local : remote;
    auto& second = local_first ? remote : local;
    local_first = !local_first;
    auto event = take_from(first);
    // The second source is asked only when the first gave nothing; taking from both would
    // overwrite an event already removed from its channel.
    if (!event) event = take_from(second);
    if (event) {
      if (auto sent = co_await merged.send(std::move(*event)); !sent) {
        kSyncClientLog.warn("Failed to forward change: {}", runtime::broadcast::describe(sent.error().kind));
      }
      // Going round without a wait drains what is still queued before the task sleeps.
      continue;
    }
    // Only sources still open are waited on: an ended one would count as ready forever.
    if (local && remote) {
      co_await runtime::wait_any(*local, *remote);
    } else if (local) {
      co_await runtime::wait_any(*local);
    } else if (remote) {
      co_await runtime::wait_any(*remote);
    }
  }
  kSyncClientLog.warn("📡 Both channels closed, ending merge task");
}

}  // namespace

namespace sync_client {

// Does not wait: an event that cannot be queued is dropped with a warning, and the caller is not
// told.
void emit_local_change(ChangeSender& channel, SyncEvent event) {
  // Records carry names and email addresses: info and warnings name the event by its
  // variant and ids, and only the debug line holds the whole record. Renderings are made
  // only for lines that are logged.
  if (kSyncClientLog.is_enabled(base::LogLevel::Info)) kSyncClientLog.info("🔔 Emitting local change notification: {}", event.short_string());
  if (kSyncClientLog.is_enabled(base::LogLevel::Debug)) kSyncClientLog.debug("Local change notification: {}", event.debug_string());
  // The event is moved away here, so the renderings above have to come first.
  auto sent = channel.try_send(std::move(event));
  if (sent) {
    kSyncClientLog.debug("Local change notification sent successfully");
    return;
  }
  if (!kSyncClientLog.is_enabled(base::LogLevel::Warn)) return;
  // A failed try_send hands the event back inside its error, the one place left to name it from.
  const std::string summary = sent.error().value.short_string();
  switch (sent.error().kind) {
    case runtime::broadcast::TrySendErrorKind::Closed:
      kSyncClientLog.warn("Change notification channel closed, dropping: {}", summary);
      return;
    case runtime::broadcast::TrySendErrorKind::NoActiveReceiver:
      kSyncClientLog.warn("Change notification channel inactive, dropping: {}", summary);
      return;
    case runtime::broadcast::TrySendErrorKind::Full:
      kSyncClientLog.warn("Change notification channel full, dropping: {}", summary);
      return;
  }
}

// Derives the REST address from the sync address by swapping the scheme and cutting the path. The
// cut removes five characters at a time for as long as /sync ends the text, so an ending of
// /sync/sync loses ten. Text without these parts comes back unchanged.
std::string rest_base_url(std::string_view sync_url) {
  std::string url(sync_url);
  auto replace_all = [&](std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement is not itself searched again.
    for (auto at = url.find(from); at != std::string::npos; at = url.find(from, at + to.size())) {
      url.replace(at, from.size(), to);
    }
  };
  replace_all("wss://", "https://");
  replace_all("ws://", "http://");
  while (url.ends_with("/sync")) url.resize(url.size() - 5);
  return url;
}

}  // namespace sync_client

runtime::Task<SyncResult<std::shared_ptr<SyncClient>>> SyncClient::create(std::filesystem::path path) {
  auto kv = sync_stack_local::FileKvStore::open(path);
  if (!kv) co_return std::unexpected(SyncError::other(kv.error().message()));
  co_return open(std::make_shared<sync_stack_local::FileKvStore>(std::move(*kv)));
}

SyncResult<std::shared_ptr<SyncClient>> SyncClient::open(sync_stack_local::SharedKvStore kv, SyncClientOptions options) {
  // The default clock has to exist before the store opens, because store and engine share it: the
  // engine feeds remote timestamps into the store's clock.
  if (!options.clock) options.clock = std::make_shared<Hlc>();
  auto store = LocalStore::open(std::move(kv), options.clock);
  if (!store) return std::unexpected(std::move(store).error());

  // The first receiver of each channel becomes its keep-alive at once, so that nothing
  // counts as a reader until somebody subscribes.
  auto [remote_tx, remote_first] = runtime::broadcast::channel<SyncEvent>(sync_client::remote_change_capacity);
  // The engine awaits a send on this channel after each snapshot; waiting there for a subscriber
  // would hold up the push of unsynced operations that follows.
  remote_tx.set_await_active(false);
  auto remote_keepalive = std::move(remote_first).deactivate();
  auto [local_tx, local_first] = runtime::broadcast::channel<SyncEvent>(sync_client::local_change_capacity);
  auto local_keepalive = std::move(local_first).deactivate();

  if (!options.sync_transport) options.sync_transport = std::make_shared<sync_stack_local::WebSocketTransport>();
  kSyncClientLog.info("SyncClient REST API base URL: {}", "");
  return std::shared_ptr<SyncClient>(new SyncClient(std::move(*store), std::move(local_tx), std::move(local_keepalive),
                                                    std::move(remote_tx), std::move(remote_keepalive),
                                                    std::move(options)));
}

namespace {

// A null transport selects the pool's constructor without one instead of being passed on as null.
CollaborationPool make_collab_pool(const SharedLocalStore& store,
                                   std::shared_ptr<sync_stack_local::Transport> transport) {
  // The server and the token come with the application's configuration.
  if (transport) return CollaborationPool("", "", store, std::move(transport));
  return CollaborationPool("", "", store);
}

}  // namespace

// The engine and the pool are given the members local_store_ and remote_change_tx_, since the
// parameters have been moved from by then. Members are initialised in the order the class declares
// them, so these two must stay declared ahead of engine_ and collab_pool_.
SyncClient::SyncClient(SharedLocalStore store, ChangeSender local_tx, ChangeKeepalive local_keepalive,
                       ChangeSender remote_tx, ChangeKeepalive remote_keepalive, SyncClientOptions options)
    : local_store_(std::move(store)),
      local_change_tx_(std::move(local_tx)),
      local_change_keepalive_(std::move(local_keepalive)),
      remote_change_tx_(std::move(remote_tx)),
      remote_change_keepalive_(std::move(remote_keepalive)),
      engine_(std::make_shared<SyncEngine>(local_store_, std::move(options.sync_transport), remote_change_tx_,
                                           options.engine_timings)),
      collab_pool_(make_collab_pool(local_store_, std::move(options.collab_transport))),
      http_client_(options.rest_limits),
      log_poll_sleep_(std::move(options.log_poll_sleep)) {}

// Nothing connects before this call; a repeated call while the loop is running is skipped by the
// engine.
void SyncClient::start_engine() { engine_->start(); }

// The loop reads the token at the start of each pass, so a live connection goes on with the old
// one until it reconnects.
runtime::Task<void> SyncClient::set_auth_token(std::string token) { co_await engine_->set_auth_token(std::move(token)); }

runtime::Task<std::string> SyncClient::auth_token() { co_return co_await engine_->auth_token(); }

runtime::Task<void> SyncClient::set_server_url(std::string url) {
  {
    // The REST base is derived before url is moved into the engine, and the inner scope gives the
    // lock back before the engine's own lock is awaited.
    auto base = co_await api_base_url_.write();
    *base = sync_client::rest_base_url(url);
    kSyncClientLog.info("SyncClient REST API base URL: {}", *base);
  }
  co_await engine_->set_sync_url(std::move(url));
}

// Returns a copy made under the read lock, so the caller holds nothing that a later set_server_url
// could change.
runtime::Task<std::string> SyncClient::api_base_url() {
  auto base = co_await api_base_url_.read();
  co_return *base;
}

void SyncClient::emit_local_change(SyncEvent event) {
  sync_client::emit_local_change(local_change_tx_, std::move(event));
}

// Both receivers are taken before the task is spawned, so events sent between this call and the
// task's first step wait in the channels instead of missing the subscriber.
runtime::broadcast::Receiver<SyncEvent> SyncClient::subscribe_changes() {
  kSyncClientLog.info("📡 Creating merged subscription for local and remote changes");
  auto remote = remote_change_keepalive_.activate_cloned();
  auto local = local_change_tx_.subscribe();
  auto [merged_tx, merged_rx] = runtime::broadcast::channel<SyncEvent>(merged_change_capacity);
  if (!runtime::try_spawn(merge_changes(std::move(local), std::move(remote), std::move(merged_tx)))) {
    kSyncClientLog.error("No runtime on this thread: the merge task was not started");
  }
  // The explicit move is needed: merged_rx is a structured binding, which a return statement does
  // not move from by itself.
  return std::move(merged_rx);
}

}  // namespace sync_lib
