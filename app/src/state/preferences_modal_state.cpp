/*
 * Holds the state of a dialog that manages a workspace's roles and turns its messages into tasks.
 * Control goes round in a loop: `update` changes local fields and returns an action that may carry
 * a task, and the `apply_` methods take in the outcomes. The open role is held twice, as
 * selected_role_id and as role_editor, which are set and cleared together. Loaded preferences
 * supply the role list, the default role and the ownership flag that `update` checks before a role
 * change. A successful change is not patched into the list; it asks for a fresh load instead.
 */
#include "state/preferences_modal_state.hpp"

#include <algorithm>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <variant>

#include "base/log.hpp"
#include "base/unicode.hpp"
#include "state/update/modal_tasks.hpp"

namespace app::state {

namespace {

constexpr base::Logger kPreferencesLog{"app::state::preferences_modal_state"};

namespace tasks = update::modals;

// Takes the role by value so that its strings can be moved into the row; the caller gives the role
// up.
RoleRow row_of(sync_lib::RoleWithMemberCount role) {
  return RoleRow{std::move(role.id), std::move(role.name), std::move(role.slug), role.member_count, role.is_built_in};
}

toolkit::Task both_tasks(toolkit::Task first, toolkit::Task second) {
  // Filled by push_back because the elements of an initializer list can only be copied, while this
  // way both tasks are moved.
  std::vector<toolkit::Task> tasks;
  tasks.push_back(std::move(first));
  tasks.push_back(std::move(second));
  return toolkit::Task::batch(std::move(tasks));
}

}  // namespace

// Only marks the state as loading and starts nothing itself; the flag stays up until
// apply_preferences_data receives an outcome.
PreferencesModalState PreferencesModalState::open(std::string workspace_id) {
  PreferencesModalState state;
  state.workspace_id = std::move(workspace_id);
  state.loading = true;
  return state;
}

// The message is taken by value and visited as mutable, so the branches can move its strings into
// the tasks.
ModalAction PreferencesModalState::update(RolesMessage message, const std::optional<SharedSyncManager>& sync_manager) {
  // `build` is called at once, inside `update`, which is why the builders below may capture locals
  // and the message by reference. Without a sync manager no task is made, but fields that the
  // branch has already set keep their new values.
  auto start = [&](auto build) -> ModalAction {
    if (!sync_manager) return ModalAction::none();
    return ModalAction::run(build(*sync_manager));
  };
  // The views offer role changes to owners only; the state checks again, so that no message can act for anybody
  // else.
  auto refused = [&](std::string_view action) {
    // The flag comes from the last successful load of the preferences. Ask before changing any
    // field, as the branches below do, so that a refused message leaves the state as it was.
    if (caller_is_owner) return false;
    kPreferencesLog.warn("Refusing to {}: only the workspace's owner manages its roles", action);
    return true;
  };

  return std::visit(
      [&](auto& variant) -> ModalAction {
        using Variant = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<Variant, roles_message::SetDefaultRole>) {
          if (refused("set the default role")) return ModalAction::none();
          action_error.reset();
          return start([&](const SharedSyncManager& manager) {
            return tasks::set_default_role_task(manager, workspace_id, std::move(variant.role_id));
          });
        } else if constexpr (std::is_same_v<Variant, roles_message::CreateRole>) {
          // Goes through `update` again as a named creation, so the ownership check and the
          // clearing of the error are written only once.
          return update(RolesMessage{roles_message::CreateRoleNamed{kDefaultRoleName}}, sync_manager);
        } else if constexpr (std::is_same_v<Variant, roles_message::CreateRoleNamed>) {
          if (refused("create a role")) return ModalAction::none();
          action_error.reset();
          return start([&](const SharedSyncManager& manager) {
            return tasks::create_role_task(manager, workspace_id, std::move(variant.name));
          });
        } else if constexpr (std::is_same_v<Variant, roles_message::EditRole>) {
          const auto row = std::ranges::find(roles, variant.role_id, &RoleRow::id);
          // An id that is not in the list still opens the editor, but without the row's name, slug
          // and built-in flag.
          RoleEditor editor;
          editor.role_id = variant.role_id;
          if (row != roles.end()) {
            editor.loaded_name = row->name;
            editor.loaded_slug = row->slug;
            editor.name_input = row->name;
            editor.built_in = row->is_built_in;
          }
          editor.loading_members = true;
          // The id is copied here and into the editor before the task below moves it out of the
          // message; moving it earlier would leave these fields with an unspecified string.
          selected_role_id = variant.role_id;
          role_editor = std::move(editor);
          return start([&](const SharedSyncManager& manager) {
            return tasks::load_role_members_task(manager, workspace_id, std::move(variant.role_id));
          });
        } else if constexpr (std::is_same_v<Variant, roles_message::BackToRoles>) {
          // With the editor gone, an answer about its members that arrives late is ignored by
          // apply_role_members. The reload brings the list up to date with what was changed in the
          // editor.
          selected_role_id.reset();
          role_editor.reset();
          return start(
              [&](const SharedSyncManager& manager) { return tasks::load_preferences_task(manager, workspace_id); });
        } else if constexpr (std::is_same_v<Variant, roles_message::ClosePreferences>) {
          return ModalAction::close();
        } else {
          // The rest act on the role editor and do nothing without one.
          if (!role_editor) return ModalAction::none();
          RoleEditor& editor = *role_editor;
          if constexpr (std::is_same_v<Variant, roles_message::RoleNameChanged>) {
            editor.name_input = std::move(variant.text);
            editor.name_error.reset();
            return ModalAction::none();
          } else if constexpr (std::is_same_v<Variant, roles_message::SaveRoleName>) {
            // Only the name that is sent is trimmed; name_input keeps the text as typed. The empty
            // check comes before the ownership check, so "  " reports an error on the field to
            // anyone.
            std::string name{base::unicode::trim_white_space(editor.name_input)};
            if (name.empty()) {
              editor.name_error = "Name cannot be empty";
              return ModalAction::none();
            }
            if (refused("rename a role")) return ModalAction::none();
            editor.name_error.reset();
            editor.saving = true;
            return start([&](const SharedSyncManager& manager) {
              return tasks::rename_role_task(manager, workspace_id, editor.role_id, std::move(name));
            });
          } else if constexpr (std::is_same_v<Variant, roles_message::MemberSearchChanged>) {
            editor.member_search_text = std::move(variant.text);
            // Blank text starts no search. It empties the candidates instead, so the results of
            // the previous text do not stay on screen.
            if (base::unicode::trim_white_space(editor.member_search_text).empty()) {
              editor.candidates.clear();
              return ModalAction::none();
            }
            return start([&](const SharedSyncManager& manager) {
              // The search text is sent in lower case, while the field keeps the case as typed.
              return tasks::search_role_candidates_task(manager, workspace_id,
                                                        base::unicode::to_lower(editor.member_search_text));
            });
          } else if constexpr (std::is_same_v<Variant, roles_message::AddRoleMember>) {
            if (refused("add a member to a role")) return ModalAction::none();
            editor.action_error.reset();
            editor.member_search_text.clear();
            editor.candidates.clear();
            editor.saving = true;
            return start([&](const SharedSyncManager& manager) {
              // Adding and removing a member use the same task, a move to another role; here the
              // destination is the open role.
              return tasks::move_role_member_task(manager, workspace_id, std::move(variant.user_id), editor.role_id);
            });
          } else if constexpr (std::is_same_v<Variant, roles_message::RemoveRoleMember>) {
            if (refused("remove a member from a role")) return ModalAction::none();
            editor.action_error.reset();
            // The member moves to the default role, else to the built-in "member" role; with neither the server is
            // sent an empty role id and decides.
            std::string destination;
            if (default_role_id) {
              destination = *default_role_id;
            } else if (const auto member = std::ranges::find_if(
                           roles, [](const RoleRow& row) { return row.is_built_in && row.slug == "member"; });
                       member != roles.end()) {
              // The search also asks for is_built_in, so a custom role whose slug happens to be
              // "member" is not taken as the destination.
              destination = member->id;
            }
            editor.saving = true;
            return start([&](const SharedSyncManager& manager) {
              return tasks::move_role_member_task(manager, workspace_id, std::move(variant.user_id),
                                                  std::move(destination));
            });
          } else if constexpr (std::is_same_v<Variant, roles_message::RequestDeleteRole>) {
            // Only raises the flag; the ownership check and the task wait for ConfirmDeleteRole.
            editor.confirming_deletion = true;
            return ModalAction::none();
          } else if constexpr (std::is_same_v<Variant, roles_message::CancelDeleteRole>) {
            editor.confirming_deletion = false;
            return ModalAction::none();
          } else {
            // A message type added without a branch of its own ends up here and stops the build,
            // instead of being treated as a deletion.
            static_assert(std::is_same_v<Variant, roles_message::ConfirmDeleteRole>);
            if (refused("delete a role")) return ModalAction::none();
            editor.action_error.reset();
            editor.saving = true;
            return start([&](const SharedSyncManager& manager) {
              return tasks::delete_role_task(manager, workspace_id, editor.role_id);
            });
          }
        }
      },
      message.value);
}

