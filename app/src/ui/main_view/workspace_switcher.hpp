// The workspace switcher: the card titled "Select or Create Workspace" in which the user picks the workspace to
// work in or asks for a new one. Built from the switcher state alone on every frame; it keeps nothing of its own
// but the list's scroll offset and the spinner's phase, which the toolkit holds. While a switch runs it shows
// "Switching workspace..." under the spinner, while the list loads the spinner alone, after a failure the error
// with "Retry", otherwise the list of workspaces (the current one marked and inert) and "Create New Workspace".
// Every control publishes a `state::StateMessage` carrying the switcher's message, which the caller passes on
// unchanged. Main thread only, like the widgets it builds.
#pragma once

#include "state/workspace_switcher_state.hpp"
#include "toolkit/widget.hpp"

namespace app::ui::main_view {

// The card, 480 wide with its padding; its height follows the body, whose list never grows past 260.
toolkit::Element workspace_switcher(const state::WorkspaceSwitcherState& switcher);

}  // namespace app::ui::main_view
