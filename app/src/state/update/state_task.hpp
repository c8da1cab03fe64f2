// A state handler's background work as a toolkit task: the coroutine runs on the application runtime current on
// the calling (main) thread, and the StateMessage it yields comes back through the dispatch. Without a current
// runtime the process ends: a handler that starts work must run inside the application's loop.
#pragma once

#include "runtime/task.hpp"
#include "state/state_message.hpp"
#include "toolkit/task.hpp"

namespace app::state::update {

toolkit::Task state_task(runtime::Task<StateMessage> work);

}  // namespace app::state::update
