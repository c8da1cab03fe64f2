// The roles and preferences dialog: a workspace's roles with their member counts, the default role for new
// members, role creation, and the role editor (rename, members in and out, deletion). The management panel's roles
// tab holds the same record.
//
// Main thread only. Tasks run on the application runtime and report through StateMessages, which the modal
// dispatch hands to the apply functions below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/dialog_payloads.hpp"
#include "state/modal_action.hpp"
#include "state/sync_manager.hpp"
#include "state/workspace_messages.hpp"
#include "sync_lib/account_records.hpp"
#include "sync_lib/members_data.hpp"
#include "toolkit/task.hpp"

namespace app::state {

// One role as the list shows it.
struct RoleRow {
  std::string id;
  std::string name;
  std::string slug;
  std::int64_t member_count = 0;
  bool is_built_in = false;
  friend bool operator==(const RoleRow&, const RoleRow&) = default;
};

// The role open in the editor.
struct RoleEditor {
  std::string role_id;
  // The role's name and slug when the editor opened (empty for a role just created).
  std::string loaded_name;
  std::string loaded_slug;
  std::vector<sync_lib::RoleMemberEntry> members;
  std::string member_search_text;
  // Workspace members that match the search and do not hold the role.
  std::vector<sync_lib::OrgMemberEntry> candidates;
  std::string name_input;
  std::optional<std::string> action_error;
  std::optional<std::string> name_error;
  bool built_in = false;
  bool loading_members = false;
  bool confirming_deletion = false;
  // A rename, member change or deletion was sent; only a failure clears it (after a success the role reloads).
  bool saving = false;
};

struct PreferencesModalState {
  std::string workspace_id;
  std::vector<RoleRow> roles;
  std::optional<std::string> selected_role_id;
  std::optional<std::string> default_role_id;
  std::optional<std::string> load_error;
  std::optional<std::string> action_error;
  // Present while a role is selected.
  std::optional<RoleEditor> role_editor;
  // The loaded caller_role_slug is exactly "owner"; only then do role changes start.
  bool caller_is_owner = false;
  bool loading = false;

  static constexpr const char* kDefaultRoleName = "New Role";

  // A dialog for the workspace, loading, with nothing selected.
  static PreferencesModalState open(std::string workspace_id);

  // Changes the state for one message and answers a task (none without a sync manager) or close. Changes to roles
  // and their members by a caller who is not the workspace's owner are refused with a warning and change nothing.
  ModalAction update(RolesMessage message, const std::optional<SharedSyncManager>& sync_manager);

  // ---- Results ----
  // PreferencesDataLoaded.
  void apply_preferences_data(Outcome<sync_lib::PreferencesDataV2> outcome);
  // RoleChangeCompleted: a success reloads the roles and the selected role's members (the returned tasks).
  toolkit::Task apply_role_change(std::optional<std::string> error,
                                  const std::optional<SharedSyncManager>& sync_manager);
  // RoleCreated: the new role opens in the editor and loads.
  toolkit::Task apply_role_created(Outcome<std::string> outcome, const std::optional<SharedSyncManager>& sync_manager);
  // RoleMembersLoaded: dropped unless the workspace and role it names are the ones open.
  void apply_role_members(const std::string& org_id, const std::string& role_id,
                          Outcome<std::vector<sync_lib::RoleMemberEntry>> outcome);
  // RoleMemberCandidatesLoaded: the found members less those who hold the role already.
  void apply_candidates(std::vector<sync_lib::OrgMemberEntry> found);
};

}  // namespace app::state
