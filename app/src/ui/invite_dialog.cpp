#include "ui/invite_dialog.hpp"

namespace app::ui::invite_dialog {

PickListColors pick_list_colors(const ui_extensions::AppPalette& palette) {
  return {.background = palette.field_surface,
          .border = palette.border,
          .handle = palette.icon_grey,
          .placeholder = palette.secondary_text,
          .text = palette.text};
}

InviteDialogMessage level_chosen(std::string level) {
  return InviteDialogMessage{InviteDialogMessage::SetRoleLevel{std::move(level)}};
}

InviteDialogMessage role_chosen(const RoleOption& role) {
  return InviteDialogMessage{InviteDialogMessage::SelectRole{role.first}};
}

}  // namespace app::ui::invite_dialog
