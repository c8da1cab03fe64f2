/*
 * Builds the background tasks behind the member, role, workspace and sharing dialogs. Each
 * function hands a coroutine to `state_task`; the coroutine calls the sync manager or the local
 * store and ends in one StateMessage, so results reach the state as messages and nothing here
 * touches AppState. Errors are turned into text on the way, by `error_text` for calls without a
 * value and `outcome_of` for calls with one. Answers carry the organization or resource they
 * belong to, which is why those ids are passed to the manager unmoved and moved only into the
 * answer.
 */
#include "state/update/modal_tasks.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "base/unicode.hpp"
#include "base/uuid.hpp"
#include "runtime/time.hpp"
#include "state/state_message.hpp"
#include "state/update/state_task.hpp"
#include "sync_lib/entity_reads.hpp"
#include "sync_lib/sync_event.hpp"

namespace app::state::update::modals {

namespace {

// Turned around from the result: an empty optional means success, a text means failure.
std::optional<std::string> error_text(const SyncResult<void>& result) {
  if (result) return std::nullopt;
  return result.error().to_string();
}

// Keeps the value and reduces the error to its text, so the messages need not carry the sync
// library's error type.
template <class T>
Outcome<T> outcome_of(SyncResult<T> result) {
  if (!result) return std::unexpected(result.error().to_string());
  return std::move(*result);
}

// `org_id` is moved only after the await, because the call still needs it.
runtime::Task<StateMessage> members_data(SharedSyncManager manager, std::string org_id) {
  auto data = co_await manager->get_members_data(org_id);
  co_return state_message::MembersDataLoaded{std::move(org_id), outcome_of(std::move(data))};
}

// The answers are built after the call is awaited, from named values: g++ 12 mishandles class temporaries handed
// to a coroutine inside a co_await expression.
StateMessage member_changed(std::string org_id, const SyncResult<void>& result) {
  return state_message::MemberChangeCompleted{std::move(org_id), error_text(result)};
}

// Same shape as `member_changed` but another message: which of the two a task uses decides whether
// the member side or the role side handles the answer.
StateMessage role_changed(std::string org_id, const SyncResult<void>& result) {
  return state_message::RoleChangeCompleted{std::move(org_id), error_text(result)};
}

// `kind` and `id` together form the key of the resource whose access changed; both are consumed
// here, so callers build this answer last.
StateMessage role_access_changed(std::string kind, std::string id, const SyncResult<void>& result) {
  ResourceKey resource{std::move(kind), std::move(id)};
  return state_message::RoleAccessChangeCompleted{std::move(resource), error_text(result)};
}

}  // namespace

toolkit::Task load_members_data_task(SharedSyncManager manager, std::string org_id) {
  return state_task(members_data(std::move(manager), std::move(org_id)));
}

toolkit::Task invite_member_task(SharedSyncManager manager, std::string org_id, std::string email,
                                 std::string role_id) {
  // The lambda captures nothing and takes everything as parameters by value. Parameters are moved
  // into the coroutine's frame, while captures would stay in the lambda object, which is gone at
  // the end of this statement although the coroutine may still be suspended.
  return state_task([](SharedSyncManager manager, std::string org_id, std::string email,
                       std::string role_id) -> runtime::Task<StateMessage> {
    // `email` and `role_id` are not needed again and are moved into the call; `org_id` is kept for
    // the answer.
    const auto result = co_await manager->invite_member(org_id, std::move(email), std::move(role_id));
    co_return member_changed(std::move(org_id), result);
  }(std::move(manager), std::move(org_id), std::move(email), std::move(role_id)));
}

// Makes the same manager call as `move_role_member_task`, but answers with MemberChangeCompleted.
toolkit::Task change_member_role_task(SharedSyncManager manager, std::string org_id, std::string user_id,
                                      std::string role_id) {
  return state_task([](SharedSyncManager manager, std::string org_id, std::string user_id,
                       std::string role_id) -> runtime::Task<StateMessage> {
    const auto result = co_await manager->update_member_role(org_id, std::move(user_id), std::move(role_id));
    co_return member_changed(std::move(org_id), result);
  }(std::move(manager), std::move(org_id), std::move(user_id), std::move(role_id)));
}

toolkit::Task remove_member_task(SharedSyncManager manager, std::string org_id, std::string user_id) {
  return state_task(
      [](SharedSyncManager manager, std::string org_id, std::string user_id) -> runtime::Task<StateMessage> {
        const auto result = co_await manager->remove_member(org_id, std::move(user_id));
        co_return member_changed(std::move(org_id), result);
      }(std::move(manager), std::move(org_id), std::move(user_id)));
}

// An invitation is withdrawn by deleting its pending role, and the answer is the same as for a
// change to an actual member.
toolkit::Task withdraw_invitation_task(SharedSyncManager manager, std::string org_id, std::string invitation_id) {
  return state_task(
      [](SharedSyncManager manager, std::string org_id, std::string invitation_id) -> runtime::Task<StateMessage> {
        const auto result = co_await manager->delete_pending_role(org_id, std::move(invitation_id));
        co_return member_changed(std::move(org_id), result);
      }(std::move(manager), std::move(org_id), std::move(invitation_id)));
}

toolkit::Task load_preferences_task(SharedSyncManager manager, std::string org_id) {
  return state_task([](SharedSyncManager manager, std::string org_id) -> runtime::Task<StateMessage> {
    auto data = co_await manager->get_preferences_data_v2(org_id);
    co_return state_message::PreferencesDataLoaded{std::move(org_id), outcome_of(std::move(data))};
  }(std::move(manager), std::move(org_id)));
}

// Both ids go back with the list, so the receiver can tell which role of which organization it
// describes.
toolkit::Task load_role_members_task(SharedSyncManager manager, std::string org_id, std::string role_id) {
  return state_task(
      [](SharedSyncManager manager, std::string org_id, std::string role_id) -> runtime::Task<StateMessage> {
        // `role_id` stays unmoved here because the answer below names it.
        auto listed = co_await manager->list_role_members(org_id, role_id);
        auto members = outcome_of(std::move(listed));
        co_return state_message::RoleMembersLoaded{std::move(org_id), std::move(role_id), std::move(members)};
      }(std::move(manager), std::move(org_id), std::move(role_id)));
}

// There is no search call behind this: the organization's members are loaded anew for each search
// and filtered on the device.
toolkit::Task search_role_candidates_task(SharedSyncManager manager, std::string org_id, std::string search_text) {
  return state_task(
      [](SharedSyncManager manager, std::string org_id, std::string search_text) -> runtime::Task<StateMessage> {
        auto data = co_await manager->get_members_data(org_id);
        // The screen shows no error for a failed search: it simply finds nobody.
        if (!data) co_return state_message::RoleMemberCandidatesLoaded{std::move(org_id), {}};
        // The filter runs over the members just loaded, so `data` has to outlive this expression,
        // which it does as a local of the coroutine.
        co_return state_message::RoleMemberCandidatesLoaded{
            std::move(org_id), sync_lib::sync_client::role_member_search(data->members, search_text)};
      }(std::move(manager), std::move(org_id), std::move(search_text)));
}

toolkit::Task set_default_role_task(SharedSyncManager manager, std::string org_id, std::string role_id) {
  return state_task(
      [](SharedSyncManager manager, std::string org_id, std::string role_id) -> runtime::Task<StateMessage> {
        const auto result = co_await manager->set_default_role(org_id, std::move(role_id));
        co_return role_changed(std::move(org_id), result);
      }(std::move(manager), std::move(org_id), std::move(role_id)));
}

toolkit::Task create_role_task(SharedSyncManager manager, std::string org_id, std::string name) {
  return state_task([](SharedSyncManager manager, std::string org_id, std::string name) -> runtime::Task<StateMessage> {
    // Unlike the other role changes this one has its own answer, since success carries the value
    // that `create_role` returned and not just the absence of an error.
    auto created = co_await manager->create_role(org_id, std::move(name));
    co_return state_message::RoleCreated{std::move(org_id), outcome_of(std::move(created))};
  }(std::move(manager), std::move(org_id), std::move(name)));
}

toolkit::Task rename_role_task(SharedSyncManager manager, std::string org_id, std::string role_id,
                               std::string name) {
  return state_task([](SharedSyncManager manager, std::string org_id, std::string role_id,
                       std::string name) -> runtime::Task<StateMessage> {
    const auto result = co_await manager->rename_role(org_id, std::move(role_id), std::move(name));
    co_return role_changed(std::move(org_id), result);
  }(std::move(manager), std::move(org_id), std::move(role_id), std::move(name)));
}

// Success and failure answer with different messages: a deleted role leads the dialog back to the
// role list, a failed deletion stays a RoleChangeCompleted with the error text.
toolkit::Task delete_role_task(SharedSyncManager manager, std::string org_id, std::string role_id) {
  return state_task(
      [](SharedSyncManager manager, std::string org_id, std::string role_id) -> runtime::Task<StateMessage> {
        auto deleted = co_await manager->delete_role(org_id, std::move(role_id));
        // `role_changed` is reached only with a failed result here, so its error is always set.
        if (!deleted) co_return role_changed(std::move(org_id), deleted);
        co_return state_message::PreferencesDialogMessage{RolesMessage{roles_message::BackToRoles{}}};
      }(std::move(manager), std::move(org_id), std::move(role_id)));
}

// Changes a member's role from the roles side: the call is that of `change_member_role_task`, the
// answer RoleChangeCompleted.
toolkit::Task move_role_member_task(SharedSyncManager manager, std::string org_id, std::string user_id,
                                    std::string role_id) {
  return state_task([](SharedSyncManager manager, std::string org_id, std::string user_id,
                       std::string role_id) -> runtime::Task<StateMessage> {
    const auto result = co_await manager->update_member_role(org_id, std::move(user_id), std::move(role_id));
    co_return role_changed(std::move(org_id), result);
  }(std::move(manager), std::move(org_id), std::move(user_id), std::move(role_id)));
}

toolkit::Task load_user_orgs_task(SharedSyncManager manager) {
  return state_task([](SharedSyncManager manager) -> runtime::Task<StateMessage> {
    auto orgs = co_await manager->list_user_orgs();
    co_return state_message::UserOrganizationsLoaded{outcome_of(std::move(orgs))};
  }(std::move(manager)));
}

// Works on the local store and awaits nothing; it is a coroutine only so that it can be run and
// answered like the other tasks.
toolkit::Task create_workspace_task(SharedSyncManager manager, std::string name, std::string slug) {
  return state_task(
      [](SharedSyncManager manager, std::string name, std::string slug) -> runtime::Task<StateMessage> {
        // The id is made here and not taken from a reply, so it can be used below to read the new
        // workspace back and to name it in the answer.
        const std::string org_id = base::new_uuid_v4();
        auto& store = *manager->local_store();
        // The operation gets a second, separate uuid next to the workspace's own id.
        auto submitted = store.submit_op(op_schema::Op{op_schema::CreateOrg{org_id, std::move(name), std::move(slug)}},
                                         base::new_uuid_v4());
        // A rejected operation ends the task with the error inside `Created`; nothing is read back
        // or announced.
        if (!submitted) {
          co_return state_message::WorkspaceCreationMessage{
              WorkspaceCreationMessage{creation_message::Created{std::unexpected(submitted.error().to_string())}}};
        }
        // The workspace is created either way; a failed read only leaves it unannounced until the next sync.
        if (auto created = sync_lib::local_store::get_organization(store, org_id); created && *created) {
          // Two things were checked above: that the read succeeded and that it found a record.
          // Hence the two stars, one for the result and one for the optional in it.
          manager->client()->emit_local_change(sync_lib::SyncEvent{sync_lib::sync_event::OrganizationCreated{**created}});
        }
        co_return state_message::WorkspaceCreationMessage{WorkspaceCreationMessage{creation_message::Created{org_id}}};
      }(std::move(manager), std::move(name), std::move(slug)));
}

toolkit::Task restart_sync_task(SharedSyncManager manager) {
  return state_task([](SharedSyncManager manager) -> runtime::Task<StateMessage> {
    // The stop is awaited in full before the engine is started again; without the await the start
    // could run while the old engine is still stopping.
    co_await manager->stop();
    manager->client()->start_engine();
    // A state task has to end in a message, and a restart has nothing to report.
    co_return state_message::NoOp{};
  }(std::move(manager)));
}

namespace {

constexpr base::Logger kInviteDialogLog{"app::state::invite_dialog_state"};
// The longest wait for a new document to be acknowledged before its access list is requested.
constexpr std::chrono::seconds document_sync_budget{5};
// How long `search_debounce_task` waits before it asks for the search to run.
constexpr std::chrono::milliseconds search_debounce{200};

// Joins two calls into one answer. The wait applies to documents alone; other kinds go straight to
// the list.
runtime::Task<StateMessage> access_list(SharedSyncManager manager, std::string kind, std::string id) {
  // A document made on this device is unknown to the server until its creation is acknowledged; the load goes on
  // whatever the wait found.
  if (kind == "document") co_await manager->client()->wait_for_document_synced(id, document_sync_budget);
  auto listed = co_await manager->list_permissions(kind, id);
  // Both calls are made before either result is looked at, so a failed list still costs the second
  // request.
  auto count = co_await manager->get_inherited_count(kind, id);
  ResourceKey resource{std::move(kind), std::move(id)};
  // Either failure fails the whole answer, and if both calls failed the error of the list is the
  // one reported.
  if (!listed) co_return state_message::AccessListLoaded{std::move(resource), std::unexpected(listed.error().to_string())};
  if (!count) co_return state_message::AccessListLoaded{std::move(resource), std::unexpected(count.error().to_string())};
  AccessList list;
  // The inherited count is kept beside the entries and not added to them: three listed permissions
  // with a count of 2 give three entries and `inherited_count` 2.
  list.inherited_count = *count;
  list.entries.reserve(listed->size());
  // The records are moved out one by one, so `listed` is spent after this loop.
  for (auto& entry : *listed) list.entries.push_back(access_records::member_entry(std::move(entry)));
  co_return state_message::AccessListLoaded{std::move(resource), std::move(list)};
}

}  // namespace

toolkit::Task load_permissions_task(SharedSyncManager manager, std::string kind, std::string id) {
  return state_task(access_list(std::move(manager), std::move(kind), std::move(id)));
}

// The variant for callers that hold an optional manager and a target. Without a manager no message
// follows, so a caller that shows a loading state gets no answer to end it.
toolkit::Task load_permissions_task(const std::optional<SharedSyncManager>& manager, const ResourceTarget& target) {
  if (!manager) return toolkit::Task::none();
  return load_permissions_task(*manager, std::string(target.kind_word()), target.id());
}

// Role permissions are loaded apart from the personal ones in `access_list` and arrive in a
// message of their own, so the two can come in any order.
toolkit::Task load_role_permissions_task(SharedSyncManager manager, std::string kind, std::string id) {
  return state_task([](SharedSyncManager manager, std::string kind, std::string id) -> runtime::Task<StateMessage> {
    auto overrides = co_await manager->list_role_permissions(kind, id);
    ResourceKey resource{std::move(kind), std::move(id)};
    co_return state_message::RoleAccessLoaded{std::move(resource), outcome_of(std::move(overrides))};
  }(std::move(manager), std::move(kind), std::move(id)));
}

// Fetches the full members data but passes on just the roles.
toolkit::Task load_access_dialog_roles_task(SharedSyncManager manager, std::string org_id) {
  return state_task([](SharedSyncManager manager, std::string org_id) -> runtime::Task<StateMessage> {
    auto data = co_await manager->get_members_data(org_id);
    // Handled by hand because `outcome_of` would pass on the whole value, while the answer wants
    // one part of it.
    if (!data) {
      co_return state_message::InviteDialogMembersLoaded{std::move(org_id), std::unexpected(data.error().to_string())};
    }
    co_return state_message::InviteDialogMembersLoaded{std::move(org_id), std::move(data->roles)};
  }(std::move(manager), std::move(org_id)));
}

toolkit::Task grant_role_permission_task(SharedSyncManager manager, std::string kind, std::string id,
                                         std::string role_id, std::string level) {
  return state_task([](SharedSyncManager manager, std::string kind, std::string id, std::string role_id,
                       std::string level) -> runtime::Task<StateMessage> {
    // `kind` and `id` are passed unmoved, as the answer still needs them for its resource key. The
    // same holds for the update and the removal below.
    const auto result = co_await manager->grant_role_permission(kind, id, std::move(role_id), std::move(level));
    co_return role_access_changed(std::move(kind), std::move(id), result);
  }(std::move(manager), std::move(kind), std::move(id), std::move(role_id), std::move(level)));
}

// Changes the level of a role's permission through its own call, but ends in the same
// RoleAccessChangeCompleted as granting and removing, so the receiver treats the three alike.
toolkit::Task update_role_permission_task(SharedSyncManager manager, std::string kind, std::string id,
                                          std::string role_id, std::string level) {
  return state_task([](SharedSyncManager manager, std::string kind, std::string id, std::string role_id,
                       std::string level) -> runtime::Task<StateMessage> {
    const auto result = co_await manager->update_role_permission(kind, id, std::move(role_id), std::move(level));
    co_return role_access_changed(std::move(kind), std::move(id), result);
  }(std::move(manager), std::move(kind), std::move(id), std::move(role_id), std::move(level)));
}

toolkit::Task remove_role_permission_task(SharedSyncManager manager, std::string kind, std::string id,
                                          std::string role_id) {
  return state_task([](SharedSyncManager manager, std::string kind, std::string id,
                       std::string role_id) -> runtime::Task<StateMessage> {
    const auto result = co_await manager->remove_role_permission(kind, id, std::move(role_id));
    co_return role_access_changed(std::move(kind), std::move(id), result);
  }(std::move(manager), std::move(kind), std::move(id), std::move(role_id)));
}

toolkit::Task save_access_changes_task(SharedSyncManager manager, std::string kind, std::string id,
                                       std::vector<sync_lib::BatchChange> changes) {
  return state_task([](SharedSyncManager manager, std::string kind, std::string id,
                       std::vector<sync_lib::BatchChange> changes) -> runtime::Task<StateMessage> {
    // All changes go out in one call, and the outcome holds either what that call returned or the
    // error text of the call itself.
    auto results = co_await manager->batch_update_permissions(kind, id, std::move(changes));
    ResourceKey resource{std::move(kind), std::move(id)};
    co_return state_message::AccessChangesSaved{std::move(resource), outcome_of(std::move(results))};
  }(std::move(manager), std::move(kind), std::move(id), std::move(changes)));
}

// Shares a document with an address in two steps: a user search decides whether the address
// belongs to a known person, then a batch with a single change grants or invites. It answers with
// AccessChangesSaved, just like `save_access_changes_task`.
toolkit::Task share_by_email_task(SharedSyncManager manager, std::string org_id, std::string document_id,
                                  std::string email, std::string role) {
  return state_task([](SharedSyncManager manager, std::string org_id, std::string document_id, std::string email,
                       std::string role) -> runtime::Task<StateMessage> {
    // Used for comparing only; `email` itself keeps its spelling for the search and the
    // invitation.
    const auto address = base::unicode::to_lower(email);
    // `org_id` can be moved because the answer is keyed by the document, not by the organization.
    auto found = co_await manager->search_users(email, std::move(org_id));
    std::optional<std::string> user_id;
    if (found) {
      const auto person = std::ranges::find_if(
          *found, [&](const sync_lib::UserSearchResult& result) { return base::unicode::to_lower(result.email) == address; });
      if (person != found->end()) user_id = person->id;
    } else {
      // Nobody found: the address is invited as it was typed.
      kInviteDialogLog.warn("Share dialog user search failed: {}", found.error().to_string());
    }
    std::vector<sync_lib::BatchChange> changes;
    // A known person is granted access by user id, anyone else is invited by address. One of the
    // two always runs, so the batch holds exactly one change.
    if (user_id) {
      changes.push_back(sync_lib::BatchChange::grant(std::move(*user_id), std::move(role)));
    } else {
      changes.push_back(sync_lib::BatchChange::invite(std::move(email), std::move(role)));
    }
    // A named string, since it is needed by the call and then again for the key.
    std::string kind = "document";
    auto results = co_await manager->batch_update_permissions(kind, document_id, std::move(changes));
    ResourceKey resource{std::move(kind), std::move(document_id)};
    co_return state_message::AccessChangesSaved{std::move(resource), outcome_of(std::move(results))};
  }(std::move(manager), std::move(org_id), std::move(document_id), std::move(email), std::move(role)));
}

// Each call waits on its own and cancels nothing: typing "an" and 100 ms later "ann" gives two
// RunSearch messages, at about 200 and 300 ms, each with its own text.
toolkit::Task search_debounce_task(std::string text) {
  return state_task([](std::string text) -> runtime::Task<StateMessage> {
    co_await runtime::sleep(search_debounce);
    co_return state_message::InviteDialogMessage{InviteDialogMessage{InviteDialogMessage::RunSearch{std::move(text)}}};
  }(std::move(text)));
}

toolkit::Task user_search_task(SharedSyncManager manager, std::string org_id, std::string text) {
  return state_task([](SharedSyncManager manager, std::string org_id, std::string text) -> runtime::Task<StateMessage> {
    // `text` is kept back from the move because it returns with the rows.
    auto found = co_await manager->search_users(text, std::move(org_id));
    // Stays empty when the search fails, so the dialog receives the same message as for a search
    // without matches; the error goes to the log only.
    std::vector<UserSearchRow> rows;
    if (found) {
      rows.reserve(found->size());
      for (auto& person : *found) rows.push_back(access_records::search_row(std::move(person)));
    } else {
      kInviteDialogLog.warn("Invite dialog user search failed: {}", found.error().to_string());
    }
    // The searched text travels with the rows, so an answer can be matched to the search that
    // asked for it.
    co_return state_message::InviteDialogMessage{
        InviteDialogMessage{InviteDialogMessage::SearchResults{std::move(text), std::move(rows)}}};
  }(std::move(manager), std::move(org_id), std::move(text)));
}

}  // namespace app::state::update::modals
