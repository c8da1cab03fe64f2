/*
 * Shares one transport connection among many document subscriptions. Subscribing connects if
 * needed, enters the document in a map, authenticates it on the connection and starts the tasks
 * that carry its traffic between handle and transport. A receive loop routes incoming frames by
 * document name to the document's channel; when the connection ends it starts a reconnect loop,
 * which retries with growing delays until a connection is back or no subscription is left. The
 * state sits in Shared, the operations in Owner, and the public methods keep Owner alive while
 * they run.
 */
#include "sync_lib/collab_pool.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include <base/log.hpp>
#include <runtime/mpsc.hpp>
#include <runtime/mutex.hpp>
#include <runtime/notify.hpp>
#include <runtime/runtime.hpp>
#include <runtime/rw_lock.hpp>
#include <runtime/time.hpp>

#include "collab_pool_tasks.hpp"
#include "sync_stack_local/websocket_transport.hpp"

namespace sync_lib {

namespace {

constexpr base::Logger kPoolLog{"sync_lib::collab_pool"};
// Messages a document may have waiting between the receive loop and its bridge task. Beyond that a
// sync message is dropped and a resync requested, while an awareness message is just dropped.
constexpr std::size_t kIncomingCapacity = 256;

using hocuspocus::DocumentMessage;
using hocuspocus::HocuspocusMessageType;
using sync_stack_local::Transport;
using sync_stack_local::TransportMessage;
using HandleSlot = runtime::Mutex<std::shared_ptr<ConnectionHandle>>;

struct SubscriptionEntry {
  std::string document_id;
  // Numbers this subscription among the document's subscriptions, so that the handle of
  // an earlier one never removes it.
  std::uint64_t subscription = 0;
  // Offered to under the map's read lock: sending does not change the entry.
  mutable runtime::mpsc::Sender<DocumentMessage> incoming;
  // The slot holds a shared_ptr to the handle, so a handle lives at least as long as its entry in
  // the map.
  std::shared_ptr<HandleSlot> handle_slot;
  // Shared with the document's bridge task: the receive loop sets `wanted` here when it had to
  // drop a sync message.
  std::shared_ptr<collab_pool::Resync> resync;
};

// Ordered, so that re-authentication and status walks go in one fixed order; looked up
// by the frame's name without copying it.
using SubscriptionMap = std::map<std::string, SubscriptionEntry, std::less<>>;

// A duration in its short form: 1s, 30s, 500ms, 1.5s.
std::string short_duration(std::chrono::nanoseconds delay) {
  using namespace std::chrono;
  // Whole seconds come first, so 2000 ms gives 2s rather than 2000ms, and a zero delay gives 0s.
  if (delay % seconds(1) == nanoseconds(0)) return fmt::format("{}s", duration_cast<seconds>(delay).count());
  if (delay < seconds(1) && delay % milliseconds(1) == nanoseconds(0))
    return fmt::format("{}ms", duration_cast<milliseconds>(delay).count());
  // Reached by 1500 ms, which gives 1.5s, and by delays finer than a millisecond: 1500
  // microseconds give 0.0015s.
  return fmt::format("{}s", duration_cast<duration<double>>(delay).count());
}

bool is_connecting(ConnectionStatus status) {
  return status == ConnectionStatus::Connecting || status == ConnectionStatus::Reconnecting;
}

}  // namespace

// Kept apart from Owner so that a receive loop can hold this state while it refers to Owner
// weakly; a running loop then does not keep the pool alive. Each lock guards its own field, so a
// change that spans two fields can be seen half done, and the order of such steps matters.
struct CollaborationPool::Shared {
  Shared(std::string url, std::string token, std::shared_ptr<LocalStore> store,
         std::shared_ptr<Transport> pool_transport, CollaborationPoolOptions pool_options)
      : server_url(std::move(url)),
        auth_token(std::move(token)),
        local_store(std::move(store)),
        transport(std::move(pool_transport)),
        options(pool_options) {}

