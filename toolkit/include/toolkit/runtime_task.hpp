// Tasks and subscriptions backed by the asynchronous runtime: an executor that runs jobs on its blocking pool,
// and `perform` of a runtime coroutine whose result becomes a message on the main thread. Include only where
// needed: it brings in the runtime's coroutine type. Build tasks on the main thread; the handle may be any.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "runtime/runtime.hpp"
#include "toolkit/task.hpp"

namespace toolkit {

// Runs `Task::perform` jobs on the runtime's blocking pool.
class RuntimeExecutor final : public Executor {
 public:
  explicit RuntimeExecutor(runtime::Handle handle) : handle_(std::move(handle)) {}
  void spawn(std::function<void()> work) override;

 private:
  runtime::Handle handle_;
};

namespace detail {

template <class T, class F>
runtime::Task<void> deliver_result(runtime::Task<T> future, F map, Deliver deliver) {
  if constexpr (std::is_void_v<T>) {
    co_await std::move(future);
    deliver(std::any{map()});
  } else {
    T value = co_await std::move(future);
    deliver(std::any{map(std::move(value))});
  }
}

}  // namespace detail

// Runs `future` on the runtime; `map` turns its result into the message (called on a runtime thread).
template <class T, class F>
Task perform(runtime::Handle handle, runtime::Task<T> future, F map) {
  // Task actions are copyable functions while a coroutine is move-only: the future waits in a shared slot.
  auto slot = std::make_shared<std::optional<runtime::Task<T>>>(std::move(future));
  return Task::perform_async([handle = std::move(handle), slot, map = std::move(map)](Deliver deliver) {
    if (!*slot) return;
    runtime::Task<T> taken = std::move(**slot);
    slot->reset();
    handle.spawn(detail::deliver_result<T, F>(std::move(taken), map, std::move(deliver)));
  });
}

}  // namespace toolkit
