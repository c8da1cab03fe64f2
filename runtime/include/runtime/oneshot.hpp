// A channel for exactly one value.
//
//   auto [tx, rx] = runtime::oneshot::channel<Reply>();
//   std::move(tx).send(reply);           // fails, handing the value back, if rx is gone
//   auto reply = co_await rx.recv();     // RecvError::Closed if tx was dropped unsent
//
// Thread-safety: the two ends may be used from different threads or tasks.
#pragma once

#include <runtime/detail/waiter.hpp>
#include <runtime/task.hpp>

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace runtime::oneshot {

// The sender went away without sending ("channel closed").
enum class RecvError { Closed };
enum class TryRecvError { Empty, Closed };

std::string_view describe(RecvError error);

namespace detail {
template <class T>
struct Core {
  std::mutex mutex;
  std::optional<T> value;
  bool sender_alive = true;
  bool receiver_alive = true;
  runtime::detail::WaiterPtr waiter;

  void wake() {
    if (waiter) std::exchange(waiter, nullptr)->fire();
  }
};
}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
 public:
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    Sender dropped(std::move(*this));
    core_ = std::move(other.core_);
    return *this;
  }
  ~Sender() {
    if (!core_) return;
    std::lock_guard lock(core_->mutex);
    core_->sender_alive = false;
    core_->wake();
  }

  // Delivers `value`; when the receiver is gone the value comes back as the error.
  std::expected<void, T> send(T value) && {
    auto core = std::move(core_);
    std::lock_guard lock(core->mutex);
    core->sender_alive = false;
    if (!core->receiver_alive) return std::unexpected(std::move(value));
    core->value.emplace(std::move(value));
    core->wake();
    return {};
  }

  bool is_closed() const {
    std::lock_guard lock(core_->mutex);
    return !core_->receiver_alive;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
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
    std::optional<T> discarded;
    std::lock_guard lock(core_->mutex);
    core_->receiver_alive = false;
    discarded.swap(core_->value);
  }

  // The value, or Closed when the sender went away without sending (or it was taken).
  Task<std::expected<T, RecvError>> recv() {
    auto core = core_;
    for (;;) {
      runtime::detail::WaiterPtr waiter;
      {
        std::lock_guard lock(core->mutex);
        if (core->value) {
          std::expected<T, RecvError> result(std::move(*core->value));
          core->value.reset();
          co_return result;
        }
        if (!core->sender_alive) co_return std::unexpected(RecvError::Closed);
        waiter = runtime::detail::make_waiter();
        core->waiter = waiter;
      }
      auto nothing_granted = [](bool) {};
      co_await runtime::detail::wait_or_rollback(waiter, nothing_granted);
    }
  }

  std::expected<T, TryRecvError> try_recv() {
    std::lock_guard lock(core_->mutex);
    if (core_->value) {
      std::expected<T, TryRecvError> result(std::move(*core_->value));
      core_->value.reset();
      return result;
    }
    return std::unexpected(core_->sender_alive ? TryRecvError::Empty : TryRecvError::Closed);
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Receiver(std::shared_ptr<detail::Core<T>> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::Core<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto core = std::make_shared<detail::Core<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace runtime::oneshot