  runtime::RwLock<std::string> server_url;
  runtime::RwLock<std::string> auth_token;
  // Written through set_status, before the notifications that report the end of a connect attempt;
  // the waiting code relies on that order.
  runtime::RwLock<ConnectionStatus> connection_status{ConnectionStatus::Disconnected};
  runtime::RwLock<SubscriptionMap> subscriptions;
  std::shared_ptr<LocalStore> local_store;
  std::shared_ptr<Transport> transport;
  // Documents whose Auth frame was sent on the current connection with the current token. Being
  // listed means sent, not accepted, as the receive loop just logs the answer. A disconnect, a
  // lost connection and a token refresh empty it.
  runtime::RwLock<std::set<std::string>> authed_documents;
  // Woken when a connect attempt succeeds.
  runtime::Notify connected_notify;
  // Woken when any connect attempt ends; `last_attempt` holds how it ended.
  runtime::Notify attempt_ended;
  // Woken whenever a subscription ends (one removed, or all of them at a disconnect).
  runtime::Notify subscription_ended;
  // A plain mutex will do because it is not held across a co_await.
  std::mutex last_attempt_mutex;
  std::expected<void, SyncError> last_attempt;
  // Raised by each warm_up that goes on to connect. A receive loop keeps the number it was started
  // with and compares it at its end, to tell whether a newer attempt has taken over.
  std::atomic<std::uint64_t> generation = 0;
  std::atomic<std::uint64_t> next_subscription = 0;
  // Counts the disconnects that dropped every subscription (a stop, a sign-out, a new server): work started before
  // one belongs to the session that ended and must not connect again.
  std::atomic<std::uint64_t> disconnections = 0;
  const CollaborationPoolOptions options;

  // Returns a copy taken under the lock; the status may have changed by the time the caller looks
  // at it.
  runtime::Task<ConnectionStatus> read_status() { co_return *co_await connection_status.read(); }

  // Changes the pool's own status and nothing else: the handles learn of it through tell_handles,
  // which the caller has to run as well.
  runtime::Task<void> set_status(ConnectionStatus status) { *co_await connection_status.write() = status; }

  // Every handle learns `status`, in map order.
  runtime::Task<void> tell_handles(ConnectionStatus status) {
    // The map stays read-locked while each slot's lock is awaited, so code that holds a slot must
    // not wait for the map's write lock.
    auto subscribed = co_await subscriptions.read();
    for (const auto& [document_id, entry] : *subscribed) {
      auto slot = co_await entry.handle_slot->lock();
      if (*slot) (*slot)->set_status(status);
    }
  }

  // The outcome is stored before the waiters are woken, because they read it with
  // last_attempt_outcome as soon as they resume.
  void end_attempt(std::expected<void, SyncError> outcome) {
    {
      std::lock_guard lock(last_attempt_mutex);
      last_attempt = std::move(outcome);
    }
    attempt_ended.notify_waiters();
  }

  // Gives the outcome of the attempt that ended last, which is a success value until a first
  // attempt has ended.
  std::expected<void, SyncError> last_attempt_outcome() {
    std::lock_guard lock(last_attempt_mutex);
    return last_attempt;
  }

  // The result of the send is dropped, so callers cannot tell whether the frame went out. It is
  // the receive loop that reacts when the connection ends.
  runtime::Task<void> send(std::vector<std::uint8_t> frame) {
    (void)co_await transport->send(TransportMessage::binary(std::move(frame)));
  }
};

// Has to be owned by a shared_ptr: subscribe passes shared_from_this to the new handle, and
// warm_up passes weak_from_this to the receive loop. As SubscriptionOwner it is what a released
// handle calls to give up its subscription.
struct CollaborationPool::Owner : SubscriptionOwner, std::enable_shared_from_this<Owner> {
  explicit Owner(std::shared_ptr<Shared> pool_shared) : shared(std::move(pool_shared)) {}

  runtime::Task<void> unsubscribe_handle(std::string document_id, std::uint64_t subscription) override;

  // With `leave_existing`, a document that is subscribed already is left to its owner
  // and the result is a null handle.
  runtime::Task<std::expected<std::shared_ptr<ConnectionHandle>, SyncError>> subscribe(std::string document_id,
                                                                                      bool leave_existing);
  runtime::Task<void> unsubscribe(std::string document_id);
  // Removes the document's entry; with `only_subscription`, only when it is that one.
  runtime::Task<void> remove_subscription(std::string document_id, std::optional<std::uint64_t> only_subscription);
  // With `join_attempt_in_progress`, an attempt that is already under way is waited for
  // and its outcome returned, instead of success at once.
  runtime::Task<std::expected<void, SyncError>> warm_up(bool join_attempt_in_progress);
  // Authenticates again, on a new connection, the documents that were subscribed before
  // it was announced; later subscribers authenticate themselves.
  runtime::Task<void> reauthenticate_documents(std::vector<std::string> document_ids);
  runtime::Task<void> send_sync_step1(std::string document_id);
  runtime::Task<void> disconnect(bool keep_subscriptions);

  static runtime::Task<void> receive_loop(std::shared_ptr<Shared> shared, std::uint64_t own_generation,
                                          std::weak_ptr<Owner> pool);
  static runtime::Task<void> reconnect_loop(std::shared_ptr<Owner> pool);
  // False, with the reason logged, when the reconnect loop has nothing left to do.
  runtime::Task<bool> should_reconnect();

