// What the results and messages of the dialogs and panels carry inside a StateMessage. The records that a dialog
// has not been given yet are empty: the dialog that sends one defines its fields.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "state/access_records.hpp"
#include "state/chat_panel.hpp"
#include "state/workspace_messages.hpp"
#include "sync_lib/account_records.hpp"
#include "sync_lib/members_data.hpp"
#include "sync_lib/permission_records.hpp"
#include "ui/invite_dialog_message.hpp"
#include "ui/share_dialog_message.hpp"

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

// The resource a request of the access dialog was made for ("org", "space", "collection" or "document", and its
// id): its answer is dropped unless the dialog still shows that resource.
struct ResourceKey {
  std::string kind;
  std::string id;
  friend bool operator==(const ResourceKey&, const ResourceKey&) = default;
};

// A resource's access list with the number of permissions it inherits.
struct AccessList {
  std::vector<AccessMemberEntry> entries;
  std::uint64_t inherited_count = 0;
  friend bool operator==(const AccessList&, const AccessList&) = default;
};
// One result per change of a saved batch, as the server gave them.
using AccessSaveResults = std::vector<sync_lib::BatchChangeResult>;
// A resource's role overrides.
using RoleAccessList = std::vector<sync_lib::RoleOverridePermissionEntry>;
// The workspace screens' messages and records (workspace_messages.hpp, sync_lib's account records).
using MembersDialogMessage = MembersMessage;
using PreferencesDialogMessage = RolesMessage;
using PreferencesData = sync_lib::PreferencesDataV2;
using RoleMembers = std::vector<sync_lib::RoleMemberEntry>;
using RoleCandidate = sync_lib::OrgMemberEntry;
using UserOrganization = sync_lib::UserOrgEntry;

using WorkspaceMenuItem = std::uint8_t;
using ManagementPanelTab = std::uint8_t;

using InviteDialogMessage = ui::invite_dialog::InviteDialogMessage;
using ShareDialogMessage = ui::share_dialog::ShareDialogMessage;

}  // namespace app::state
