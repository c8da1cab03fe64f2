// The background work of the workspace screens: each task owns a copy of the sync manager handle and of its texts,
// runs once on the application runtime (the one current where it is built) and yields exactly one StateMessage.
// A failure becomes the error's display text ("Network error: …" for the account calls). Build on the main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "state/access_role.hpp"
#include "state/sync_manager.hpp"
#include "sync_lib/permission_records.hpp"
#include "toolkit/task.hpp"

namespace app::state::update::modals {

// ---- Members (MembersDataLoaded, MemberChangeCompleted) ----
toolkit::Task load_members_data_task(SharedSyncManager manager, std::string org_id);
toolkit::Task invite_member_task(SharedSyncManager manager, std::string org_id, std::string email,
                                 std::string role_id);
toolkit::Task change_member_role_task(SharedSyncManager manager, std::string org_id, std::string user_id,
                                      std::string role_id);
toolkit::Task remove_member_task(SharedSyncManager manager, std::string org_id, std::string user_id);
toolkit::Task withdraw_invitation_task(SharedSyncManager manager, std::string org_id, std::string invitation_id);

// ---- Roles (PreferencesDataLoaded, RoleMembersLoaded, RoleCreated, RoleChangeCompleted) ----
toolkit::Task load_preferences_task(SharedSyncManager manager, std::string org_id);
// The answer names the workspace and role, so that one arriving after another role was opened can be dropped.
toolkit::Task load_role_members_task(SharedSyncManager manager, std::string org_id, std::string role_id);
// The workspace members whose name or e-mail contains the (already lower-cased) text; an empty list when the
// members cannot be read. Yields RoleMemberCandidatesLoaded.
toolkit::Task search_role_candidates_task(SharedSyncManager manager, std::string org_id, std::string search_text);
toolkit::Task set_default_role_task(SharedSyncManager manager, std::string org_id, std::string role_id);
toolkit::Task create_role_task(SharedSyncManager manager, std::string org_id, std::string name);
toolkit::Task rename_role_task(SharedSyncManager manager, std::string org_id, std::string role_id,
                               std::string name);
// Success yields the preferences dialog's BackToRoles; failure RoleChangeCompleted with the text.
toolkit::Task delete_role_task(SharedSyncManager manager, std::string org_id, std::string role_id);
// Moves one member into the edited role, or out of it to `role_id`; RoleChangeCompleted.
toolkit::Task move_role_member_task(SharedSyncManager manager, std::string org_id, std::string user_id,
                                    std::string role_id);

// ---- Workspaces ----
// UserOrganizationsLoaded.
toolkit::Task load_user_orgs_task(SharedSyncManager manager);
// Submits a CreateOrg with a new id under a new undo group, reads the workspace back and announces it; yields
// WorkspaceCreationMessage Created with the new id or the store error's text.
toolkit::Task create_workspace_task(SharedSyncManager manager, std::string name, std::string slug);
// Stops the sync engine and starts it again on the runtime; yields NoOp.
toolkit::Task restart_sync_task(SharedSyncManager manager);

// ---- The access dialog ----
// AccessListLoaded: for a document, first waits (5 s at most) until its creation here has been acknowledged; then
// the list and the inherited count, the count asked even when the list failed. The list's error wins over the
// count's.
toolkit::Task load_permissions_task(SharedSyncManager manager, std::string kind, std::string id);
// The same for a target; the empty task without a sync manager.
toolkit::Task load_permissions_task(const std::optional<SharedSyncManager>& manager, const ResourceTarget& target);
// RoleAccessLoaded.
toolkit::Task load_role_permissions_task(SharedSyncManager manager, std::string kind, std::string id);
// InviteDialogMembersLoaded: the workspace's roles, from its members data.
toolkit::Task load_access_dialog_roles_task(SharedSyncManager manager, std::string org_id);
// RoleAccessChangeCompleted, each.
toolkit::Task grant_role_permission_task(SharedSyncManager manager, std::string kind, std::string id,
                                         std::string role_id, std::string level);
toolkit::Task update_role_permission_task(SharedSyncManager manager, std::string kind, std::string id,
                                          std::string role_id, std::string level);
toolkit::Task remove_role_permission_task(SharedSyncManager manager, std::string kind, std::string id,
                                          std::string role_id);
// AccessChangesSaved: the results of one batch, or the request's error text.
toolkit::Task save_access_changes_task(SharedSyncManager manager, std::string kind, std::string id,
                                       std::vector<sync_lib::BatchChange> changes);
// The share dialog's addition: the address is looked up among the workspace's people (the user search, matched
// whole and without regard to case); someone found is granted the role on the document, anyone else invited by the
// address with it. AccessChangesSaved for the document, with the one change's result.
toolkit::Task share_by_email_task(SharedSyncManager manager, std::string org_id, std::string document_id,
                                  std::string email, std::string role);
// The access dialog's RunSearch with the text, 200 ms later.
toolkit::Task search_debounce_task(std::string text);
// The access dialog's SearchResults for the text: the workspace's people matching it, in the server's order; a
// failure is logged and finds nobody.
toolkit::Task user_search_task(SharedSyncManager manager, std::string org_id, std::string text);

}  // namespace app::state::update::modals
