/*
 * Runs the dialog in which one document is shared: it turns messages from the view into state
 * changes and server tasks, and takes the answers back in. The free functions at the end find the
 * open dialog in the application state, work out the caller's role and pass the message on. A
 * change goes out as a task and leaves the listed people untouched; when its answer reports
 * success, the access list is loaded again and replaces them. A counter of unanswered changes goes
 * up with each one sent and down with each answer. Failures end up in the list of error texts.
 */
#include "state/share_dialog_state.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "base/overloaded.hpp"
#include "base/unicode.hpp"
#include "state/app_state.hpp"
#include "state/update/modal_tasks.hpp"

namespace app::state {

namespace {

namespace message = ui::share_dialog::share_message;

// The messages refused while offline. Typing an address, choosing a role and closing are not among
// them, so they work without a connection.
bool is_change(const ShareDialogMessage& message) {
  return std::holds_alternative<message::AddShareClicked>(message.value) ||
         std::holds_alternative<message::ChangePersonRole>(message.value) ||
         std::holds_alternative<message::RemovePerson>(message.value);
}

}  // namespace

ShareDialogState ShareDialogState::opened(std::string document_id) {
  ShareDialogState dialog;
  dialog.document_id = std::move(document_id);
  return dialog;
}

// Relies on the mark that apply_access_list puts on the entries, so there is no answer until a
// list has loaded.
std::optional<AccessRole> ShareDialogState::own_listed_role() const {
  const auto own = std::ranges::find_if(people, &AccessMemberEntry::is_current_user);
  if (own == people.end()) return std::nullopt;
  return own->role;
}

ModalAction ShareDialogState::update(ShareDialogMessage message, AccessRole caller_role, bool online,
                                     const std::optional<SharedSyncManager>& sync_manager,
                                     const std::optional<std::string>& workspace_id) {
  if (is_change(message) && !online) {
    errors = {kOfflineNotice};
    return ModalAction::none();
  }
  // Sends one change; the answer comes back as AccessChangesSaved for the document.
  auto send = [&](sync_lib::BatchChange change) {
    // Tested before the counter goes up: without a manager no task runs, so no answer would ever
    // bring the count down again.
    if (!sync_manager) return ModalAction::none();
    ++changes_in_flight;
    return ModalAction::run(
        update::modals::save_access_changes_task(*sync_manager, "document", document_id, {std::move(change)}));
  };
  const bool may_share = caller_role == AccessRole::Owner || caller_role == AccessRole::Editor;
  const bool may_manage = caller_role == AccessRole::Owner;
  return std::visit(
      base::Overloaded{
          [&](message::ShareEmailChanged& changed) {
            email = std::move(changed.text);
            return ModalAction::none();
          },
          [&](message::NewShareRoleSelected& chosen) {
            new_role = access_role::from_text(chosen.role);
            return ModalAction::none();
          },
          [&](message::AddShareClicked&) {
            auto address = std::string(base::unicode::trim_white_space(email));
            if (!may_share || address.empty() || !sync_manager || !workspace_id) return ModalAction::none();
            ++changes_in_flight;
            // Copied before the address is moved into the task; apply_save_results compares the
            // field with it later.
            sent_address = address;
            return ModalAction::run(update::modals::share_by_email_task(
                *sync_manager, *workspace_id, document_id, std::move(address), std::string(access_role::to_text(new_role))));
          },
          [&](message::ChangePersonRole& change) {
            const auto* person = share_dialog::find_person(people, change.user_id);
            if (!may_manage || person == nullptr) return ModalAction::none();
            // Going through the enum and back means the server is sent the enum's own spelling of
            // a role, not the text the message carried.
            auto role = std::string(access_role::to_text(access_role::from_text(change.role)));
            // An invitation takes its new role by being sent again.
            if (person->pending) return send(sync_lib::BatchChange::invite(person->email, std::move(role)));
            return send(sync_lib::BatchChange::update(*person->user_id, std::move(role)));
          },
          [&](message::RemovePerson& remove) {
            const auto* person = share_dialog::find_person(people, remove.user_id);
            if (!may_manage || person == nullptr) return ModalAction::none();
            if (person->pending) return send(sync_lib::BatchChange::remove_pending(person->email));
            return send(sync_lib::BatchChange::remove(*person->user_id));
          },
          [](message::ShareDone&) { return ModalAction::close(); },
      },
      message.value);
}

// A failed load replaces the error texts but keeps the people listed before; either way loading
// ends.
void ShareDialogState::apply_access_list(Outcome<AccessList> outcome,
                                         const std::optional<std::string>& signed_in_user_id) {
  loading = false;
  if (!outcome) {
    errors = {"Failed to load access list: " + outcome.error()};
    return;
  }
  // Must run before the entries are moved out on the next line, or own_listed_role would find
  // nobody marked.
  access_records::mark_signed_in_user(outcome->entries, signed_in_user_id);
  people = std::move(outcome->entries);
}

toolkit::Task ShareDialogState::apply_save_results(Outcome<AccessSaveResults> outcome,
                                                   const std::optional<SharedSyncManager>& sync_manager) {
  // The count is unsigned, so an answer that arrives at zero must not lower it: it would wrap to a
  // huge number.
  if (changes_in_flight > 0) --changes_in_flight;
  if (!outcome) {
    errors = {"Failed to save changes: " + outcome.error()};
    return toolkit::Task::none();
  }
  // An answer with no results at all passes this test and is treated as a success.
  if (!std::ranges::all_of(*outcome, &sync_lib::BatchChangeResult::success)) {
    errors.clear();
    for (const auto& result : *outcome) {
      if (!result.success && result.error) errors.push_back(*result.error);
    }
    return toolkit::Task::none();
  }
  errors.clear();
  // Text typed since the sending stays: the field is emptied only if it still holds the sent
  // address, surrounding white space aside. The check for an empty address keeps a role change
  // from counting as an addition before any was sent.
  if (!sent_address.empty() && base::unicode::trim_white_space(email) == sent_address) email.clear();
  if (!sync_manager) return toolkit::Task::none();
  return update::modals::load_permissions_task(*sync_manager, "document", document_id);
}

namespace share_dialog {

// An empty user id counts the same as a missing one, and both fall back to the e-mail address.
std::string person_key(const AccessMemberEntry& entry) {
  if (entry.user_id && !entry.user_id->empty()) return *entry.user_id;
  return entry.email;
}

// The pointer refers into the given vector, so it is valid only until that list is changed or
// replaced; null means nobody has the key.
const AccessMemberEntry* find_person(const std::vector<AccessMemberEntry>& people, std::string_view key) {
  const auto found = std::ranges::find_if(people, [&](const AccessMemberEntry& entry) { return person_key(entry) == key; });
  return found == people.end() ? nullptr : &*found;
}

}  // namespace share_dialog

}  // namespace app::state

