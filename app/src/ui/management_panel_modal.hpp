// The pages of the management panel built here: the members tab, a compact list of the members dialog's record,
// and the roles tab, the roles list of the preferences dialog without its card. Pure functions of their state and
// of the process-wide dark flag. Main thread only, like the widgets they build.
#pragma once

#include <string>

#include "toolkit/widget.hpp"
#include "ui/preferences_modal.hpp"

namespace app::state {
struct MembersModalState;
}  // namespace app::state

namespace app::ui::management_panel_modal {

// A member's name, else e-mail, else "?".
std::string display_name(const sync_lib::OrgMemberEntry& member);
// The name of the first role whose id is the member's role id, else the member's role slug.
std::string role_label(const sync_lib::OrgMemberEntry& member, const std::vector<sync_lib::OrgRoleEntry>& roles);

// The members page: the owner's invitation row, the action error, and the members followed by the invitations
// (or "No members yet"); a failed load shows only its text. Publishes `MembersMessage`s.
toolkit::Element members_tab(const state::MembersModalState& state);

// The roles page. Publishes `RolesMessage`s.
using preferences_modal::roles_tab;

}  // namespace app::ui::management_panel_modal
