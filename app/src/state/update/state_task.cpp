/*
 * Pairs the work with the current runtime's handle; the identity function hands its message on
 * unchanged.
 */
#include "state/update/state_task.hpp"

#include <utility>

#include "platform/rt.hpp"
#include "toolkit/runtime_task.hpp"

namespace app::state::update {

toolkit::Task state_task(runtime::Task<StateMessage> work) {
  return toolkit::perform(platform::rt::current_handle("a state task"), std::move(work), [](StateMessage message) { return message; });
}

}  // namespace app::state::update
