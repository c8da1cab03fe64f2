// Sync initialisation and the sync event stream. Until this group's handlers are written its messages are accepted and dropped, like the variants
// that nothing sends.
#include "state/app_state.hpp"
#include "state/update/handlers.hpp"

namespace app::state::update::sync {

toolkit::Task update(AppState& /*state*/, StateMessage /*message*/) { return toolkit::Task::none(); }

}  // namespace app::state::update::sync
