/*
 * Holds the state of the members dialog: edits the invitation fields, starts member actions as
 * tasks and takes in their results. Opening only marks the state as loading; apply_members_data
 * later fills in the members, invitations, roles and whether the caller is the owner. An action
 * sets busy until apply_member_change reports its end, and a success leads to another load, so the
 * lists are replaced by loaded data and not patched in place.
 */
#include "state/members_modal_state.hpp"

#include <type_traits>
#include <utility>
#include <variant>

#include "base/log.hpp"
#include "base/unicode.hpp"
#include "state/update/modal_tasks.hpp"

namespace app::state {

namespace {

constexpr base::Logger kMembersLog{"app::state::members_modal_state"};

namespace tasks = update::modals;

}  // namespace

// Starts no task itself: whoever opens the dialog must also run the members load, or loading stays
// set.
MembersModalState MembersModalState::open(std::string workspace_id, std::string workspace_name) {
  MembersModalState state;
  state.workspace_id = std::move(workspace_id);
  state.workspace_name = std::move(workspace_name);
  state.loading = true;
  return state;
}

ModalAction MembersModalState::update(MembersMessage message, const std::optional<SharedSyncManager>& sync_manager) {
  // Starts a member action: marks the dialog busy and builds the task when a sync manager exists. The views show
  // the actions to owners only; the state checks again, so that no message can act for anybody else.
  auto start_action = [&](const char* action, auto build) -> ModalAction {
    // A refusal leaves busy and the last error as they were, so it does not disturb an action that
    // is already running.
    if (!caller_is_owner) {
      kMembersLog.warn("Refusing to {}: only the workspace's owner manages its members", action);
      return ModalAction::none();
    }
    busy = true;
    action_error.reset();
    if (!sync_manager) return ModalAction::none();
    // build runs at once and at most one time, which is why the callbacks may move the ids and the
    // address out of what they capture.
    return ModalAction::run(build(*sync_manager));
  };

  return std::visit(
      [&](auto& variant) -> ModalAction {
        using Variant = std::decay_t<decltype(variant)>;
        if constexpr (std::is_same_v<Variant, members_message::EmailChanged>) {
          invite_email = std::move(variant.text);
          return ModalAction::none();
        } else if constexpr (std::is_same_v<Variant, members_message::InviteRoleSelected>) {
          invite_role_id = std::move(variant.role_id);
          return ModalAction::none();
        } else if constexpr (std::is_same_v<Variant, members_message::SendInvite>) {
          // A trimmed copy is sent and the field keeps its text, so after a failed invitation the
          // address is still there to correct. An address of blanks only is dropped without an
          // error, as is a second send while busy.
          std::string email{base::unicode::trim_white_space(invite_email)};
          if (email.empty() || busy) return ModalAction::none();
          return start_action("send an invitation", [&](const SharedSyncManager& manager) {
            return tasks::invite_member_task(manager, workspace_id, std::move(email), invite_role_id);
          });
        } else if constexpr (std::is_same_v<Variant, members_message::ChangeRole>) {
          return start_action("change a member's role", [&](const SharedSyncManager& manager) {
            return tasks::change_member_role_task(manager, workspace_id, std::move(variant.user_id),
                                                  std::move(variant.role_id));
          });
        } else if constexpr (std::is_same_v<Variant, members_message::RemoveMember>) {
          return start_action("remove a member", [&](const SharedSyncManager& manager) {
            return tasks::remove_member_task(manager, workspace_id, std::move(variant.user_id));
          });
        } else if constexpr (std::is_same_v<Variant, members_message::RevokeInvite>) {
          return start_action("withdraw an invitation", [&](const SharedSyncManager& manager) {
            return tasks::withdraw_invitation_task(manager, workspace_id, std::move(variant.invitation_id));
          });
        } else if constexpr (std::is_same_v<Variant, members_message::ListScrolled>) {
          list_offset = variant.offset;
          return ModalAction::none();
        } else {
          static_assert(std::is_same_v<Variant, members_message::Close>);
          return ModalAction::close();
        }
      },
      message.value);
}

// A failed load only sets the error and ends the loading; members, roles and ownership from an
// earlier load stay.
void MembersModalState::apply_members_data(Outcome<sync_lib::MembersData> outcome) {
  loading = false;
  if (!outcome) {
    load_error = std::move(outcome.error());
    return;
  }
  auto& data = *outcome;
  caller_is_owner = data.caller_role_slug == "owner";
  members = std::move(data.members);
  pending_invitations = std::move(data.pending_roles);
  roles = std::move(data.roles);
  // Each successful load sets the invitation's role again, replacing an earlier selection: the
  // default role if there is one, else the first in the list. With neither, the previous value
  // remains.
  if (data.default_role_id) {
    invite_role_id = std::move(*data.default_role_id);
  } else if (!roles.empty()) {
    invite_role_id = roles.front().id;
  }
  load_error.reset();
}

// Ends the busy state in either case. On failure the typed address stays and nothing is reloaded;
// on success the error and address are cleared and the returned task fetches the lists anew.
toolkit::Task MembersModalState::apply_member_change(std::optional<std::string> error,
                                                     const std::optional<SharedSyncManager>& sync_manager) {
  busy = false;
  if (error) {
    action_error = std::move(error);
    return toolkit::Task::none();
  }
  action_error.reset();
  invite_email.clear();
  if (!sync_manager) return toolkit::Task::none();
  return tasks::load_members_data_task(*sync_manager, workspace_id);
}

}  // namespace app::state
