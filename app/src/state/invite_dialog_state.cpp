/*
 * Turns the access dialog's messages and task results into state changes, and answers with the
 * action or task to run next. Opening stores a fresh state and returns its loads, whose outcomes
 * come back through the apply functions. Edits to people pile up in `pending_changes` until a save
 * copies the queue to `sent_changes` and sends it as one batch; `apply_save_results` uses that
 * copy to tell which queued edits were made. Role override edits bypass the queue: each starts its
 * own task, and a success loads the list again. `refuse_offline` has to run before `update`, which
 * does not look at the connection flag itself.
 */
#include "state/invite_dialog_state.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "base/unicode.hpp"
#include "state/app_state.hpp"
#include "state/update/modal_tasks.hpp"

namespace app::state {

namespace {

namespace tasks = update::modals;
using Message = InviteDialogMessage;

bool is_space_or_collection(const ResourceTarget& target) {
  return std::holds_alternative<resource_target::Space>(target.value) ||
         std::holds_alternative<resource_target::Collection>(target.value);
}

// Drops the queued changes of one kind that match, and tells whether there were any. Callers use
// the answer to decide between undoing an edit that was never sent and queuing a new one for the
// server.
template <class Change, class Predicate>
bool erase_changes(std::vector<PendingAccessChange>& changes, Predicate matches) {
  return std::erase_if(changes, [&](const PendingAccessChange& change) {
           const auto* queued = change.get_if<Change>();
           // The kind is tested first, so `matches` only ever sees a `Change` and may read fields
           // the other kinds lack.
           return queued != nullptr && matches(*queued);
         }) > 0;
}

// Finds the first queued change of one kind that matches, or null. The pointer leads into the
// vector, so it must be used before anything is added to or erased from the queue.
template <class Change, class Predicate>
Change* find_change(std::vector<PendingAccessChange>& changes, Predicate matches) {
  for (auto& change : changes) {
    if (auto* queued = std::get_if<Change>(&change.value); queued != nullptr && matches(*queued)) return queued;
  }
  return nullptr;
}

RoleOverrideRow override_row(sync_lib::RoleOverridePermissionEntry entry) {
  return {std::move(entry.role_id), std::move(entry.role_name), std::move(entry.role_slug),
          std::move(entry.permission_level), std::move(entry.granted_at)};
}

}  // namespace

// The fields not set here keep their defaults; among them `loading` starts true, so the dialog
// waits for its access list from the first frame.
InviteDialogState InviteDialogState::opened(ResourceTarget target, AccessRole caller_role, bool online) {
  InviteDialogState state;
  state.target = std::move(target);
  state.caller_role = caller_role;
  state.may_manage = caller_role == AccessRole::Owner;
  state.online = online;
  return state;
}

void InviteDialogState::open(ResourceTarget new_target, AccessRole role) {
  target = std::move(new_target);
  search_query.clear();
  members.clear();
  search_results.clear();
  // Queued and sent edits belong to the previous resource. Kept, they would be saved against the
  // new target, because a save takes its target from the state at that moment.
  pending_changes.clear();
  sent_changes.clear();
  save_errors.clear();
  role_overrides.clear();
  inherited_count = 0;
  searching = false;
  results_shown = false;
  loading = true;
  saving = false;
  search_error.reset();
  notice.reset();
  override_error.reset();
  tab = 0;
  people_offset = 0;
  grant_role = AccessRole::Viewer;
  caller_role = role;
  may_manage = role == AccessRole::Owner;
}

// Runs ahead of `update` and leaves the queue untouched, so edits made before the connection
// dropped are still there to save later. Picking a search result or cancelling passes through, as
// neither is on the list.
bool InviteDialogState::refuse_offline(const InviteDialogMessage& message, bool connected) {
  if (connected) return false;
  const bool changes_access = std::visit(
      [](const auto& variant) {
        using V = std::decay_t<decltype(variant)>;
        // The list is not checked by the compiler: a new message type that changes access passes
        // while offline until it is added here.
        return std::is_same_v<V, Message::InviteByEmail> || std::is_same_v<V, Message::ChangeRole> ||
               std::is_same_v<V, Message::RemoveUser> || std::is_same_v<V, Message::RemovePendingInvite> ||
               std::is_same_v<V, Message::Save> || std::is_same_v<V, Message::AddRoleAccess> ||
               std::is_same_v<V, Message::ChangeRoleLevel> || std::is_same_v<V, Message::RemoveRoleAccess>;
      },
      message.value);
  if (!changes_access) return false;
  notice = kOfflineNotice;
  saving = false;
  return true;
}

// Visits the message by mutable reference, so that its strings can be moved into the state or a
// task. Branches that edit people change only local state; the server is reached through the
// returned action.
ModalAction InviteDialogState::update(InviteDialogMessage message, const std::optional<SharedSyncManager>& sync_manager,
                                      const std::optional<std::string>& current_workspace_id) {
  const std::string kind{target.kind_word()};
  // Ends a search: the field, its results and the list close.
  auto clear_search = [&] {
    search_query.clear();
    search_results.clear();
    searching = false;
    results_shown = false;
  };
  // Calls `build` at once, while the locals it captures by reference are alive, and only when
  // there is a sync manager to hand it; otherwise the answer is no action.
  auto run = [&](auto build) -> ModalAction {
    if (!sync_manager) return ModalAction::none();
    return ModalAction::run(build(*sync_manager));
  };

  return std::visit(
      [&](auto& variant) -> ModalAction {
        using V = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<V, Message::QueryChanged>) {
          search_query = std::move(variant.text);
          // The trimmed text is what travels with the debounce and the search, so later
          // comparisons trim the field too: typing "ann" and then a space still accepts the
          // results for "ann".
          std::string trimmed{base::unicode::trim_white_space(search_query)};
          // Nothing to search for. A debounce still under way is not cancelled, but its text no
          // longer equals the empty field, so `RunSearch` ignores it.
          if (trimmed.empty()) {
            search_results.clear();
            searching = false;
            results_shown = false;
            return ModalAction::none();
          }
          searching = true;
          search_error.reset();
          return ModalAction::run(tasks::search_debounce_task(std::move(trimmed)));
        } else if constexpr (std::is_same_v<V, Message::RunSearch>) {
          // A debounce of an older text: the user typed on.
          if (variant.text != base::unicode::trim_white_space(search_query)) return ModalAction::none();
          if (!sync_manager || !current_workspace_id) {
            // One of the two is missing here, so a present manager means the workspace is the one
            // that is absent.
            search_error = sync_manager ? "No workspace selected" : "Not connected";
            searching = false;
            results_shown = true;
            return ModalAction::none();
          }
          return ModalAction::run(tasks::user_search_task(*sync_manager, *current_workspace_id, std::move(variant.text)));
        } else if constexpr (std::is_same_v<V, Message::SearchResults>) {
          // Answers can arrive after the field has changed or been cleared; rows for another query
          // are dropped and the current search goes on.
          if (variant.query != base::unicode::trim_white_space(search_query)) return ModalAction::none();
          search_results = std::move(variant.rows);
          searching = false;
          results_shown = true;
          return ModalAction::none();
        } else if constexpr (std::is_same_v<V, Message::AddUser>) {
          const auto& id = variant.user_id;
          // A member's `user_id` is optional. An entry without one equals no id, so it never
          // blocks a pick.
          const bool member = std::ranges::any_of(members, [&](const auto& entry) { return entry.user_id == id; });
          const bool queued =
              find_change<access_change::Grant>(pending_changes, [&](const auto& grant) { return grant.user_id == id; });
          if (!member && !queued) {
            // The name, address and avatar come from the search row, so this lookup must precede
            // `clear_search`. An id that is not among the results queues nothing.
            const auto row = std::ranges::find(search_results, id, &UserSearchRow::user_id);
            if (row != search_results.end()) {
              pending_changes.push_back({access_change::Grant{row->avatar, row->user_id, row->name, row->email, grant_role}});
            }
          }
          clear_search();
          return ModalAction::none();
        } else if constexpr (std::is_same_v<V, Message::ClearResults>) {
          search_results.clear();
          results_shown = false;
          return ModalAction::none();
        } else if constexpr (std::is_same_v<V, Message::SetAddRole>) {
          grant_role = variant.role;
          return ModalAction::none();
        } else if constexpr (std::is_same_v<V, Message::InviteByEmail>) {
          const std::string email = base::unicode::to_lower(base::unicode::trim_white_space(search_query));
          if (email.empty()) return ModalAction::none();
          const bool well_formed = email.find('@') != std::string::npos && email.find('.') != std::string::npos;
          const auto same = [&](const auto& change) { return change.email == email; };
          const bool known =
              find_change<access_change::Invite>(pending_changes, same) != nullptr ||
              find_change<access_change::Grant>(pending_changes, same) != nullptr ||
              std::ranges::any_of(members, [&](const auto& entry) { return base::unicode::to_lower(entry.email) == email; });
          // A text without both "@" and ".", or an address already present, queues nothing, yet
          // the field is cleared all the same.
          if (well_formed && !known) pending_changes.push_back({access_change::Invite{email, grant_role}});
          clear_search();
          return ModalAction::none();
        } else if constexpr (std::is_same_v<V, Message::ChangeRole>) {
          const auto& id = variant.user_id;
          if (const auto member = std::ranges::find(members, std::optional<std::string>{id}, &AccessMemberEntry::user_id);
              member != members.end()) {
            // The visible row changes at once, ahead of the save; the queue below carries the same
            // role to the server.
            member->role = variant.role;
          }
          // A person picked but not yet saved has no access to update, so the queued grant itself
          // takes the new role and no `Update` is added.
          if (auto* grant = find_change<access_change::Grant>(pending_changes, [&](const auto& g) { return g.user_id == id; })) {
            grant->role = variant.role;
            return ModalAction::none();
          }
          // At most one `Update` per person stays queued, and the last choice wins: editor then
          // viewer leaves a single viewer update, placed at the end of the queue.
          erase_changes<access_change::Update>(pending_changes, [&](const auto& update) { return update.user_id == id; });
          pending_changes.push_back({access_change::Update{id, variant.role}});
          return ModalAction::none();
        } else if constexpr (std::is_same_v<V, Message::RemoveUser>) {
          const auto& id = variant.user_id;
          // Removing a person just picked undoes the pick.
          if (erase_changes<access_change::Grant>(pending_changes, [&](const auto& grant) { return grant.user_id == id; })) {
            return ModalAction::none();
          }
          // Taken off the list right away, while the server learns of it only from the queued
          // `Remove` on save.
          std::erase_if(members, [&](const auto& entry) { return entry.user_id == id; });
          pending_changes.push_back({access_change::Remove{id}});
          return ModalAction::none();
        } else if constexpr (std::is_same_v<V, Message::RemovePendingInvite>) {
          const auto& email = variant.email;
          const auto same = [&](const auto& change) { return change.email == email; };
          // Both erasures run before either result is tested; joined in one `||` expression, the
          // second would be skipped whenever the first found something.
          const bool invited = erase_changes<access_change::Invite>(pending_changes, same);
          const bool picked = erase_changes<access_change::Grant>(pending_changes, same);
          if (invited || picked) return ModalAction::none();
          // The `pending` test spares a full member who has the same address.
          std::erase_if(members, [&](const auto& entry) { return entry.pending && entry.email == email; });
          pending_changes.push_back({access_change::RemovePending{email}});
          return ModalAction::none();
        } else if constexpr (std::is_same_v<V, Message::Save>) {
          // Nothing is queued, so saving amounts to closing and no task starts.
          if (pending_changes.empty()) return ModalAction::close();
          saving = true;
          save_errors.clear();
          // Copied before the batch is built from the same queue, so position i in `sent_changes`
          // is position i in the batch. The results are matched by that position.
          sent_changes = pending_changes;
          return run([&](const SharedSyncManager& manager) {
            return tasks::save_access_changes_task(manager, kind, target.id(), batch());
          });
        } else if constexpr (std::is_same_v<V, Message::Cancel> || std::is_same_v<V, Message::Dismiss>) {
          return ModalAction::close();
        } else if constexpr (std::is_same_v<V, Message::ShowTab>) {
          tab = variant.tab;
          return ModalAction::none();
        } else if constexpr (std::is_same_v<V, Message::SelectRole>) {
          new_override_role = std::move(variant.role_id);
          return ModalAction::none();
        } else if constexpr (std::is_same_v<V, Message::SetRoleLevel>) {
          new_override_level = std::move(variant.level);
          return ModalAction::none();
        } else if constexpr (std::is_same_v<V, Message::AddRoleAccess>) {
          // An override needs a chosen role; the level always has a value, starting as "viewer".
          // Both stay chosen after sending.
          if (!new_override_role) return ModalAction::none();
          override_error.reset();
          return run([&](const SharedSyncManager& manager) {
            return tasks::grant_role_permission_task(manager, kind, target.id(), *new_override_role, new_override_level);
          });
        } else if constexpr (std::is_same_v<V, Message::ChangeRoleLevel>) {
          override_error.reset();
          return run([&](const SharedSyncManager& manager) {
            return tasks::update_role_permission_task(manager, kind, target.id(), std::move(variant.role_id),
                                                      std::move(variant.level));
          });
        } else if constexpr (std::is_same_v<V, Message::RemoveRoleAccess>) {
          override_error.reset();
          return run([&](const SharedSyncManager& manager) {
            return tasks::remove_role_permission_task(manager, kind, target.id(), std::move(variant.role_id));
          });
        } else if constexpr (std::is_same_v<V, Message::BackToWorkspace>) {
          return {modal_action::Back{}};
        } else if constexpr (std::is_same_v<V, Message::PeopleScrolled>) {
          people_offset = variant.offset;
          return ModalAction::none();
        } else {
          // Stops the build when a message type is added without a branch of its own, instead of
          // letting it be treated as `GoToSpace`.
          static_assert(std::is_same_v<V, Message::GoToSpace>);
          return {modal_action::OpenAccess{ResourceTarget{std::move(variant.space)}}};
        }
      },
      message.value);
}

