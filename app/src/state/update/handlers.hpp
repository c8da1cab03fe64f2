// The handler groups of the state dispatcher. AppState::update (app_state.hpp) picks one by the message's index
// (state_group); each takes the state and the message of its own group and returns the task to run.
//
// Main thread only, like the state they change.
#pragma once

#include <cstddef>
#include <cstdint>

#include "llm_chat/chat_event.hpp"

#include "state/state_message.hpp"
#include "toolkit/task.hpp"

namespace app::state {

struct AppState;

// Which handler a state message goes to, fixed by its index. TopLevel marks the variants that the top-level
// dispatch takes before the state dispatcher ever sees them (SetDarkMode and the four force-resync variants).
enum class StateGroup : std::uint8_t { Navigation, Documents, Filters, Sync, Modals, TopLevel };

StateGroup state_group(std::size_t index);

namespace update {

// Selecting a workspace, a view or a document.
namespace navigation {
toolkit::Task update(AppState& state, StateMessage message);
}
// Creating, renaming, trashing, reading and following documents.
namespace documents {
toolkit::Task update(AppState& state, StateMessage message);
}
// The document filter, the tag filter and pinned tags; filters.cpp.
namespace filters {
toolkit::Task update(AppState& state, StateMessage message);
}
// Sync initialisation and the sync event stream.
namespace sync {
toolkit::Task update(AppState& state, StateMessage message);
}
// Dialogs, settings and workspace management.
namespace modals {
toolkit::Task update(AppState& state, StateMessage message);
}
// The assistant's chat panel, part of the dialogs' group; chat_panel.cpp.
namespace chat_panel {
toolkit::Task update(AppState& state, ChatPanelMessage message);
// Applies one chat event to the chat state. A turn that recorded changes gets its restore point in the
// conversation, after the turn's answer: the "⟲ Restore" button that takes back this turn and every later one.
void apply_chat_event(AppState& state, llm_chat::ChatEvent event);
}

}  // namespace update

}  // namespace app::state
