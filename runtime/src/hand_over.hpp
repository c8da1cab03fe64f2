// Handing what a primitive releases (a lock, a permit, a notification) to the oldest waiter still waiting.
// Private to the runtime library.
#pragma once

#include <runtime/detail/waiter.hpp>

#include <deque>

namespace runtime::detail {

// Wakes the oldest waiter of `waiters` that has not given up, marking it granted, and drops the ones that have.
// False when none was left: the caller keeps what it released. Call under the primitive's lock.
inline bool hand_to_oldest(std::deque<WaiterPtr>& waiters) {
  while (!waiters.empty()) {
    auto waiter = std::move(waiters.front());
    waiters.pop_front();
    if (waiter->fire()) {
      waiter->granted = true;
      return true;
    }
  }
  return false;
}

}  // namespace runtime::detail
