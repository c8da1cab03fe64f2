// The share dialog's messages: what its view publishes and the share dialog state's update consumes. Value types.
#pragma once

#include <string>

#include "state/workspace_messages.hpp"

namespace app::ui::share_dialog {

namespace share_message {
struct ShareEmailChanged {
  std::string text;
  friend bool operator==(const ShareEmailChanged&, const ShareEmailChanged&) = default;
};
// The role chosen for a new share, as stored.
struct NewShareRoleSelected {
  std::string role;
  friend bool operator==(const NewShareRoleSelected&, const NewShareRoleSelected&) = default;
};
struct AddShareClicked {
  friend bool operator==(const AddShareClicked&, const AddShareClicked&) = default;
};
// `user_id` is the listed person's key: the user id, or the e-mail of an invitation nobody has accepted yet.
struct ChangePersonRole {
  std::string user_id;
  std::string role;
  friend bool operator==(const ChangePersonRole&, const ChangePersonRole&) = default;
};
struct RemovePerson {
  std::string user_id;
  friend bool operator==(const RemovePerson&, const RemovePerson&) = default;
};
struct ShareDone {
  friend bool operator==(const ShareDone&, const ShareDone&) = default;
};
}  // namespace share_message

using ShareDialogMessage =
    state::detail::MessageOf<share_message::ShareEmailChanged, share_message::NewShareRoleSelected,
                             share_message::AddShareClicked, share_message::ChangePersonRole,
                             share_message::RemovePerson, share_message::ShareDone>;

}  // namespace app::ui::share_dialog
