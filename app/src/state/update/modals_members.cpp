// The members and roles dialogs in the modal dispatch. Their answers go to the management panel's tab while the
// panel is open and to the standalone dialog otherwise, and only when that screen still shows the workspace the
// answer was asked for. The panel has a roles tab for the workspace's owner only.
#include <utility>
#include <variant>

#include "base/overloaded.hpp"
#include "state/app_state.hpp"
#include "state/update/modal_handlers.hpp"
#include "state/update/modal_tasks.hpp"

namespace app::state::update::modals {

namespace {

namespace sm = state_message;

// The open panel decides alone: when its members tab shows another workspace the result is null,
// even if a standalone dialog for `org_id` is open underneath. With the panel on "w1" and the
// dialog on "w2", an answer for "w2" is dropped. The pointer refers into `state` and must not be
// kept past a reset of the panel or dialog.
MembersModalState* members_target(AppState& state, const std::string& org_id) {
  if (state.management_panel) {
    auto& tab = state.management_panel->members_tab;
    return tab.workspace_id == org_id ? &tab : nullptr;
  }
  auto& dialog = state.members_dialog;
  return dialog && dialog->workspace_id == org_id ? &*dialog : nullptr;
}

// Same choice as members_target, with the owner check ahead of the workspace check: for a caller
// who is not the owner, answers about roles are dropped while the panel is open, whatever
// workspace they name.
PreferencesModalState* roles_target(AppState& state, const std::string& org_id) {
  if (state.management_panel) {
    auto& panel = *state.management_panel;
    if (panel.caller_role != WorkspaceRole::Owner) return nullptr;
    return panel.roles_tab.workspace_id == org_id ? &panel.roles_tab : nullptr;
  }
  auto& dialog = state.preferences_dialog;
  return dialog && dialog->workspace_id == org_id ? &*dialog : nullptr;
}

}  // namespace

toolkit::Task open_members_dialog(AppState& state) {
  const auto* workspace = state.current_organization();
  if (workspace == nullptr || !state.sync_manager) return toolkit::Task::none();
  // The dialog is stored before the load task is returned, because members_target matches the
  // answer against the `workspace_id` set here.
  state.members_dialog = MembersModalState::open(workspace->id, workspace->name);
  return load_members_data_task(*state.sync_manager, workspace->id);
}

toolkit::Task open_preferences_dialog(AppState& state) {
  const auto* workspace = state.current_organization();
  if (workspace == nullptr || !state.sync_manager) return toolkit::Task::none();
  // Replaces a preferences dialog that is already open, along with whatever was being edited in
  // it.
  state.preferences_dialog = PreferencesModalState::open(workspace->id);
  return load_preferences_task(*state.sync_manager, workspace->id);
}


// Nullopt means the message belongs to another handler, while an engaged result, even with the
// empty task, ends the search in update(). The message arrives by reference and its contents are
// moved out only inside a matching branch, so the next handler still finds it whole.
std::optional<toolkit::Task> handle_members(AppState& state, StateMessage& message) {
  using Handled = std::optional<toolkit::Task>;
  auto none = [] { return Handled{toolkit::Task::none()}; };
  return std::visit(
      base::Overloaded{
          [&](sm::OpenMembersDialog&) -> Handled { return open_members_dialog(state); },
          [&](sm::OpenPreferencesDialog&) -> Handled { return open_preferences_dialog(state); },
          [&](sm::CloseMembersDialog&) {
            state.members_dialog.reset();
            return none();
          },
          [&](sm::ClosePreferencesDialog&) {
            state.preferences_dialog.reset();
            return none();
          },
          [&](sm::MembersDialogMessage& dialog) -> Handled {
            if (!state.members_dialog) return toolkit::Task::none();
            auto action = state.members_dialog->update(std::move(dialog.message), state.sync_manager);
            // `action` is a value of its own, so its task can still be taken after the dialog that
            // produced it is gone.
            if (action.is_close()) state.members_dialog.reset();
            return action.take_task();
          },
          [&](sm::PreferencesDialogMessage& dialog) -> Handled {
            // The roles tasks answer a deleted role with the dialog's BackToRoles; with the panel open and no
            // standalone dialog it belongs to the panel's roles tab.
            PreferencesModalState* target = state.preferences_dialog ? &*state.preferences_dialog : nullptr;
            if (target == nullptr && state.management_panel) {
              // Asking with the panel's own workspace id leaves two conditions to pass: the caller
              // is the owner and the roles tab is on that same workspace.
              target = roles_target(state, state.management_panel->workspace_id);
            }
            if (target == nullptr) return toolkit::Task::none();
            auto action = target->update(std::move(dialog.message), state.sync_manager);
            // Only the standalone dialog is closed here. When the target is the panel's roles tab,
            // a close action leaves the panel open and just its task is taken.
            if (action.is_close() && state.preferences_dialog && target == &*state.preferences_dialog) state.preferences_dialog.reset();
            return action.take_task();
          },
          [&](sm::MembersDataLoaded& loaded) {
            if (auto* target = members_target(state, loaded.org_id)) target->apply_members_data(std::move(loaded.outcome));
            return none();
          },
          [&](sm::MemberChangeCompleted& completed) -> Handled {
            auto* target = members_target(state, completed.org_id);
            if (target == nullptr) return toolkit::Task::none();
            // The change may call for further work, so the screen gets the sync manager and its
            // task is handed back to run.
            return target->apply_member_change(std::move(completed.error), state.sync_manager);
          },
          [&](sm::PreferencesDataLoaded& loaded) {
            if (auto* target = roles_target(state, loaded.org_id)) target->apply_preferences_data(std::move(loaded.outcome));
            return none();
          },
          [&](sm::RoleChangeCompleted& completed) -> Handled {
            auto* target = roles_target(state, completed.org_id);
            if (target == nullptr) return toolkit::Task::none();
            return target->apply_role_change(std::move(completed.error), state.sync_manager);
          },
          [&](sm::RoleCreated& created) -> Handled {
            auto* target = roles_target(state, created.org_id);
            if (target == nullptr) return toolkit::Task::none();
            return target->apply_role_created(std::move(created.outcome), state.sync_manager);
          },
          [&](sm::RoleMembersLoaded& loaded) {
            if (auto* target = roles_target(state, loaded.org_id)) {
              // roles_target compares the workspace only, so the role id goes along to let the tab
              // tell an answer for one role from that for another.
              target->apply_role_members(loaded.org_id, loaded.role_id, std::move(loaded.outcome));
            }
            return none();
          },
          [&](sm::RoleMemberCandidatesLoaded& loaded) {
            if (auto* target = roles_target(state, loaded.org_id)) target->apply_candidates(std::move(loaded.candidates));
            return none();
          },
          [](auto&) -> Handled { return std::nullopt; },
      },
      message.value);
}

}  // namespace app::state::update::modals
