// Wakes waiting tasks.
//
//   notify_waiters(): wakes every task waiting now; nothing is kept for later waiters.
//   notify_one():     wakes the oldest waiter, or, when none waits, leaves one permit that
//                     the next wait consumes at once.
//
// notified() registers at the moment it is called, not when the returned task is first
// awaited: take it before releasing the lock under which you found you must wait, and a
// notify_waiters() that comes in between still releases you.
//
//   auto woken = connected.notified();   // while the status lock is held
//   status_guard = {};                   // release the lock
//   co_await std::move(woken);
//
// Thread-safety: every method may be called from any thread or task.
#pragma once

#include <runtime/detail/waiter.hpp>
#include <runtime/task.hpp>

#include <cstdint>
#include <deque>
#include <mutex>

namespace runtime {

class Notify {
 public:
  void notify_one();
  void notify_waiters();
  Task<void> notified();

 private:
  Task<void> wait_since(std::uint64_t generation);

  std::mutex mutex_;
  // Counts notify_waiters() calls; a wait that began in an earlier generation is over.
  std::uint64_t generation_ = 0;
  bool permit_ = false;
  std::deque<detail::WaiterPtr> waiters_;
};

}  // namespace runtime