// One batch entry per queued change, in queue order and with none skipped. `apply_save_results`
// relies on this, since it reads a result's index as a place in `sent_changes`.
std::vector<sync_lib::BatchChange> InviteDialogState::batch() const {
  std::vector<sync_lib::BatchChange> changes;
  changes.reserve(pending_changes.size());
  for (const auto& change : pending_changes) changes.push_back(access_records::batch_change(change));
  return changes;
}

void InviteDialogState::apply_access_list(Outcome<AccessList> outcome,
                                          const std::optional<std::string>& signed_in_user_id) {
  loading = false;
  may_manage = caller_role == AccessRole::Owner;
  // A failed load leaves the earlier members and count in place and only raises the notice.
  if (!outcome) {
    notice = "Failed to load access list: " + outcome.error();
    return;
  }
  access_records::mark_signed_in_user(outcome->entries, signed_in_user_id);
  members = std::move(outcome->entries);
  inherited_count = outcome->inherited_count;
  notice.reset();
}

ModalAction InviteDialogState::apply_save_results(Outcome<AccessSaveResults> outcome) {
  saving = false;
  if (!outcome) {
    // The request failed as a whole, so no change is known to have been made: the queue stays
    // complete for another save and only the sent copy is dropped.
    sent_changes.clear();
    save_errors = {"Failed to save changes: " + outcome.error()};
    return ModalAction::none();
  }
  const auto& results = *outcome;
  if (std::ranges::all_of(results, &sync_lib::BatchChangeResult::success)) return ModalAction::close();
  save_errors.clear();
  for (const auto& result : results) {
    if (!result.success && result.error) save_errors.push_back(*result.error);
  }
  // Each result names the change it answers by its place in the batch as it was sent. The changes the server made
  // leave the queue, so that the next save sends only those that failed (and any queued since).
  for (const auto& result : results) {
    if (!result.success || result.index >= sent_changes.size()) continue;
    // Looked up by value, since each erasure shifts later positions and the queue may have changed
    // since sending. With A, B, C sent and 0 and 2 successful, A and C leave and B stays, along
    // with a D queued meanwhile. A change no longer in the queue is passed over.
    const auto made = std::ranges::find(pending_changes, sent_changes[result.index]);
    if (made != pending_changes.end()) pending_changes.erase(made);
  }
  sent_changes.clear();
  return ModalAction::none();
}

