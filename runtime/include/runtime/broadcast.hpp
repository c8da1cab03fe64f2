// A broadcast channel of fixed capacity that never overwrites: every active receiver
// gets its own copy of each item sent while it exists, in send order, and an item
// leaves the queue once all of them have taken it. A full queue refuses new items.
//
//   auto [tx, rx] = runtime::broadcast::channel<Event>(100);
//   runtime::broadcast::InactiveReceiver<Event> keepalive = std::move(rx).deactivate();
//   tx.try_send(e);        // Closed, NoActiveReceiver or Full, checked in that order
//   auto live = keepalive.activate_cloned();   // starts after the items already queued
//   co_await tx.send(e);   // waits while full (and, unless switched off, for a receiver)
//
// Inactive receivers keep the channel open without receiving and hold no place in the
// queue. The channel closes when every sender is gone (receivers then drain what is
// queued and end) or when every receiver, active or inactive, is gone (sends fail).
//
// Thread-safety: every operation may be called from any thread or task; the channel's
// one mutex is held only to queue or take one item. One receiver must not be used by
// two tasks at once.
#pragma once

#include <runtime/detail/spin_lock.hpp>
#include <runtime/detail/waiter.hpp>
#include <runtime/task.hpp>

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace runtime::broadcast {

enum class TrySendErrorKind { Closed, NoActiveReceiver, Full };
enum class SendErrorKind { Closed, NoActiveReceiver };

// "channel closed", "no active receiver" or "no available capacity".
std::string_view describe(TrySendErrorKind kind);
std::string_view describe(SendErrorKind kind);

template <class T>
struct TrySendError {
  TrySendErrorKind kind;
  T value;
};

template <class T>
struct SendError {
  SendErrorKind kind;
  T value;
};

enum class TryRecvError { Empty, Closed };

namespace detail {

struct Wakeups {
  std::vector<runtime::detail::WaiterPtr> plain;    // look again
  std::vector<runtime::detail::WaiterPtr> granted;  // a slot was reserved for them
};

template <class T>
struct Core {
  struct Slot {
    T value;
    std::size_t remaining;  // receivers that have yet to take it
  };

  explicit Core(std::size_t channel_capacity) : capacity(channel_capacity) {}

  runtime::detail::SpinLock mutex;
  std::deque<Slot> queue;
  std::uint64_t head = 0;  // position of queue.front() in the channel's item sequence
  const std::size_t capacity;
  std::size_t reserved = 0;  // slots handed to woken senders that have not pushed yet
  std::size_t senders = 1;
  std::size_t active = 0;
  std::size_t inactive = 0;
  bool closed = false;
  bool await_active = true;
  std::vector<runtime::detail::WaiterPtr> receive_waiters;
  std::deque<runtime::detail::WaiterPtr> send_waiters;

  std::uint64_t end() const { return head + queue.size(); }
  std::size_t room() const { return capacity - queue.size() - reserved; }

  // Waking a task posts to its executor, which is far slower than the queue operations,
  // so waiters are collected under the lock and fired after it is released (deliver).
  void wake_receivers(Wakeups& wakeups) { append(wakeups.plain, receive_waiters); }

  // Every waiting sender looks again, nothing granted (closure, a receiver appeared).
  void wake_senders(Wakeups& wakeups) {
    for (auto& waiter : send_waiters) wakeups.plain.push_back(std::move(waiter));
    send_waiters.clear();
  }

  // Reserves free slots for waiting senders, first come first served.
  void grant_room(Wakeups& wakeups) {
    while (room() > 0 && !send_waiters.empty()) {
      auto waiter = std::move(send_waiters.front());
      send_waiters.pop_front();
      waiter->granted = true;
      ++reserved;
      wakeups.granted.push_back(std::move(waiter));
    }
  }

  void pop_taken(Wakeups& wakeups) {
    bool freed = false;
    while (!queue.empty() && queue.front().remaining == 0) {
      queue.pop_front();
      ++head;
      freed = true;
    }
    if (freed) grant_room(wakeups);
  }

  // A receiver at `position` leaves: it no longer holds back the items it has not taken.
  void release_from(std::uint64_t position, Wakeups& wakeups) {
    for (std::uint64_t i = position < head ? 0 : position - head; i < queue.size(); ++i) --queue[i].remaining;
    pop_taken(wakeups);
  }

  void on_receiver_count_changed(Wakeups& wakeups) {
    if (active == 0 && inactive == 0 && !closed) {
      closed = true;
      queue.clear();
      reserved = 0;
      wake_senders(wakeups);
    }
  }

  std::uint64_t add_active(Wakeups& wakeups) {
    if (++active == 1) wake_senders(wakeups);
    return end();
  }

  // Without the lock: fires what was collected. A sender that gave up before its
  // reserved slot reached it hands the slot on to the next.
  void deliver(Wakeups& wakeups) {
    while (!wakeups.plain.empty() || !wakeups.granted.empty()) {
      for (auto& waiter : wakeups.plain) waiter->fire();
      wakeups.plain.clear();
      auto granted = std::move(wakeups.granted);
      wakeups.granted.clear();
      for (auto& waiter : granted) {
        if (waiter->fire()) continue;
        std::lock_guard lock(mutex);
        waiter->granted = false;
        --reserved;
        grant_room(wakeups);
      }
    }
  }

 private:
  static void append(std::vector<runtime::detail::WaiterPtr>& to, std::vector<runtime::detail::WaiterPtr>& from) {
    if (to.empty()) {
      to.swap(from);
    } else {
      for (auto& waiter : from) to.push_back(std::move(waiter));
      from.clear();
    }
  }
};

}  // namespace detail

template <class T>
class Receiver;
template <class T>
class InactiveReceiver;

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
    detail::Wakeups wakeups;
    {
      std::lock_guard lock(core_->mutex);
      if (--core_->senders == 0) {
        core_->closed = true;
        core_->wake_receivers(wakeups);
        core_->wake_senders(wakeups);
      }
    }
    core_->deliver(wakeups);
  }

  // Queues `value` for every active receiver without waiting. The refusals are checked
  // in this order: Closed, NoActiveReceiver, Full.
  std::expected<void, TrySendError<T>> try_send(T value) {
    detail::Wakeups wakeups;
    {
      std::lock_guard lock(core_->mutex);
      if (core_->closed) return std::unexpected(TrySendError<T>{TrySendErrorKind::Closed, std::move(value)});
      if (core_->active == 0)
        return std::unexpected(TrySendError<T>{TrySendErrorKind::NoActiveReceiver, std::move(value)});
      if (core_->room() == 0) return std::unexpected(TrySendError<T>{TrySendErrorKind::Full, std::move(value)});
      push(*core_, std::move(value), wakeups);
    }
    core_->deliver(wakeups);
    return {};
  }

  // Queues `value`, waiting while the queue is full. Without an active receiver it waits
  // for one, or fails at once with NoActiveReceiver when set_await_active(false).
  Task<std::expected<void, SendError<T>>> send(T value) {
    auto* core = core_.get();
    runtime::detail::WaiterPtr waiter;
    for (;;) {
      detail::Wakeups wakeups;
      bool queued = false;
      {
        std::lock_guard lock(core->mutex);
        if (waiter && waiter->granted) --core->reserved;
        if (core->closed) co_return std::unexpected(SendError<T>{SendErrorKind::Closed, std::move(value)});
        if (core->active == 0 && !core->await_active)
          co_return std::unexpected(SendError<T>{SendErrorKind::NoActiveReceiver, std::move(value)});
        if (core->active > 0 && core->room() > 0) {
          push(*core, std::move(value), wakeups);
          queued = true;
        } else {
          waiter = runtime::detail::make_waiter();
          core->send_waiters.push_back(waiter);
        }
      }
      if (queued) {
        core->deliver(wakeups);
        co_return std::expected<void, SendError<T>>{};
      }
      auto give_back_room = [core, waiter](bool fired) {
        if (!fired) return;
        detail::Wakeups next;
        {
          std::lock_guard lock(core->mutex);
          if (!waiter->granted) return;
          --core->reserved;
          core->grant_room(next);
        }
        core->deliver(next);
      };
      co_await runtime::detail::wait_or_rollback(waiter, give_back_room);
    }
  }

  // Whether an awaiting send waits for an active receiver (the default) or fails.
  void set_await_active(bool await_active) {
    detail::Wakeups wakeups;
    {
      std::lock_guard lock(core_->mutex);
      core_->await_active = await_active;
      if (!await_active) core_->wake_senders(wakeups);
    }
    core_->deliver(wakeups);
  }

  // A new active receiver that starts after the items already queued.
  Receiver<T> subscribe() const { return Receiver<T>::subscribed(core_); }

  std::size_t queued() const {
    std::lock_guard lock(core_->mutex);
    return core_->queue.size();
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel(std::size_t capacity);
  explicit Sender(std::shared_ptr<detail::Core<T>> core) : core_(std::move(core)) {}

  static void push(detail::Core<T>& core, T value, detail::Wakeups& wakeups) {
    core.queue.push_back({std::move(value), core.active});
    core.wake_receivers(wakeups);
  }

  std::shared_ptr<detail::Core<T>> core_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&& other) noexcept
      : core_(std::move(other.core_)), position_(other.position_), counted_(std::exchange(other.counted_, false)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    Receiver dropped(std::move(*this));
    core_ = std::move(other.core_);
    position_ = other.position_;
    counted_ = std::exchange(other.counted_, false);
    return *this;
  }
  ~Receiver() { leave(); }

  // The next item; empty once the channel is closed and this receiver has taken every
  // item queued for it.
  Task<std::optional<T>> recv() {
    auto* core = core_.get();
    for (;;) {
      runtime::detail::WaiterPtr waiter;
      detail::Wakeups wakeups;
      std::optional<T> item;
      {
        std::lock_guard lock(core->mutex);
        item = take(wakeups);
        if (!item) {
          if (core->closed || !counted_) co_return std::nullopt;
          waiter = runtime::detail::make_waiter();
          core->receive_waiters.push_back(waiter);
        }
      }
      if (item) {
        core->deliver(wakeups);
        co_return item;
      }
      auto nothing_granted = [](bool) {};
      co_await runtime::detail::wait_or_rollback(waiter, nothing_granted);
    }
  }

  std::expected<T, TryRecvError> try_recv() {
    detail::Wakeups wakeups;
    std::optional<T> item;
    bool ended = false;
    {
      std::lock_guard lock(core_->mutex);
      item = take(wakeups);
      ended = core_->closed || !counted_;
    }
    if (!item) return std::unexpected(ended ? TryRecvError::Closed : TryRecvError::Empty);
    core_->deliver(wakeups);
    return std::move(*item);
  }

  // For wait_any (select.hpp): true when try_recv would not say Empty; otherwise
  // `waiter` fires at the next item or at closure.
  bool register_ready(const runtime::detail::WaiterPtr& waiter) {
    std::lock_guard lock(core_->mutex);
    if (!counted_ || core_->closed || position_ < core_->end()) return true;
    core_->receive_waiters.push_back(waiter);
    return false;
  }

  // Turns this receiver into an inactive one; the items it has not taken are released.
  InactiveReceiver<T> deactivate() && {
    detail::Wakeups wakeups;
    bool was_counted = false;
    {
      std::lock_guard lock(core_->mutex);
      was_counted = counted_;
      if (counted_) {
        --core_->active;
        ++core_->inactive;
        core_->release_from(position_, wakeups);
        counted_ = false;
      }
    }
    core_->deliver(wakeups);
    return InactiveReceiver<T>(std::move(core_), was_counted);
  }

 private:
  friend class Sender<T>;
  friend class InactiveReceiver<T>;
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel(std::size_t capacity);
  // A new active receiver that starts after the items already queued (none once closed).
  static Receiver subscribed(const std::shared_ptr<detail::Core<T>>& core) {
    detail::Wakeups wakeups;
    std::uint64_t position = 0;
    bool counted = false;
    {
      std::lock_guard lock(core->mutex);
      if (core->closed) {
        position = core->end();
      } else {
        position = core->add_active(wakeups);
        counted = true;
      }
    }
    core->deliver(wakeups);
    return Receiver(core, position, counted);
  }
  Receiver(std::shared_ptr<detail::Core<T>> core, std::uint64_t position, bool counted)
      : core_(std::move(core)), position_(position), counted_(counted) {}

  std::optional<T> take(detail::Wakeups& wakeups) {
    auto& core = *core_;
    if (!counted_ || position_ < core.head || position_ >= core.end()) return std::nullopt;
    auto& slot = core.queue[position_ - core.head];
    std::optional<T> item;
    if (slot.remaining == 1) {
      item.emplace(std::move(slot.value));
    } else {
      item.emplace(slot.value);
    }
    --slot.remaining;
    ++position_;
    core.pop_taken(wakeups);
    return item;
  }

  void leave() {
    if (!core_) return;
    detail::Wakeups wakeups;
    {
      std::lock_guard lock(core_->mutex);
      if (!counted_) return;
      counted_ = false;
      --core_->active;
      core_->release_from(position_, wakeups);
      core_->on_receiver_count_changed(wakeups);
    }
    core_->deliver(wakeups);
  }

  std::shared_ptr<detail::Core<T>> core_;
  std::uint64_t position_ = 0;
  bool counted_ = false;
};

