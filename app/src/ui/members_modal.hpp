// The members dialog: who belongs to the current workspace and who has been invited, with the owner's controls to
// invite by e-mail, change a member's role, remove a member and withdraw an invitation. `view` builds it from the
// dialog state on every frame; the management panel's members tab reuses its e-mail field and badge colours. Pure
// functions of their arguments and of the process-wide dark flag; the elements publish `MembersMessage`s. Main
// thread only, like the widgets they build.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "state/workspace_messages.hpp"
#include "sync_lib/members_data.hpp"
#include "toolkit/widget.hpp"
#include "ui/invite_dialog.hpp"

namespace app::state {
struct MembersModalState;
}  // namespace app::state

namespace app::ui::members_modal {

// A role as the choosers offer it: its id, then the name it is shown by. Two options are equal when both are.
using RoleOption = std::pair<std::string, std::string>;

// One option per role, in the roles' order.
std::vector<RoleOption> role_options(const std::vector<sync_lib::OrgRoleEntry>& roles);
// The first option whose id is `id`; none when no option has it, and the chooser then shows nothing.
std::optional<RoleOption> chosen_option(const std::vector<RoleOption>& options, std::string_view id);

// The badge of a role by its slug, compared exactly: "owner", "member", and anything else (an empty slug too).
invite_dialog::BadgeColors role_badge_colors(std::string_view slug, bool dark);
// The "Pending" badge of an invitation.
invite_dialog::BadgeColors pending_badge_colors(bool dark);

// An invitation can be sent: the e-mail, trimmed of surrounding white space, is not empty and nothing is under
// way.
bool can_send_invite(const state::MembersModalState& state);

// The e-mail field: typing sends e-mail changed, Enter sends send invite whatever the text holds.
toolkit::Element email_field(std::string_view email);
// The white label on the dark button, acting only when an invitation can be sent.
toolkit::Element invite_button(std::string caption, const state::MembersModalState& state);

// A member's row and an invitation's, as the member list shows them; and how high each is, which the list knows
// before building them (names and e-mails stay on one line). A member is editable when the caller may change its
// role; an invitation revocable when the caller may withdraw it.
toolkit::Element member_row(const sync_lib::OrgMemberEntry& member, const state::MembersModalState& state,
                            const std::vector<RoleOption>& options);
toolkit::Element invitation_row(const sync_lib::PendingRoleEntry& invitation, const state::MembersModalState& state);
float member_row_height(const sync_lib::OrgMemberEntry& member, bool editable);
float invitation_row_height(bool revocable);

// The whole dialog on its card, 500 wide.
toolkit::Element view(const state::MembersModalState& state);

}  // namespace app::ui::members_modal
