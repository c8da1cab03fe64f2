// An asynchronous mutex around a value that serves waiting tasks first come, first
// served: a task that finds it locked queues, and unlocking hands the lock directly
// to the oldest waiter, so a newcomer never overtakes the queue.
//
//   runtime::Mutex<std::optional<Sender>> slot;
//   auto guard = co_await slot.lock();   // released when `guard` goes
//   if (*guard) ...
//
// A lock wait cancelled by a time limit leaves the queue without taking the lock.
// Thread-safety: lock/try_lock from any task or thread; a guard may be released anywhere.
#pragma once

#include <runtime/detail/waiter.hpp>
#include <runtime/task.hpp>

#include <deque>
#include <mutex>
#include <optional>
#include <utility>

namespace runtime {

namespace detail {
class MutexCore {
 public:
  Task<void> lock();
  bool try_lock();
  void unlock();

 private:
  std::mutex mutex_;
  bool locked_ = false;
  std::deque<WaiterPtr> waiters_;
};
}  // namespace detail

template <class T>
class Mutex;

template <class T>
class MutexGuard {
 public:
  MutexGuard(MutexGuard&& other) noexcept : mutex_(std::exchange(other.mutex_, nullptr)) {}
  MutexGuard& operator=(MutexGuard&&) = delete;
  ~MutexGuard() {
    if (mutex_) mutex_->core_.unlock();
  }
  T& operator*() const { return mutex_->value_; }
  T* operator->() const { return &mutex_->value_; }

 private:
  friend class Mutex<T>;
  explicit MutexGuard(Mutex<T>* mutex) : mutex_(mutex) {}
  Mutex<T>* mutex_;
};

template <class T>
class Mutex {
 public:
  Mutex() = default;
  explicit Mutex(T value) : value_(std::move(value)) {}
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  Task<MutexGuard<T>> lock() {
    co_await core_.lock();
    co_return MutexGuard<T>(this);
  }

  std::optional<MutexGuard<T>> try_lock() {
    if (!core_.try_lock()) return std::nullopt;
    return MutexGuard<T>(this);
  }

 private:
  friend class MutexGuard<T>;
  detail::MutexCore core_;
  T value_{};
};

}  // namespace runtime
