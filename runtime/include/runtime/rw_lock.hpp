// An asynchronous read-write lock around a value, fair in arrival order: readers share
// it, a writer holds it alone, and a reader that arrives after a queued writer waits
// behind that writer (so a stream of readers cannot starve writers). When the lock is
// released, the oldest waiter gets it, together with every reader queued directly
// behind a reader.
//
//   runtime::RwLock<std::string> url;
//   { auto w = co_await url.write(); *w = "ws://..."; }
//   std::string copy = *co_await url.read();
//
// Thread-safety: from any task or thread; guards may be released anywhere.
#pragma once

#include <runtime/detail/waiter.hpp>
#include <runtime/task.hpp>

#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace runtime {

namespace detail {
class RwLockCore {
 public:
  Task<void> lock_shared();
  Task<void> lock_exclusive();
  void unlock_shared();
  void unlock_exclusive();

 private:
  struct Queued {
    WaiterPtr waiter;
    bool exclusive;
  };
  // Hands the lock to the head of the queue as far as it is free. Mutex held.
  void grant();
  // Removes a waiter that gave up before it was served.
  void forget(const WaiterPtr& waiter);

  std::mutex mutex_;
  std::size_t readers_ = 0;
  bool writer_ = false;
  std::deque<Queued> queue_;
};
}  // namespace detail

template <class T>
class RwLock;

template <class T>
class ReadGuard {
 public:
  ReadGuard(ReadGuard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
  ReadGuard& operator=(ReadGuard&&) = delete;
  ~ReadGuard() {
    if (lock_) lock_->core_.unlock_shared();
  }
  const T& operator*() const { return lock_->value_; }
  const T* operator->() const { return &lock_->value_; }

 private:
  friend class RwLock<T>;
  explicit ReadGuard(RwLock<T>* lock) : lock_(lock) {}
  RwLock<T>* lock_;
};

template <class T>
class WriteGuard {
 public:
  WriteGuard(WriteGuard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
  WriteGuard& operator=(WriteGuard&&) = delete;
  ~WriteGuard() {
    if (lock_) lock_->core_.unlock_exclusive();
  }
  T& operator*() const { return lock_->value_; }
  T* operator->() const { return &lock_->value_; }

 private:
  friend class RwLock<T>;
  explicit WriteGuard(RwLock<T>* lock) : lock_(lock) {}
  RwLock<T>* lock_;
};

template <class T>
class RwLock {
 public:
  RwLock() = default;
  explicit RwLock(T value) : value_(std::move(value)) {}
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  Task<ReadGuard<T>> read() {
    co_await core_.lock_shared();
    co_return ReadGuard<T>(this);
  }

  Task<WriteGuard<T>> write() {
    co_await core_.lock_exclusive();
    co_return WriteGuard<T>(this);
  }

 private:
  friend class ReadGuard<T>;
  friend class WriteGuard<T>;
  detail::RwLockCore core_;
  T value_{};
};

}  // namespace runtime
