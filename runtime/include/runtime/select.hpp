// Waiting on several receivers at once without taking anything: wait_any completes
// when at least one of them has an item or has ended; the caller then takes with
// try_recv in whatever order it prefers (e.g. alternating, so that a busy source
// cannot starve another). Nothing is taken and then dropped, so a time limit or a
// lost race never costs an item.
//
//   for (bool local_first = true;; local_first = !local_first) {
//     ... try_recv on both in the chosen order; forward what comes ...
//     co_await runtime::wait_any(local, remote);
//   }
//
// Works with mpsc::Receiver and broadcast::Receiver. Thread-safety: as the receivers'.
#pragma once

#include <runtime/detail/waiter.hpp>
#include <runtime/task.hpp>

namespace runtime {

template <class... Receivers>
Task<void> wait_any(Receivers&... receivers) {
  auto waiter = detail::make_waiter();
  // Registers with each until one turns out ready already; a registration left behind
  // in another receiver only fires a waiter that has fired before, which does nothing.
  const bool ready = (receivers.register_ready(waiter) || ...);
  if (ready) co_return;
  auto nothing_granted = [](bool) {};
  co_await detail::wait_or_rollback(waiter, nothing_granted);
}

}  // namespace runtime
