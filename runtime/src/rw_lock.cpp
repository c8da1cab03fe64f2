/*
 * A reader-writer lock for coroutines that serves its queue in arrival order. A caller takes the
 * lock directly only when nobody queues and no holder conflicts; otherwise it parks, and an unlock
 * hands the lock over through grant(), which does the counting on the waiter's behalf.
 */
#include <runtime/rw_lock.hpp>

namespace runtime::detail {

Task<void> RwLockCore::lock_shared() {
  WaiterPtr waiter;
  {
    std::lock_guard lock(mutex_);
    if (!writer_ && queue_.empty()) {
      ++readers_;
      co_return;
    }
    waiter = make_waiter();
    queue_.push_back({waiter, false});
  }
  // A fired waiter was already counted as a reader, so giving up then means unlocking; an unfired
  // one only leaves the queue.
  auto pass_on = [this, waiter](bool fired) {
    if (fired) {
      unlock_shared();
    } else {
      forget(waiter);
    }
  };
  co_await wait_or_rollback(waiter, pass_on);
}

Task<void> RwLockCore::lock_exclusive() {
  WaiterPtr waiter;
  {
    std::lock_guard lock(mutex_);
    if (!writer_ && readers_ == 0 && queue_.empty()) {
      writer_ = true;
      co_return;
    }
    waiter = make_waiter();
    queue_.push_back({waiter, true});
  }
  auto pass_on = [this, waiter](bool fired) {
    if (fired) {
      unlock_exclusive();
    } else {
      forget(waiter);
    }
  };
  co_await wait_or_rollback(waiter, pass_on);
}

void RwLockCore::unlock_shared() {
  std::lock_guard lock(mutex_);
  if (--readers_ == 0) grant();
}

void RwLockCore::unlock_exclusive() {
  std::lock_guard lock(mutex_);
  writer_ = false;
  grant();
}

void RwLockCore::forget(const WaiterPtr& waiter) {
  // A writer that gave up must not keep the readers queued behind it waiting.
  std::lock_guard lock(mutex_);
  std::erase_if(queue_, [&](const Queued& queued) { return queued.waiter == waiter; });
  grant();
}

// Needs mutex_ held. For a queue of reader, reader, writer it admits both readers and stops at the
// writer until readers_ is back to 0.
void RwLockCore::grant() {
  while (!queue_.empty() && !writer_) {
    auto& head = queue_.front();
    if (head.exclusive && readers_ > 0) return;
    auto waiter = std::move(head.waiter);
    const bool exclusive = head.exclusive;
    queue_.pop_front();
    if (!waiter->fire()) continue;  // cancelled meanwhile
    waiter->granted = true;
    if (exclusive) {
      writer_ = true;
    } else {
      ++readers_;
    }
  }
}

}  // namespace runtime::detail
