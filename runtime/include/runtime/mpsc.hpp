// Multi-producer, single-consumer channels, bounded or unbounded.
//
//   auto [tx, rx] = runtime::mpsc::bounded<Message>(512);
//   tx.try_send(m);                   // Full or Closed, with the value handed back
//   co_await tx.send(m);              // waits for room; fails only when closed
//   while (auto m = co_await rx.recv()) { ... }   // ends when every sender is gone
//
// Senders are copyable (each copy counts as a sender); the receiver is move-only and
// dropping it closes the channel: later sends fail with Closed and queued items are
// discarded. Waiting senders are served in the order they began to wait.
//
// Thread-safety: every operation may be called from any thread or task; one receiver
// must not be used by two tasks at once.
#pragma once

#include <runtime/detail/spin_lock.hpp>
#include <runtime/detail/waiter.hpp>
#include <runtime/task.hpp>

#include <cassert>
#include <cstddef>
#include <deque>
#include <expected>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace runtime::mpsc {

enum class TrySendErrorKind { Full, Closed };

// "no available capacity" or "channel closed".
std::string_view describe(TrySendErrorKind kind);

template <class T>
struct TrySendError {
  TrySendErrorKind kind;
  T value;
};

// The receiver is gone; the value comes back.
template <class T>
struct SendError {
  T value;
};

enum class TryRecvError { Empty, Closed };

namespace detail {

template <class T>
struct Core {
  explicit Core(std::size_t channel_capacity) : capacity(channel_capacity) {}

  runtime::detail::SpinLock mutex;
  std::deque<T> queue;
  const std::size_t capacity;
  // Slots freed for waiting senders that have been woken but have not pushed yet.
  std::size_t reserved = 0;
  std::size_t senders = 1;
  bool receiver_alive = true;
  runtime::detail::WaiterPtr receive_waiter;
  std::deque<runtime::detail::WaiterPtr> send_waiters;

  std::size_t room() const { return capacity - queue.size() - reserved; }

  void wake_receiver() {
    if (receive_waiter) std::exchange(receive_waiter, nullptr)->fire();
  }

  // Hands free slots to waiting senders, first come first served.
  void grant_room() {
    while (room() > 0 && !send_waiters.empty()) {
      auto waiter = std::move(send_waiters.front());
      send_waiters.pop_front();
      if (waiter->fire()) {
        waiter->granted = true;
        ++reserved;
      }
    }
  }
};

}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender(const Sender& other) : core_(other.core_) {
    std::lock_guard lock(core_->mutex);
    ++core_->senders;
  }
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~Sender() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    if (--core_->senders == 0) core_->wake_receiver();
  }

  // Queues `value` without waiting.
  std::expected<void, TrySendError<T>> try_send(T value) {
    std::lock_guard lock(core_->mutex);
    if (!core_->receiver_alive) return std::unexpected(TrySendError<T>{TrySendErrorKind::Closed, std::move(value)});
    if (core_->room() == 0) return std::unexpected(TrySendError<T>{TrySendErrorKind::Full, std::move(value)});
    core_->queue.push_back(std::move(value));
    core_->wake_receiver();
    return {};
  }

  // Queues `value`, waiting while the channel is full.
  Task<std::expected<void, SendError<T>>> send(T value) {
    auto* core = core_.get();
    runtime::detail::WaiterPtr waiter;
    for (;;) {
      {
        std::lock_guard lock(core->mutex);
        if (waiter && waiter->granted) --core->reserved;
        if (!core->receiver_alive) co_return std::unexpected(SendError<T>{std::move(value)});
        if (core->room() > 0) {
          core->queue.push_back(std::move(value));
          core->wake_receiver();
          co_return std::expected<void, SendError<T>>{};
        }
        waiter = runtime::detail::make_waiter();
        core->send_waiters.push_back(waiter);
      }
      auto give_back_room = [core, waiter](bool) {
        std::lock_guard lock(core->mutex);
        if (!waiter->granted) return;
        --core->reserved;
        core->grant_room();
      };
      co_await runtime::detail::wait_or_rollback(waiter, give_back_room);
    }
  }

  // True once the receiver is gone.
  bool is_closed() const {
    std::lock_guard lock(core_->mutex);
    return !core_->receiver_alive;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> bounded(std::size_t capacity);
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> unbounded();
  explicit Sender(std::shared_ptr<detail::Core<T>> core) : core_(std::move(core)) {}

  std::shared_ptr<detail::Core<T>> core_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    Receiver dropped(std::move(*this));
    core_ = std::move(other.core_);
    return *this;
  }
  ~Receiver() {
    if (!core_) return;
    std::deque<T> discarded;
    std::lock_guard lock(core_->mutex);
    core_->receiver_alive = false;
    discarded.swap(core_->queue);
    core_->reserved = 0;
    for (auto& waiter : std::exchange(core_->send_waiters, {})) waiter->fire();
  }

  // The next item; empty once every sender is gone and the queue is drained.
  Task<std::optional<T>> recv() {
    auto* core = core_.get();
    for (;;) {
      runtime::detail::WaiterPtr waiter;
      {
        std::lock_guard lock(core->mutex);
        if (auto item = take(*core)) co_return item;
        if (core->senders == 0) co_return std::nullopt;
        waiter = runtime::detail::make_waiter();
        core->receive_waiter = waiter;
      }
      auto nothing_granted = [](bool) {};
      co_await runtime::detail::wait_or_rollback(waiter, nothing_granted);
    }
  }

  std::expected<T, TryRecvError> try_recv() {
    std::lock_guard lock(core_->mutex);
    if (auto item = take(*core_)) return std::move(*item);
    return std::unexpected(core_->senders == 0 ? TryRecvError::Closed : TryRecvError::Empty);
  }

  // For wait_any (select.hpp): true when try_recv would not say Empty; otherwise
  // `waiter` fires at the next item or at closure.
  bool register_ready(const runtime::detail::WaiterPtr& waiter) {
    std::lock_guard lock(core_->mutex);
    if (!core_->queue.empty() || core_->senders == 0) return true;
    core_->receive_waiter = waiter;
    return false;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> bounded(std::size_t capacity);
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> unbounded();
  explicit Receiver(std::shared_ptr<detail::Core<T>> core) : core_(std::move(core)) {}

  static std::optional<T> take(detail::Core<T>& core) {
    if (core.queue.empty()) return std::nullopt;
    std::optional<T> item(std::move(core.queue.front()));
    core.queue.pop_front();
    core.grant_room();
    return item;
  }

  std::shared_ptr<detail::Core<T>> core_;
};

// A channel that holds at most `capacity` items (capacity > 0).
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
  assert(capacity > 0);
  auto core = std::make_shared<detail::Core<T>>(capacity);
  return {Sender<T>(core), Receiver<T>(core)};
}

// A channel without a limit: try_send fails only with Closed, send never waits.
template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
  auto core = std::make_shared<detail::Core<T>>(std::numeric_limits<std::size_t>::max());
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace runtime::mpsc
