/*
 * Wakes waiters by generation and permit: notified() is no coroutine, so it reads the counter at
 * the call, while wait_since() checks and queues once awaited.
 */
#include <runtime/notify.hpp>

#include "hand_over.hpp"

namespace runtime {

void Notify::notify_one() {
  std::lock_guard lock(mutex_);
  if (detail::hand_to_oldest(waiters_)) return;
  permit_ = true;
}

void Notify::notify_waiters() {
  std::lock_guard lock(mutex_);
  ++generation_;
  for (auto& waiter : waiters_) waiter->fire();
  waiters_.clear();
}

Task<void> Notify::notified() {
  std::uint64_t generation;
  {
    std::lock_guard lock(mutex_);
    generation = generation_;
  }
  return wait_since(generation);
}

Task<void> Notify::wait_since(std::uint64_t generation) {
  detail::WaiterPtr waiter;
  {
    std::lock_guard lock(mutex_);
    // Recorded 3, now 4: notify_waiters() ran in between, so return and leave any permit.
    if (generation_ != generation) co_return;
    if (permit_) {
      permit_ = false;
      co_return;
    }
    waiter = detail::make_waiter();
    waiters_.push_back(waiter);
  }
  // notify_waiters() fires waiters too, so only `granted` shows a permit to pass on; the inner
  // scope unlocks before notify_one() locks again.
  auto pass_on_permit = [this, waiter](bool) {
    bool was_granted = false;
    {
      std::lock_guard lock(mutex_);
      was_granted = waiter->granted;
    }
    if (was_granted) notify_one();
  };
  co_await detail::wait_or_rollback(waiter, pass_on_permit);
}

}  // namespace runtime
