// Internal building block of every waiting primitive (channels, locks, notify, timers
// under paused time): one waiting task, parked until another thread fires it.
//
// Thread-safety: fire() may be called from any thread; wait() from the waiting task only.
#pragma once

#include <runtime/task.hpp>

#include <cstdint>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace runtime::detail {

struct RuntimeState;

class Waiter {
 public:
  Waiter();
  ~Waiter();
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;

  // Wakes the task that waits, or is about to wait, on this waiter. False when the waiter
  // was cancelled or fired before: the caller then tries the next waiter in its queue.
  bool fire();

  // Called by the waiting task after its wait ended with an exception (cancellation).
  // True when the waiter had fired all the same, so that the caller owns whatever the
  // firing side granted with it and must hand it on.
  bool abandon();

  // Set by the firing side, under the lock of the primitive that queued the waiter,
  // when the wake-up carries ownership (a lock, a reserved slot, a notify permit).
  bool granted = false;

 private:
  friend struct WaiterAccess;
  enum class State : std::uint8_t { Idle, Armed, Fired, Cancelled };
  struct Pending;

  std::mutex mutex_;
  State state_ = State::Idle;
  std::unique_ptr<Pending> pending_;
  // Registration with the runtime, so that shutdown can drop parked tasks; guarded by
  // the registry's own mutex.
  RuntimeState* owner_ = nullptr;
  std::list<std::shared_ptr<Waiter>>::iterator link_;
  bool linked_ = false;
};

using WaiterPtr = std::shared_ptr<Waiter>;

inline WaiterPtr make_waiter() { return std::make_shared<Waiter>(); }

// Parks the calling task until `waiter` fires. Throws boost::system::system_error
// (operation_aborted) when the task is cancelled first (a timeout expired).
Task<void> wait(WaiterPtr waiter);

// wait(), plus the clean-up every queue needs when the wait ends by cancellation:
// `on_abandoned(fired)` runs before the exception goes on; `fired` tells that the waiter
// had fired all the same, so that what the wake-up granted must be passed on.
template <class Rollback>
Task<void> wait_or_rollback(WaiterPtr waiter, Rollback on_abandoned) {
  std::exception_ptr error;
  try {
    co_await wait(waiter);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    on_abandoned(waiter->abandon());
    std::rethrow_exception(error);
  }
}

// Runs `op` and stores its value into `out`.
template <class T>
Task<void> store_into(Task<T> op, std::optional<T>& out) {
  out.emplace(co_await std::move(op));
}

}  // namespace runtime::detail
