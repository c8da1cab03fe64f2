// The access dialog: who may reach one resource, and the roles that have access to it. So far the looks and
// messages of its choosers. Main thread only.
#pragma once

#include <string>
#include <utility>

#include "ui/dialog_style.hpp"
#include "ui/invite_dialog_message.hpp"
#include "ui_extensions/appearance.hpp"

namespace app::ui::invite_dialog {

// A role as the role chooser offers it: its id, then the name it is shown by.
using RoleOption = std::pair<std::string, std::string>;

// The colours of the dialog's pick lists in the given appearance; every caller rounds them by 8.
PickListColors pick_list_colors(const ui_extensions::AppPalette& palette);
inline constexpr float pick_list_radius = 8;

// The level chooser's choice.
InviteDialogMessage level_chosen(std::string level);
// The role chooser's choice: only the id travels; the name was for showing.
InviteDialogMessage role_chosen(const RoleOption& role);

}  // namespace app::ui::invite_dialog
