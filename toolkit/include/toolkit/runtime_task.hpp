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
#include "toolkit/subscription.hpp"
#include "toolkit/task.hpp"

namespace toolkit {

// Runs `Task::perform` jobs on the runtime's blocking pool, and makes the runtime current on the main thread while
// the loop runs the program there (runtime::try_spawn from `update` lands on it).
class RuntimeExecutor final : public Executor {
 public:
  explicit RuntimeExecutor(runtime::Handle handle) : handle_(std::move(handle)) {}
  void spawn(std::function<void()> work) override;
  void enter(const std::function<void()>& body) override;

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

// The builder is copied into this frame: a builder whose call operator is itself a coroutine refers to its own
// object for as long as it runs, which must outlive the subscription entry that described it.
template <class B>
runtime::Task<void> run_stream(B builder, Emitter emitter) {
  co_await builder(std::move(emitter));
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

// A stream whose producer is a runtime coroutine: `builder(emitter)` is spawned once per identity (the builder's
// type and `key`). When the identity leaves the subscription the emitter reports stopped and drops what is sent
// after; the coroutine should end when it sees `emitter.is_stopped()` between items.
template <class B>
Subscription stream(runtime::Handle handle, B builder, std::uint64_t key = 0) {
  SubscriptionIdentity identity{3, Subscription::mix(typeid(B).hash_code(), key)};
  return Subscription::run_with_identity(
      identity, [handle = std::move(handle), builder = std::move(builder)](Emitter emitter) -> std::function<void()> {
        handle.spawn(detail::run_stream<B>(builder, std::move(emitter)));
        return [] {};
      });
}

}  // namespace toolkit
