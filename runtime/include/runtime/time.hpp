// Pauses and time limits on the runtime's timer (real time, or the manual clock of a
// runtime with paused time).
//
//   co_await runtime::sleep(std::chrono::milliseconds(50));
//   auto answer = co_await runtime::timeout(std::chrono::seconds(10), transport.recv());
//   if (!answer) { /* runtime::Elapsed: the limit expired first */ }
//
// Thread-safety: call from tasks running on a runtime; using either without one is a
// programming error (assertion).
#pragma once

#include <runtime/detail/waiter.hpp>
#include <runtime/task.hpp>

#include <chrono>
#include <expected>
#include <optional>
#include <utility>

namespace runtime {

// The distinct result of a time limit that expired before the operation ended.
struct Elapsed {
  friend bool operator==(Elapsed, Elapsed) = default;
};

// Completes once `duration` has passed on the current runtime's timer.
Task<void> sleep(std::chrono::nanoseconds duration);

namespace detail {
// True when the limit expired first; the operation has then been cancelled.
Task<bool> run_with_timeout(std::chrono::nanoseconds limit, Task<void> op);
}  // namespace detail

// Runs `op` under a time limit that starts when the returned task is first awaited.
// When the limit expires, `op` is cancelled at its current wait (channel receive, lock,
// sleep, socket operation) and the result is Elapsed. Cancellation never loses an item:
// an operation whose wake-up raced the limit completes with its value instead.
template <class T>
Task<std::expected<T, Elapsed>> timeout(std::chrono::nanoseconds limit, Task<T> op) {
  if constexpr (std::is_void_v<T>) {
    const bool elapsed = co_await detail::run_with_timeout(limit, std::move(op));
    co_return elapsed ? std::expected<void, Elapsed>(std::unexpect) : std::expected<void, Elapsed>();
  } else {
    std::optional<T> result;
    const bool elapsed = co_await detail::run_with_timeout(limit, detail::store_into(std::move(op), result));
    co_return elapsed ? std::expected<T, Elapsed>(std::unexpect)
                      : std::expected<T, Elapsed>(std::in_place, std::move(*result));
  }
}

}  // namespace runtime
