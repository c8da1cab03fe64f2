// The application runtime as the message handlers use it: start work in the background, pause inside a task, and
// (rarely, on the main thread) wait for a short piece of work. The runtime is the multi-threaded one the window
// runs on; `run` installs it for the window's life (tests install their own).
//
// Thread-safety: `spawn` and `sleep` on any thread where the application runtime is current (the main thread
// inside the loop, or its tasks). `block_on` on the main thread only, never inside a runtime task.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>

#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "runtime/time.hpp"

namespace app::platform::rt {

// Makes `runtime` the application runtime while alive. One at a time.
class InstalledRuntime {
 public:
  explicit InstalledRuntime(runtime::Runtime& runtime);
  ~InstalledRuntime();
  InstalledRuntime(const InstalledRuntime&) = delete;
  InstalledRuntime& operator=(const InstalledRuntime&) = delete;
};

// Starts `task` detached on the runtime current on this thread; nobody awaits it and it cannot be cancelled, so it
// runs to its end even when the caller returns nothing. Without a current runtime the process ends.
void spawn(runtime::Task<void> task);

// The runtime current on this thread, for handing work to it; `what` names the caller in the message the process
// ends with when there is none (a handler run outside the window's loop is a bug).
runtime::Handle current_handle(std::string_view what);

// A pause on the runtime's timer; await it inside a task.
inline runtime::Task<void> sleep(std::chrono::nanoseconds duration) { return runtime::sleep(duration); }

namespace detail {
runtime::Runtime& runtime_for_block_on();
[[noreturn]] void fatal(std::string_view what);
}  // namespace detail

// Runs `task` to completion while the calling thread waits; the runtime's workers keep its timers and sockets
// going meanwhile, but this thread handles no message and draws nothing until it ends. For short work only.
template <class T>
T block_on(runtime::Task<T> task) {
  return detail::runtime_for_block_on().block_on(std::move(task));
}

}  // namespace app::platform::rt