template <class T>
class InactiveReceiver {
 public:
  InactiveReceiver(const InactiveReceiver& other) : core_(other.core_), counted_(false) {
    std::lock_guard lock(core_->mutex);
    if (other.counted_ && !core_->closed) {
      ++core_->inactive;
      counted_ = true;
    }
  }
  InactiveReceiver(InactiveReceiver&& other) noexcept
      : core_(std::move(other.core_)), counted_(std::exchange(other.counted_, false)) {}
  InactiveReceiver& operator=(InactiveReceiver other) noexcept {
    std::swap(core_, other.core_);
    std::swap(counted_, other.counted_);
    return *this;
  }
  ~InactiveReceiver() {
    if (!core_) return;
    detail::Wakeups wakeups;
    {
      std::lock_guard lock(core_->mutex);
      if (!counted_) return;
      --core_->inactive;
      core_->on_receiver_count_changed(wakeups);
    }
    core_->deliver(wakeups);
  }

  // A new active receiver beside this inactive one, starting after the queued items.
  Receiver<T> activate_cloned() const { return Receiver<T>::subscribed(core_); }

  // Turns this inactive receiver into an active one, starting after the queued items.
  Receiver<T> activate() && {
    detail::Wakeups wakeups;
    std::uint64_t position = 0;
    bool counted = false;
    {
      std::lock_guard lock(core_->mutex);
      if (counted_ && !core_->closed) {
        --core_->inactive;
        counted_ = false;
        position = core_->add_active(wakeups);
        counted = true;
      }
    }
    core_->deliver(wakeups);
    return Receiver<T>(std::move(core_), position, counted);
  }

 private:
  friend class Receiver<T>;
  InactiveReceiver(std::shared_ptr<detail::Core<T>> core, bool counted) : core_(std::move(core)), counted_(counted) {}

  std::shared_ptr<detail::Core<T>> core_;
  bool counted_ = false;
};

// A channel with room for `capacity` queued items (capacity > 0) and its first receiver.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(std::size_t capacity) {
  assert(capacity > 0);
  auto core = std::make_shared<detail::Core<T>>(capacity);
  core->active = 1;
  return {Sender<T>(core), Receiver<T>(core, 0, true)};
}

}  // namespace runtime::broadcast
