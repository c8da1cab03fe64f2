// The management panel: the workspace's name and the caller's role over the tabs Structure, Members and (for
// owners) Settings, and the chosen tab's page: the structure tab (spaces and collections, renamed, added and
// deleted in place), the members tab, a compact list of the members dialog's record, and the roles tab, the roles
// list of the preferences dialog without its card, or the inline editor of one role. Pure functions of their state
// and of the process-wide dark flag. Main thread only, like the widgets they build.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/widget.hpp"
#include "ui/preferences_modal.hpp"

namespace app::state {
struct ManagementPanelState;
struct MembersModalState;
struct PreferencesModalState;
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

// The panel's card. Publishes `ManagementPanelMessage`s, the tabs' own messages inside `Members` and `Roles`.
toolkit::Element view(const state::ManagementPanelState& state);

// The workspace's name as the header shows it: whole up to 64 bytes, else its first 61 bytes (less a character
// the cut would split) and "...".
std::string shortened_name(std::string_view name);

// A tab of the bar: its label, bold on the row colour when selected; a press sends `SelectTab` with `tab`.
toolkit::Element tab_button(std::string caption, std::uint8_t tab, bool selected);

// The editor of the role the roles state has open, in place of the roles list: its name, its members and its
// deletion. Publishes `RolesMessage`s.
toolkit::Element inline_role_editor(const state::PreferencesModalState& state);

// The workspace's spaces and collections with their controls, or the spinner while the structure loads.
// Publishes `ManagementPanelMessage`s.
toolkit::Element structure_tab(const state::ManagementPanelState& state);
// The heights of the structure list's entries in order (a space's row, its collections' rows, its "+ Add
// collection", ..., "+ Add space", the error), which the list knows before building them.
std::vector<float> structure_entry_heights(const state::ManagementPanelState& state);

}  // namespace app::ui::management_panel_modal