void PreferencesModalState::apply_preferences_data(Outcome<sync_lib::PreferencesDataV2> outcome) {
  // Cleared ahead of the outcome check, so a failed load ends the loading state as well.
  loading = false;
  if (!outcome) {
    // The roles, the default role and the ownership flag of the last good load stay in place
    // beside the error.
    load_error = std::move(outcome.error());
    return;
  }
  // Worked out anew on each successful load, so a caller who has lost the "owner" role is refused
  // from then on.
  caller_is_owner = outcome->caller_role_slug == "owner";
  roles.clear();
  roles.reserve(outcome->roles.size());
  // The rows are replaced as a whole, so iterators and references into `roles` do not survive a
  // load.
  for (auto& role : outcome->roles) roles.push_back(row_of(std::move(role)));
  default_role_id = std::move(outcome->default_role_id);
  load_error.reset();
}

toolkit::Task PreferencesModalState::apply_role_change(std::optional<std::string> error,
                                                       const std::optional<SharedSyncManager>& sync_manager) {
  if (error) {
    if (role_editor) {
      // The editor gets a copy because the same text is moved into the dialog's own error just
      // below; the two lines cannot change places.
      role_editor->action_error = *error;
      role_editor->saving = false;
    }
    action_error = std::move(error);
    return toolkit::Task::none();
  }
  action_error.reset();
  if (!sync_manager) return toolkit::Task::none();
  auto reload = tasks::load_preferences_task(*sync_manager, workspace_id);
  // With no role open the list alone is reloaded, as after a new default role is chosen from the
  // list. With one open, its members are fetched as well, since the change may have moved
  // somebody.
  if (!selected_role_id) return reload;
  return both_tasks(std::move(reload), tasks::load_role_members_task(*sync_manager, workspace_id, *selected_role_id));
}

