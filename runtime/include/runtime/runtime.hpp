// The asynchronous runtime: an executor with worker threads (or one driven by the
// caller through block_on), a pool for blocking calls, and cheap handles onto it.
//
//   runtime::Runtime rt({.worker_threads = 2});
//   rt.handle().spawn(some_task());           // detached task
//   int n = rt.block_on(compute());          // main thread waits for a result
//   runtime::try_spawn(task());               // on the runtime of this thread, if any
//
// Time can be paused for tests (RuntimeOptions::start_paused): timers then follow a
// manual clock that only Handle::advance moves, or that jumps to the next timer when a
// single-threaded runtime has nothing else to do (auto_advance).
//
// Thread-safety: Handle and its methods are safe from any thread. Runtime::block_on
// and shutdown must be called from a thread that is not one of the runtime's own.
#pragma once

#include <runtime/detail/waiter.hpp>
#include <runtime/task.hpp>

#include <base/clock.hpp>

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace runtime {

struct RuntimeOptions {
  // 0 gives a single-threaded runtime that runs only inside block_on, on the caller's thread.
  std::size_t worker_threads = 1;
  // Threads of the blocking pool (spawn_blocking).
  std::size_t blocking_threads = 2;
  // Timers follow a manual clock instead of real time.
  bool start_paused = false;
  // With paused time on a single-threaded runtime: when no task can run and no blocking
  // call is in flight, block_on moves the clock to the next timer. Not meant for tests
  // that wait on real sockets, whose time limits would then expire at once.
  bool auto_advance = true;
};

namespace detail {
struct RuntimeState;
Task<void> run_blocking(std::shared_ptr<RuntimeState> state, std::move_only_function<void()> job);
void block_on(RuntimeState& state, Task<void> task);
}  // namespace detail

class EnterGuard;

class Handle {
 public:
  // The runtime whose task or block_on is running on this thread, if any; else the runtime
  // the thread entered (enter()), if any.
  static std::optional<Handle> current();

  // Makes this runtime current on the calling thread for the guard's life, so that code
  // running there outside any task (a GUI thread's event handlers) finds it through
  // current() and try_spawn. It does not make the thread a runtime thread: block_on stays
  // allowed there. Guards nest; each restores what it found.
  [[nodiscard]] EnterGuard enter() const;

  // Starts `task` detached. False (the task is dropped unstarted) when the runtime has
  // shut down. An exception escaping a task is logged at error level and ends only it.
  bool spawn(Task<void> task) const;

  // Runs `fn` on the blocking pool and resumes with its result. Await it on this same
  // runtime. The call cannot be cancelled: a time limit around it waits for it to end.
  template <class F>
  auto spawn_blocking(F fn) const -> Task<std::invoke_result_t<F&>> {
    return spawn_blocking_impl(state_, std::move(fn));
  }

  // The clock that this runtime's timers follow (a manual clock when time is paused).
  const base::Clock& clock() const;
  bool is_paused() const;
  // Paused time only: moves the clock forward and wakes every timer that falls due.
  void advance(std::chrono::nanoseconds by) const;

  friend bool operator==(const Handle& a, const Handle& b) { return a.state_ == b.state_; }

 private:
  friend class Runtime;
  explicit Handle(std::shared_ptr<detail::RuntimeState> state) : state_(std::move(state)) {}

  template <class F>
  static auto spawn_blocking_impl(std::shared_ptr<detail::RuntimeState> state, F fn)
      -> Task<std::invoke_result_t<F&>> {
    using R = std::invoke_result_t<F&>;
    std::exception_ptr error;
    if constexpr (std::is_void_v<R>) {
      std::move_only_function<void()> job = [&] {
        try {
          fn();
        } catch (...) {
          error = std::current_exception();
        }
      };
      co_await detail::run_blocking(std::move(state), std::move(job));
      if (error) std::rethrow_exception(error);
    } else {
      std::optional<R> result;
      std::move_only_function<void()> job = [&] {
        try {
          result.emplace(fn());
        } catch (...) {
          error = std::current_exception();
        }
      };
      co_await detail::run_blocking(std::move(state), std::move(job));
      if (error) std::rethrow_exception(error);
      co_return std::move(*result);
    }
  }

  std::shared_ptr<detail::RuntimeState> state_;
};

class EnterGuard {
 public:
  EnterGuard(EnterGuard&& other) noexcept;
  EnterGuard& operator=(EnterGuard&&) = delete;
  EnterGuard(const EnterGuard&) = delete;
  EnterGuard& operator=(const EnterGuard&) = delete;
  ~EnterGuard();

 private:
  friend class Handle;
  EnterGuard(std::shared_ptr<detail::RuntimeState> state, std::shared_ptr<detail::RuntimeState> previous)
      : state_(std::move(state)), previous_(std::move(previous)) {}
  std::shared_ptr<detail::RuntimeState> state_;  // empty once moved from
  std::shared_ptr<detail::RuntimeState> previous_;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Handle handle() const { return Handle(state_); }

  // Runs `task` to completion and returns its value (rethrowing its exception). On a
  // single-threaded runtime the caller's thread drives every task meanwhile.
  template <class T>
  T block_on(Task<T> task) {
    if constexpr (std::is_void_v<T>) {
      detail::block_on(*state_, std::move(task));
    } else {
      std::optional<T> result;
      detail::block_on(*state_, detail::store_into(std::move(task), result));
      return std::move(*result);
    }
  }

  // Stops the workers, lets blocking calls in flight finish, and destroys every task
  // that has not ended (their frames are released, nothing is resumed). Later spawns
  // are dropped. Idempotent; the destructor calls it.
  void shutdown();

 private:
  std::shared_ptr<detail::RuntimeState> state_;
};

// Spawns `task` on the runtime of the calling thread. Without one, the task is dropped
// unstarted and the result is false.
bool try_spawn(Task<void> task);

}  // namespace runtime
