/*
 * Joins the owner of one subscribed document to the pool. Outgoing updates and presence go into
 * two guarded channel senders; incoming messages and status changes go to handlers that the owner
 * installs. Messages that arrive before there is a handler wait in a list and are replayed when
 * one is set. Destroying the handle closes its channels and starts an unsubscribe on the pool,
 * which the handle refers to only weakly.
 */
#include "sync_lib/connection_handle.hpp"

#include <cassert>
#include <utility>

#include <runtime/runtime.hpp>

namespace sync_lib {

namespace {

runtime::Task<void> unsubscribe_in_background(std::shared_ptr<SubscriptionOwner> pool, std::string document_id,
                                              std::uint64_t subscription) {
  // The task's own shared_ptr keeps the pool alive until the unsubscribe is done, whatever becomes
  // of the handle that started it.
  co_await pool->unsubscribe_handle(std::move(document_id), subscription);
}

}  // namespace

std::string_view connection_status_name(ConnectionStatus status) {
  switch (status) {
    case ConnectionStatus::Connected: return "Connected";
    case ConnectionStatus::Connecting: return "Connecting";
    case ConnectionStatus::Disconnected: return "Disconnected";
    case ConnectionStatus::Reconnecting: return "Reconnecting";
  }
  return "Unknown";
}

ConnectionHandle::ConnectionHandle(std::string document_id, std::shared_ptr<SubscriptionOwner> pool,
                                   std::uint64_t subscription, std::optional<OutgoingSender> update_sender,
                                   std::optional<OutgoingSender> awareness_sender, ConnectionStatus status)
    : document_id_(std::move(document_id)), pool_(pool), subscription_(subscription), status_(status) {
  assert(pool != nullptr);
  updates_.sender = std::move(update_sender);
  awareness_.sender = std::move(awareness_sender);
}

ConnectionHandle::~ConnectionHandle() {
  // Releasing the senders closes the outgoing channels: the forwarding tasks send what
  // is still queued and end.
  for (auto* channel : {&updates_, &awareness_}) {
    // Declared before the lock so that it is destroyed after it: the sender is let go with the
    // mutex already free.
    std::optional<OutgoingSender> released;
    std::lock_guard lock(channel->mutex);
    released.swap(channel->sender);
  }
  if (auto pool = pool_.lock())
    runtime::try_spawn(unsubscribe_in_background(std::move(pool), document_id_, subscription_));
}

void ConnectionHandle::set_status(ConnectionStatus status) {
  // Stored before the handler runs, so a handler that reads the status sees this one or a later
  // one.
  status_.store(status, std::memory_order_release);
  std::lock_guard lock(status_handler_mutex_);
  if (status_handler_) status_handler_(status);
}

void ConnectionHandle::set_status_handler(StatusHandler handler) {
  // The replaced handler is destroyed after the lock is released: what it captured may
  // take locks of its own when it goes.
  std::lock_guard lock(status_handler_mutex_);
  std::swap(status_handler_, handler);
}

void ConnectionHandle::set_message_handler(MessageHandler handler) {
  std::lock_guard handler_lock(message_handler_mutex_);
  {
    // The handler lock is held from the replay to the swap, so deliver cannot slip a new message
    // in among the waiting ones. Both methods take the handler lock first and the pending lock
    // second; the reverse order in one of them could deadlock.
    std::lock_guard pending_lock(pending_mutex_);
    for (auto& message : pending_) handler(std::move(message));
    pending_.clear();
  }
  std::swap(message_handler_, handler);
}

void ConnectionHandle::deliver(hocuspocus::DocumentMessage message) {
  std::lock_guard handler_lock(message_handler_mutex_);
  if (message_handler_) {
    message_handler_(std::move(message));
    return;
  }
  std::lock_guard pending_lock(pending_mutex_);
  pending_.push_back(std::move(message));
}

std::expected<void, SyncError> ConnectionHandle::offer(GuardedSender& channel, Outgoing item, std::string_view what) {
  std::lock_guard lock(channel.mutex);
  if (!channel.sender) return std::unexpected(SyncError::other("Connection handle is closed"));
  // try_send does not wait: a full channel comes back to the caller as an error.
  auto queued = channel.sender->try_send(std::move(item));
  if (!queued)
    return std::unexpected(
        SyncError::other(fmt::format("Failed to send {}: {}", what, runtime::mpsc::describe(queued.error().kind))));
  return {};
}

std::expected<void, SyncError> ConnectionHandle::send_update(Outgoing update) {
  return offer(updates_, std::move(update), "update");
}

std::expected<void, SyncError> ConnectionHandle::send_awareness(Outgoing update) {
  return offer(awareness_, std::move(update), "awareness");
}

}  // namespace sync_lib
