// The access dialog's messages: what its view publishes and the dialog state's update consumes. Value types.
#pragma once

#include <string>
#include <variant>

namespace app::ui::invite_dialog {

struct InviteDialogMessage {
  // The role chosen in the roles tab, by id.
  struct SelectRole {
    std::string role_id;
    friend bool operator==(const SelectRole&, const SelectRole&) = default;
  };
  // The access level ("owner", "editor" or "viewer") a role is to be given.
  struct SetRoleLevel {
    std::string level;
    friend bool operator==(const SetRoleLevel&, const SetRoleLevel&) = default;
  };

  std::variant<SelectRole, SetRoleLevel> value;
  friend bool operator==(const InviteDialogMessage&, const InviteDialogMessage&) = default;
};

}  // namespace app::ui::invite_dialog