namespace app::state::share_dialog {

// A role on the listed document wins over the access list, so changes can be allowed before the
// list has loaded. With neither source the answer is viewer, for whom update drops every change of
// access.
AccessRole caller_role(const AppState& state, const ShareDialogState& dialog) {
  const auto* listed = state.find_document_entry(dialog.document_id);
  if (listed != nullptr && listed->effective_role && !listed->effective_role->empty()) {
    return access_role::from_text(*listed->effective_role);
  }
  return dialog.own_listed_role().value_or(AccessRole::Viewer);
}

toolkit::Task open(AppState& state, std::string document_id) {
  // Replaces the whole dialog, so typed text, errors and the change counter of an earlier one are
  // gone. It must precede the load, which reads the document id from it.
  state.share_dialog = ShareDialogState::opened(std::move(document_id));
  if (!state.sync_manager) return toolkit::Task::none();
  return update::modals::load_permissions_task(*state.sync_manager, "document", state.share_dialog->document_id);
}

toolkit::Task update(AppState& state, ShareDialogMessage message) {
  if (!state.share_dialog) return toolkit::Task::none();
  auto& dialog = *state.share_dialog;
  auto action = dialog.update(std::move(message), caller_role(state, dialog), state.is_online(), state.sync_manager,
                              state.current_org_id);
  if (action.is_close()) {
    // Ends the life of the object that the local reference names; nothing may use it after this.
    state.share_dialog.reset();
    return toolkit::Task::none();
  }
  return action.take_task();
}

}  // namespace app::state::share_dialog