// Replaces the rows only on success; after an error the old ones remain beside the message.
void InviteDialogState::apply_role_overrides(Outcome<RoleAccessList> outcome) {
  if (!outcome) {
    override_error = std::move(outcome.error());
    return;
  }
  role_overrides.clear();
  role_overrides.reserve(outcome->size());
  for (auto& entry : *outcome) role_overrides.push_back(override_row(std::move(entry)));
  override_error.reset();
}

// The rows are not edited locally: they change when the reload started here arrives through
// `apply_role_overrides`.
toolkit::Task InviteDialogState::apply_role_override_change(std::optional<std::string> error,
                                                            const std::optional<SharedSyncManager>& sync_manager) {
  if (error) {
    override_error = std::move(error);
    return toolkit::Task::none();
  }
  override_error.reset();
  if (!sync_manager) return toolkit::Task::none();
  return tasks::load_role_permissions_task(*sync_manager, std::string(target.kind_word()), target.id());
}

void InviteDialogState::apply_workspace_roles(Outcome<std::vector<sync_lib::OrgRoleEntry>> outcome) {
  if (outcome) workspace_roles = std::move(*outcome);
}

namespace invite_dialog {

AccessRole caller_role_for(const AppState& state, const ResourceTarget& target) {
  return access_role::from_optional(state.effective_role_for(target.kind_word(), target.id()));
}

toolkit::Task open(AppState& state, ResourceTarget target) {
  // Worked out before the dialog is replaced, because it also decides `may_manage`. The target is
  // copied into the state, as the loads below still need it.
  const AccessRole role = caller_role_for(state, target);
  state.invite_dialog = InviteDialogState::opened(target, role, state.is_online());
  if (!state.sync_manager) return toolkit::Task::none();
  const auto& manager = *state.sync_manager;
  const std::string kind{target.kind_word()};
  std::vector<toolkit::Task> loads;
  loads.push_back(tasks::load_permissions_task(manager, kind, target.id()));
  if (is_space_or_collection(target)) {
    loads.push_back(tasks::load_role_permissions_task(manager, kind, target.id()));
    if (state.current_org_id) loads.push_back(tasks::load_access_dialog_roles_task(manager, *state.current_org_id));
  }
  return toolkit::Task::batch(std::move(loads));
}

// Without an open dialog this is a plain `open`, with all its loads. Otherwise the existing state
// is reset in place, which keeps the workspace roles already loaded.
toolkit::Task retarget(AppState& state, ResourceTarget target) {
  if (!state.invite_dialog) return open(state, std::move(target));
  const AccessRole role = caller_role_for(state, target);
  state.invite_dialog->open(target, role);
  return tasks::load_permissions_task(state.sync_manager, target);
}

}  // namespace invite_dialog

}  // namespace app::state