  const std::shared_ptr<Shared> shared;
};

runtime::Task<void> CollaborationPool::Owner::remove_subscription(std::string document_id,
                                                                  std::optional<std::uint64_t> only_subscription) {
  // The entry goes after the lock: dropping it may release the document's handle.
  std::optional<SubscriptionEntry> removed;
  auto subscribed = co_await shared->subscriptions.write();
  const auto found = subscribed->find(document_id);
  // Also the case when a handle is released after its document was unsubscribed by name; nothing
  // changes and no waiter is woken.
  if (found == subscribed->end()) {
    kPoolLog.warn("Attempted to unsubscribe from non-existent document: {}", document_id);
    co_return;
  }
  // If subscription 3 was replaced by 7, the release of handle 3 asks to remove just number 3,
  // finds 7 and leaves the entry in place.
  if (only_subscription && found->second.subscription != *only_subscription) {
    kPoolLog.debug("Released handle of an earlier subscription to {}; the current subscription stays", document_id);
    co_return;
  }
  // Moved out before the erase, which would otherwise destroy the entry while the map is still
  // locked.
  removed.emplace(std::move(found->second));
  subscribed->erase(found);
  kPoolLog.info("Unsubscribed from document: {} (remaining subscriptions: {})", document_id, subscribed->size());
  // Wakes subscribe_when_free. A waiter that resumes before the write lock is released waits for
  // that lock inside subscribe.
  shared->subscription_ended.notify_waiters();
}

runtime::Task<void> CollaborationPool::Owner::unsubscribe_handle(std::string document_id, std::uint64_t subscription) {
  co_await remove_subscription(std::move(document_id), subscription);
}

// The steps build on one another: a connection first, then the map entry, then Auth, then the
// tasks. Without `leave_existing`, subscribing to a document that is in the map already replaces
// its entry, and the earlier handle no longer receives what the receive loop routes.
runtime::Task<std::expected<std::shared_ptr<ConnectionHandle>, SyncError>> CollaborationPool::Owner::subscribe(
    std::string document_id, bool leave_existing) {
  auto& pool = *shared;
  if (leave_existing) {
    // Checked before connecting too, so that skipping costs no connection; the check
    // that decides is the one under the map's write lock below.
    const bool is_subscribed = (co_await pool.subscriptions.read())->contains(document_id);
    if (is_subscribed) co_return std::shared_ptr<ConnectionHandle>{};
  }
  std::optional<runtime::Task<void>> attempt_ended;
  ConnectionStatus status = ConnectionStatus::Disconnected;
  {
    auto guard = co_await pool.connection_status.read();
    status = *guard;
    // Registered before the lock goes, so that an attempt ending in between still wakes us.
    if (is_connecting(status)) attempt_ended.emplace(pool.attempt_ended.notified());
  }
  if (status == ConnectionStatus::Disconnected) {
    kPoolLog.info("Connection not established, warming up for document: {}", document_id);
    auto warmed = co_await warm_up(false);
    if (!warmed) co_return std::unexpected(std::move(warmed).error());
  } else if (attempt_ended) {
    kPoolLog.debug("Connection is being established, waiting for it to complete before subscribing {}", document_id);
    co_await std::move(*attempt_ended);
    // A failed attempt releases its waiters with its error rather than leaving them
    // waiting for a success that may never come.
    auto outcome = pool.last_attempt_outcome();
    if (!outcome) co_return std::unexpected(std::move(outcome).error());
  }

  // The first channel carries messages from the receive loop to the bridge task; the other two
  // carry what the handle sends, updates and awareness apart, to their forwarding tasks.
  auto [incoming_sender, incoming_receiver] = runtime::mpsc::bounded<DocumentMessage>(kIncomingCapacity);
  auto [update_sender, update_receiver] = runtime::mpsc::bounded<ConnectionHandle::Outgoing>(ConnectionHandle::kUpdateCapacity);
  auto [awareness_sender, awareness_receiver] =
      runtime::mpsc::bounded<ConnectionHandle::Outgoing>(ConnectionHandle::kAwarenessCapacity);

  // The first number is 1. A call that leaves below without entering anything uses up its number,
  // which does not matter, since numbers are compared for equality and not for order.
  const auto subscription = ++pool.next_subscription;
  const auto current_status = co_await pool.read_status();
  auto resync = std::make_shared<collab_pool::Resync>(document_id, pool.transport);
  std::shared_ptr<ConnectionHandle> handle;
  std::optional<SubscriptionEntry> replaced;
  {
    auto subscribed = co_await pool.subscriptions.write();
    if (leave_existing && subscribed->contains(document_id)) co_return std::shared_ptr<ConnectionHandle>{};
    // Made only once it is sure to be entered: a handle's release unsubscribes.
    handle = std::make_shared<ConnectionHandle>(document_id, shared_from_this(), subscription,
                                                std::move(update_sender), std::move(awareness_sender),
                                                current_status);
    auto entry = SubscriptionEntry{
        .document_id = document_id,
        .subscription = subscription,
        .incoming = incoming_sender,
        .handle_slot = std::make_shared<HandleSlot>(handle),
        .resync = resync,
    };
    // The old entry is moved aside instead of overwritten, so that its handle is not released
    // under the write lock.
    if (auto found = subscribed->find(document_id); found != subscribed->end()) {
      replaced.emplace(std::move(found->second));
      found->second = std::move(entry);
    } else {
      subscribed->emplace(document_id, std::move(entry));
    }
    kPoolLog.info("Subscribed to document: {} (total subscriptions: {})", document_id, subscribed->size());
  }
  // The map is unlocked by now. Releasing the old handle leads to remove_subscription, which takes
  // the write lock itself, and the handle's older number keeps it from removing the new entry.
  replaced.reset();

  // Unsubscribing does not clear this mark, so a document that is subscribed again on the same
  // connection skips both the Auth frame and the pause.
  const bool is_authed = (co_await pool.authed_documents.read())->contains(document_id);
  if (is_authed) {
    kPoolLog.debug("Skipping per-document auth for {} (already authed on this connection)", document_id);
  } else {
    const std::string token = *co_await pool.auth_token.read();
    auto frame = hocuspocus::encode_auth_message(document_id, token);
    kPoolLog.info("Sending per-document auth for: {}", document_id);
    co_await pool.send(std::move(frame));
    // A fixed wait after Auth in place of waiting for the server's answer. The document is marked
    // after it, so a second subscriber arriving during the pause sends its own Auth.
    co_await runtime::sleep(pool.options.auth_pause);
    (co_await pool.authed_documents.write())->insert(document_id);
  }

  // Messages routed to the document since it was entered in the map have been queuing in the
  // channel, up to its capacity, and the bridge task now starts to drain them.
  runtime::try_spawn(collab_pool::bridge_incoming(std::move(incoming_receiver), handle, std::move(resync)));
  runtime::try_spawn(collab_pool::forward_updates(document_id, std::move(update_receiver), pool.transport));
  runtime::try_spawn(collab_pool::forward_awareness(document_id, std::move(awareness_receiver), pool.transport));
  co_return handle;
}

runtime::Task<void> CollaborationPool::Owner::unsubscribe(std::string document_id) {
  co_await remove_subscription(std::move(document_id), std::nullopt);
}

// Makes one connect attempt, without retrying. On success it returns after the re-authentication,
// while callers waiting for the attempt to end are released earlier, as soon as the connection is
// announced.
runtime::Task<std::expected<void, SyncError>> CollaborationPool::Owner::warm_up(bool join_attempt_in_progress) {
  auto& pool = *shared;
  {
    std::optional<runtime::Task<void>> attempt_ended;
    ConnectionStatus status = ConnectionStatus::Disconnected;
    {
      auto guard = co_await pool.connection_status.read();
      status = *guard;
      // An attempt writes its final status before it notifies. While this read lock shows
      // Connecting, the attempt under way has therefore not notified yet, and registering under
      // the lock cannot miss it.
      if (join_attempt_in_progress && status == ConnectionStatus::Connecting)
        attempt_ended.emplace(pool.attempt_ended.notified());
    }
    if (status == ConnectionStatus::Connected || status == ConnectionStatus::Connecting) {
      kPoolLog.debug("Connection already established or connecting, skipping warm_up");
      // Reached when connected, or when the caller did not ask to join. In the second case success
      // means that an attempt is under way, not that the connection is up.
      if (!attempt_ended) co_return std::expected<void, SyncError>{};
      co_await std::move(*attempt_ended);
      co_return pool.last_attempt_outcome();
    }
  }

  // Raised before connecting, so that a receive loop left from an earlier connection finds itself
  // outdated and does not overwrite the status of this attempt.
  const auto generation = ++pool.generation;
  const std::string url = *co_await pool.server_url.read();
  kPoolLog.info("Warming up WebSocket connection to {}", url);
  co_await pool.set_status(ConnectionStatus::Connecting);
  co_await pool.tell_handles(ConnectionStatus::Connecting);

  auto connected = co_await pool.transport->connect(url);
  if (!connected) {
    const auto text = connected.error().display();
    kPoolLog.error("WebSocket connection failed: {}", text);
    // The status goes back first, so a waiter released by end_attempt can start a new attempt at
    // once instead of finding this one still marked as Connecting.
    co_await pool.set_status(ConnectionStatus::Disconnected);
    auto error = SyncError::other(fmt::format("WebSocket connection failed: {}", text));
    pool.end_attempt(std::unexpected(error));
    co_return std::unexpected(std::move(error));
  }
  kPoolLog.info("WebSocket connection established successfully");
  // Taken before the connection is announced: a document that subscribes once it is has
  // sent its own Auth, and sending another one (and waiting on it) only holds up every
  // subscriber of the first connection, such as a whole prefetch batch.
  std::vector<std::string> reauthenticated;
  {
    auto subscribed = co_await pool.subscriptions.read();
    for (const auto& [document_id, entry] : *subscribed) reauthenticated.push_back(document_id);
  }
  // The status is set before the notifications, so that those they wake find the pool connected
  // and can send.
  co_await pool.set_status(ConnectionStatus::Connected);
  co_await pool.tell_handles(ConnectionStatus::Connected);
  pool.connected_notify.notify_waiters();
  pool.end_attempt({});

  // Read from the start: the server answers the documents that subscribe meanwhile while
  // the re-authentication below is still waiting.
  runtime::try_spawn(receive_loop(shared, generation, weak_from_this()));
  // Awaited, not spawned: the caller of warm_up gets its success after the earlier subscribers
  // have been authenticated and their SyncStep1 frames sent.
  co_await reauthenticate_documents(std::move(reauthenticated));
  co_return std::expected<void, SyncError>{};
}

runtime::Task<void> CollaborationPool::Owner::reauthenticate_documents(std::vector<std::string> document_ids) {
  auto& pool = *shared;
  // Leaves before the pause, so a first connection without subscribers costs no extra wait.
  if (document_ids.empty()) co_return;
  kPoolLog.info("Re-authenticating {} existing document(s) after reconnect", document_ids.size());
  // Read once, so that the whole batch goes out with the same token even if it is replaced
  // meanwhile.
  const std::string token = *co_await pool.auth_token.read();
  for (const auto& document_id : document_ids) {
    co_await pool.send(hocuspocus::encode_auth_message(document_id, token));
    (co_await pool.authed_documents.write())->insert(document_id);
  }
  // One pause serves the whole batch: ten documents wait once, not ten times.
  co_await runtime::sleep(pool.options.reauthenticate_pause);
  // A new connection needs a new sync for each document. One that was unsubscribed during the
  // pause still gets its frame, and the receive loop ignores the answer because the name is no
  // longer in the map.
  for (const auto& document_id : document_ids) co_await send_sync_step1(document_id);
}

runtime::Task<void> CollaborationPool::Owner::send_sync_step1(std::string document_id) {
  auto& pool = *shared;
  std::optional<runtime::Task<void>> connected;
  {
    auto guard = co_await pool.connection_status.read();
    // Registered under the read lock for the same reason as in warm_up. A successful attempt is
    // what wakes connected_notify, so after a failed one this keeps waiting for a later success.
    if (*guard == ConnectionStatus::Connecting) connected.emplace(pool.connected_notify.notified());
  }
  if (connected) {
    kPoolLog.debug("send_sync_step1: waiting for connection before sending for {}", document_id);
    co_await std::move(*connected);
  }
  kPoolLog.debug("Sending SyncStep1 for document: {}", document_id);
  co_await pool.send(hocuspocus::encode_sync_step1(document_id));
}

// Leaves `generation` alone. Once recv ends, the receive loop therefore still counts as current
// and starts the reconnect loop if it finds subscriptions; this is how a disconnect that keeps
// them leads to a new connection.
runtime::Task<void> CollaborationPool::Owner::disconnect(bool keep_subscriptions) {
  auto& pool = *shared;
  kPoolLog.info("Disconnecting CollaborationPool (keep_subscriptions={})", keep_subscriptions);
  (void)co_await pool.transport->close();
  co_await pool.set_status(ConnectionStatus::Disconnected);
  co_await pool.tell_handles(ConnectionStatus::Disconnected);
  if (keep_subscriptions) {
    (co_await pool.authed_documents.write())->clear();
    const auto count = (co_await pool.subscriptions.read())->size();
    kPoolLog.info("Disconnected CollaborationPool, preserved {} active document subscriptions", count);
    co_return;
  }
  // Declared outside the locked block, so that the entries and the handles they hold are released
  // after the map is unlocked.
  SubscriptionMap removed;
  {
    auto subscribed = co_await pool.subscriptions.write();
    removed.swap(*subscribed);
    // Raised before the waiters are woken below, so that subscribe_when_free sees the new count
    // and gives up instead of connecting again.
    pool.disconnections.fetch_add(1);
  }
  pool.subscription_ended.notify_waiters();
  (co_await pool.authed_documents.write())->clear();
  kPoolLog.info("Disconnected CollaborationPool, cleaned up {} active documents", removed.size());
}

// Runs once for a connection, until recv fails or reports the end of the stream. It holds Shared
// strongly and the pool weakly, and locks the latter just to start a reconnect.
runtime::Task<void> CollaborationPool::Owner::receive_loop(std::shared_ptr<Shared> shared,
                                                           std::uint64_t own_generation,
                                                           std::weak_ptr<Owner> pool) {
  kPoolLog.debug("Transport receive task started (generation {})", own_generation);
  for (;;) {
    auto received = co_await shared->transport->recv();
    if (!received) {
      kPoolLog.error("Transport recv error: {}", received.error().display());
      break;
    }
    if (!*received) {
      kPoolLog.info("Transport stream ended");
      break;
    }
    const auto& message = **received;
    // The frames handled here are binary; text messages are skipped without a log entry.
    if (message.kind == TransportMessage::Kind::Text) continue;
    // A view into `received`, valid until the next turn of the loop.
    const std::span<const std::uint8_t> frame(reinterpret_cast<const std::uint8_t*>(message.payload.data()),
                                              message.payload.size());
    const auto header = hocuspocus::decode_header(frame);
    // A frame that cannot be decoded costs just that frame; the connection stays up.
    if (!header) {
      kPoolLog.error("Failed to decode Hocuspocus message: {}", header.error());
      continue;
    }
    // Taken anew for each frame and released at the end of the turn, so that the map is not locked
    // while recv waits.
    auto subscribed = co_await shared->subscriptions.read();
    const auto found = subscribed->find(header->document_name);
    if (found == subscribed->end()) {
      kPoolLog.debug("Received message for unsubscribed document: {}", header->document_name);
      continue;
    }
    auto& entry = found->second;
    switch (header->message_type) {
      case static_cast<std::uint64_t>(HocuspocusMessageType::Sync): {
        // try_send does not wait. Waiting for room here would let one slow document hold up the
        // frames of the others, and keep the map locked meanwhile. A closed channel asks for no
        // resync, since nothing reads it any more.
        auto offered = entry.incoming.try_send(hocuspocus::sync_document_message(header->payload));
        if (!offered) {
          kPoolLog.warn("Document update channel full for {}, dropping sync message: {}", header->document_name,
                    runtime::mpsc::describe(offered.error().kind));
          // The document has missed an update that later ones may build on: it asks for
          // the whole document once its channel has room again.
          if (offered.error().kind == runtime::mpsc::TrySendErrorKind::Full) entry.resync->wanted = true;
        }
        break;
      }
      case static_cast<std::uint64_t>(HocuspocusMessageType::Awareness):
        (void)entry.incoming.try_send(hocuspocus::awareness_document_message(header->payload));
        break;
      case static_cast<std::uint64_t>(HocuspocusMessageType::Auth):
        kPoolLog.debug("Received auth response for {}", header->document_name);
        break;
      case static_cast<std::uint64_t>(HocuspocusMessageType::QueryAwareness):
        kPoolLog.debug("Received query awareness for {}", header->document_name);
        break;
      case static_cast<std::uint64_t>(HocuspocusMessageType::Stateless):
        kPoolLog.debug("Received stateless message for {}", header->document_name);
        break;
      default:
        kPoolLog.debug("Unknown message type: {} for document: {}", header->message_type, header->document_name);
        break;
    }
  }

  kPoolLog.debug("Transport receive task ended (generation {})", own_generation);
  // If this loop has number 4 and a newer attempt has made it 5, the status and the marks now
  // belong to attempt 5 and stay as they are.
  if (shared->generation.load() == own_generation) {
    co_await shared->set_status(ConnectionStatus::Disconnected);
    (co_await shared->authed_documents.write())->clear();
    co_await shared->tell_handles(ConnectionStatus::Disconnected);
  }
  auto owner = pool.lock();
  if (!owner) co_return;
  // Read a second time because the awaits above give another attempt the chance to start; then
  // that one is in charge of the connection.
  const auto current = shared->generation.load();
  if (current != own_generation) {
    kPoolLog.debug("Stale receive task (gen {} vs current {}), skipping reconnect", own_generation, current);
    co_return;
  }
  const bool has_subscriptions = !(co_await shared->subscriptions.read())->empty();
  // The reconnect loop takes over the strong reference, so the pool stays alive while it retries.
  if (has_subscriptions) runtime::try_spawn(reconnect_loop(std::move(owner)));
}

// g++ 12 miscompiles a co_await inside an if condition (the coroutine traps), so each
// awaited value is named in a statement of its own first.
runtime::Task<bool> CollaborationPool::Owner::should_reconnect() {
  const bool has_subscriptions = !(co_await shared->subscriptions.read())->empty();
  if (!has_subscriptions) {
    kPoolLog.debug("No active documents, stopping reconnect loop");
    co_return false;
  }
  const auto status = co_await shared->read_status();
  // A status of Connecting does not stop the loop: warm_up then joins that attempt and reports how
  // it ended.
  if (status == ConnectionStatus::Connected) {
    kPoolLog.debug("Already reconnected, stopping reconnect loop");
    co_return false;
  }
  co_return true;
}

runtime::Task<void> CollaborationPool::Owner::reconnect_loop(std::shared_ptr<Owner> pool) {
  // Each loop starts again from the first delay, so a connection that came back and is lost later
  // does not inherit the long waits of the last outage.
  auto delay = pool->shared->options.first_reconnect_delay;
  for (;;) {
    const bool is_needed = co_await pool->should_reconnect();
    if (!is_needed) co_return;
    kPoolLog.info("Attempting reconnect in {}...", short_duration(delay));
    co_await runtime::sleep(delay);
    // Looked at again after the wait: the last document may have left, or another
    // path may have connected, meanwhile.
    const bool is_still_needed = co_await pool->should_reconnect();
    if (!is_still_needed) co_return;
    // An attempt already under way is waited for: if it fails, this loop is the one left
    // to retry.
    auto reconnected = co_await pool->warm_up(true);
    if (reconnected) {
      kPoolLog.info("Reconnected successfully");
      co_return;
    }
    kPoolLog.warn("Reconnect failed: {}", reconnected.error());
    // With a first delay of 1 s and a maximum of 30 s the waits are 1, 2, 4, 8, 16, 30 and then 30
    // s again.
    delay = std::min(delay * 2, pool->shared->options.max_reconnect_delay);
  }
}

// Uses a WebSocket transport, told that its messages carry credentials because the Auth frames
// contain the token.
CollaborationPool::CollaborationPool(std::string server_url, std::string auth_token,
                                     std::shared_ptr<LocalStore> local_store, CollaborationPoolOptions options)
    : CollaborationPool(std::move(server_url), std::move(auth_token), std::move(local_store),
                        std::make_shared<sync_stack_local::WebSocketTransport>(
                            sync_stack_local::WebSocketTransportOptions{.messages_carry_credentials = true}),
                        options) {}

// Takes the transport from the caller, and is the constructor the other one delegates to. No
// connection is made here; that waits for warm_up or a subscription.
CollaborationPool::CollaborationPool(std::string server_url, std::string auth_token,
                                     std::shared_ptr<LocalStore> local_store,
                                     std::shared_ptr<sync_stack_local::Transport> transport,
                                     CollaborationPoolOptions options)
    : owner_(std::make_shared<Owner>(std::make_shared<Shared>(std::move(server_url), std::move(auth_token),
                                                              std::move(local_store), std::move(transport),
                                                              options))) {}

// Each public operation holds the pool's state for as long as it runs, even when the
// copy it was called on goes away meanwhile.
runtime::Task<std::expected<std::shared_ptr<ConnectionHandle>, SyncError>> CollaborationPool::subscribe(
    std::string document_id) {
  // owner_ is read before the first co_await, and after that just the local copy is used, since
  // `this` may be gone when the coroutine resumes. The operations below follow the same pattern.
  auto owner = owner_;
  co_return co_await owner->subscribe(std::move(document_id), false);
}

runtime::Task<std::expected<std::shared_ptr<ConnectionHandle>, SyncError>>
CollaborationPool::subscribe_unless_subscribed(std::string document_id) {
  auto owner = owner_;
  co_return co_await owner->subscribe(std::move(document_id), true);
}

runtime::Task<std::expected<std::shared_ptr<ConnectionHandle>, SyncError>> CollaborationPool::subscribe_when_free(
    std::string document_id) {
  auto owner = owner_;
  auto& pool = *owner->shared;
  // The count at the start marks the session this call belongs to. If it was 2 and a full
  // disconnect makes it 3, the loop ends with an error.
  const auto started_at = pool.disconnections.load();
  for (;;) {
    // Registered before the look, so that a subscription ending in between still wakes us.
    auto ended = pool.subscription_ended.notified();
    if (pool.disconnections.load() != started_at) {
      co_return std::unexpected(SyncError::other("Collaboration session ended"));
    }
    auto subscribed = co_await owner->subscribe(document_id, true);
    // An error or a real handle ends the wait. A null handle means that the document is still
    // taken.
    if (!subscribed || *subscribed) co_return subscribed;
    kPoolLog.debug("{} is subscribed by another owner, waiting for that subscription to end", document_id);
    // The notification does not say which document was released, so the loop tries again and may
    // find its own still taken.
    co_await std::move(ended);
  }
}

runtime::Task<void> CollaborationPool::unsubscribe_handle(const ConnectionHandle& handle) {
  auto owner = owner_;
  // Passes the handle's own number, so nothing is removed if the document has been subscribed anew
  // since.
  co_await owner->remove_subscription(handle.document_id(), handle.subscription());
}

const std::shared_ptr<LocalStore>& CollaborationPool::local_store() const { return owner_->shared->local_store; }

// Two readings that differ mean that the subscriptions were dropped in between, so work begun at
// the first belongs to an ended session.
std::uint64_t CollaborationPool::disconnections() const { return owner_->shared->disconnections.load(); }

runtime::Task<void> CollaborationPool::unsubscribe(std::string document_id) {
  auto owner = owner_;
  co_await owner->unsubscribe(std::move(document_id));
}

runtime::Task<std::expected<void, SyncError>> CollaborationPool::warm_up() {
  auto owner = owner_;
  co_return co_await owner->warm_up(false);
}

runtime::Task<void> CollaborationPool::send_sync_step1(std::string document_id) {
  auto owner = owner_;
  co_await owner->send_sync_step1(std::move(document_id));
}

runtime::Task<void> CollaborationPool::set_config(std::string server_url, std::string auth_token) {
  auto owner = owner_;
  auto& shared = *owner->shared;
  kPoolLog.info("Updating CollaborationPool config: url={}, token_len={}", server_url, auth_token.size());
  const auto status = co_await shared.read_status();
  // A full disconnect before the new values are stored, so that the subscriptions dropped here do
  // not carry over to the new server. Nothing connects at this point; the next warm_up or
  // subscription does.
  if (status != ConnectionStatus::Disconnected) co_await owner->disconnect(false);
  *co_await shared.server_url.write() = std::move(server_url);
  *co_await shared.auth_token.write() = std::move(auth_token);
}

// Stores the token before disconnecting, because the reconnect that follows reads it to
// authenticate the subscriptions that were kept.
runtime::Task<void> CollaborationPool::update_auth_token(std::string auth_token) {
  auto owner = owner_;
  auto& shared = *owner->shared;
  kPoolLog.info("Updating CollaborationPool auth token, token_len={}", auth_token.size());
  *co_await shared.auth_token.write() = std::move(auth_token);
  const auto status = co_await shared.read_status();
  if (status != ConnectionStatus::Disconnected) co_await owner->disconnect(true);
}

// Leaves the connection up. Documents already subscribed send no new Auth now; the new token is
// used by later subscriptions and at the next reconnect.
runtime::Task<void> CollaborationPool::refresh_auth_token_soft(std::string auth_token) {
  auto owner = owner_;
  auto& shared = *owner->shared;
  if (auth_token.empty()) {
    kPoolLog.warn("refresh_auth_token_soft called with empty token — keeping existing token");
    co_return;
  }
  {
    auto stored = co_await shared.auth_token.write();
    // An unchanged token keeps the marks, which spares later subscribers an Auth frame and its
    // pause.
    if (*stored == auth_token) co_return;
    *stored = std::move(auth_token);
  }
  (co_await shared.authed_documents.write())->clear();
  kPoolLog.debug("CollaborationPool auth token refreshed (soft, no reconnect)");
}

runtime::Task<void> CollaborationPool::disconnect(bool keep_subscriptions) {
  auto owner = owner_;
  co_await owner->disconnect(keep_subscriptions);
}

// Tells the handles and leaves the pool's own status unchanged, so status() may answer differently
// afterwards.
runtime::Task<void> CollaborationPool::broadcast_status(ConnectionStatus status) {
  auto owner = owner_;
  co_await owner->shared->tell_handles(status);
}

runtime::Task<ConnectionStatus> CollaborationPool::status() const {
  auto owner = owner_;
  co_return co_await owner->shared->read_status();
}

}  // namespace sync_lib
