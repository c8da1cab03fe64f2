// The share dialog of one document: who has access to it, a form that shares it by e-mail address with a role, and
// each listed person's role and removal. Unlike the access dialog nothing is queued: every change goes to the server
// at once as a batch of one, and a change that was made loads the list again.
//
// Main thread only. Its tasks run on the application runtime and answer with the access dialog's result messages
// (AccessListLoaded, AccessChangesSaved) for the document, which the modal dispatch hands to the apply functions
// below while the dialog shows that document.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "state/access_records.hpp"
#include "state/access_role.hpp"
#include "state/dialog_payloads.hpp"
#include "state/modal_action.hpp"
#include "state/sync_manager.hpp"
#include "toolkit/task.hpp"
#include "ui/share_dialog_message.hpp"

namespace app::state {

struct AppState;

struct ShareDialogState {
  std::string document_id;
  // The document's access list as the server last gave it; the signed-in user's entry is marked.
  std::vector<AccessMemberEntry> people;
  // As typed.
  std::string email;
  AccessRole new_role = AccessRole::Viewer;
  // The load error, the offline refusal or the texts of the last change that failed.
  std::vector<std::string> errors;
  bool loading = true;
  // Changes sent and not answered yet.
  std::size_t changes_in_flight = 0;
  // The address the last addition was sent for: a change made while the field still holds it empties the field.
  std::string sent_address;

  static constexpr const char* kOfflineNotice = "You're offline. Reconnect to make permission changes.";

  // A dialog for the document with nothing loaded yet.
  static ShareDialogState opened(std::string document_id);
  ResourceKey resource() const { return {"document", document_id}; }

  // The signed-in user's role on the document as the list gives it; none when the list does not name them.
  std::optional<AccessRole> own_listed_role() const;

  // Changes the state for one message: Close for "Done"; a task for a change of access. While offline a change is
  // refused with the offline text. As the view offers them, adding is an owner's or an editor's, changing and
  // removing an owner's: `caller_role` is checked here too, and a change it does not allow is dropped. Adding needs
  // an address (surrounding white space trimmed) and a workspace to look the address up in.
  ModalAction update(ShareDialogMessage message, AccessRole caller_role, bool online,
                     const std::optional<SharedSyncManager>& sync_manager,
                     const std::optional<std::string>& workspace_id);

  // AccessListLoaded for the document.
  void apply_access_list(Outcome<AccessList> outcome, const std::optional<std::string>& signed_in_user_id);
  // AccessChangesSaved for the document: a change that was made empties the form (for an addition) and loads the
  // list again (the returned task); one that failed shows its text.
  toolkit::Task apply_save_results(Outcome<AccessSaveResults> outcome,
                                   const std::optional<SharedSyncManager>& sync_manager);
};

namespace share_dialog {

// The signed-in user's role on the document: the listed document's role, else the one its access list gives them,
// else the least (viewer).
AccessRole caller_role(const AppState& state, const ShareDialogState& dialog);
// OpenShareDialog: the dialog for the document in place of any other, and the load of its access list (none
// without a sync manager).
toolkit::Task open(AppState& state, std::string document_id);
// ShareDialogMessage while the dialog is open: the dialog's update with the caller's role, the connection and the
// current workspace; "Done" closes it.
toolkit::Task update(AppState& state, ShareDialogMessage message);

// The entry a listed person's key names: the user id, or for an invitation nobody accepted yet its e-mail.
const AccessMemberEntry* find_person(const std::vector<AccessMemberEntry>& people, std::string_view key);
// The key the view and the messages name a person by.
std::string person_key(const AccessMemberEntry& entry);

}  // namespace share_dialog

}  // namespace app::state
