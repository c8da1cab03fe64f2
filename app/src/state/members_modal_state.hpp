// The members dialog: a workspace's members, its pending invitations and roles, and the owner's actions on them
// (invite by e-mail, change a member's role, remove a member, withdraw an invitation). The management panel's
// members tab holds the same record.
//
// Main thread only. Tasks run on the application runtime and report through StateMessages, which the modal
// dispatch hands to the apply functions below.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "state/dialog_payloads.hpp"
#include "state/modal_action.hpp"
#include "state/sync_manager.hpp"
#include "state/workspace_messages.hpp"
#include "sync_lib/members_data.hpp"
#include "toolkit/task.hpp"

namespace app::state {

struct MembersModalState {
  std::string workspace_id;
  std::string workspace_name;
  std::string invite_email;
  // The role offered to invitees; taken from the loaded data.
  std::string invite_role_id;
  std::vector<sync_lib::OrgMemberEntry> members;
  std::vector<sync_lib::PendingRoleEntry> pending_invitations;
  std::vector<sync_lib::OrgRoleEntry> roles;
  std::optional<std::string> load_error;
  std::optional<std::string> action_error;
  // The loaded caller_role_slug is exactly "owner"; only then do member actions start.
  bool caller_is_owner = false;
  // A members data load is outstanding.
  bool loading = false;
  // A member action is outstanding.
  bool busy = false;
  // How far the member list is scrolled, as it last reported.
  float list_offset = 0;

  // A dialog for the workspace, loading and empty.
  static MembersModalState open(std::string workspace_id, std::string workspace_name);

  // Changes the state for one message and answers what the dispatch should do: a task (none without a sync
  // manager) or close. Member actions of a caller who is not the workspace's owner are refused with a warning and
  // change nothing.
  ModalAction update(MembersMessage message, const std::optional<SharedSyncManager>& sync_manager);

  // ---- Results (MembersDataLoaded, MemberChangeCompleted) ----
  void apply_members_data(Outcome<sync_lib::MembersData> outcome);
  // A success reloads the members: the returned task (none without a sync manager).
  toolkit::Task apply_member_change(std::optional<std::string> error,
                                    const std::optional<SharedSyncManager>& sync_manager);
};

}  // namespace app::state
