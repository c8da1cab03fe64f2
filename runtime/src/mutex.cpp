#include <runtime/mutex.hpp>

#include "hand_over.hpp"

namespace runtime::detail {

Task<void> MutexCore::lock() {
  WaiterPtr waiter;
  {
    std::lock_guard lock(mutex_);
    if (!locked_) {
      locked_ = true;
      co_return;
    }
    waiter = make_waiter();
    waiters_.push_back(waiter);
  }
  // Woken means owning: unlock() handed the lock over without releasing it. A waiter
  // that was handed the lock but gave up passes it on.
  auto pass_on = [this](bool fired) {
    if (fired) unlock();
  };
  co_await wait_or_rollback(waiter, pass_on);
}

bool MutexCore::try_lock() {
  std::lock_guard lock(mutex_);
  if (locked_) return false;
  locked_ = true;
  return true;
}

void MutexCore::unlock() {
  std::lock_guard lock(mutex_);
  if (hand_to_oldest(waiters_)) return;
  locked_ = false;
}

}  // namespace runtime::detail
