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

  // Waking a task posts to its executor, which is far slower than the queue operations,
  // so waiters are picked under the lock and fired after it is released.
  runtime::detail::WaiterPtr take_receive_waiter() { return std::exchange(receive_waiter, nullptr); }

  // Under the lock: reserves a free slot for the oldest waiting sender.
  runtime::detail::WaiterPtr reserve_for_next_sender() {
    if (room() == 0 || send_waiters.empty()) return nullptr;
    auto waiter = std::move(send_waiters.front());
    send_waiters.pop_front();
    waiter->granted = true;
    ++reserved;
    return waiter;
  }

  // Without the lock: wakes the sender a slot was reserved for; one that gave up in the
  // meantime hands the slot on to the next.
  void hand_over(runtime::detail::WaiterPtr waiter) {
    while (waiter && !waiter->fire()) {
      std::lock_guard lock(mutex);
      waiter->granted = false;
      --reserved;
      waiter = reserve_for_next_sender();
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
    runtime::detail::WaiterPtr receiver;
    {
      std::lock_guard lock(core_->mutex);
      if (--core_->senders == 0) receiver = core_->take_receive_waiter();
    }
    if (receiver) receiver->fire();
  }

  // Queues `value` without waiting.
  std::expected<void, TrySendError<T>> try_send(T value) {
    runtime::detail::WaiterPtr receiver;
    {
      std::lock_guard lock(core_->mutex);
      if (!core_->receiver_alive)
        return std::unexpected(TrySendError<T>{TrySendErrorKind::Closed, std::move(value)});
      if (core_->room() == 0) return std::unexpected(TrySendError<T>{TrySendErrorKind::Full, std::move(value)});
      core_->queue.push_back(std::move(value));
      receiver = core_->take_receive_waiter();
    }
    if (receiver) receiver->fire();
    return {};
  }

  // Queues `value`, waiting while the channel is full.
  Task<std::expected<void, SendError<T>>> send(T value) {
    auto* core = core_.get();
    runtime::detail::WaiterPtr waiter;
    for (;;) {
      runtime::detail::WaiterPtr receiver;
      bool queued = false;
      {
        std::lock_guard lock(core->mutex);
        if (waiter && waiter->granted) --core->reserved;
        if (!core->receiver_alive) co_return std::unexpected(SendError<T>{std::move(value)});
        if (core->room() > 0) {
          core->queue.push_back(std::move(value));
          receiver = core->take_receive_waiter();
          queued = true;
        } else {
          waiter = runtime::detail::make_waiter();
          core->send_waiters.push_back(waiter);
        }
      }
      if (queued) {
        if (receiver) receiver->fire();
        co_return std::expected<void, SendError<T>>{};
      }
      auto give_back_room = [core, waiter](bool fired) {
        if (!fired) return;
        runtime::detail::WaiterPtr next;
        {
          std::lock_guard lock(core->mutex);
          if (!waiter->granted) return;
          --core->reserved;
          next = core->reserve_for_next_sender();
        }
        core->hand_over(std::move(next));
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
    std::deque<runtime::detail::WaiterPtr> senders;
    {
      std::lock_guard lock(core_->mutex);
      core_->receiver_alive = false;
      discarded.swap(core_->queue);
      core_->reserved = 0;
      senders.swap(core_->send_waiters);
    }
    for (auto& waiter : senders) waiter->fire();
  }

  // The next item; empty once every sender is gone and the queue is drained.
  Task<std::optional<T>> recv() {
    auto* core = core_.get();
    for (;;) {
      runtime::detail::WaiterPtr waiter;
      std::optional<T> item;
      runtime::detail::WaiterPtr sender;
      {
        std::lock_guard lock(core->mutex);
        item = take(*core, sender);
        if (!item) {
          if (core->senders == 0) co_return std::nullopt;
          waiter = runtime::detail::make_waiter();
          core->receive_waiter = waiter;
        }
      }
      if (item) {
        core->hand_over(std::move(sender));
        co_return item;
      }
      auto nothing_granted = [](bool) {};
      co_await runtime::detail::wait_or_rollback(waiter, nothing_granted);
    }
  }

  std::expected<T, TryRecvError> try_recv() {
    runtime::detail::WaiterPtr sender;
    std::optional<T> item;
    bool closed = false;
    {
      std::lock_guard lock(core_->mutex);
      item = take(*core_, sender);
      closed = core_->senders == 0;
    }
    if (!item) return std::unexpected(closed ? TryRecvError::Closed : TryRecvError::Empty);
    core_->hand_over(std::move(sender));
    return std::move(*item);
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

  // Under the lock. `sender` receives the waiting sender that the freed slot went to.
  static std::optional<T> take(detail::Core<T>& core, runtime::detail::WaiterPtr& sender) {
    if (core.queue.empty()) return std::nullopt;
    std::optional<T> item(std::move(core.queue.front()));
    core.queue.pop_front();
    sender = core.reserve_for_next_sender();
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
