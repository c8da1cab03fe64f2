// The workspace switcher, the workspace creation form and the management panel in the modal dispatch.
#include <algorithm>
#include <random>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/overloaded.hpp"
#include "base/log.hpp"
#include "base/unicode.hpp"
#include "base/utf8.hpp"
#include "state/app_state.hpp"
#include "state/update/modal_handlers.hpp"
#include "state/update/modal_tasks.hpp"

namespace app::state::update::modals {

namespace {

namespace sm = state_message;

constexpr base::Logger kWorkspaceModalsLog{"app::state::update::modals"};

// The tasks are moved in one by one because a braced initializer list would copy its elements.
toolkit::Task batch_of(toolkit::Task first, toolkit::Task second) {
  std::vector<toolkit::Task> tasks;
  tasks.push_back(std::move(first));
  tasks.push_back(std::move(second));
  return toolkit::Task::batch(std::move(tasks));
}

// Shows the workspaces already known at once and then asks for the user's full list, whose answer
// arrives as UserOrganizationsLoaded. The entries are copies, so later changes to
// `state.organizations` do not reach an open switcher by themselves.
toolkit::Task open_switcher(AppState& state, bool required) {
  WorkspaceSwitcherState switcher;
  switcher.entries.reserve(state.organizations.size());
  for (const auto& org : state.organizations) {
    switcher.entries.push_back(WorkspaceEntry{org.id, org.name, org.slug, org.effective_role});
  }
  switcher.current_org_id = state.current_org_id;
  // A required switcher ignores CloseWorkspaceSwitcher, so that message cannot leave the user
  // without a choice.
  switcher.required = required;
  state.workspace_switcher = std::move(switcher);
  // Without a sync manager or a signed-in user there is nobody to ask, and the entries copied
  // above are what the switcher keeps.
  if (!state.sync_manager || !state.user_id) return toolkit::Task::none();
  return load_user_orgs_task(*state.sync_manager);
}

// Also serves the form's Reset message: the form is replaced by a fresh one, so the typed name,
// invitations and error are gone.
toolkit::Task open_creation(AppState& state) {
  state.workspace_creation_open = true;
  state.workspace_creation = WorkspaceCreationForm{};
  return toolkit::Task::none();
}

// The flag and the form change together. Code holding a reference to the form must not use it
// after this call.
toolkit::Task close_creation(AppState& state) {
  state.workspace_creation_open = false;
  state.workspace_creation.reset();
  return toolkit::Task::none();
}

// The chosen workspace is listed with the user's role in it, then selected; the switch completes at once.
toolkit::Task switch_to(AppState& state, switcher_action::Switch chosen) {
  // A choice that carries only an id leaves the workspace list untouched; one filled-in field is
  // enough to list it.
  const bool has_details = !chosen.name.empty() || !chosen.slug.empty() || !chosen.role.empty();
  if (has_details) {
    const auto listed = std::ranges::find(state.organizations, chosen.org_id, &op_schema::Organization::id);
    if (listed != state.organizations.end()) {
      // A workspace already listed takes the new role only and keeps its own name and slug, so the
      // list never gets a second entry with the same id.
      listed->effective_role = chosen.role;
    } else {
      state.organizations.push_back(op_schema::Organization{.id = chosen.org_id,
                                                            .name = chosen.name,
                                                            .slug = chosen.slug,
                                                            .effective_role = chosen.role});
    }
  }
  // The workspace is listed before it is selected, so the selection runs with the entry and its
  // role in place.
  auto selected = state.update(sm::SelectOrganization{chosen.org_id});
  // Carries no error, so switch_completed closes the switcher within this call. `chosen` was taken
  // by value and does not depend on the switcher. The tasks of both updates are returned together
  // so that neither is lost.
  auto completed = state.update(sm::WorkspaceSwitchCompleted{std::nullopt});
  return batch_of(std::move(selected), std::move(completed));
}

toolkit::Task switcher_update(AppState& state, WorkspaceSwitcherMessage message) {
  if (!state.workspace_switcher) return toolkit::Task::none();
  // The action is a separate value, which lets the branches below reset the switcher that produced
  // it.
  auto action = state.workspace_switcher->update(std::move(message), state.sync_manager);
  return std::visit(base::Overloaded{
                        [](switcher_action::None&) { return toolkit::Task::none(); },
                        [&](switcher_action::Close&) {
                          state.workspace_switcher.reset();
                          return toolkit::Task::none();
                        },
                        [&](switcher_action::Switch& chosen) { return switch_to(state, std::move(chosen)); },
                        [&](switcher_action::FollowUp& next) {
                          // The switcher's own next message goes round through the dispatch and
                          // comes back to this function, handled before this call returns.
                          return state.update(sm::WorkspaceSwitcherMessage{std::move(next.message)});
                        },
                        [&](switcher_action::NewWorkspace&) {
                          // The switcher makes way for the form, so the two are not left open
                          // together by this step.
                          state.workspace_switcher.reset();
                          return open_creation(state);
                        },
                        [&](switcher_action::Reload&) {
                          if (!state.sync_manager || !state.user_id) {
                            // No load will run, hence no answer that could end the refreshing
                            // state; it is ended here.
                            state.workspace_switcher->refreshing = false;
                            return toolkit::Task::none();
                          }
                          return load_user_orgs_task(*state.sync_manager);
                        },
                    },
                    action);
}

// Finishes a switch. Success closes the switcher, a required one too. Failure keeps it open with
// the error, after going back to the previous workspace.
toolkit::Task switch_completed(AppState& state, std::optional<std::string> error) {
  if (!state.workspace_switcher) return toolkit::Task::none();
  auto& switcher = *state.workspace_switcher;
  switcher.switching = false;
  if (!error) {
    state.show_ftue = false;
    state.workspace_switcher.reset();
    return toolkit::Task::none();
  }
  if (switcher.previous_org_id) {
    // The store and the state are put back together so that they name the same workspace. If a
    // switch from "w1" to "w2" fails, both hold "w1" again. The store's result is ignored, and
    // without a sync manager only the state is restored.
    if (state.sync_manager) (void)(*state.sync_manager)->local_store()->set_current_org_id(*switcher.previous_org_id);
    state.current_org_id = switcher.previous_org_id;
  }
  switcher.error = fmt::format("Failed to switch workspace: {}", *error);
  return toolkit::Task::none();
}

// Seeded once per thread on first use and then kept, so successive slugs draw from one running
// sequence instead of a new seed each time.
std::mt19937_64& slug_random() {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return random;
}

// Submit means something different at each step: on the name step it starts the creation, on the
// members step it only moves on to the confirmation, and on other steps it does nothing.
toolkit::Task submit_creation(AppState& state, WorkspaceCreationForm& form) {
  if (form.step != WorkspaceCreationForm::kNameStep) {
    if (form.step == WorkspaceCreationForm::kMembersStep) form.step = WorkspaceCreationForm::kConfirmStep;
    return toolkit::Task::none();
  }
  // Works on a trimmed copy; the text in the input stays as typed.
  std::string name{base::unicode::trim_white_space(form.name_input)};
  // Counts code points after trimming, not bytes. " A " leaves one and is refused; "日本" has two
  // and passes, though it takes six bytes in UTF-8.
  if (base::utf8::count_code_points(name) < 2) {
    form.error = "Workspace name must be at least 2 characters";
    return toolkit::Task::none();
  }
  form.error.reset();
  form.busy = true;
  // The form shows the confirmation while the request runs, so that nothing offers a second Create meanwhile.
  form.step = WorkspaceCreationForm::kConfirmStep;
  // The slug is made from the name before the name is moved into the task on the next line.
  std::string slug = workspace_slug(name, slug_random());
  if (state.sync_manager) return create_workspace_task(*state.sync_manager, std::move(name), std::move(slug));
  // Without a sync manager the failure is sent as an ordinary Created answer, so creation_done
  // clears `busy` and shows the error by the same path as a failed request.
  return toolkit::Task::done(StateMessage{sm::WorkspaceCreationMessage{WorkspaceCreationMessage{creation_message::Created{
      std::unexpected(std::string{"Sync is not running — cannot create workspace right now."})}}}});
}

// The form must exist: creation_form_update checks that before it comes here. The outcome is taken
// by value, so the new id outlives the form.
toolkit::Task creation_done(AppState& state, std::expected<std::string, std::string> outcome) {
  auto& form = *state.workspace_creation;
  form.busy = false;
  if (!outcome) {
    // Undoes the jump to the confirmation made by submit_creation. The typed name is still in the
    // form, so the user can submit it again.
    form.step = WorkspaceCreationForm::kNameStep;
    form.error = fmt::format(
        "Workspace not created — could not reach the server. Please check your connection and try again. ({})",
        outcome.error());
    return toolkit::Task::none();
  }
  const std::string& org_id = *outcome;
  // The workspace may have been listed already by the time this answer arrives; adding it only
  // when absent avoids a duplicate.
  if (std::ranges::find(state.organizations, org_id, &op_schema::Organization::id) == state.organizations.end()) {
    // The name comes from the form and so must be read before close_creation below. The slug made
    // for the request is not part of the answer and is left empty here.
    state.organizations.push_back(op_schema::Organization{
        .id = org_id, .name = std::string{base::unicode::trim_white_space(form.name_input)}, .slug = {},
        .effective_role = "owner"});
  }
  state.show_ftue = false;
  // `form` refers to nothing after this call; only `org_id`, which lives in `outcome`, is used
  // from here on.
  close_creation(state);
  state.current_org_id = org_id;
  state.pending_org_switch = org_id;
  if (!state.sync_manager) {
    kWorkspaceModalsLog.warn("No sync manager available after workspace creation");
    // No restart will follow without a sync manager, so the pending mark set just above is taken
    // back, while the new workspace stays the current one.
    state.pending_org_switch.reset();
    return toolkit::Task::none();
  }
  (void)(*state.sync_manager)->local_store()->set_current_org_id(org_id);
  // The new id is written to the local store before the restart task is built, so the store
  // already names the new workspace when the engine starts again.
  return restart_sync_task(*state.sync_manager);
}

toolkit::Task creation_form_update(AppState& state, WorkspaceCreationMessage message) {
  namespace cm = creation_message;
  // Reset and Close come before the check for a form because they also work without one: Reset
  // then simply opens it. Their branches in the visit below only complete the set of alternatives
  // and are not reached.
  if (message.get_if<cm::Reset>() != nullptr) return open_creation(state);
  if (message.get_if<cm::Close>() != nullptr) return close_creation(state);
  // From here on a form is guaranteed, which creation_done relies on. A Created answer that
  // arrives after the form was closed ends here.
  if (!state.workspace_creation) return toolkit::Task::none();
  auto& form = *state.workspace_creation;
  return std::visit(base::Overloaded{
                        [](cm::Reset&) { return toolkit::Task::none(); },
                        [](cm::Close&) { return toolkit::Task::none(); },
                        [&](cm::SetName& set) {
                          form.name_input = std::move(set.text);
                          return toolkit::Task::none();
                        },
                        [&](cm::Submit&) { return submit_creation(state, form); },
                        [&](cm::Back&) {
                          // Stops at the name step, so the step number cannot fall below it. The
                          // error goes in either case.
                          if (form.step > WorkspaceCreationForm::kNameStep) --form.step;
                          form.error.reset();
                          return toolkit::Task::none();
                        },
                        [&](cm::SetInviteEmail& set) {
                          form.email_input = std::move(set.text);
                          return toolkit::Task::none();
                        },
                        [&](cm::AddInvite& add) {
                          form.add_invite(add.text);
                          return toolkit::Task::none();
                        },
                        [&](cm::RemoveInvite& remove) {
                          // Removes every invitation equal to the text and does nothing when there
                          // is none.
                          std::erase(form.invites, remove.text);
                          return toolkit::Task::none();
                        },
                        [&](cm::Created& done) { return creation_done(state, std::move(done.outcome)); },
                    },
                    message.value);
}

toolkit::Task panel_update(AppState& state, ManagementPanelMessage message) {
  if (!state.management_panel) return toolkit::Task::none();
  // As with the switcher, the action does not live inside the panel, so Close can reset the panel
  // while the action is being visited.
  auto action = state.management_panel->update(std::move(message), state.sync_manager);
  return std::visit(base::Overloaded{
                        [](modal_action::Run& run) { return std::move(run.task); },
                        [&](modal_action::Close&) {
                          state.management_panel.reset();
                          return toolkit::Task::none();
                        },
                        // The access dialog opens on the space or collection, or moves to it when already open.
                        [&](modal_action::OpenAccess& open) {
                          return invite_dialog::retarget(state, std::move(open.target));
                        },
                        [](modal_action::Back&) { return toolkit::Task::none(); },
                    },
                    action.value);
}

}  // namespace

// The last of the three handlers update() tries. Nullopt sends the message on to the final visit
// there, which aborts on a message it does not know, so a new workspace message needs its branch
// here.
std::optional<toolkit::Task> handle_workspace(AppState& state, StateMessage& message) {
  using Handled = std::optional<toolkit::Task>;
  auto none = [] { return Handled{toolkit::Task::none()}; };
  return std::visit(
      base::Overloaded{
          [&](sm::OpenWorkspaceSwitcher&) -> Handled { return open_switcher(state, false); },
          [&](sm::OpenWorkspaceSwitcherRequired&) -> Handled { return open_switcher(state, true); },
          [&](sm::CloseWorkspaceSwitcher&) {
            // A required switcher stays open; it goes away through its own actions or a completed
            // switch.
            if (state.workspace_switcher && !state.workspace_switcher->required) state.workspace_switcher.reset();
            return none();
          },
          [&](sm::WorkspaceSwitcherMessage& switcher) -> Handled {
            return switcher_update(state, std::move(switcher.message));
          },
          [&](sm::UserOrganizationsLoaded& loaded) {
            // An answer that arrives after the switcher was closed is dropped.
            if (state.workspace_switcher) state.workspace_switcher->apply_user_organizations(std::move(loaded.outcome));
            return none();
          },
          [&](sm::WorkspaceSwitchCompleted& completed) -> Handled {
            return switch_completed(state, std::move(completed.error));
          },
          [&](sm::OpenManagementPanel&) -> Handled { return management_panel::open(state, 0); },
          [&](sm::OpenManagementPanelTab& open) -> Handled { return management_panel::open(state, open.tab); },
          [&](sm::CloseManagementPanel&) {
            state.management_panel.reset();
            return none();
          },
          [&](sm::ManagementPanelMessage& panel) -> Handled { return panel_update(state, std::move(panel.message)); },
          [&](sm::RefreshManagementPanel&) {
            // Called whether or not a panel is open.
            state.refresh_management_structure();
            return none();
          },
          [&](sm::OpenWorkspaceCreation&) -> Handled { return open_creation(state); },
          [&](sm::CloseWorkspaceCreation&) -> Handled { return close_creation(state); },
          [&](sm::WorkspaceCreationMessage& creation) -> Handled {
            return creation_form_update(state, std::move(creation.message));
          },
          [](auto&) -> Handled { return std::nullopt; },
      },
      message.value);
}

}  // namespace app::state::update::modals
