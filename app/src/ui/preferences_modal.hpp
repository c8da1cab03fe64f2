// The roles and preferences dialog: the workspace's default role for new members, its roles with their member
// counts, role creation, and the editor of one role (rename, members in and out, deletion). The management panel's
// roles tab shows the same list without the card. Pure functions of the dialog state and of the process-wide dark
// flag; the elements publish `RolesMessage`s. Main thread only, like the widgets they build.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "state/workspace_messages.hpp"
#include "toolkit/pick_list.hpp"
#include "toolkit/widget.hpp"
#include "toolkit/widgets.hpp"

namespace app::state {
struct PreferencesModalState;
}  // namespace app::state

namespace app::ui::preferences_modal {

// A role as the default-role pick list offers it: its id, then the name it is shown by.
using RoleOption = std::pair<std::string, std::string>;

// The card both screens of the dialog sit on: a column of `children` 560 wide, padded by 24.
toolkit::Element dialog_card(std::vector<toolkit::Element> children);
// The cross that closes the dialog: `ClosePreferences`.
toolkit::Element close_button();
// The default role for new members, 160 wide; a choice sends `SetDefaultRole` with its id. No selection shows an
// empty field.
toolkit::PickList default_role_picker(std::vector<RoleOption> options, std::optional<RoleOption> selected);

// The list of roles on its card, or while loading or after a failed load their texts.
toolkit::Element view(const state::PreferencesModalState& state);
// The list of roles as the management panel embeds it: no title, card or close button, no scrolling of its own.
toolkit::Element roles_tab(const state::PreferencesModalState& state);
// The editor of the role the state has open, on its card.
toolkit::Element role_editor(const state::PreferencesModalState& state);

}  // namespace app::ui::preferences_modal
