#include "platform/rt.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/current_thread.hpp"

namespace app::platform::rt {

namespace {
std::atomic<runtime::Runtime*> installed{nullptr};
}  // namespace

InstalledRuntime::InstalledRuntime(runtime::Runtime& runtime) {
  runtime::Runtime* expected = nullptr;
  if (!installed.compare_exchange_strong(expected, &runtime)) detail::fatal("an application runtime is installed already");
}

InstalledRuntime::~InstalledRuntime() { installed.store(nullptr); }

void spawn(runtime::Task<void> task) {
  if (!runtime::try_spawn(std::move(task))) detail::fatal("spawn without a running application runtime on this thread");
}

runtime::Handle current_handle(std::string_view what) {
  auto handle = runtime::Handle::current();
  if (!handle) {
    std::string message(what);
    message += " outside the application runtime";
    detail::fatal(message);
  }
  return std::move(*handle);
}

namespace detail {

void fatal(std::string_view what) {
  std::fprintf(stderr, "platform::rt: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

runtime::Runtime& runtime_for_block_on() {
  // A runtime thread that waited here could be the very one the awaited task needs. The main thread, which has only
  // entered the runtime to reach it from handlers, is not one.
  if (runtime::own_runtime_workers()) fatal("block_on inside a task of a runtime");
  runtime::Runtime* runtime = installed.load();
  if (runtime == nullptr) fatal("block_on without an application runtime");
  return *runtime;
}

}  // namespace detail

}  // namespace app::platform::rt
