#include "state/update/state_task.hpp"

#include <utility>

#include "platform/rt.hpp"
#include "toolkit/runtime_task.hpp"

namespace app::state::update {

toolkit::Task state_task(runtime::Task<StateMessage> work) {
  const auto handle = runtime::Handle::current();
  if (!handle) platform::rt::detail::fatal("a state task outside the application runtime");
  return toolkit::perform(*handle, std::move(work), [](StateMessage message) { return message; });
}

}  // namespace app::state::update
