// The parts of the modal dispatch (modals.cpp): each takes the messages of its dialogs and answers none for the
// others, so that modals::update can try them in turn.
//
// Main thread only.
#pragma once

#include <optional>
#include <string>

#include "state/state_message.hpp"
#include "toolkit/task.hpp"

namespace app::state {
struct AppState;
}

namespace app::state::update::modals {

// The access dialog, the invite prompt and the sharing entries (modals_sharing.cpp).
std::optional<toolkit::Task> handle_sharing(AppState& state, StateMessage& message);
// The members and roles dialogs and the panel's members and roles tabs (modals_members.cpp).
std::optional<toolkit::Task> handle_members(AppState& state, StateMessage& message);
// The workspace switcher, the creation form and the management panel (modals_workspace.cpp).
std::optional<toolkit::Task> handle_workspace(AppState& state, StateMessage& message);

// Opens the access dialog on `resource`, the names it shows taken from the state's lists.
toolkit::Task open_invite_dialog(AppState& state, const AccessResource& resource);

// The workspace menu's first two items: the standalone members or roles dialog of the current workspace, loading;
// nothing without a current workspace listed in `organizations` or without a sync manager.
toolkit::Task open_members_dialog(AppState& state);
toolkit::Task open_preferences_dialog(AppState& state);

}  // namespace app::state::update::modals
