// Dialogs, settings and workspace management: the access dialog (modals_sharing.cpp), the members and roles dialogs
// (modals_members.cpp) and the workspace screens (modals_workspace.cpp) each take their own messages; this file
// holds the workspace menu, the workspace role answer, the update hand-over and sign-out; the chat panel has its own
// handler (chat_panel.cpp).
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <variant>

#include "base/overloaded.hpp"
#include "base/log.hpp"
#include "state/app_state.hpp"
#include "state/update/handlers.hpp"
#include "state/update/modal_handlers.hpp"
#include "state/update/navigation_operations.hpp"
#include "update/install_update.hpp"

namespace app::state::update::modals {

namespace {

namespace sm = state_message;

constexpr std::uint8_t kMembersItem = 0;
constexpr std::uint8_t kRolesItem = 1;
constexpr std::uint8_t kSwitchWorkspaceItem = 2;
constexpr std::uint8_t kManageWorkspaceItem = 3;
// This item and every one after it signs out.
constexpr std::uint8_t kSignOutItem = 5;

toolkit::Task toggle_workspace_menu(AppState& state) {
  // The menu stays as it is while a dialog is over it.
  if (!state.members_dialog && !state.preferences_dialog && !state.invite_dialog) {
    state.workspace_menu_open = !state.workspace_menu_open;
  }
  return toolkit::Task::none();
}

toolkit::Task workspace_menu_action(AppState& state, WorkspaceMenuItem item) {
  state.workspace_menu_open = false;
  switch (item) {
    case kMembersItem: return open_members_dialog(state);
    case kRolesItem: return open_preferences_dialog(state);
    case kSwitchWorkspaceItem: return state.update(sm::OpenWorkspaceSwitcher{});
    case kManageWorkspaceItem: return state.update(sm::OpenManagementPanel{});
    default: break;
  }
  // Signing out waits for the next turn, after the menu has closed on screen.
  if (item >= kSignOutItem) return toolkit::Task::done(StateMessage{sm::SignOut{}});
  return toolkit::Task::none();
}

// What the account leaves behind: no workspace data, no sync manager, no session. The access dialog, the invite
// prompt and the creation form stay on screen (their answers still apply); every other dialog goes. The stored
// session itself is removed by the dispatch, which holds the secret store.
toolkit::Task sign_out(AppState& state) {
  state.workspace_menu_open = false;
  state.members_dialog.reset();
  state.preferences_dialog.reset();
  state.workspace_switcher.reset();
  state.management_panel.reset();
  state.navigation_histories.clear();
  state.replaying_history = false;
  state.sync_manager.reset();
  state.sync_row_title = nullptr;
  state.change_rx.reset();
  state.organizations.clear();
  state.clear_workspace_lists();
  state.open_document_id.reset();
  state.open_database_id.reset();
  state.selected_view.reset();
  state.sync_status = sync_lib::SyncStatus::Disconnected;
  state.switcher_request.reset();
  state.show_ftue = false;
  state.user_id.reset();
  return toolkit::Task::none();
}

}  // namespace

toolkit::Task update(AppState& state, StateMessage message) {
  if (auto task = handle_sharing(state, message)) return std::move(*task);
  if (auto task = handle_members(state, message)) return std::move(*task);
  if (auto task = handle_workspace(state, message)) return std::move(*task);
  return std::visit(
      base::Overloaded{
          [&](sm::ToggleWorkspaceMenu&) { return toggle_workspace_menu(state); },
          [&](sm::CloseWorkspaceMenu&) {
            state.workspace_menu_open = false;
            return toolkit::Task::none();
          },
          [&](sm::WorkspaceMenuAction& action) { return workspace_menu_action(state, action.item); },
          [&](sm::OrgRoleLoaded& loaded) {
            navigation::apply_org_role(state, loaded.org_id, loaded.outcome);
            return toolkit::Task::none();
          },
          [&](sm::InstallUpdate&) { return ::app::update::install_update(state); },
          [&](sm::SignOut&) { return sign_out(state); },
          [&](sm::ChatPanelMessage& chat) { return chat_panel::update(state, std::move(chat.message)); },
          [](sm::Unused101&) { return toolkit::Task::none(); },
          [](sm::Unused106&) { return toolkit::Task::none(); },
          [&](auto&) -> toolkit::Task {
            std::fprintf(stderr, "app::state::update::modals: state message %zu is not a modal message\n",
                         message.index());
            std::abort();
          },
      },
      message.value);
}

}  // namespace app::state::update::modals
