/*
 * Hands blocking work to the runtime's pool through a coroutine that takes its handle and work by
 * value, so both outlive the `spawn` call.
 */
#include "toolkit/runtime_task.hpp"

namespace toolkit {

namespace {

runtime::Task<void> run_on_pool(runtime::Handle handle, std::function<void()> work) {
  co_await handle.spawn_blocking(std::move(work));
}

}  // namespace

void RuntimeExecutor::spawn(std::function<void()> work) { handle_.spawn(run_on_pool(handle_, std::move(work))); }

void RuntimeExecutor::enter(const std::function<void()>& body) {
  auto current = handle_.enter();
  body();
}

}  // namespace toolkit