toolkit::Task PreferencesModalState::apply_role_created(Outcome<std::string> outcome,
                                                        const std::optional<SharedSyncManager>& sync_manager) {
  if (!outcome) {
    action_error = std::move(outcome.error());
    return toolkit::Task::none();
  }
  action_error.reset();
  // A successful creation opens the new role straight away. The outcome holds nothing but its id,
  // so the editor starts with that and waits for the members.
  selected_role_id = *outcome;
  RoleEditor editor;
  editor.role_id = *outcome;
  editor.loading_members = true;
  role_editor = std::move(editor);
  if (!sync_manager) return toolkit::Task::none();
  // The id may be moved here because selected_role_id and the editor already hold copies, and the
  // first task does not read it.
  return both_tasks(tasks::load_preferences_task(*sync_manager, workspace_id),
               tasks::load_role_members_task(*sync_manager, workspace_id, std::move(*outcome)));
}

void PreferencesModalState::apply_role_members(const std::string& org_id, const std::string& role_id,
                                               Outcome<std::vector<sync_lib::RoleMemberEntry>> outcome) {
  // An answer for a role that is no longer open would put that role's members into this one's list.
  if (!role_editor || org_id != workspace_id || role_id != role_editor->role_id) return;
  RoleEditor& editor = *role_editor;
  // Lowered only for an answer that matches the open role, and on failure too. An outdated answer
  // has returned above and leaves the flag up for the one still awaited.
  editor.loading_members = false;
  if (!outcome) {
    editor.action_error = std::move(outcome.error());
    return;
  }
  // Reached only on success; after a failure the members loaded earlier stay listed next to the
  // error.
  editor.members = std::move(*outcome);
  editor.action_error.reset();
}

void PreferencesModalState::apply_candidates(std::vector<sync_lib::OrgMemberEntry> found) {
  if (!role_editor) return;
  RoleEditor& editor = *role_editor;
  // The set holds views into the user ids of editor.members, so that list must not change while
  // the set is in use.
  std::unordered_set<std::string_view> holders;
  holders.reserve(editor.members.size());
  for (const auto& member : editor.members) holders.insert(member.user_id);
  // A person is dropped when either test says they hold the role: their own entry names it, or the
  // loaded member list contains them. With r1 open and u2 among its members, u1 in r1, u2 in r2
  // and u3 in r2 leave only u3. The first test also works while the member list is still empty.
  std::erase_if(found, [&](const sync_lib::OrgMemberEntry& member) {
    return member.role_id == editor.role_id || holders.contains(member.user_id);
  });
  editor.candidates = std::move(found);
}

}  // namespace app::state
