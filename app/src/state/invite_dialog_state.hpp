// The access dialog: who may use one workspace, space, collection or document. People are searched, picked or
// invited by e-mail, their roles changed and entries removed; these edits are only queued and go to the server
// together on save. Role overrides (spaces and collections) are sent one by one as they are made.
//
// Main thread only. Tasks run on the application runtime and report through StateMessages, which the modal
// dispatch hands to the apply functions below while the dialog is open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "state/access_records.hpp"
#include "state/access_role.hpp"
#include "state/dialog_payloads.hpp"
#include "state/modal_action.hpp"
#include "state/sync_manager.hpp"
#include "sync_lib/members_data.hpp"
#include "sync_lib/permission_records.hpp"
#include "toolkit/task.hpp"

namespace app::state {

struct AppState;

// One role override as the roles tab shows it.
struct RoleOverrideRow {
  std::string role_id;
  std::string role_name;
  std::string role_slug;
  std::string permission_level;
  std::string granted_at;
  friend bool operator==(const RoleOverrideRow&, const RoleOverrideRow&) = default;
};

struct InviteDialogState {
  ResourceTarget target;
  // As typed, untrimmed.
  std::string search_query;
  std::vector<AccessMemberEntry> members;
  std::vector<UserSearchRow> search_results;
  // Queued edits, in the order made.
  std::vector<PendingAccessChange> pending_changes;
  std::vector<std::string> save_errors;
  // Offered for a new role override.
  std::vector<sync_lib::OrgRoleEntry> workspace_roles;
  std::string new_override_level = "viewer";
  std::vector<RoleOverrideRow> role_overrides;
  std::optional<std::string> search_error;
  // A load error or the offline refusal.
  std::optional<std::string> notice;
  std::optional<std::string> new_override_role;
  std::optional<std::string> override_error;
  std::uint64_t inherited_count = 0;
  bool searching = false;
  bool results_shown = false;
  bool loading = true;
  bool saving = false;
  // 0: people, 1: roles.
  std::uint8_t tab = 0;
  // How far the people list is scrolled, as it last said; the view builds only the rows near it.
  float people_offset = 0;
  bool may_manage = false;
  bool online = false;
  AccessRole grant_role = AccessRole::Viewer;
  AccessRole caller_role = AccessRole::Viewer;
  // The queue as the last save sent it, until its results arrive.
  std::vector<PendingAccessChange> sent_changes;

  static constexpr const char* kOfflineNotice = "You're offline. Reconnect to make permission changes.";

  // A new dialog for the target: nothing loaded yet, loading set.
  static InviteDialogState opened(ResourceTarget target, AccessRole caller_role, bool online);

  // Resets the dialog for another resource; the workspace roles, the chosen override role and level and the online
  // flag stay.
  void open(ResourceTarget new_target, AccessRole role);

  // While offline the changes of access (adding an e-mail, changing or removing an entry, saving, and the three
  // role override actions) are refused: the notice says so and saving clears. Returns whether `message` was
  // refused; the caller then does not hand it to update.
  bool refuse_offline(const InviteDialogMessage& message, bool connected);

  // Changes the state for one message and answers what the dispatch should do.
  ModalAction update(InviteDialogMessage message, const std::optional<SharedSyncManager>& sync_manager,
                     const std::optional<std::string>& current_workspace_id);

  // ---- Results ----
  // AccessListLoaded: the entries of the signed-in user are marked.
  void apply_access_list(Outcome<AccessList> outcome, const std::optional<std::string>& signed_in_user_id);
  // AccessChangesSaved: answers close when every change succeeded (also when there were no results). Otherwise
  // the dialog stays with the changes that failed still queued, those that succeeded dropped, and their texts.
  ModalAction apply_save_results(Outcome<AccessSaveResults> outcome);
  // RoleAccessLoaded.
  void apply_role_overrides(Outcome<RoleAccessList> outcome);
  // RoleAccessChangeCompleted: a success loads the overrides again (the returned task).
  toolkit::Task apply_role_override_change(std::optional<std::string> error,
                                           const std::optional<SharedSyncManager>& sync_manager);
  // InviteDialogMembersLoaded: the workspace's roles; an error leaves the list as it is.
  void apply_workspace_roles(Outcome<std::vector<sync_lib::OrgRoleEntry>> outcome);

  // The batch the queued changes are saved as.
  std::vector<sync_lib::BatchChange> batch() const;
};

namespace invite_dialog {

// The signed-in user's role on the target: effective_role_for, none reading as viewer.
AccessRole caller_role_for(const AppState& state, const ResourceTarget& target);

// Opens the dialog on the target in place of any other (online when the sync connection is up now) and answers
// its loads as one batch: the access list; for a space or collection also its role overrides and, with a current
// workspace, the workspace's roles. No task without a sync manager.
toolkit::Task open(AppState& state, ResourceTarget target);

// The open dialog moves to another resource: only its access list loads again.
toolkit::Task retarget(AppState& state, ResourceTarget target);

}  // namespace invite_dialog

}  // namespace app::state
