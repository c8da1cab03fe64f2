// What a collaboration plugin needs of the connection that carries its document, and the
// channel on which it reports to the editor's owner. The connection is implemented above
// the editor (the collaboration pool's per-document handle is adapted to it); tests use a
// fake. Both are safe to use from any thread.
#pragma once

#include <editor_core/yjs/collab_event.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace editor_core::yjs {

// A send the connection refused, with its display text (for instance "Connection handle is
// closed").
struct SendError {
  std::string message;
};

// One document's share of the collaboration connection.
class CollabConnection {
 public:
  // One received message: a tag byte (0 sync, 1 awareness) followed by its payload.
  using MessageHandler = std::function<void(std::span<const std::uint8_t> message)>;
  using StatusHandler = std::function<void(CollabConnectionStatus status)>;

  virtual ~CollabConnection() = default;

  // The document's name, for log lines.
  virtual std::string document_name() const = 0;
  // Installs `handler` in place of any earlier one. Messages that arrived while none was
  // installed are handed to it first, oldest first, during this call; later ones follow in
  // arrival order, never two at once.
  virtual void set_message_handler(MessageHandler handler) = 0;
  // Installs `handler` in place of any earlier one; it receives every reported status.
  virtual void set_status_handler(StatusHandler handler) = 0;
  // Queue one version-1 update, or one encoded awareness update, for the server; both
  // return at once.
  virtual std::expected<void, SendError> send_update(std::vector<std::uint8_t> update) = 0;
  virtual std::expected<void, SendError> send_awareness(std::vector<std::uint8_t> update) = 0;
};

namespace detail {

struct EventChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<CollabEvent> queue;
  bool receiver_alive = true;
  bool senders_alive = true;
};

// Shared by every copy of one channel's sender: the last copy to go closes the channel.
struct EventSenderToken {
  explicit EventSenderToken(std::shared_ptr<EventChannelState> channel) : state(std::move(channel)) {}
  ~EventSenderToken() {
    {
      std::lock_guard lock(state->mutex);
      state->senders_alive = false;
    }
    state->ready.notify_all();
  }
  EventSenderToken(const EventSenderToken&) = delete;
  EventSenderToken& operator=(const EventSenderToken&) = delete;
  std::shared_ptr<EventChannelState> state;
};

}  // namespace detail

class CollabEventSender;
class CollabEventReceiver;
inline std::pair<CollabEventSender, CollabEventReceiver> collab_event_channel();

// The sending end of an unbounded channel of events. Copies send into the same channel.
class CollabEventSender {
 public:
  // Queues the event without blocking; false (and the event dropped) when the receiver is
  // gone.
  bool send(CollabEvent event) const {
    auto& state = *token_->state;
    {
      std::lock_guard lock(state.mutex);
      if (!state.receiver_alive) return false;
      state.queue.push_back(std::move(event));
    }
    state.ready.notify_one();
    return true;
  }

 private:
  friend std::pair<CollabEventSender, CollabEventReceiver> collab_event_channel();
  explicit CollabEventSender(std::shared_ptr<detail::EventChannelState> state)
      : token_(std::make_shared<detail::EventSenderToken>(std::move(state))) {}
  std::shared_ptr<detail::EventSenderToken> token_;
};

// The receiving end. Move-only; dropping it makes later sends fail and drops what is queued.
class CollabEventReceiver {
 public:
  CollabEventReceiver(CollabEventReceiver&&) noexcept = default;
  CollabEventReceiver& operator=(CollabEventReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  CollabEventReceiver(const CollabEventReceiver&) = delete;
  CollabEventReceiver& operator=(const CollabEventReceiver&) = delete;
  ~CollabEventReceiver() { close(); }

  // The oldest queued event, without waiting.
  std::optional<CollabEvent> try_recv() { return recv_for(std::chrono::milliseconds(0)); }
  // The oldest event, waiting up to `timeout` for one; nothing when none came in time or
  // when every sender is gone and nothing is queued.
  template <class Rep, class Period>
  std::optional<CollabEvent> recv_for(std::chrono::duration<Rep, Period> timeout) {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait_for(lock, timeout, [&] { return !state_->queue.empty() || !state_->senders_alive; });
    if (state_->queue.empty()) return std::nullopt;
    CollabEvent event = std::move(state_->queue.front());
    state_->queue.pop_front();
    return event;
  }
  // Every sender is gone and nothing is left to receive.
  bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return !state_->senders_alive && state_->queue.empty();
  }

 private:
  friend std::pair<CollabEventSender, CollabEventReceiver> collab_event_channel();
  explicit CollabEventReceiver(std::shared_ptr<detail::EventChannelState> state) : state_(std::move(state)) {}
  void close() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->queue.clear();
  }
  std::shared_ptr<detail::EventChannelState> state_;
};

inline std::pair<CollabEventSender, CollabEventReceiver> collab_event_channel() {
  auto state = std::make_shared<detail::EventChannelState>();
  return {CollabEventSender(state), CollabEventReceiver(state)};
}

}  // namespace editor_core::yjs
