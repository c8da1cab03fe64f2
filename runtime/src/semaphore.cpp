#include <runtime/semaphore.hpp>

#include "hand_over.hpp"

#include <algorithm>

namespace runtime {

Task<std::optional<SemaphorePermit>> Semaphore::acquire() {
  detail::WaiterPtr waiter;
  {
    std::lock_guard lock(mutex_);
    if (closed_) co_return std::nullopt;
    if (permits_ > 0 && waiters_.empty()) {
      --permits_;
      co_return SemaphorePermit(this);
    }
    waiter = detail::make_waiter();
    waiters_.push_back(waiter);
  }
  // A waiter that was handed a permit but gave up passes it on; one that was not leaves the queue.
  auto pass_on = [this, waiter](bool fired) {
    if (!fired) {
      forget(waiter);
      return;
    }
    bool was_granted = false;
    {
      std::lock_guard lock(mutex_);
      was_granted = waiter->granted;
    }
    if (was_granted) release();
  };
  co_await detail::wait_or_rollback(waiter, pass_on);
  // `granted` is written under the lock by the side that woke us: a permit, or nothing when closing woke us.
  std::lock_guard lock(mutex_);
  if (!waiter->granted) co_return std::nullopt;
  co_return SemaphorePermit(this);
}

std::optional<SemaphorePermit> Semaphore::try_acquire() {
  std::lock_guard lock(mutex_);
  if (closed_ || permits_ == 0 || !waiters_.empty()) return std::nullopt;
  --permits_;
  return SemaphorePermit(this);
}

void Semaphore::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (auto& waiter : waiters_) waiter->fire();
  waiters_.clear();
}

bool Semaphore::is_closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

std::size_t Semaphore::available_permits() const {
  std::lock_guard lock(mutex_);
  return permits_;
}

void Semaphore::release() {
  std::lock_guard lock(mutex_);
  if (detail::hand_to_oldest(waiters_)) return;
  ++permits_;
}

void Semaphore::forget(const detail::WaiterPtr& waiter) {
  std::lock_guard lock(mutex_);
  std::erase_if(waiters_, [&](const detail::WaiterPtr& queued) { return queued == waiter; });
}

}  // namespace runtime
