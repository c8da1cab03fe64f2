// What the results and messages of the dialogs and panels carry inside a StateMessage. The records that a dialog
// has not been given yet are empty: the dialog that sends one defines its fields.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "sync_lib/members_data.hpp"
#include "ui/invite_dialog_message.hpp"

namespace app::state {

// A finished request: its value, or the error text to show.
template <class T>
using Outcome = std::expected<T, std::string>;

// A workspace, space, collection or document whose access is shown.
struct AccessResource {
  std::string kind;  // "org", "space", "collection" or "document"
  std::string id;
  std::string name;
  friend bool operator==(const AccessResource&, const AccessResource&) = default;
};

struct AccessList {
  friend bool operator==(const AccessList&, const AccessList&) = default;
};
struct AccessSaveResults {
  friend bool operator==(const AccessSaveResults&, const AccessSaveResults&) = default;
};
struct RoleAccessList {
  friend bool operator==(const RoleAccessList&, const RoleAccessList&) = default;
};
struct MembersDialogMessage {
  friend bool operator==(const MembersDialogMessage&, const MembersDialogMessage&) = default;
};
struct PreferencesDialogMessage {
  friend bool operator==(const PreferencesDialogMessage&, const PreferencesDialogMessage&) = default;
};
struct PreferencesData {
  friend bool operator==(const PreferencesData&, const PreferencesData&) = default;
};
struct RoleMembers {
  friend bool operator==(const RoleMembers&, const RoleMembers&) = default;
};
struct RoleCandidate {
  friend bool operator==(const RoleCandidate&, const RoleCandidate&) = default;
};
struct WorkspaceSwitcherMessage {
  friend bool operator==(const WorkspaceSwitcherMessage&, const WorkspaceSwitcherMessage&) = default;
};
struct UserOrganization {
  friend bool operator==(const UserOrganization&, const UserOrganization&) = default;
};
struct ManagementPanelMessage {
  friend bool operator==(const ManagementPanelMessage&, const ManagementPanelMessage&) = default;
};
struct WorkspaceCreationMessage {
  friend bool operator==(const WorkspaceCreationMessage&, const WorkspaceCreationMessage&) = default;
};
struct ChatPanelMessage {
  friend bool operator==(const ChatPanelMessage&, const ChatPanelMessage&) = default;
};

using WorkspaceMenuItem = std::uint8_t;
using ManagementPanelTab = std::uint8_t;

using InviteDialogMessage = ui::invite_dialog::InviteDialogMessage;

}  // namespace app::state
