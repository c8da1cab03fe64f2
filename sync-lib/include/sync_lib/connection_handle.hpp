// A subscribed document's end of the collaboration pool: what CollaborationPool::subscribe
// hands out. The document's owner (the editor's collaboration binding, a headless
// session, the prefetch) sends its Yjs updates and presence through it, receives the
// document's incoming messages from it and learns the connection status.
//
// Held by std::shared_ptr: by the owner, by the pool's subscription entry and by the
// pool's delivery task (and by any handler that captures it). When the last reference
// goes, the outgoing channels close, so the pool's forwarding tasks send what is queued
// and end, and the document is unsubscribed in the background on the destroying
// thread's runtime (not at all on a thread without one, nor once the pool is gone). The
// handle does not keep its pool alive: the pool holds its handles, and a pool dropped
// with documents still subscribed must not be kept by them.
//
// Thread-safety: every method may be called from any thread. Handlers run while the
// handle holds their lock: a message handler must not install another message handler
// on the same handle, and a status handler must not set the status of the same handle.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include <runtime/mpsc.hpp>
#include <runtime/task.hpp>

#include "op_schema/sync_error.hpp"
#include "sync_lib/hocuspocus.hpp"

namespace sync_lib {

using op_schema::SyncError;

// The collaboration connection's status, as the pool holds it and tells every handle.
// Nothing sets Reconnecting; it is kept for its value.
enum class ConnectionStatus : std::uint8_t { Connected = 0, Connecting = 1, Disconnected = 2, Reconnecting = 3 };

// "Connected", "Connecting", "Disconnected" or "Reconnecting".
std::string_view connection_status_name(ConnectionStatus status);

// What a handle needs of the pool that made it. Implemented by CollaborationPool.
class SubscriptionOwner {
 public:
  virtual ~SubscriptionOwner() = default;
  // Ends the subscription that `subscription` numbers for `document_id`. A newer
  // subscription of the same document is left alone.
  virtual runtime::Task<void> unsubscribe_handle(std::string document_id, std::uint64_t subscription) = 0;
};

class ConnectionHandle {
 public:
  // One encoded Yjs update, or one encoded presence update.
  using Outgoing = std::vector<std::uint8_t>;
  using OutgoingSender = runtime::mpsc::Sender<Outgoing>;
  using MessageHandler = std::move_only_function<void(hocuspocus::DocumentMessage)>;
  using StatusHandler = std::move_only_function<void(ConnectionStatus)>;

  // The channel capacities the pool creates: 256 updates, 64 presence updates.
  static constexpr std::size_t kUpdateCapacity = 256;
  static constexpr std::size_t kAwarenessCapacity = 64;

  // `subscription` numbers this subscription of the document within `pool`.
  ConnectionHandle(std::string document_id, std::shared_ptr<SubscriptionOwner> pool, std::uint64_t subscription,
                   std::optional<OutgoingSender> update_sender, std::optional<OutgoingSender> awareness_sender,
                   ConnectionStatus status);
  ~ConnectionHandle();
  ConnectionHandle(const ConnectionHandle&) = delete;
  ConnectionHandle& operator=(const ConnectionHandle&) = delete;

  const std::string& document_id() const { return document_id_; }
  std::uint64_t subscription() const { return subscription_; }
  ConnectionStatus status() const { return status_.load(std::memory_order_acquire); }

  // Records the status, then calls the status handler with it, also when it has not
  // changed.
  void set_status(ConnectionStatus status);
  void set_status_handler(StatusHandler handler);

  // Installs `handler` in place of any earlier one, first handing it every message
  // that arrived while none was installed, oldest first.
  void set_message_handler(MessageHandler handler);
  // Hands an incoming message to the handler, or keeps it for the next handler. Called
  // by the pool's delivery task; serialised with set_message_handler, so no message is
  // lost, doubled or reordered by an installation.
  void deliver(hocuspocus::DocumentMessage message);

  // Queue one update or presence update without waiting. Fail with Other "Connection
  // handle is closed" without a sender, or "Failed to send update: {}" / "Failed to
  // send awareness: {}" with "no available capacity" or "channel closed"; the buffer is
  // then dropped.
  std::expected<void, SyncError> send_update(Outgoing update);
  std::expected<void, SyncError> send_awareness(Outgoing update);

 private:
  struct GuardedSender {
    std::mutex mutex;
    std::optional<OutgoingSender> sender;
  };
  static std::expected<void, SyncError> offer(GuardedSender& channel, Outgoing item, std::string_view what);

  const std::string document_id_;
  const std::weak_ptr<SubscriptionOwner> pool_;
  const std::uint64_t subscription_;

  // Lock order: message_handler_mutex_ before pending_mutex_.
  std::mutex message_handler_mutex_;
  MessageHandler message_handler_;
  std::mutex pending_mutex_;
  std::vector<hocuspocus::DocumentMessage> pending_;

  std::mutex status_handler_mutex_;
  StatusHandler status_handler_;
  std::atomic<ConnectionStatus> status_;

  GuardedSender updates_;
  GuardedSender awareness_;
};

}  // namespace sync_lib

template <>
struct fmt::formatter<sync_lib::ConnectionStatus> : fmt::formatter<std::string_view> {
  template <class FormatContext>
  auto format(sync_lib::ConnectionStatus status, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(sync_lib::connection_status_name(status), ctx);
  }
};
